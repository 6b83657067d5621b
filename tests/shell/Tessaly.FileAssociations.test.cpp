// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktop/Tessaly.FileAssociations.h"

#include "support/TempFolder.h"
#include "shell/settings/Tessaly.BaseSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Checks that ticked file extensions turn into files of the desktop, namely an entry, a MIME
// package, icons and a default-handler line, and that unticking takes them away again. The fixture
// points the data, system and config folders into a temporary folder; the tests tick rows of a
// TFileAssociationList, call Apply and read the results back as text, where a file that can't be
// opened reads as empty. The state lives in those files, so every Apply builds on what the one
// before left. One test uses the process's own folders and has to clean up after itself.
QString ReadText(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Makes the missing parent folders first, since opening a file for writing does not create them,
// and replaces the content of an existing file. A failed ASSERT leaves only this helper; the
// calling test goes on.
void WriteText(const QString &APath, const QString &AText)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AText.toUtf8());
}

// Keeps the order of the list, so comparisons with the result check the order of the rows too.
QStringList Ticked(const TFileAssociationList &AList)
{
    QStringList ticked;
    for (const TFileAssociation *row : AList) {
        if (row->Selected()) {
            ticked.append(row->Extension());
        }
    }
    return ticked;
}

class FileAssociationsTest : public ::testing::Test {
protected:
    FileAssociationsTest()
    {
        // The three places lie side by side below the temporary folder, so a test can fill the
        // system folder on its own and tell it from the user's data.
        FFolders.DataHome = FTemp.FilePath(QStringLiteral("data"));
        FFolders.DataDirs = {FTemp.FilePath(QStringLiteral("system"))};
        FFolders.ConfigHome = FTemp.FilePath(QStringLiteral("config"));
    }
    QString EntryFile() const { return FFolders.DataHome + QStringLiteral("/applications/tessaly-solo.desktop"); }
    QString PackageFile() const
    {
        return FFolders.DataHome + QStringLiteral("/mime/packages/tessaly-solo-databases.xml");
    }
    QString MimeApps() const { return FFolders.ConfigHome + QStringLiteral("/mimeapps.list"); }

    TempFolder FTemp;
    TFileTypeFolders FFolders;
    // Five extensions, .db, .db3, .dbsqlite, .sqlite and .sqlite3. The tests rely on this order
    // when they take Items(0) as .db and Items(1) as .db3.
    const QStringList FDefaults = TTessalyBaseSettings::BuiltInDBExtensions();
};

TEST_F(FileAssociationsTest, TickedExtensionsAreWrittenReadBackAndRemoved)
{
    WriteText(MimeApps(), QStringLiteral("[Default Applications]\ntext/plain=editor.desktop;\n"));
    TFileAssociationList list;
    list.Refresh(FDefaults, FFolders);
    // The rows come from the defaults: nothing is registered yet, so they are all there and none
    // is ticked.
    ASSERT_EQ(list.Count(), 5);
    EXPECT_TRUE(Ticked(list).isEmpty());

    list.Items(1)->SetSelected(true); // .db3
    // The last argument says that the user asked for it. Only with it does Apply claim the default
    // handler in mimeapps.list; the later calls without it leave that line as it stands.
    list.Apply(FDefaults, FFolders, true);
    EXPECT_EQ(Ticked(list), QStringList{QStringLiteral(".db3")});
    EXPECT_EQ(list.FileExtensions(), QStringList{QStringLiteral(".db3")});
    const QString entry = ReadText(EntryFile());
    EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=application/vnd.sqlite3;")));
    // The path goes through the quoting for Exec lines, while the field code %f, which the desktop
    // replaces by a file, stays outside of it.
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=") +
                               RegFileType::DesktopExecArgument(FileAssociations::ExecutablePath()) +
                               QStringLiteral(" %f")));
    EXPECT_TRUE(ReadText(PackageFile()).contains(QStringLiteral("<glob pattern=\"*.db3\"/>")));
    EXPECT_TRUE(ReadText(PackageFile()).contains(QStringLiteral("value=\"SQLite format 3\"")));
    // The new line goes in directly below the group's heading, ahead of the line that was there.
    EXPECT_EQ(ReadText(MimeApps()), QStringLiteral("[Default Applications]\n"
                                                   "application/vnd.sqlite3=tessaly-solo.desktop;\n"
                                                   "text/plain=editor.desktop;\n"));
    // The outside check of the entry runs only where the tool is installed; elsewhere the test
    // goes on without it.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (!validator.isEmpty()) {
        QProcess process;
        process.start(validator, {EntryFile()});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().constData();
    }

    // Only what changed is written: the entry of an unchanged association keeps its file.
    const QDateTime written = QFileInfo(EntryFile()).lastModified();
    list.Items(0)->SetSelected(true); // .db
    list.Apply(FDefaults, FFolders);
    EXPECT_EQ(Ticked(list), QStringList({QStringLiteral(".db"), QStringLiteral(".db3")}));
    // A second extension changes the patterns in the MIME package only. The entry names the MIME
    // type and not the extensions, so its text stays the same and the file must not be written
    // again.
    EXPECT_EQ(QFileInfo(EntryFile()).lastModified(), written);
    // All five defaults are in the filter although two are ticked: it depends on what can be
    // opened, not on what is associated. Descriptions and patterns alternate, parted by bars.
    EXPECT_EQ(FileAssociations::GetDatabaseFileFilter(FDefaults, FFolders),
              QStringLiteral("SQLite database files (*.db, *.db3, *.dbsqlite, *.sqlite, *.sqlite3)|"
                             "*.db;*.db3;*.dbsqlite;*.sqlite;*.sqlite3|All files (*.*)|*.*"));

    for (TFileAssociation *row : list) {
        row->SetSelected(false);
    }
    list.Apply(FDefaults, FFolders);
    EXPECT_TRUE(Ticked(list).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(EntryFile()));
    EXPECT_FALSE(QFileInfo::exists(PackageFile()));
    // Back to the exact text from the start of the test, with the other program's line in place.
    EXPECT_EQ(ReadText(MimeApps()), QStringLiteral("[Default Applications]\ntext/plain=editor.desktop;\n"));
}

