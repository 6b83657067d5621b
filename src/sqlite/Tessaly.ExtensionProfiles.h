// SPDX-License-Identifier: GPL-3.0-or-later
// Per database file, the extension libraries the user chose to load whenever
// that file is opened. The settings object keeps the list and writes it with
// the object serialization; the application shell remembers an extension when
// the user loads one through the program's Load Extension command.
#pragma once

#include "sql/Korrin.SQLite3.Extensions.h"
#include "system/Korrin.System.Collections.h"

#include <QObject>
#include <QStringList>

#include <memory>

class TDLSQLiteDatabaseExt;

// One database file's extensions. Owned by its list; main thread.
class TExtensionProfile : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString DatabaseFileName READ DatabaseFileName WRITE SetDatabaseFileName)
    Q_PROPERTY(TExtensionList *Extensions READ Extensions WRITE SetExtensions)
public:
    Q_INVOKABLE explicit TExtensionProfile(QObject *AParent = nullptr);

    const QString &DatabaseFileName() const { return FDatabaseFileName; }
    void SetDatabaseFileName(const QString &AValue) { FDatabaseFileName = AValue; }
    TExtensionList *Extensions() const { return FExtensions.get(); }
    // Copies AValue's items.
    void SetExtensions(TExtensionList *AValue);

private:
    QString FDatabaseFileName;
    std::unique_ptr<TExtensionList> FExtensions;
};

// At most one profile per database file; a profile without extensions goes.
class TExtensionProfileList : public TKorrinObjectList<TExtensionProfile> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExtensionProfileList(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}

    // File names compare exactly, as the file system does.
    TExtensionProfile *Find(const QString &ADatabaseFileName) const;
    bool Contains(const QString &ADatabaseFileName, const QString &AFileName, const QString &AEntryPoint) const;
    // Nothing for a database in memory or an empty file name; one list notice when added.
    void Remember(const QString &ADatabaseFileName, const QString &AFileName, const QString &AEntryPoint);
    void Forget(const QString &ADatabaseFileName, const QString &AFileName, const QString &AEntryPoint);
    // Loads the file's remembered extensions into ADatabase; each failure becomes
    // one line of AFailures (when given) and the others are still loaded.
    void Apply(TDLSQLiteDatabaseExt *ADatabase, QStringList *AFailures) const;
};

namespace ExtensionProfiles {

bool IsFileDatabaseName(const QString &AName);
// Makes the profile classes creatable by class name; at start-up.
void RegisterClasses();

} // namespace ExtensionProfiles
