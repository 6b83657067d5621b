// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's editing, grid, SQL-tab and transaction commands, run
// through the view model's actions with scripted dialogs and fake SQL tabs
// over real SQLite files.
#include "shell/window/Tessaly.MainViewModel.h"

#include "ShellTestServices.h"

#include "shell/tools/Tessaly.GridTools.h"
#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/Korrin.SQLite3.Table.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.RecData.h"
#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/actions/Korrin.UI.EditTarget.h"
#include "ui/controls/Tessaly.EditTarget.Vcl.h"
#include "ui/dialogs/Korrin.UI.MapFields.Intf.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/find/Tessaly.FindTarget.h"
#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>

#include <tuple>

#include <gtest/gtest.h>

namespace {

// A SQL tab that agrees to close only when told to.
class TFakeSQLTab : public TViewModel, public ISQLTabViewModel {
public:
    QString SQL() const override { return FText; }
    void SetSQL(const QString &AValue) override { FText = AValue; }
    QString FileName() const override { return FFileName; }
    // Always true, so a tab's refusal to close in these tests comes from AllowClose alone and
    // never from a saved state.
    bool Saved() const override { return true; }
    TDataSet *Query() const override { return nullptr; }
    // Only the path is kept and nothing is read from disk, so script files named in a test need
    // not exist. A test that wants text in the tab sets it afterwards with SetSQL.
    void Open(const QString &AFileName) override { FFileName = AFileName; }
    void Save() override {}
    void SaveAs(const QString &) override {}
    bool CanClose() override
    {
        // The question is counted before it is answered, so a refusal is counted as well. This
        // lets a test tell a tab that was asked and refused from one that was never asked.
        ++CloseQuestions;
        return AllowClose;
    }
    void FormatSQL() override {}
    void ExecuteSQL() override { ++Executions; }
    void ExecuteSQLCurrentLine() override {}
    void ExecuteSQLCurrentStatement() override {}
    void ExplainQueryPlan() override {}
    void ShowSQLResults() override {}
    // The selection and the current line both answer with the whole text, as the fake has no
    // caret.
    QString SelectedText() const override { return FText; }
    QString CurrentLine() const override { return FText; }