// Regression: opening Options and every start after it removed another
// program's default-handler line for database files.
TEST_F(FileAssociationsTest, AnotherProgramsDefaultHandlerStays)
{
    // The same MIME type stands in both groups. Only the line under [Default Applications] may
    // change later on, so an edit that goes by the key alone would show.
    const QString others = QStringLiteral("[Added Associations]\n"
                                          "application/vnd.sqlite3=viewer.desktop;\n"
                                          "\n"
                                          "[Default Applications]\n"
                                          "text/plain=editor.desktop;\n"
                                          "application/vnd.sqlite3=browser.desktop;viewer.desktop;\n");
    WriteText(MimeApps(), others);
    TFileAssociationList list;
    list.Refresh(FDefaults, FFolders);
    // Nothing ticked, as the settings hold it after Options was opened: applied at every start.
    list.Apply(FDefaults, FFolders);
    // The second call covers the next start: applying an unchanged list again must not change the
    // file either.
    list.Apply(FDefaults, FFolders);
    EXPECT_EQ(ReadText(MimeApps()), others);

    // Associated again at start, without the user asking: the default stays.
    list.Items(1)->SetSelected(true); // .db3
    list.Apply(FDefaults, FFolders);
    EXPECT_EQ(list.FileExtensions(), QStringList{QStringLiteral(".db3")});
    EXPECT_EQ(ReadText(MimeApps()), others);

    // Asked for, the program comes first and the others stay after it.
    list.Items(0)->SetSelected(true); // .db
    list.Apply(FDefaults, FFolders, true);
    // Matches the default line only, since the added association starts with viewer.desktop. The
    // expected value becomes tessaly-solo.desktop;browser.desktop;viewer.desktop; with the old
    // order kept behind the new name.
    QString first = others;
    first.replace(QStringLiteral("vnd.sqlite3=browser.desktop"),
                  QStringLiteral("vnd.sqlite3=tessaly-solo.desktop;browser.desktop"));
    EXPECT_EQ(ReadText(MimeApps()), first);

    // Unticked, only the program's own name goes.
    for (TFileAssociation *row : list) {
        row->SetSelected(false);
    }
    list.Apply(FDefaults, FFolders);
    EXPECT_EQ(ReadText(MimeApps()), others);
    EXPECT_FALSE(QFileInfo::exists(EntryFile()));

    // A line that names only the program goes with it.
    WriteText(MimeApps(), QStringLiteral("[Default Applications]\napplication/vnd.sqlite3 = tessaly-solo.desktop;\n"));
    // Registers directly, because the Apply above removed the entry and Unregister needs something
    // to take away. It answers true when it removed something, and false on the second call below.
    RegFileType::RegisterFileType(QStringLiteral(".db3"), QStringLiteral("SQLite Database"), QStringLiteral("x"),
                                  QString(), FFolders);
    EXPECT_TRUE(RegFileType::UnregisterFileType(FFolders));
    // The key was written with blanks around the equals sign, so finding it must not depend on the
    // spacing. The heading of the group stays even when it is empty.
    EXPECT_EQ(ReadText(MimeApps()), QStringLiteral("[Default Applications]\n"));
    EXPECT_FALSE(RegFileType::UnregisterFileType(FFolders));
}

