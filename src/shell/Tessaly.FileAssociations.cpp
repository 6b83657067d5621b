// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Tessaly.FileAssociations.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/ClassRegistry.h"
#include "system/Korrin.AppFolders.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Keeps one row per file extension, ticked when this program is registered for it, and writes
// changed ticks to the desktop's association files. Refresh builds the rows from registered and
// default extensions; Apply compares them with what is registered now, writes the differences,
// updates the MIME cache and refreshes. SameAs compares two lists whatever their row order. The
// same registered extensions also feed the file dialog filter and the test for database files.
QStringList SortedUnique(const QStringList &AExtensions)
{
    QStringList out;
    for (const QString &ext : AExtensions) {
        // The first spelling met is kept, so ".DB3" followed by ".db3" leaves ".DB3". Callers put
        // the registered extensions first, and those win over the defaults.
        if (!ext.isEmpty() && !out.contains(ext, Qt::CaseInsensitive)) {
            out.append(ext);
        }
    }
    std::sort(out.begin(), out.end(),
              [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return out;
}

// The desktop reads globs from the compiled cache; a missing tool leaves the package for the next update.
void UpdateMimeCache(const TFileTypeFolders &AFolders)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (tool.isEmpty()) {
        return;
    }
    QProcess process;
    process.setProgram(tool);
    process.setArguments({AFolders.DataHome + QStringLiteral("/mime")});
    // The tool's messages are discarded so that they do not mix with the program's own output.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // Blocks for at most 30 seconds. A tool still running then is killed when the QProcess is
    // destroyed.
    process.waitForFinished(30000);
}

} // namespace

TFileAssociation::TFileAssociation(QObject *AParent) : TNotifyPropertyChanged(AParent) {}

void TFileAssociation::SetSelected(bool AValue)
{
    if (FSelected != AValue) {
        FSelected = AValue;
        NotifyPropertyChanged(QStringLiteral("Selected"));
    }
}

void TFileAssociation::SetExtension(const QString &AValue)
{
    if (FExtension != AValue) {
        FExtension = AValue;
        NotifyPropertyChanged(QStringLiteral("Extension"));
    }
}

bool TFileAssociation::Less(const TFileAssociation *A, const TFileAssociation *B)
{
    const int order = A->Extension().compare(B->Extension(), Qt::CaseInsensitive);
    if (order != 0) {
        return order < 0;
    }
    // For equal extensions the ticked row comes first, which gives SameAs a fixed order even when
    // an extension occurs twice.
    return A->Selected() && !B->Selected();
}

TFileAssociationList::TFileAssociationList(QObject *AParent) : TKorrinObjectList(AParent) {}

void TFileAssociationList::AddAssociation(const QString &AExtension, bool ASelected)
{
    auto row = std::make_unique<TFileAssociation>();
    // The row is filled before it is added, so listeners of the list see it complete.
    row->SetExtension(AExtension);
    row->SetSelected(ASelected);
    Add(row.release());
}

void TFileAssociationList::Refresh(const QStringList &ADefaultExtensions, const TFileTypeFolders &AFolders)
{
    FFileExtensions = RegFileType::GetRegisteredExtensions(FileAssociations::ExecutablePath(), AFolders);
    const QStringList rows = SortedUnique(FFileExtensions + ADefaultExtensions);
    BeginUpdate();
    Clear();
    for (const QString &ext : rows) {
        // With ".db3" registered and ".db" and ".db3" as defaults, the rows are ".db" without a
        // tick and ".db3" with one.
        AddAssociation(ext, FFileExtensions.contains(ext, Qt::CaseInsensitive));
    }
    EndUpdate();
}

void TFileAssociationList::Apply(const QStringList &ADefaultExtensions, const TFileTypeFolders &AFolders)
{
    const QString program = FileAssociations::ExecutablePath();
    // Read again from the files instead of taken from FFileExtensions, which may be out of date
    // since the last Refresh.
    const QStringList associated = RegFileType::GetRegisteredExtensions(program, AFolders);
    bool anySelected = false;
    bool changed = false;
    for (const TFileAssociation *row : *this) {
        const bool isAssociated = associated.contains(row->Extension(), Qt::CaseInsensitive);
        anySelected = anySelected || row->Selected();
        // Only a row whose tick differs from the registered state causes a write; the other rows
        // leave the files alone.
        if (row->Selected() && !isAssociated) {
            RegFileType::RegisterFileType(row->Extension(), QStringLiteral("SQLite Database"),
                                          RegFileType::DesktopExecArgument(program), QStringLiteral("tessaly-solo"),
                                          AFolders);
            changed = true;
        } else if (!row->Selected() && isAssociated) {
            RegFileType::UnregisterExtension(row->Extension(), AFolders);
            changed = true;
        }
    }
    // With no tick left, or no rows at all, the desktop entry, the package and the default-handler
    // line go as well, not just the single globs.
    if (!anySelected) {
        RegFileType::UnregisterFileType(AFolders);
        changed = true;
    }
    // The cache tool is a separate program that can take a while, so it is skipped when nothing
    // was written.
    if (changed) {
        UpdateMimeCache(AFolders);
    }
    // The rows now show what was really stored. An extension that was unticked and is not a
    // default disappears from the list.
    Refresh(ADefaultExtensions, AFolders);
}