    QString FText, FFileName;
    bool AllowClose = true;
    int CloseQuestions = 0;
    int Executions = 0;
};

class TFakeSQLTabFactory : public ISQLTabFactory {
public:
    // Each call makes a new tab and hands its ownership to the caller. Tests reach the tabs again
    // through Tabs(), which casts the view model's interface pointers back to the fake.
    std::unique_ptr<TViewModel> CreateSQLTab(QObject *) override { return std::make_unique<TFakeSQLTab>(); }
};

// The grid's data search: records what it is asked.
class TFakeDataSearch : public IDataSearch {
public:
    bool HasSearchText() const override { return true; }
    void ShowSearchDialog(TDataSet *ADataSet, QWidget *AGrid, QObject *AField) override
    {
        // The three pointers are kept as they came, so a test can compare them by identity with
        // its own dataset, grid and field.
        Shown.append({ADataSet, AGrid, AField});
    }
    void SearchNext(TDataSet *, QWidget *, QObject *) override { ++Nexts; }
    void SearchPrev(TDataSet *, QWidget *, QObject *) override { ++Prevs; }
    QList<std::tuple<TDataSet *, QWidget *, QObject *>> Shown;
    int Nexts = 0, Prevs = 0;
};

class TFakeDataSearchFactory : public IDataSearchFactory {
public:
    std::unique_ptr<IDataSearch> CreateDataSearch() override
    {
        auto search = std::make_unique<TFakeDataSearch>();
        // The caller owns the search. Made is a plain pointer to the latest one, null until the
        // first is created and valid only as long as its owner keeps that search alive.
        Made = search.get();
        return search;
    }
    TFakeDataSearch *Made = nullptr;
};

// The editor's own search, for the one editor a test names.
struct TEditorSearch : IFindTarget {
    // Make is registered as a plain function pointer and can carry no state, so the editor it
    // should recognise is passed through this static. It outlives the test that sets it, which
    // therefore has to put it back to null before its editor goes out of scope.
    static inline QWidget *Editor = nullptr;
    // Static, as each TEditorSearch is a short-lived object made by Make. SetUp empties it so that
    // calls do not carry over from one test to the next.
    static inline QStringList Calls;
    static std::unique_ptr<IFindTarget> Make(QWidget *AControl)
    {
        // The first check matters when no editor is named: without it a null control would equal
        // the null Editor and get a search target. All other controls get null, meaning this
        // factory has nothing for them.
        return AControl && AControl == Editor ? std::make_unique<TEditorSearch>() : nullptr;
    }
    bool SearchesBeforeData() override { return true; }
    bool CanFind() override { return true; }
    bool CanFindNext() override { return true; }
    bool CanFindPrev() override { return true; }
    bool CanReplace() override { return true; }
    void ShowFind() override { Calls << QStringLiteral("find"); }
    void FindNext() override { Calls << QStringLiteral("next"); }
    void FindPrev() override { Calls << QStringLiteral("prev"); }
    void ShowReplace() override { Calls << QStringLiteral("replace"); }
};

// The data-editing library's editors and random data: records what they are given.
class TFakeEditors : public ICellEditors, public IRandomDataGenerator {
public:
    // Missing is empty by default, so every editor is present unless a test lists its kind there.
    bool HasEditor(TEditorKind AKind) override { return !Missing.contains(AKind); }
    void EditRecord(TDataSet *ADataSet) override { Calls << QStringLiteral("record ") + ADataSet->objectName(); }
    void EditText(TField *AField) override { Calls << QStringLiteral("text ") + AField->FieldName(); }
    bool CanEditJson(TField *, int &AStorage) override
    {
        // The 2 has no meaning to the fake. It is an output that has to come back as the AStorage
        // of EditJson, and the recorded "json name 2" shows that it did.
        AStorage = 2;
        return true;
    }
    void EditJson(TField *AField, int AStorage) override
    {
        Calls << QStringLiteral("json %1 %2").arg(AField->FieldName()).arg(AStorage);
    }
    // Decided by the field's name, not its type, so a test has to make "id" the current field
    // before it runs the numeric editor.
    bool IsNumericField(TField *AField) override { return AField->FieldName() == QLatin1String("id"); }
    void EditNumber(TField *AField) override { Calls << QStringLiteral("number ") + AField->FieldName(); }
    void Inspect(TField *AField, TDLSQLiteDatabase *ADatabase) override
    {
        Calls << QStringLiteral("inspect %1 %2").arg(AField->FieldName(), ADatabase ? "db" : "none");
    }
    void EditImage(TField *AField) override { Calls << QStringLiteral("image ") + AField->FieldName(); }
    void EditBlob(TField *AField) override { Calls << QStringLiteral("hex ") + AField->FieldName(); }
    bool GenerateRandomData(const QFont &, const QString &ATableName, TDLSQLiteDatabase *ADatabase,
                            int &ARecordCount) override
    {
        // Recorded before ARecordCount is overwritten below, so the entry holds the count that was
        // offered and not the one given back.
        Calls << QStringLiteral("random %1 %2").arg(ATableName).arg(ARecordCount);
        // A real row is added so that a test can see whether the grid's rows are read again
        // afterwards. This needs a table t with a name column.
        ADatabase->Execute(QStringLiteral("insert into t (name) values ('random')"));
        // Differs from the offered 100, so a test can tell which of the two counts ends up in the
        // settings.
        ARecordCount = 250;
        return true;
    }
    QStringList Calls;
    QList<TEditorKind> Missing;
};

// Pairs the pasted "name" with "name" only.
class TNameOnlyMapping : public IMapFields {
public:
    bool DataMapFields(TDataSet *, TDataSet *, const QString &APrompt, QStringList &ADestFields,
                       QStringList &ASourceFields) override
    {
        Prompt = APrompt;
        // The two lists belong together by position. A field in neither list, such as id or n, is
        // left out of the paste and gets whatever the table gives a new row.
        ADestFields = {QStringLiteral("name")};
        ASourceFields = {QStringLiteral("name")};
        return true;
    }
    QString Prompt;
};

// Delivers the events already queued, including those posted while handling them. It does not wait
// for work that finishes later, for which a test uses QTest::qWaitFor.
void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Runs a command as the window would: action states are refreshed first, since a disabled action
// fails here instead of running. The assertions return from this helper only, so the calling test
// goes on after such a failure. An exception from Execute passes through to the caller and skips
// the Pump.
void RunCommand(TTessalyMainViewModel &AModel, const char *AName)
{
    AModel.UpdateActions();
    TKorrinAction *action = AModel.Actions()->GetItemByName(QString::fromLatin1(AName));
    ASSERT_NE(action, nullptr) << AName;
    ASSERT_TRUE(action->Enabled()) << AName;
    action->Execute();
    Pump();
}

// A snapshot in tab order. A pointer taken from it must not be followed once its tab has closed,
// and an entry is null if the tab is not a TFakeSQLTab.
QList<TFakeSQLTab *> Tabs(const TTessalyMainViewModel &AModel)
{
    QList<TFakeSQLTab *> tabs;
    for (ISQLTabViewModel *tab : AModel.SQLTabs()) {
        tabs.append(dynamic_cast<TFakeSQLTab *>(tab));
    }
    return tabs;
}

class TMainEditCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitTessalyFolders();
        Settings::RegisterClasses();
        DbCache::RegisterClasses();
        ClipTools::RegisterClipboardFormats();
    }
    void SetUp() override
    {
        // If the library does not load, the fatal failure skips the test body, but TearDown still
        // runs. It copes with a model that was never made.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDialogs.Register();
        // The services are registered before the model is built below. The object factories hold
        // pointers to members of this fixture, so TearDown clears the registrations before those
        // members go.
        RegisterServiceFactory(std::make_unique<TObjectFactory<TFakeSQLTabFactory, ISQLTabFactory>>(&FTabFactory));
        RegisterServiceFactory(
            std::make_unique<TObjectFactory<TFakeDataSearchFactory, IDataSearchFactory>>(&FSearchFactory));
        EditTargets::RegisterVclEditTargets();
        // The list is static and may still hold the calls of an earlier test.
        TEditorSearch::Calls.clear();
        RegisterFindTargetFactory(&TEditorSearch::Make);
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
        // Built last, with the settings already filled in and the services registered. Tests that
        // add cell editors build a second model, because this one was made without them.
        FModel = std::make_unique<TTessalyMainViewModel>(&FSettings, nullptr, &FScheduler);
        Pump();
    }
    void TearDown() override
    {
        // The order follows who uses whom: the source lets go of the dataset, the dataset goes
        // before the database it reads, and the background counts stop while the model still holds
        // its databases. The factories are cleared last, after the model and its pending events
        // are gone.
        FSource.SetDataSet(nullptr);
        FData.reset();
        BackgroundRecordCount::StopAll();
        FModel.reset();
        Pump();
        EditTargets::ClearEditTargetFactories();
        ClearFindTargetFactories();
        ClearServiceFactories();
    }

    // A database with table t opened in the view model as the current one.
    TDLSQLiteDatabase &OpenDatabase(const QString &ATable, const QString &ARows)
    {
        const QString fileName = FFolder.FilePath(QStringLiteral("edit.db"));
        {
            // The inner scope ends this connection before the view model opens the same file with
            // one of its own.
            TDLSQLiteDatabase database;
            database.SetFileName(fileName);
            database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
            // ATable is the column list with its parentheses, so "(a, b)" gives "create table t(a,
            // b)". ARows is a list of tuples such as "(1, 'one'), (2, 'two')", or empty for a
            // table without rows.
            database.Execute(QStringLiteral("create table t") + ATable);
            if (!ARows.isEmpty()) {
                database.Execute(QStringLiteral("insert into t values ") + ARows);
            }
        }
        // The name "edit" is more than a label: the column choice of a table is later looked up in
        // the settings under this name and the table's.
        TDLSQLiteMetadata *metadata = FModel->OpenDatabaseFile(fileName, QStringLiteral("edit"), {}, false);
        FModel->SetCurrentMetadata(metadata);
        Pump();
        // The database belongs to the metadata, so the reference holds only while the view model
        // keeps it open. A test that replaces FModel has to do so before it calls OpenDatabase.
        return *metadata->Database();
    }

    // A grid over ASQL, current in the view model and focused.
    TDLSQLDataSet &ShowGrid(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
    {
        // A second call in the same test starts with a new dataset, so hooks set on the earlier
        // one do not carry over.
        FData = std::make_unique<TDLSQLDataSet>();
        FData->SetDatabase(&ADatabase);
        FData->SetSQLStr(ASQL);
        FData->Open();
        FSource.SetDataSet(FData.get());
        FGrid.SetDataSource(&FSource);
        FGrid.resize(600, 300);
        FGrid.show();
        QApplication::processEvents();
        // The model is told of the grid, the dataset and the focused control separately. The
        // focused control is the grid's inner view, not the grid itself, as that is the widget
        // that takes the focus.
        FModel->SetCurrentGrid(&FGrid);
        FModel->SetCurrentDataSet(FData.get());
        FModel->SetActiveControl(FGrid.View());
        Pump();
        return *FData;
    }

    // Members are destroyed in reverse order, so the folder goes last, after everything that may
    // hold a file in it open.
    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    TFakeSQLTabFactory FTabFactory;
    TFakeDataSearchFactory FSearchFactory;
    // Has to stand before FScheduler, whose initialiser takes this pointer. No test moves the
    // clock on by hand.
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    std::unique_ptr<TTessalyMainViewModel> FModel;
    TKorrinDBGrid FGrid;
    TDataSource FSource;
    std::unique_ptr<TDLSQLDataSet> FData;
};

} // namespace

