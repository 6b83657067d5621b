// SPDX-License-Identifier: GPL-3.0-or-later
// What is known of one SQLite extension: its file, entry point, whether it is
// automatic, loaded into the current connection or remembered for the current
// database file, and the functions, collations and modules its entry point
// registers (found by the extension introspection). The Extensions view lists
// them. Main thread.
#pragma once

#include "system/Korrin.System.Collections.h"

#include <QObject>
#include <QString>

// One registration of an SQL function. Owned by its list.
class TSQLiteFunction : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString InstallFunction READ InstallFunction)
    Q_PROPERTY(QString Encoding READ Encoding)
    Q_PROPERTY(int Args READ Args)
public:
    Q_INVOKABLE explicit TSQLiteFunction(QObject *AParent = nullptr) : QObject(AParent) {}
    TSQLiteFunction(const QString &AName, const QString &AInstallFunction, int ATextRep, int AArgs);

    const QString &Name() const { return FName; }
    const QString &InstallFunction() const { return FInstallFunction; }
    int TextRep() const { return FTextRep; }
    QString Encoding() const;
    // -1: any number.
    int Args() const { return FArgs; }

private:
    QString FName;
    QString FInstallFunction;
    int FTextRep = 0;
    int FArgs = 0;
};

// One registration of a collation. Owned by its list.
class TSQLiteCollation : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString InstallFunction READ InstallFunction)
    Q_PROPERTY(QString Encoding READ Encoding)
public:
    Q_INVOKABLE explicit TSQLiteCollation(QObject *AParent = nullptr) : QObject(AParent) {}
    TSQLiteCollation(const QString &AName, const QString &AInstallFunction, int ATextRep);

    const QString &Name() const { return FName; }
    const QString &InstallFunction() const { return FInstallFunction; }
    int TextRep() const { return FTextRep; }
    QString Encoding() const;

private:
    QString FName;
    QString FInstallFunction;
    int FTextRep = 0;
};

// One registration of a virtual-table module. Owned by its list.
class TSQLiteModule : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name)
    Q_PROPERTY(QString InstallFunction READ InstallFunction)
public:
    Q_INVOKABLE explicit TSQLiteModule(QObject *AParent = nullptr) : QObject(AParent) {}
    TSQLiteModule(const QString &AName, const QString &AInstallFunction);

    const QString &Name() const { return FName; }
    const QString &InstallFunction() const { return FInstallFunction; }

private:
    QString FName;
    QString FInstallFunction;
};

class TSQLiteFunctionList : public TKorrinObjectList<TSQLiteFunction> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteFunctionList(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}
};

class TSQLiteCollationList : public TKorrinObjectList<TSQLiteCollation> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteCollationList(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}
};

class TSQLiteModuleList : public TKorrinObjectList<TSQLiteModule> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteModuleList(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}
};

// One extension. Owned by its extension list; owns its three lists.
class TSQLiteExtensionInfo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName)
    Q_PROPERTY(QString EntryPoint READ EntryPoint)
    Q_PROPERTY(bool Auto READ Auto WRITE SetAuto)
    Q_PROPERTY(bool Loaded READ Loaded WRITE SetLoaded)
    Q_PROPERTY(bool LoadWithDatabase READ LoadWithDatabase WRITE SetLoadWithDatabase)
public:
    Q_INVOKABLE explicit TSQLiteExtensionInfo(QObject *AParent = nullptr);
    TSQLiteExtensionInfo(const QString &AFileName, const QString &AEntryPoint, bool AAuto, bool ALoaded);

    const QString &FileName() const { return FFileName; }
    const QString &EntryPoint() const { return FEntryPoint; }
    bool Auto() const { return FAuto; }
    void SetAuto(bool AValue) { FAuto = AValue; }
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool AValue) { FLoaded = AValue; }
    bool LoadWithDatabase() const { return FLoadWithDatabase; }
    void SetLoadWithDatabase(bool AValue) { FLoadWithDatabase = AValue; }
    // Why the description is empty or partial (the file would not load, the
    // entry point failed or crashed); empty when it ran through.
    const QString &DescribeError() const { return FDescribeError; }
    void SetDescribeError(const QString &AValue) { FDescribeError = AValue; }

    TSQLiteFunctionList *Functions() const { return FFunctions; }
    TSQLiteCollationList *Collations() const { return FCollations; }
    TSQLiteModuleList *Modules() const { return FModules; }

private:
    QString FFileName;
    QString FEntryPoint;
    bool FAuto = false;
    bool FLoaded = false;
    bool FLoadWithDatabase = false;
    QString FDescribeError;
    TSQLiteFunctionList *FFunctions;
    TSQLiteCollationList *FCollations;
    TSQLiteModuleList *FModules;
};

namespace ExtensionClasses {

// "UTF-8", "UTF16-LE", "UTF16-BE", "UTF-16", "ANY" for the encoding part of a
// text representation (flag bits such as deterministic masked off); empty otherwise.
QString EncodingText(int ATextRep);

} // namespace ExtensionClasses