bool TFileAssociationList::SameAs(const TFileAssociationList &ASource) const
{
    // Equal counts also keep the index in the loop below within both lists.
    if (Count() != ASource.Count()) {
        return false;
    }
    auto sorted = [](const TFileAssociationList &AList) {
        std::vector<const TFileAssociation *> rows;
        for (const TFileAssociation *row : AList) {
            rows.push_back(row);
        }
        // Only these pointers are sorted; the order of the lists themselves stays as it is.
        std::sort(rows.begin(), rows.end(), TFileAssociation::Less);
        return rows;
    };
    const auto mine = sorted(*this);
    const auto theirs = sorted(ASource);
    for (size_t i = 0; i < mine.size(); ++i) {
        if (mine[i]->Extension().compare(theirs[i]->Extension(), Qt::CaseInsensitive) != 0 ||
            mine[i]->Selected() != theirs[i]->Selected()) {
            return false;
        }
    }
    return true;
}

void TFileAssociationList::Sort()
{
    // The base class has to be named, because this method hides the inherited Sort that takes a
    // comparison.
    TKorrinObjectListBase::Sort([](const QObject *A, const QObject *B) {
        return TFileAssociation::Less(static_cast<const TFileAssociation *>(A),
                                      static_cast<const TFileAssociation *>(B));
    });
}

QString FileAssociations::ExecutablePath()
{
    const QString path = QCoreApplication::applicationFilePath();
    // Qt returns an empty path while no application object exists; the path from the environment
    // is used then.
    return path.isEmpty() ? TFolderEnvironment::Current().ExecutablePath : path;
}

void FileAssociations::RegisterClasses()
{
    ClassRegistry::RegisterClass<TFileAssociation>();
    ClassRegistry::RegisterClass<TFileAssociationList>();
}

QString FileAssociations::GetDefaultDatabaseExt()
{
    return QStringLiteral(".db3");
}

QString FileAssociations::GetDatabaseFileFilter(const QStringList &ADefaultExtensions, const TFileTypeFolders &AFolders)
{
    QStringList patterns;
    for (const QString &ext :
         SortedUnique(RegFileType::GetRegisteredExtensions(ExecutablePath(), AFolders) + ADefaultExtensions)) {
        patterns.append(QLatin1Char('*') + ext);
    }
    // Label and patterns alternate, separated by "|". For ".db" and ".db3" the result,
    // untranslated, is "SQLite database files (*.db, *.db3)|*.db;*.db3|All files (*.*)|*.*".
    return QCoreApplication::translate("FileAssociations", "SQLite database files") + QStringLiteral(" (") +
           patterns.join(QStringLiteral(", ")) + QStringLiteral(")|") + patterns.join(QLatin1Char(';')) +
           QLatin1Char('|') + QCoreApplication::translate("FileAssociations", "All files") +
           QStringLiteral(" (*.*)|*.*");
}

bool FileAssociations::IsSQLScriptFile(const QString &AFileName)
{
    // Only the part after the last dot counts, so "dump.2.SQL" is a script.
    return QFileInfo(AFileName).suffix().compare(QLatin1String("sql"), Qt::CaseInsensitive) == 0;
}

bool FileAssociations::IsSQLiteDatabaseFile(const QString &AFileName, const TFileTypeFolders &AFolders)
{
    const QString suffix = QFileInfo(AFileName).suffix();
    if (!suffix.isEmpty()) {
        const QString ext = QLatin1Char('.') + suffix;
        // The common suffixes are checked first, which saves reading the association files. The
        // name alone decides here, so the file need not exist.
        for (const char *known : {".db3", ".db", ".sqlite"}) {
            if (ext.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        if (RegFileType::GetRegisteredExtensions(ExecutablePath(), AFolders).contains(ext, Qt::CaseInsensitive)) {
            return true;
        }
    }
    // Reached with no suffix or an unknown one; now the file itself has to show that it is an
    // SQLite 3 database.
    return TDLSQLiteDatabase::SQLiteFileVersion(AFileName) == 3;
}