// Opens two savepoints through the dialog, then releases the inner one, rolls back to the outer
// one and releases that, checking after each step what is still open.
TEST_F(TMainEditCommandsTest, SavepointNamesWithBlanksAndQuotesCanBeReleasedAndRolledBackTo)
{
    TDLSQLiteDatabase &database = OpenDatabase(QStringLiteral("(a)"), QString());
    const QString spaced = QStringLiteral("my sp");
    // Holds a single quote, double quotes and square brackets at once, so the name only works if
    // it is escaped for whichever quoting the statement uses.
    const QString quoted = QStringLiteral("it's \"q\" [x]");
    for (const QString &name : {spaced, quoted}) {
        FDialogs.AnswerText(name);
        RunCommand(*FModel, "acSavepoint");
    }
    EXPECT_EQ(database.Savepoints().Names(), QStringList({spaced, quoted}));
    EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Savepoint"));
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Savepoint name"));

    // Two open: nothing proposed, both offered.
    FDialogs.AnswerText(quoted);
    RunCommand(*FModel, "acReleaseSavepoint");
    EXPECT_EQ(FDialogs.Questions().last().Value, QString());
    EXPECT_EQ(FDialogs.Questions().last().Items, QStringList({spaced, quoted}));
    EXPECT_EQ(database.Savepoints().Names(), QStringList({spaced}));

    // One open: it is proposed; rolling back to it keeps it, releasing it ends the transaction.
    database.Execute(QStringLiteral("insert into t values (1)"));
    FDialogs.AnswerText(spaced);
    RunCommand(*FModel, "acRollbackToSavepoint");
    EXPECT_EQ(FDialogs.Questions().last().Value, spaced);
    // The row inserted above came after the savepoint, so rolling back to it brings the count from
    // 1 back to 0.
    EXPECT_EQ(database.QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
    EXPECT_EQ(database.Savepoints().Names(), QStringList({spaced}));
    FDialogs.AnswerText(spaced);
    RunCommand(*FModel, "acReleaseSavepoint");
    EXPECT_EQ(FDialogs.Questions().last().Value, spaced);
    // The first savepoint was opened with no transaction running, so in SQLite it started one
    // itself, and releasing this outermost savepoint commits and ends it.
    EXPECT_EQ(database.SavepointCount(), 0);
    EXPECT_FALSE(database.InTransaction());
}

TEST_F(TMainEditCommandsTest, TheSharedCopyKeyFollowsTheFocus)
{
    TDLSQLiteDatabase &database = OpenDatabase(QStringLiteral("(a, b)"), QStringLiteral("(1, 'one'), (2, 'two')"));
    ShowGrid(database, QStringLiteral("select a, b from t"));
    QsciScintilla editor;
    editor.setText(QStringLiteral("select 42"));
    editor.setSelection(0, 7, 0, 9);
    QTreeView tree;
    const TShortCut copy = ShortCut::Make('C', ShortCut::scCtrl);
    QClipboard *clipboard = QGuiApplication::clipboard();

    FModel->SetActiveControl(&editor);
    // Called directly and not through RunCommand, because several commands share this key and the
    // choice between them is what is tested.
    EXPECT_TRUE(FModel->ExecuteSharedShortcut(copy));
    EXPECT_EQ(clipboard->text(), QStringLiteral("42"));

    // The tree's copy is the object command's, never the text's or the grid's.
    FModel->SetActiveControl(&tree);
    // The result is not checked. What counts is that the clipboard still holds "42", though the
    // editor has a selection and the grid has rows that could have been copied.
    FModel->ExecuteSharedShortcut(copy);
    EXPECT_EQ(clipboard->text(), QStringLiteral("42"));

    FModel->SetActiveControl(FGrid.View());
    FGrid.View()->selectAll();
    EXPECT_TRUE(FModel->ExecuteSharedShortcut(copy));
    // The field names come first, cells are parted by tabs, and each line ends in CR LF, the last
    // one too.
    EXPECT_EQ(clipboard->text(), QStringLiteral("a\tb\r\n1\tone\r\n2\ttwo\r\n"));
}

// The window's copy of every row of a result larger than the grid's windows, which
// the writers read from a statement of their own: every row in the grid's order,
// and the grid's row where it was.
TEST_F(TMainEditCommandsTest, CopyRecordsOfALargeResultCopiesEveryRowInOrder)
{
    constexpr int Rows = 3000;
    TDLSQLiteDatabase &database =
        OpenDatabase(QStringLiteral("(id integer primary key, name text, r real)"), QString());
    // The recursive query counts from 1 to 3000 inside SQLite, so one statement fills the table.
    // The third column is i / 4.0, which gives 750 for row 3000 and 0.25 for row 1.
    database.Execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                    "insert into t select i, 'row ' || i, i / 4.0 from n")
                         .arg(Rows));
    TDLSQLDataSet &data = ShowGrid(database, QStringLiteral("select * from t order by id desc"));
    // The record count may become valid only some time after the dataset is opened, so the test
    // waits for it before it moves and copies.
    ASSERT_TRUE(QTest::qWaitFor([&] { return data.ValidRecordCount(); }));
    // Four steps on from the first row is record 5. The last check expects that number again, so a
    // copy that moved the grid's own cursor would show.
    data.MoveBy(4);
    FGrid.View()->selectAll();
    RunCommand(*FModel, "acCopyRecords");
    const QStringList lines = QGuiApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    // The header and 3000 rows make 3001 lines. As the last one also ends in CR LF, split adds an
    // empty string at the end, which makes 3002.
    ASSERT_EQ(lines.size(), Rows + 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("id\tname\tr"));
    EXPECT_EQ(lines.at(1), QStringLiteral("3000\trow 3000\t750"));
    // The header has index 0, so index Rows is the last record, and with the descending order that
    // is id 1.
    EXPECT_EQ(lines.at(Rows), QStringLiteral("1\trow 1\t0.25"));
    EXPECT_EQ(data.RecNo(), 5);
}

