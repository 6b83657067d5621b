// SPDX-License-Identifier: GPL-3.0-or-later
// The database file extensions the program is associated with, as rows the
// options page ticks, and the tests and dialog filter that tell database files
// and SQL scripts apart. The settings keep one list; applying it writes the
// desktop's association files (RegFileType).
#pragma once

#include "shell/desktop/Korrin.System.RegFileType.h"
#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"

#include <QStringList>

// One extension and whether it is to be associated. Owned by its list; main thread.
class TFileAssociation : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(QString Extension READ Extension WRITE SetExtension)
public:
    Q_INVOKABLE explicit TFileAssociation(QObject *AParent = nullptr);

    bool Selected() const { return FSelected; }
    void SetSelected(bool AValue);
    // With its leading dot.
    const QString &Extension() const { return FExtension; }
    void SetExtension(const QString &AValue);

    // Extension ignoring letter case; for the same extension a selected row first.
    static bool Less(const TFileAssociation *A, const TFileAssociation *B);

private:
    bool FSelected = true;
    QString FExtension;
};

class TFileAssociationList : public TKorrinObjectList<TFileAssociation> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFileAssociationList(QObject *AParent = nullptr);

    // The extensions associated now with the running program (as last refreshed).
    const QStringList &FileExtensions() const { return FFileExtensions; }
    // Re-reads the associations; the rows become the associated extensions and
    // ADefaultExtensions, sorted without duplicates, ticked when associated.
    void Refresh(const QStringList &ADefaultExtensions, const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
    // Associates ticked rows not yet associated and removes unticked ones that
    // are; with no row ticked the file type goes too. AMakeDefault (the user
    // ticked them) also makes the program the default handler when a row was
    // newly associated; another program's handler is never removed. Then
    // Refresh. Write errors reach the caller.
    void Apply(const QStringList &ADefaultExtensions, const TFileTypeFolders &AFolders = TFileTypeFolders::Current(),
               bool AMakeDefault = false);
    // Same rows (in sorted order) with the same extension and tick.
    bool SameAs(const TFileAssociationList &ASource) const;
    void Sort();
    void AddAssociation(const QString &AExtension, bool ASelected);

private:
    QStringList FFileExtensions;
};

namespace FileAssociations {

// The program file the associations run.
QString ExecutablePath();
// Makes the row and list classes creatable by name (the settings file).
void RegisterClasses();

// ".db3", given to new database, backup and VACUUM INTO files.
QString GetDefaultDatabaseExt();
// The open and save dialogs' filter: database files by every associated and
// default extension, then all files.
QString GetDatabaseFileFilter(const QStringList &ADefaultExtensions,
                              const TFileTypeFolders &AFolders = TFileTypeFolders::Current());
bool IsSQLScriptFile(const QString &AFileName);
// By extension (the usual three and the associated ones) or by the SQLite header.
bool IsSQLiteDatabaseFile(const QString &AFileName, const TFileTypeFolders &AFolders = TFileTypeFolders::Current());

} // namespace FileAssociations
