// SPDX-License-Identifier: GPL-3.0-or-later
// The connection editor's file DSN and connection string forms, its Build
// and Cancel, and a file DSN that really connects; the connection string
// helpers the editor and the import stand on.
#include "transfer/Korrin.ADO.ConnectionEditor.h"
#include "transfer/Korrin.ADO.Database.h"
#include "transfer/Korrin.ADO.Metadata.h"
#include "transfer/OdbcApi.h"
#include "transfer/OdbcImportService.h"

#include "OdbcTestSources.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "support/QtPrinters.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Drives the connection editor through its widgets and through EditConnectionString, connects once
// through a file DSN, then checks the connection string helpers without a form. The fixture points
// the editor's static folder at a temporary one, so bare file names resolve there, and puts the
// previous folder back at the end. Tests that hold the form themselves go from Load or the widgets
// to Result. The modal test has to queue its script step, and the answer to Build's prompt, before
// the call that opens the dialog.
class TConnEditTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        // The folder is static state of the form class, shared by the tests in this process, so
        // its old value is read before it is replaced.
        FPreviousFolder = TfrmConnEdit::GetDataLinkFolder();
        TfrmConnEdit::SetDataLinkFolder(FFolder.Path());
        FDialogs.Register();
    }
    void TearDown() override
    {
        // Without this, later tests in the process would go on using this test's folder.
        TfrmConnEdit::SetDataLinkFolder(FPreviousFolder);
        TObjectEditorFixture::TearDown();
    }

    TempFolder FFolder;
    TScriptedDialogs FDialogs;
    QString FPreviousFolder;
};

} // namespace

TEST_F(TConnEditTest, ShowsAndGivesBackFileDsnsAndConnectionStrings)
{
    FFolder.WriteFile(QStringLiteral("here.dsn"), "[ODBC]\n");
    TempFolder other;
    const QString elsewhere = other.WriteFile(QStringLiteral("there.dsn"), "[ODBC]\n");
    const QString here = FFolder.FilePath(QStringLiteral("here.dsn"));
    // Given goes into Load, Shown is the text of the enabled field, and Result is what the editor
    // hands back. A DSN in the editor's folder is shown by its bare name, one elsewhere by its
    // full path. A prefix with no path still selects the file form, but gives back an empty
    // string.
    const struct {
        QString Given;
        bool FileDsn;
        QString Shown;
        QString Result;
    } cases[] = {
        {QStringLiteral("FILEDSN=") + here, true, QStringLiteral("here.dsn"), QStringLiteral("FILEDSN=") + here},
        {QStringLiteral("FILEDSN=") + elsewhere, true, elsewhere, QStringLiteral("FILEDSN=") + elsewhere},
        // Only the exact prefix names a file DSN.
        {QStringLiteral("filedsn=") + here, false, QStringLiteral("filedsn=") + here,
         QStringLiteral("filedsn=") + here},
        {QStringLiteral("Driver={X};Server=s;"), false, QStringLiteral("Driver={X};Server=s;"),
         QStringLiteral("Driver={X};Server=s;")},
        {QStringLiteral("FILEDSN="), true, QString(), QString()},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Given.toStdString());
        TfrmConnEdit editor(nullptr);
        // Checked before Load, so the list comes from the constructor. It holds here.dsn alone,
        // since there.dsn lies in the other folder.
        EXPECT_EQ(editor.FDataLinkFileComboBox->Items(), QStringList{QStringLiteral("here.dsn")});
        editor.Load(item.Given);
        EXPECT_EQ(editor.FUseDataLinkFileRadioButton->Checked(), item.FileDsn);
        EXPECT_EQ(editor.FDataLinkFileComboBox->isEnabled(), item.FileDsn);
        EXPECT_EQ(editor.FBrowseButton->isEnabled(), item.FileDsn);
        EXPECT_EQ(editor.FConnectionStringEdit->isEnabled(), !item.FileDsn);
        EXPECT_EQ(editor.FBuildButton->isEnabled(), !item.FileDsn);
        // Only the side that the radio button enables is compared.
        EXPECT_EQ(item.FileDsn ? editor.FDataLinkFileComboBox->Text() : editor.FConnectionStringEdit->Text(),
                  item.Shown);
        EXPECT_EQ(editor.Result(), item.Result);
    }
    // A bare name typed into the box is a file of the file DSN folder.
    TfrmConnEdit editor(nullptr);
    editor.FUseDataLinkFileRadioButton->click();
    EXPECT_TRUE(editor.FDataLinkFileComboBox->isEnabled());
    // No typed.dsn is ever written, so Result builds the path without needing the file to exist.
    editor.FDataLinkFileComboBox->SetText(QStringLiteral("typed.dsn"));
    EXPECT_EQ(editor.Result(), QStringLiteral("FILEDSN=") + FFolder.FilePath(QStringLiteral("typed.dsn")));
}