TEST_F(TMainEditCommandsTest, CutAndPasteLeaveAReadOnlyEditsTextAlone)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("shown, not edited"));
    edit.setReadOnly(true);
    edit.selectAll();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Differs from the edit's text, so a cut that reached the clipboard would be noticed even if
    // the edit kept its text.
    clipboard->setText(QStringLiteral("pasted"));
    FModel->SetActiveControl(&edit);
    // RunCommand insists on an enabled action, so cut and paste are both offered here. The text is
    // kept because running them changes nothing.
    RunCommand(*FModel, "acCutText");
    RunCommand(*FModel, "acPasteText");
    EXPECT_EQ(edit.text(), QStringLiteral("shown, not edited"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("pasted"));
    RunCommand(*FModel, "acCopyText");
    EXPECT_EQ(clipboard->text(), QStringLiteral("shown, not edited")) << "copy still serves";
}

TEST_F(TMainEditCommandsTest, ClosingSQLTabsAsksEachTabAndKeepsThoseThatRefuse)
{
    ASSERT_EQ(Tabs(*FModel).size(), 1) << "the view model opens one SQL tab";
    RunCommand(*FModel, "acNewSQLTab");
    FModel->NewSQLTabWithSQL(QStringLiteral("select 1"));
    const QList<TFakeSQLTab *> tabs = Tabs(*FModel);
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(FModel->SelectedViewModel(), tabs[2]);
    EXPECT_EQ(tabs[2]->SQL(), QStringLiteral("select 1"));

    // The front tab refuses (its unsaved text: the user cancelled), then agrees.
    tabs[2]->AllowClose = false;
    RunCommand(*FModel, "acCloseSQLTab");
    // One question and still three tabs: the refusing tab was asked, and its answer was respected.
    EXPECT_EQ(tabs[2]->CloseQuestions, 1);
    EXPECT_EQ(Tabs(*FModel).size(), 3);
    tabs[2]->AllowClose = true;
    RunCommand(*FModel, "acCloseSQLTab");
    // From here on tabs[2] has closed, so its pointer is not used again. The list is compared with
    // the two others only.
    EXPECT_EQ(Tabs(*FModel), QList<TFakeSQLTab *>({tabs[0], tabs[1]}));

    // From the tab popup: every other tab that agrees goes.
    RunCommand(*FModel, "acNewSQLTab");
    const QList<TFakeSQLTab *> now = Tabs(*FModel);
    now[0]->AllowClose = false;
    // The command works from the tab the popup was opened on, not from the front tab. Of the
    // three, now[0] refuses, now[1] is the popup's own, and now[2] agrees and goes.
    FModel->SetLastPopupTab(now[1]);
    RunCommand(*FModel, "acCloseOtherSQLTabsFromTab");
    EXPECT_EQ(Tabs(*FModel), QList<TFakeSQLTab *>({now[0], now[1]}));
    // Still zero over the whole test: the popup's own tab is not asked, and the earlier closing
    // asked only the front tab.
    EXPECT_EQ(now[1]->CloseQuestions, 0);
}