TEST_F(FileAssociationsTest, AnAdministratorsInstallWithABarePathIsRecognised)
{
    // The entry written below holds this path without quotes and with %F in place of the program's
    // own %f, and it lies in the system folder. It still has to count as this program's.
    const QString program = FileAssociations::ExecutablePath();
    const QString system = FFolders.DataDirs.first();
    WriteText(system + QStringLiteral("/applications/tessaly-solo.desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=SQLite Database\nExec=") + program +
                  QStringLiteral(" %F\nMimeType=application/vnd.sqlite3;\n"));
    WriteText(system + QStringLiteral("/mime/packages/tessaly-solo-databases.xml"),
              QStringLiteral("<?xml version=\"1.0\"?><mime-info "
                             "xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\"><mime-type "
                             "type=\"application/vnd.sqlite3\"><glob pattern=\"*.sdb\"/></mime-type></mime-info>"));
    // The extensions are read from the patterns of the package, but only for the program that the
    // entry's Exec line names; another path gets none.
    EXPECT_EQ(RegFileType::GetRegisteredExtensions(program, FFolders), QStringList{QStringLiteral(".sdb")});
    EXPECT_TRUE(RegFileType::GetRegisteredExtensions(QStringLiteral("/usr/bin/other"), FFolders).isEmpty());
    // The file does not exist, so its name alone decides. The extension is not among the defaults
    // and has to come from the system package, in whatever letter case.
    EXPECT_TRUE(FileAssociations::IsSQLiteDatabaseFile(QStringLiteral("/nowhere/x.SDB"), FFolders));
}

TEST_F(FileAssociationsTest, DatabaseFilesAndScriptsAreToldApart)
{
    // The explicit size of 16 keeps the zero byte that ends the SQLite signature. With 84 more
    // bytes the file has the 100 of a full database header, the same length as the other file, so
    // only the content tells them apart.
    const QString header =
        FTemp.WriteFile(QStringLiteral("x.bin"), QByteArray("SQLite format 3\0", 16) + QByteArray(84, '\0'));
    const QString other = FTemp.WriteFile(QStringLiteral("y.bin"), QByteArray(100, 'x'));
    struct TCase {
        QString Name;
        bool Script;
        bool Database;
    };
    // The paths below /nowhere do not exist and are judged by extension; the two .bin files have
    // no telling extension and are judged by content.
    const TCase cases[] = {
        {QStringLiteral("/nowhere/data.SQL"), true, false},
        {QStringLiteral("/nowhere/x.DB3"), false, true},
        {QStringLiteral("/nowhere/x.sqlite"), false, true},
        {header, false, true},
        {other, false, false},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name.toStdString());
        EXPECT_EQ(FileAssociations::IsSQLScriptFile(item.Name), item.Script);
        EXPECT_EQ(FileAssociations::IsSQLiteDatabaseFile(item.Name, FFolders), item.Database);
    }
}

TEST_F(FileAssociationsTest, TheDesktopsMimeDatabaseKnowsAnAssociatedExtension)
{
    // The process's own data folder, so that Qt's MIME database reads the package.
    const TFileTypeFolders current = TFileTypeFolders::Current();
    // Skips before anything is written to the real folders, so there is nothing to clean up in
    // that case.
    if (QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty()) {
        GTEST_SKIP() << "update-mime-database is missing";
    }
    TFileAssociationList list;
    list.AddAssociation(QStringLiteral(".tsolo"), true);
    list.Apply(FDefaults, current);
    EXPECT_EQ(QMimeDatabase().mimeTypeForFile(QStringLiteral("/nowhere/a.tsolo"), QMimeDatabase::MatchExtension).name(),
              RegFileType::DatabaseMimeType());
    // The temporary folder does not cover this test, so the association has to be taken back here.
    // The check above is an EXPECT so that a failure still gets to this loop.
    for (TFileAssociation *row : list) {
        row->SetSelected(false);
    }
    list.Apply(FDefaults, current);
    EXPECT_TRUE(list.FileExtensions().isEmpty());
}