TEST_F(TConnEditTest, CancelKeepsTheStringAndBuildPutsInTheChosenDriver)
{
    QString text = QStringLiteral("Driver={Old};Database=d;");
    TModalScript script;
    // Queued first, because EditConnectionString does not return until the dialog closes.
    script.Then([](QWidget &ADialog) {
        auto *editor = qobject_cast<TfrmConnEdit *>(&ADialog);
        ASSERT_NE(editor, nullptr);
        editor->FConnectionStringEdit->SetText(QStringLiteral("changed"));
        editor->FCancelButton->click();
    });
    EXPECT_FALSE(EditConnectionString(text));
    // The field was changed before Cancel, so the caller's string must be written only on OK.
    EXPECT_EQ(text, QStringLiteral("Driver={Old};Database=d;"));

    // Build asks for the driver through a text prompt, so the answer has to be waiting before the
    // click.
    FDialogs.AnswerText(QStringLiteral("New Driver"));
    script.Then([](QWidget &ADialog) {
        auto *editor = qobject_cast<TfrmConnEdit *>(&ADialog);
        ASSERT_NE(editor, nullptr);
        editor->FBuildButton->click();
        editor->FOKButton->click();
    });
    EXPECT_TRUE(EditConnectionString(text));
    // The old Driver pair is taken out and the new one goes to the end, behind Database=d. A space
    // in the value does not call for braces.
    EXPECT_EQ(text, QStringLiteral("Database=d;Driver=New Driver;"));
}

TEST_F(TConnEditTest, AFileDsnConnectsToItsDataSource)
{
    const QString driver = OdbcTestSources::DriverPath(QStringLiteral("libsqlite3odbc.so"));
    if (driver.isEmpty()) {
        GTEST_SKIP() << "the SQLite ODBC driver (libsqlite3odbc.so) is not installed";
    }
    TSQLite3Driver &sqlite = *SQLite3DriverList().SQLite3Driver();
    // TTestDatabase writes the source file through this driver object, so its library is loaded
    // first.
    ASSERT_TRUE(sqlite.sqlite3drv_load_library(QString::fromUtf8(TestPaths::BundledSQLite())));
    const QString file = FFolder.FilePath(QStringLiteral("source.db"));
    {
        // The inner scope ends this object before ODBC opens the same file.
        TTestDatabase source(sqlite, file);
        ASSERT_EQ(source.Exec(QStringLiteral("create table t(a)")), QString());
    }
    // Both arguments are filled in by one arg call, so a "%2" inside the driver path would not be
    // replaced. Driver is a library path, which needs no registered driver name.
    FFolder.WriteFile(QStringLiteral("fixture.dsn"),
                      QStringLiteral("[ODBC]\nDriver=%1\nDatabase=%2\n").arg(driver, file).toUtf8());
    TfrmConnEdit editor(nullptr);
    editor.FUseDataLinkFileRadioButton->click();
    editor.FDataLinkFileComboBox->SetText(QStringLiteral("fixture.dsn"));
    TADODatabase database;
    database.Connection().SetConnectionString(editor.Result());
    database.SetConnected(true);
    // The file name can only have come from the Database key of the DSN, which shows that the DSN
    // was read.
    EXPECT_EQ(database.SQLiteFileName(), file);
    EXPECT_EQ(database.GetRecordCount(QString(), QStringLiteral("t")), 0);
}

TEST(OdbcConnectionString, ReadsDropsAndAddsPairs)
{
    // Braces protect a ";" inside a value, "}}" stands for one "}", and spaces around a name or
    // value do not count: " pwd = {x;}}y} " reads as x;}y.
    const QString text = QStringLiteral("Driver={A;B};UID=me; pwd = {x;}}y} ;Server=s");
    EXPECT_EQ(Odbc::ConnectionString::Value(text, QStringLiteral("driver")), QStringLiteral("A;B"));
    EXPECT_EQ(Odbc::ConnectionString::Value(text, QStringLiteral("PWD")), QStringLiteral("x;}y"));
    EXPECT_EQ(Odbc::ConnectionString::Value(text, QStringLiteral("Server")), QStringLiteral("s"));
    // A missing key gives a result that tests false, which keeps it apart from a key with an empty
    // value.
    EXPECT_FALSE(Odbc::ConnectionString::Value(text, QStringLiteral("Port")));
    // What may be stored: every password pair gone, the rest as written.
    EXPECT_EQ(OdbcImportService::WithoutPassword(text), QStringLiteral("Driver={A;B};UID=me;Server=s"));
    EXPECT_EQ(OdbcImportService::WithoutPassword(QStringLiteral("Password=p;PWD=q;Uid=u")), QStringLiteral("Uid=u"));
    // The "}" forces braces and is doubled, so a}b becomes {a}}b}. The ";" missing after Uid=u is
    // added first.
    EXPECT_EQ(Odbc::ConnectionString::With(QStringLiteral("Uid=u"), QStringLiteral("PWD"), QStringLiteral("a}b")),
              QStringLiteral("Uid=u;PWD={a}}b};"));
    EXPECT_EQ(Odbc::ConnectionString::With(QString(), QStringLiteral("PWD"), QStringLiteral("plain")),
              QStringLiteral("PWD=plain;"));
}