TEST_F(TMainEditCommandsTest, OpeningAScriptReusesTheTabHoldingItElseAnEmptyOne)
{
    const QString a = FFolder.FilePath(QStringLiteral("a.sql"));
    const QString b = FFolder.FilePath(QStringLiteral("b.sql"));
    FModel->OpenRecentSQLScript(a);
    ASSERT_EQ(Tabs(*FModel).size(), 1) << "the empty tab takes the file";
    EXPECT_EQ(Tabs(*FModel)[0]->FileName(), a);
    // With text in it the tab no longer counts as empty, so the next script has to open a tab of
    // its own.
    Tabs(*FModel)[0]->SetSQL(QStringLiteral("select 1"));

    FDialogs.AnswerFile(b);
    RunCommand(*FModel, "acOpenSQLScript");
    ASSERT_EQ(Tabs(*FModel).size(), 2);
    EXPECT_EQ(Tabs(*FModel)[1]->FileName(), b);
    Tabs(*FModel)[1]->SetSQL(QStringLiteral("select 2"));

    // The same file spelled another way, with "./" in the middle. It still finds the first tab, so
    // paths are not compared as plain text.
    FModel->OpenRecentSQLScript(FFolder.FilePath(QStringLiteral("./a.sql")));
    EXPECT_EQ(Tabs(*FModel).size(), 2);
    EXPECT_EQ(FModel->SelectedViewModel(), Tabs(*FModel)[0]);
    EXPECT_EQ(FSettings.GetValues(QStringLiteral("LastSQLScriptFolder")), QFileInfo(b).absolutePath());
}

TEST_F(TMainEditCommandsTest, ACloneLeavesTheIntegerPrimaryKeyEmpty)
{
    TDLSQLiteDatabase &database = OpenDatabase(QStringLiteral("(id integer primary key, name text, n real)"),
                                               QStringLiteral("(7, 'seven', 7.5)"));
    TDLSQLDataSet &data = ShowGrid(database, QStringLiteral("select * from t"));
    RunCommand(*FModel, "acCloneRecord");
    ASSERT_EQ(data.State(), TDataSetState::dsInsert);
    // The key is left null so that SQLite gives the clone its own on Post: the largest id is 7, so
    // the new row gets 8. Copying the 7 would break the primary key.
    EXPECT_TRUE(data.FieldByName(QStringLiteral("id"))->IsNull());
    EXPECT_EQ(data.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("seven"));
    EXPECT_EQ(data.FieldByName(QStringLiteral("n"))->AsString(), QStringLiteral("7.5"));
    data.Post();
    EXPECT_EQ(database.QuerySingleValue(QStringLiteral("select group_concat(id || ':' || name || ':' || n) from t")),
              QStringLiteral("7:seven:7.5,8:seven:7.5"));
}

