// SPDX-License-Identifier: GPL-3.0-or-later
// The option sets of the data migration services: the base every service's
// options derive from, and one object to transfer with the clone its
// destination side works on. Main thread; owned by the service that runs them.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

// Options shared by every migration service.
class TDataMigrationOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ContinueOnError READ ContinueOnError WRITE SetContinueOnError)
public:
    Q_INVOKABLE explicit TDataMigrationOptions(QObject *AParent = nullptr) : QObject(AParent) {}

    // A failing object is undone where the destination allows it, logged and
    // skipped, and the transfer goes on; off, the first failure ends it.
    bool ContinueOnError() const { return FContinueOnError; }
    void SetContinueOnError(bool AValue) { FContinueOnError = AValue; }

private:
    bool FContinueOnError = false;
};

// One object to transfer. Source is a schema object of the source model (not
// owned); Dest is a clone of it made whenever Source changes, so a caller may
// rename the destination's copy without touching the model.
class TObjectOption : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *Source READ Source WRITE SetSource)
    Q_PROPERTY(QObject *Dest READ Dest)
    Q_PROPERTY(bool IncludeStructure READ IncludeStructure WRITE SetIncludeStructure)
    Q_PROPERTY(bool IncludeData READ IncludeData WRITE SetIncludeData)
public:
    Q_INVOKABLE explicit TObjectOption(QObject *AParent = nullptr);
    ~TObjectOption() override;

    QObject *Source() const { return FSource.data(); }
    // A different object replaces the clone; nullptr leaves Dest empty.
    void SetSource(QObject *AValue);
    QObject *Dest() const { return FDest.get(); }
    bool IncludeStructure() const { return FIncludeStructure; }
    void SetIncludeStructure(bool AValue) { FIncludeStructure = AValue; }
    bool IncludeData() const { return FIncludeData; }
    void SetIncludeData(bool AValue) { FIncludeData = AValue; }

private:
    // The model may free it (a refresh); the option then has no source.
    QPointer<QObject> FSource;
    std::unique_ptr<QObject> FDest;
    bool FIncludeStructure = true;
    bool FIncludeData = true;
};