// Regression: the entry was named after the file type, named an icon that no
// theme had, and stayed out of "Open with" lists until the desktop's cache was
// rebuilt by something else.
TEST_F(FileAssociationsTest, TheEntryIsTheProgramsWithItsIconAndReachesTheDesktopsCache)
{
    // A stand-in for the desktop's tool on PATH, recording how it was called.
    const QString bin = FTemp.FilePath(QStringLiteral("bin"));
    const QString calls = FTemp.FilePath(QStringLiteral("calls.txt"));
    // The script appends its arguments as one line for each call, so the text of the file shows
    // both how often it ran and with what.
    WriteText(bin + QStringLiteral("/update-desktop-database"),
              QStringLiteral("#!/bin/sh\necho \"$@\" >> '") + calls + QStringLiteral("'\n"));
    // Without the right to execute, a search along PATH would pass the script over.
    ASSERT_TRUE(QFile::setPermissions(bin + QStringLiteral("/update-desktop-database"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    // Puts PATH back on every way out, also when the ASSERT in the icon loop returns early. The
    // environment belongs to the whole process and would otherwise reach the tests that follow.
    struct TRestorePath {
        QByteArray Path;
        ~TRestorePath() { qputenv("PATH", Path); }
    } restore{path};

    TFileAssociationList list;
    list.AddAssociation(QStringLiteral(".db3"), true);
    list.Apply(FDefaults, FFolders);
    const QString applications = FFolders.DataHome + QStringLiteral("/applications");
    EXPECT_EQ(ReadText(calls), applications + QLatin1Char('\n'));
    const QString entry = ReadText(EntryFile());
    EXPECT_TRUE(entry.contains(QStringLiteral("\nName=Tessaly Solo\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=tessaly-solo\n"))) << entry.toStdString();
    EXPECT_FALSE(entry.contains(QStringLiteral("NoDisplay=true")));
    const QString theme = FFolders.DataHome + QStringLiteral("/icons/hicolor/");
    EXPECT_TRUE(ReadText(theme + QStringLiteral("scalable/apps/tessaly-solo.svg")).startsWith(QStringLiteral("<svg")));
    for (const int size : {16, 48, 256}) {
        SCOPED_TRACE(size);
        const QImage icon(theme + QStringLiteral("%1x%1/apps/tessaly-solo.png").arg(size));
        ASSERT_EQ(icon.size(), QSize(size, size));
        // The middle has to be nearly opaque, above 200 of 255, and the corner fully transparent,
        // which rules out an empty picture as well as a filled square.
        EXPECT_GT(qAlpha(icon.pixel(size / 2, size / 2)), 200) << "drawn, not blank";
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    }

    // Nothing changed, nothing run; removed, the cache hears of it and the icon goes.
    list.Apply(FDefaults, FFolders);
    // Still a single line: an Apply that changes no file must not run the tool again.
    EXPECT_EQ(ReadText(calls), applications + QLatin1Char('\n'));
    for (TFileAssociation *row : list) {
        row->SetSelected(false);
    }
    list.Apply(FDefaults, FFolders);
    EXPECT_EQ(ReadText(calls), applications + QLatin1Char('\n') + applications + QLatin1Char('\n'));
    EXPECT_FALSE(QFileInfo::exists(theme + QStringLiteral("scalable/apps/tessaly-solo.svg")));
    EXPECT_FALSE(QFileInfo::exists(theme + QStringLiteral("48x48/apps/tessaly-solo.png")));
}

TEST_F(FileAssociationsTest, ListsCompareInSortedOrder)
{
    TFileAssociationList a;
    TFileAssociationList b;
    a.AddAssociation(QStringLiteral(".db"), true);
    a.AddAssociation(QStringLiteral(".DB3"), false);
    b.AddAssociation(QStringLiteral(".db3"), false);
    b.AddAssociation(QStringLiteral(".db"), true);
    EXPECT_TRUE(a.SameAs(b));
    // The first row of b is .db3, as it was added, not .db, which is ticked already. If SameAs had
    // sorted the list in place, this would change nothing and the last check would fail.
    b.Items(0)->SetSelected(true);
    EXPECT_FALSE(a.SameAs(b));
}

} // namespace