TEST_F(TMainEditCommandsTest, SettingCellsChangesEveryCellOrNone)
{
    // 'x' is refused on every row after the first.
    TDLSQLiteDatabase &database =
        OpenDatabase(QStringLiteral("(id integer primary key, v check (v <> 'x' or id = 1), w)"),
                     QStringLiteral("(1, 1, 'a'), (2, 2, 'b'), (3, 3, 'c')"));
    TDLSQLDataSet &data = ShowGrid(database, QStringLiteral("select * from t"));
    // Reads the stored values, not the dataset's. quote() puts text in quotes, leaves numbers bare
    // and writes NULL out, so the table starts as "1'a',2'b',3'c'" and a number stored as text
    // would show.
    const auto contents = [&] {
        return database.QuerySingleValue(QStringLiteral("select group_concat(quote(v) || quote(w)) from t"));
    };
    const auto selectRows = [&](int AFirst, int ALast) {
        // With whole rows selected, the selected field decides which column is changed, so it is
        // set to v each time.
        FGrid.SetSelectedField(data.FieldByName(QStringLiteral("v")));
        FGrid.View()->selectionModel()->select(
            QItemSelection(FGrid.Model()->index(AFirst, 0), FGrid.Model()->index(ALast, 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };

    // Row selection sets the selected field of each selected row; the text is remembered.
    selectRows(0, 1);
    FDialogs.AnswerInputQuery(QStringLiteral("7"));
    RunCommand(*FModel, "acSetCellsToValue");
    EXPECT_EQ(contents(), QStringLiteral("7'a',7'b',3'c'"));
    EXPECT_EQ(FSettings.GetValues(QStringLiteral("LastSetCellValue")), QStringLiteral("7"));
    EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Set cells to the same value"));
    EXPECT_FALSE(database.InTransaction());

    // Cell selection: the selected columns of the selected rows.
    FGrid.SetCellSelect(true);
    // Rows and columns count from 0, so this covers v and w of the rows with id 2 and 3. The check
    // constraint lets NULL through, since a comparison with NULL is not false.
    QItemSelection cells(FGrid.Model()->index(1, 1), FGrid.Model()->index(2, 2));
    FGrid.View()->selectionModel()->select(cells, QItemSelectionModel::ClearAndSelect);
    RunCommand(*FModel, "acSetCellsToNull");
    EXPECT_EQ(contents(), QStringLiteral("7'a',NULLNULL,NULLNULL"));
    FGrid.SetCellSelect(false);

    // A failure on the second row leaves the first unchanged too, outside and inside
    // the user's transaction, which stays open with its earlier work.
    for (const bool userTransaction : {false, true}) {
        SCOPED_TRACE(userTransaction ? "in a transaction" : "no transaction");
        if (userTransaction) {
            database.BeginTransaction();
            // Earlier work of the user in the open transaction. It has to survive the failed
            // command, which may take back only its own changes.
            database.Execute(QStringLiteral("update t set w = 'z' where id = 3"));
        }
        const QString before = contents();
        selectRows(0, 2);
        // The answer is read as an SQL literal: with its quotes it becomes the text x. The row
        // with id 1 accepts it and the row with id 2 refuses it, so a change is already made when
        // the failure comes.
        FDialogs.AnswerInputQuery(QStringLiteral("'x'"));
        EXPECT_ANY_THROW(RunCommand(*FModel, "acSetCellsToValue"));
        EXPECT_EQ(contents(), before);
        EXPECT_EQ(database.InTransaction(), userTransaction);
        // A savepoint used to take back the partial change must not stay open afterwards.
        EXPECT_EQ(database.SavepointCount(), 0);
        EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
        // The grid's dataset has to show what is stored for its current row, not the value that
        // was refused.
        EXPECT_EQ(data.FieldByName(QStringLiteral("v"))->AsString(),
                  database.QuerySingleValue(QStringLiteral("select v from t where id = ") +
                                            data.FieldByName(QStringLiteral("id"))->AsString()));
    }
    // The third row is now NULL in v and 'z' in w, so the user's update is still there before the
    // rollback drops it.
    EXPECT_TRUE(contents().endsWith(QStringLiteral("NULL'z'")));
    database.Rollback();
}

TEST_F(TMainEditCommandsTest, OnlyACellEditorCountsAsTheGridEditor)
{
    TDLSQLiteDatabase &database =
        OpenDatabase(QStringLiteral("(id integer primary key, v)"), QStringLiteral("(1, 'a')"));
    ShowGrid(database, QStringLiteral("select * from t"));
    QPlainTextEdit script;
    script.show();
    script.activateWindow();
    script.setFocus();
    // QApplication::focusWidget() needs an active window, so the test waits for activation before
    // it asks about the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&script));
    EXPECT_FALSE(IsGridEditorActive()) << "a text editor outside any grid";

    FGrid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&FGrid));
    FGrid.View()->setFocus();
    EXPECT_FALSE(IsGridEditorActive()) << "the grid itself";
    FGrid.View()->setCurrentIndex(FGrid.Model()->index(0, 1));
    FGrid.View()->edit(FGrid.View()->currentIndex());
    // Makes sure that the in-place editor really opened and took the focus. Otherwise the next
    // check would say nothing about editors.
    ASSERT_TRUE(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    EXPECT_TRUE(IsGridEditorActive());
}

TEST_F(TMainEditCommandsTest, CommandsWithoutTheirLibraryStayUnavailable)
{
    // SetUp registers no cell editors and no random data generator, so the commands that need them
    // are listed as unavailable.
    for (const char *name : {"acRecordEditor", "acValueInspector", "acGenerateRandomData"}) {
        EXPECT_TRUE(FModel->UnavailableActions().contains(QLatin1String(name))) << name;
    }
    for (const char *name : {"acCopyText", "acSetCellsToValue", "acNewSQLTab", "acSavepoint"}) {
        EXPECT_FALSE(FModel->UnavailableActions().contains(QLatin1String(name))) << name;
    }
    EXPECT_FALSE(FModel->UnavailableActions().contains(QStringLiteral("acStopQuery")));
}

TEST_F(TMainEditCommandsTest, CommentTextTogglesTheSelectedLinesAsOneUndoStep)
{
    QsciScintilla editor;
    editor.setText(QStringLiteral("select 1\n  from t\nwhere x"));
    editor.setSelection(0, 2, 1, 3);
    FModel->SetActiveControl(&editor);
    RunCommand(*FModel, "acCommentText");
    EXPECT_EQ(editor.text(), QStringLiteral("--select 1\n--  from t\nwhere x"));
    RunCommand(*FModel, "acCommentText");
    EXPECT_EQ(editor.text(), QStringLiteral("select 1\n  from t\nwhere x"));
    // A single undo brings back the markers of both lines, so the toggle is one step and not one
    // per line.
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("--select 1\n--  from t\nwhere x"));
}

TEST_F(TMainEditCommandsTest, FindGoesToTheEditorsOwnSearchElseToTheGridsData)
{
    TDLSQLiteDatabase &database = OpenDatabase(QStringLiteral("(a, b)"), QStringLiteral("(1, 'one')"));
    TDLSQLDataSet &data = ShowGrid(database, QStringLiteral("select a, b from t"));
    FGrid.SetSelectedField(data.FieldByName(QStringLiteral("b")));
    QsciScintilla editor;
    // Set before any command runs, as Make compares each control with this pointer.
    TEditorSearch::Editor = &editor;

    FModel->SetActiveControl(&editor);
    for (const char *name : {"acFind", "acFindNext", "acFindPrev", "acReplace"}) {
        RunCommand(*FModel, name);
    }
    EXPECT_EQ(TEditorSearch::Calls, QStringList({"find", "next", "prev", "replace"}));

    FModel->SetActiveControl(FGrid.View());
    for (const char *name : {"acFind", "acFindNext", "acFindPrev"}) {
        RunCommand(*FModel, name);
    }
    TFakeDataSearch *search = FSearchFactory.Made;
    ASSERT_EQ(search->Shown.size(), 1);
    // The casts give the expected tuple the same pointer types as the recorded one. The dialog
    // gets the grid itself, although the active control is the grid's inner view.
    EXPECT_EQ(search->Shown[0], std::make_tuple(static_cast<TDataSet *>(&data), static_cast<QWidget *>(&FGrid),
                                                static_cast<QObject *>(data.FieldByName(QStringLiteral("b")))));
    EXPECT_EQ(search->Nexts, 1);
    EXPECT_EQ(search->Prevs, 1);
    // Still the four calls made for the editor, so none of the grid's searches went there.
    EXPECT_EQ(TEditorSearch::Calls.size(), 4);
    TEditorSearch::Editor = nullptr;
}

TEST_F(TMainEditCommandsTest, CellEditorsAndRandomDataGoThroughTheirLibrary)
{
    TFakeEditors editors;
    // One object serves both interfaces, so the calls of the editors and of the random data land
    // in one list in the order they were made.
    RegisterServiceFactory(
        std::make_unique<TObjectFactory<TFakeEditors, ICellEditors, IRandomDataGenerator>>(&editors));
    // The model from SetUp was built before the editors were registered, so a new one takes its
    // place. This comes before OpenDatabase, whose database belongs to the model.
    FModel = std::make_unique<TTessalyMainViewModel>(&FSettings, nullptr, &FScheduler);
    Pump();
    TDLSQLiteDatabase &database =
        OpenDatabase(QStringLiteral("(id integer primary key, name text)"), QStringLiteral("(1, 'one')"));
    TDLSQLDataSet &data = ShowGrid(database, QStringLiteral("select * from t"));
    // EditRecord notes the dataset by its object name, which makes the first expected entry
    // "record rows".
    data.setObjectName(QStringLiteral("rows"));

    FModel->SetCurrentField(data.FieldByName(QStringLiteral("name")));
    for (const char *name : {"acRecordEditor", "acTextEditor", "acJsonEditor", "acValueInspector", "acHexEditor"}) {
        RunCommand(*FModel, name);
    }
    FModel->SetCurrentField(data.FieldByName(QStringLiteral("id")));
    RunCommand(*FModel, "acNumericEditor");
    EXPECT_EQ(editors.Calls,
              QStringList({"record rows", "text name", "json name 2", "inspect name db", "hex name", "number id"}));

    // The last count is offered, the form's count kept, the rows read again.
    editors.Calls.clear();
    FSettings.SetValues(QStringLiteral("RandomRecordCount"), QString());
    RunCommand(*FModel, "acGenerateRandomData");
    // The table's name arrives already in brackets, and 100 is the count offered.
    EXPECT_EQ(editors.Calls, QStringList({"random [t] 100"}));
    EXPECT_EQ(FSettings.GetValues(QStringLiteral("RandomRecordCount")), QStringLiteral("250"));
    // The row inserted at first and the one added by the fake. It would still be 1 if the dataset
    // were not read again.
    EXPECT_EQ(data.RecordCount(), 2);
}

TEST_F(TMainEditCommandsTest, ACellCommandWaitsForItsOwnEditor)
{
    using enum ICellEditors::TEditorKind;
    TFakeEditors editors;
    // Five kinds are reported as missing, which leaves the text and the numeric editor. The check
    // is thus made for each kind and not for the library as a whole.
    editors.Missing = {ekRecord, ekJson, ekInspector, ekImage, ekHex};
    RegisterServiceFactory(std::make_unique<TObjectFactory<TFakeEditors, ICellEditors>>(&editors));
    FModel = std::make_unique<TTessalyMainViewModel>(&FSettings, nullptr, &FScheduler);
    Pump();
    for (const char *name : {"acRecordEditor", "acJsonEditor", "acValueInspector", "acImageEditor", "acHexEditor"}) {
        EXPECT_TRUE(FModel->UnavailableActions().contains(QLatin1String(name))) << name;
    }
    for (const char *name : {"acTextEditor", "acNumericEditor"}) {
        EXPECT_FALSE(FModel->UnavailableActions().contains(QLatin1String(name))) << name;
    }
    TDLSQLiteDatabase &database =
        OpenDatabase(QStringLiteral("(id integer primary key, name text)"), QStringLiteral("(1, 'one')"));
    TDLSQLDataSet &data = ShowGrid(database, QStringLiteral("select * from t"));
    FModel->SetCurrentField(data.FieldByName(QStringLiteral("name")));
    FModel->SetDblClickOpensRecordEditor(true);
    // With the record editor missing the double click adds nothing to Calls, so the text editor
    // run next is the only entry.
    FModel->GridDblClick(&FGrid);
    RunCommand(*FModel, "acTextEditor");
    EXPECT_EQ(editors.Calls, QStringList({"text name"})) << "a double click reaches no missing record editor";
}

TEST_F(TMainEditCommandsTest, PasteRecordsAsksTheFieldMapping)
{
    TNameOnlyMapping mapping;
    // Registered after the model was built and yet used, so unlike the cell editors the mapping is
    // looked up when the paste needs it.
    RegisterServiceFactory(std::make_unique<TObjectFactory<TNameOnlyMapping, IMapFields>>(&mapping));
    TDLSQLiteDatabase &database = OpenDatabase(QStringLiteral("(id integer primary key, name text, n)"),
                                               QStringLiteral("(1, 'one', 10), (2, 'two', 20)"));
    ShowGrid(database, QStringLiteral("select * from t"));
    FGrid.View()->selectAll();
    RunCommand(*FModel, "acCopyRecords");
    RunCommand(*FModel, "acPasteRecords");
    EXPECT_EQ(mapping.Prompt, QString::fromLatin1(TKorrinDBGrid::MappingPrompt));
    // Only name is mapped, so SQLite gives the pasted rows the ids 3 and 4, and n stays NULL.
    EXPECT_EQ(database.QuerySingleValue(QStringLiteral("select group_concat(id || name || quote(n)) from t")),
              QStringLiteral("1one10,2two20,3oneNULL,4twoNULL"));
}

// The window's paste into a plain table takes the one-INSERT way (the window's own
// status hooks once sent every paste row by row), a dataset with a row hook of
// someone else's still goes row by row, and the window's hooks are back after.
TEST_F(TMainEditCommandsTest, PasteRecordsTakesTheOneInsertWayWhereTheHooksAllow)
{
    TDLSQLiteDatabase &database = OpenDatabase(QStringLiteral("(id integer primary key, name text, n)"),
                                               QStringLiteral("(1, 'one', 10), (2, 'two', 20)"));
    // Inserts is the number of insert statements expected for pasting two rows: 1 when they go in
    // together, 2 when each row is posted alone.
    struct TCase {
        const char *Name;
        bool OtherHook;
        int Inserts;
    };
    const TCase cases[] = {{"plain", false, 1}, {"with a BeforePost of its own", true, 2}};
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        TDLSQLDataSet &data = ShowGrid(database, QStringLiteral("select * from t"));
        FGrid.View()->selectAll();
        RunCommand(*FModel, "acCopyRecords");
        // Empties the table so that the ids 1 and 2 are free for the paste. Each round ends with
        // the same two rows, so the next one starts from the same contents.
        database.Execute(QStringLiteral("delete from t"));
        data.Refresh();
        if (item.OtherHook) {
            // Does nothing when called. That a hook is there at all is enough to send the paste
            // row by row.
            data.BeforePost = [](TDataSet *) {};
        }
        int inserts = 0;
        const auto previous = database.BeforeExecute;
        // Counts the inserts and passes each statement on to the hook that was there before. It
        // refers to the local counter, so the earlier hook has to be put back before this round
        // ends.
        database.BeforeExecute = [&inserts, previous](TDLSQLiteDatabase *ADatabase, const QString &ASQL) {
            inserts += ASQL.startsWith(QLatin1String("insert"), Qt::CaseInsensitive) ? 1 : 0;
            if (previous) {
                previous(ADatabase, ASQL);
            }
        };
        RunCommand(*FModel, "acPasteRecords");
        database.BeforeExecute = previous;
        EXPECT_EQ(inserts, item.Inserts);
        EXPECT_EQ(database.QuerySingleValue(QStringLiteral("select group_concat(id || name || n) from t")),
                  QStringLiteral("1one10,2two20"));
        EXPECT_EQ(data.RecordCount(), 2);
        // Both hooks are the window's own, as the test sets neither. They have to be in place
        // again after either way of pasting.
        EXPECT_TRUE(bool(data.AfterPost));
        EXPECT_TRUE(bool(data.AfterScroll));
    }
}

