// SPDX-License-Identifier: GPL-3.0-or-later
// Liveness marks for model objects: a TValidObject carries a signature that
// its constructor sets and its destructor overwrites, so that a use of a
// destroyed or never-constructed object can be reported with a numbered
// message instead of failing somewhere later. Base of TNotifyPropertyChanged.
#pragma once

#include <QObject>
#include <QString>

class IValidObject {
public:
    virtual ~IValidObject() = default;
    // True when valid; otherwise AMessage tells what is wrong, with context and method.
    virtual bool CheckValid(const QString &AContext, const QString &AMethod, QString &AMessage) const = 0;
};

// The QObject root of the program's model objects. Main thread.
class TValidObject : public QObject, public IValidObject {
    Q_OBJECT
public:
    explicit TValidObject(QObject *AParent = nullptr);
    ~TValidObject() override;

    bool CheckValid(const QString &AContext, const QString &AMethod, QString &AMessage) const override;
    // The same check for a pointer that may be nil.
    static bool CheckValid(const TValidObject *AObject, const QString &AContext, const QString &AMethod,
                           QString &AMessage);

protected:
    // For tests of the messages: a signature of neither marker.
    void SetSignatureForTest(const QString &ASignature) { FSignature = ASignature; }

private:
    QString FSignature;
};

// True when validation is off, when AInstance does not take part (nil included),
// or when it reports itself valid; false when it does not, or when checking failed.
bool IsValidObject(const QObject *AInstance, const QString &AContext, const QString &AMethod);
// Hook of the view models' class assertions; checks nothing.
void AssertValidObject(const QObject *AInstance, const QString &AExpectedClassName, const QString &AContext);