TEST_F(TMainEditCommandsTest, SelectColumnsRebuildsTheFieldsAndRemembersTheChoice)
{
    // With these two settings on, the record number and the row id appear among the columns
    // offered below.
    FSettings.SetShowRecordNumbers(true);
    FSettings.SetShowRowid(true);
    TDLSQLiteDatabase &database =
        OpenDatabase(QStringLiteral("(id integer primary key, name text, n)"), QStringLiteral("(1, 'one', 10)"));
    // A table dataset is set up by hand, as ShowGrid would make an SQL one.
    TDLTable table;
    table.SetDatabase(&database);
    table.SetTableName(QStringLiteral("t"));
    table.Open();
    FSource.SetDataSet(&table);
    FGrid.SetDataSource(&FSource);
    FModel->SetCurrentGrid(&FGrid);
    FModel->SetCurrentDataSet(&table);
    Pump();

    // Given in another order than the table's, so the test sees the chosen order and not only the
    // choice.
    FDialogs.AnswerSelectFields({QStringLiteral("n"), QStringLiteral("name")});
    RunCommand(*FModel, "acSelectColumns");
    // The record number and the row id are offered first.
    const auto &question = FDialogs.Questions().last();
    EXPECT_EQ(question.Caption, QStringLiteral("Select columns to display"));
    EXPECT_EQ(question.Items, QStringList({QString::fromUtf16(RecNoFieldName), "rowid", "id", "name", "n"}));
    QStringList visible;
    for (int i = 0; i < table.Fields().Count(); ++i) {
        if (table.Fields().Field(i)->Visible()) {
            visible << table.Fields().Field(i)->FieldName();
        }
    }
    EXPECT_EQ(visible, QStringList({"n", "name"}));
    // Fatal, because the next check follows the pointer. The key is the name given in OpenDatabase
    // and the table's name.
    ASSERT_NE(FSettings.ColumnsCache()->Find(QStringLiteral("edit"), QStringLiteral("t")), nullptr);
    EXPECT_EQ(FSettings.ColumnsCache()->Find(QStringLiteral("edit"), QStringLiteral("t"))->Columns(),
              QStringList({"n", "name"}));
    // The table is local to this test while FSource belongs to the fixture, so the link is cut
    // before the table is destroyed.
    FSource.SetDataSet(nullptr);
}
