// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's command table and its rules, driven by conditions alone:
// the build, the enabled, visible, caption and key states for each kind of
// selection and focus, and which action owns a shared key.
#include "shell/window/Tessaly.MainActions.h"

#include "ui/controls/Korrin.SynMemo.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace MainActions;

namespace {

// Delete and Ctrl+A, C, V and X each belong to several commands, for text, tree items or grid
// rows. The tests below check which of those commands holds the key at a given moment.
constexpr TShortCut Del = ShortCut::Make(ShortCut::vkDelete);
constexpr TShortCut CtrlA = ShortCut::Make('A', ShortCut::scCtrl);
constexpr TShortCut CtrlC = ShortCut::Make('C', ShortCut::scCtrl);
// Not one of the shared keys: it belongs to saving the SQL script and serves as the counterexample
// in the ownership test.
constexpr TShortCut CtrlS = ShortCut::Make('S', ShortCut::scCtrl);
constexpr TShortCut CtrlV = ShortCut::Make('V', ShortCut::scCtrl);
constexpr TShortCut CtrlX = ShortCut::Make('X', ShortCut::scCtrl);

// Counts the actions it handles, one handler for all.
class THandlers : public QObject {
public:
    // The sender is the executed action itself, so the cast holds as long as this handler is bound
    // to actions alone.
    void Run(QObject *ASender) { Ran.append(static_cast<TKorrinAction *>(ASender)->Name()); }
    // Names for which the builder requested a handler, in the order of the requests. Ran holds the
    // names of those actually executed.
    QStringList Asked;
    QStringList Ran;
};

// A freshly built command table with recording handlers. Tests make a new one where they need
// untouched states, because an update leaves actions that it does not name as they were.
struct TBuilt {
    TBuilt()
    {
        // The builder calls this function with an action's name to obtain its handler. Each gets
        // the same method, which tells the actions apart by their sender.
        BuildMainActions(List, [this](const QString &AName) {
            Handlers.Asked.append(AName);
            return TKorrinNotifyEvent(&Handlers, &THandlers::Run);
        });
    }
    // AName must be a name from the table; an unknown one is recorded as a test failure together
    // with the name. The action can be modified through the result even though the method is
    // const.
    TKorrinAction &operator[](const char *AName) const
    {
        TKorrinAction *action = List.GetItemByName(QLatin1String(AName));
        EXPECT_NE(action, nullptr) << AName;
        return *action;
    }
    // The names of the enabled actions after an update of actions all disabled before.
    QSet<QString> EnabledFromNothing(const TMainActionConditions &AConditions)
    {
        // Without this step an action that the rules never mention would count as enabled by them.
        // Disabled first, it stays out of the result, as acHelpAbout does when no database is
        // open.
        for (TKorrinAction *action : List) {
            action->SetEnabled(false);
        }
        UpdateMainActions(List, AConditions);
        QSet<QString> enabled;
        for (TKorrinAction *action : List) {
            if (action->Enabled()) {
                enabled.insert(action->Name());
            }
        }
        return enabled;
    }

    // Declared before List and therefore destroyed after it, so the handlers bound to the actions
    // keep a valid target for as long as the actions exist.
    THandlers Handlers;
    TKorrinActionList List;
};

// Builds a set so that expected names can be listed in a readable order; the comparison ignores
// order and reports both missing and extra names.
QSet<QString> Names(std::initializer_list<const char *> ANames)
{
    QSet<QString> result;
    for (const char *name : ANames) {
        result.insert(QLatin1String(name));
    }
    return result;
}

} // namespace

TEST(MainActions, BuildsTheHundredAndFourteenActionsInOrder)
{
    TBuilt built;
    // ASSERT stops the test here if the count is off, because the rows below reach for positions
    // up to 113.
    ASSERT_EQ(built.List.Count(), 114);
    QSet<QString> names;
    for (TKorrinAction *action : built.List) {
        names.insert(action->Name());
    }
    // The set drops duplicates, so its size equals the count just when no name occurs twice.
    // Lookup by name depends on that.
    EXPECT_EQ(names.size(), 114) << "names are unique";

    struct TRow {
        int Index;
        const char *Name, *Caption;
        TShortCut Key;
        const char *Image;
    };
    // Samples from the start, middle and end of the table. The index is part of the check, so an
    // action inserted in between shifts the later rows and fails here. A key of 0 means that the
    // action has none.
    const TRow rows[] = {
        {0, "acFileNew", "New Database", 0, "pngFileNew"},
        {8, "acFileDetach", "Detach Database", 0, ""},
        {19, "acVacuumInto", "Vacuum Into...", 0, "pngDatabaseVacuum"},
        {41, "acDeleteItem", "Delete", Del, "pngDeleteItem"},
        {51, "acSelectAllText", "Select All", CtrlA, "pngSelectAll"},
        {60, "acToggleCellSelect", "Switch to Cell Select Mode", 0, ""},
        {66, "acCopyRecords", "Copy Records", CtrlC, "pngCopy"},
        {72, "acExecuteSQL", "Execute SQL", ShortCut::Make(ShortCut::vkF1 + 4), "pngExecuteSQL"},
        {73, "acExecuteCurrentSQLLine", "Execute SQL (current line)",
         ShortCut::Make(ShortCut::vkF1 + 4, ShortCut::scShift), "pngExecuteSQL"},
        {75, "acExplainQueryPlan", "Explain Query Plan", ShortCut::Make('L', ShortCut::scCtrl), "pngExplainQueryPlan"},
        {82, "acSaveSQLScript", "Save SQL Script", CtrlS, "pngSaveSQLScript"},
        {88, "acCommentText", "Comment/Uncomment Text", ShortCut::Make(0xBF, ShortCut::scCtrl), "pngCommentText"},
        {96, "acIncreaseFontSize", "Increase Font Size", ShortCut::Make(ShortCut::vkAdd, ShortCut::scCtrl),
         "pngIncreaseFontSize"},
        {104, "acHelpAbout", "About Tessaly", 0, "pngHelpAbout"},
        {108, "acLoadIntoSQLBuilder", "Load into SQL Builder", 0, "pngNewSQLTab"},
        {109, "acBackupDatabase", "Backup Database...", 0, ""},
        {110, "acRepairDatabase", "Repair Database...", 0, ""},
        {111, "acRecoverDatabase", "Recover Database...", 0, ""},
        {112, "acImportODBC", "Import from ODBC Data Source...", 0, "pngLoadSQLScript"},
        {113, "acDataTransferWizard", "Data Transfer Wizard...", 0, ""},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        const TKorrinAction *action = built.List.Items(row.Index);
        EXPECT_EQ(action->Name(), QLatin1String(row.Name));
        EXPECT_EQ(action->Caption(), QLatin1String(row.Caption));
        // Right after the build the caption and the default caption agree; updates later change
        // the caption to fit the selection.
        EXPECT_EQ(action->DefaultCaption(), QLatin1String(row.Caption));
        EXPECT_EQ(action->Shortcut(), row.Key);
        EXPECT_EQ(action->ImageName(), QLatin1String(row.Image));
    }
    // The keypad plus, not the one beside the backspace key.
    EXPECT_EQ(ShortCut::ToKeySequence(built["acIncreaseFontSize"].Shortcut()),
              QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Plus));

    EXPECT_EQ(built["acVacuum"].Description(),
              QStringLiteral("Rebuild the whole file, reclaiming free pages and\r\nstoring the data in order."));
    // The tooltip is the caption, a line break and the description, with the description's CR LF
    // pairs reduced to a single line feed.
    EXPECT_EQ(built["acVacuum"].ToolTip(),
              QStringLiteral("Vacuum\nRebuild the whole file, reclaiming free pages and\nstoring the data in order."));
    EXPECT_TRUE(built["acFileNew"].Description().isEmpty());

    // The maintenance actions get their handlers from the view that binds them.
    EXPECT_EQ(built.Handlers.Asked.size(), 114 - 14);
    EXPECT_FALSE(built.Handlers.Asked.contains(QStringLiteral("acDatabaseRefresh")));
    EXPECT_FALSE(built["acCancelDbProperties"].OnExecute().IsAssigned());
    // Executing one action must reach the recorder exactly once and under its own name, which
    // shows that the handler was bound to the right sender.
    built["acHelpAbout"].Execute();
    EXPECT_EQ(built.Handlers.Ran, QStringList{QStringLiteral("acHelpAbout")});

    // Building again replaces the table.
    BuildMainActions(built.List, {});
    EXPECT_EQ(built.List.Count(), 114);
}

// Ties two separate lists together: the keys in the command table and those the editor leaves to
// the window. Adding or changing a shortcut in one place without the other fails here.
TEST(MainActions, TheSqlEditorGivesUpEveryKeyOfTheTableButTheSharedOnes)
{
    // The SQL editor releases exactly the keys of the table that are not the shared clipboard keys.
    TBuilt built;
    // A set, because several actions may carry the same key, as Ctrl+C does for text and for
    // records.
    QSet<TShortCut> keys;
    for (TKorrinAction *action : built.List) {
        if (action->Shortcut() != 0) {
            keys.insert(action->Shortcut());
        }
    }
    // These five stay with the editor when it has the focus, so they must not be among the keys it
    // gives up. Ctrl+S is not in this list and is therefore released.
    for (const TShortCut shared : {Del, CtrlA, CtrlC, CtrlV, CtrlX}) {
        keys.remove(shared);
    }
    const QList<TShortCut> released = SynMemo::WindowCommandKeys();
    EXPECT_EQ(keys, QSet<TShortCut>(released.begin(), released.end()));
}

TEST(MainActions, NoDatabaseLeavesTheOpeningExtensionSqlTabAndRescueCommands)
{
    TBuilt built;
    // Conditions as constructed describe a window with no database, selection or edit target. Most
    // cases in these tests start from this state and set just what they need.
    const TMainActionConditions none;
    EXPECT_EQ(built.EnabledFromNothing(none),
              Names({"acFileOpen", "acFileNew", "acFileOpenDemo", "acLoadExtension", "acBrowseExtensions",
                     "acNewSQLTab", "acOpenSQLScript", "acViewDatabaseTab", "acViewDataTab", "acViewDDLTab",
                     "acViewDesignTab", "acViewSQLTab", "acRepairDatabase", "acRecoverDatabase"}));
    // An action the rules do not name keeps its state.
    built["acHelpAbout"].SetEnabled(true);
    // The second update uses the same conditions, so a change to acHelpAbout could come from
    // nothing but the rules touching it.
    UpdateMainActions(built.List, none);
    EXPECT_TRUE(built["acHelpAbout"].Enabled());
}

TEST(MainActions, AnUnsavedDesignLeavesOnlyTheTextAndFindCommands)
{
    TBuilt built;
    // Turns on nearly everything that enables a command, so that the unsaved design remains as the
    // reason for whatever is disabled.
    TMainActionConditions all;
    all.EditTarget = all.FindCanFind = all.FindCanFindNext = all.FindCanFindPrev = all.FindCanReplace = true;
    all.TreeFocused = all.HasDatabases = all.HasDb = all.InTx = all.HasSavepoints = all.HasAttached = true;
    all.HasDbExtensions = all.DbIsFile = all.HasSQL = all.HasLine = all.SQLTabFront = true;
    all.LastPopupTabIsSQL = all.OtherSQLTabExists = true;
    all.Tables = all.Views = all.VTables = all.Convertible = 1;
    all.CurrentKind = all.SingleDeletableKind = TObjectKind::Table;
    all.CopyOK = all.PasteOK = true;
    all.DataActive = all.HasRows = all.CanModify = all.DataSetEditing = true;
    all.BlobField = all.TextField = all.NumericField = all.DataSearchHasText = true;
    all.HasExtension = all.ExtensionRemembered = true;
    // This condition overrules the others. Even commands that need no database, such as acFileOpen
    // and acNewSQLTab, are absent from the expected names.
    all.DesignModified = true;
    all.DataSearch = true;
    // The command of the tab already in front is disabled too, which is why acViewSQLTab is the
    // one tab command absent from the expected set.
    all.FrontTabCommand = QStringLiteral("acViewSQLTab");
    EXPECT_EQ(
        built.EnabledFromNothing(all),
        Names({"acCutText", "acCopyText", "acPasteText", "acSelectAllText", "acDeleteText", "acFind", "acFindNext",
               "acFindPrev", "acReplace", "acViewDatabaseTab", "acViewDataTab", "acViewDDLTab", "acViewDesignTab"}));
}

// View > Data tab with the Data tab in front did nothing; without a search
// service Find in the grid did nothing either.
TEST(MainActions, CommandsThatWouldDoNothingStayDisabled)
{
    TBuilt built;
    TMainActionConditions c;
    // Rows are present, so the disabled Find below can be put down to the absent search and not to
    // an empty grid.
    c.HasDb = c.DataActive = c.HasRows = true;
    c.FrontTabCommand = QStringLiteral("acViewDataTab");
    UpdateMainActions(built.List, c);
    EXPECT_FALSE(built["acViewDataTab"].Enabled());
    EXPECT_TRUE(built["acViewSQLTab"].Enabled());
    EXPECT_FALSE(built["acFind"].Enabled()) << "no search of the rows to show";
    // The one condition changed between the two updates, so it alone accounts for Find becoming
    // enabled.
    c.DataSearch = true;
    UpdateMainActions(built.List, c);
    EXPECT_TRUE(built["acFind"].Enabled());
}

TEST(MainActions, StatesFollowTheSelectionFocusAndData)
{
    // One expected action state. An empty optional or a null caption means "not checked". A Key of
    // 0 is different: it demands that the action has lost its shortcut.
    struct TExpect {
        const char *Action;
        std::optional<bool> Enabled;
        std::optional<bool> Visible = {};
        const char *Caption = nullptr;
        std::optional<TShortCut> Key = {};
    };
    // Set receives freshly constructed conditions, and Expect lists the actions worth checking for
    // them. A case says nothing about actions it does not list.
    struct TCase {
        const char *Name;
        std::function<void(TMainActionConditions &)> Set;
        std::vector<TExpect> Expect;
    };
    // An open database stored in a file. Cases that need something else change it after this call.
    const auto db = [](TMainActionConditions &c) { c.HasDatabases = c.HasDb = c.DbIsFile = true; };
    // A grid with modifiable rows, a text column as the current one and a search available. It
    // does not open a database, so a case can show that a command depends on the data alone.
    const auto data = [](TMainActionConditions &c) {
        c.DataActive = c.HasRows = c.CanModify = true;
        c.TextField = true;
        c.DataSearch = true;
    };
    const std::vector<TCase> cases = {
        {"one table selected in the tree",
         [&](TMainActionConditions &c) {
             db(c);
             c.Tables = c.Convertible = 1;
             // CurrentKind and CurrentName supply the rename, empty and reindex captions, while
             // the SingleDeletable pair supplies the delete caption.
             c.CurrentKind = c.SingleDeletableKind = TObjectKind::Table;
             c.CurrentName = c.SingleDeletableName = QStringLiteral("planets");
             c.TreeFocused = true;
         },
         {{"acReindexTable", true, {}, "Reindex Table planets"},
          {"acEmptyTable", true, {}, "Empty Table planets"},
          {"acDeleteItem", true, {}, "Delete Table planets"},
          {"acDeleteItem_Menu", true, {}, "Delete Table planets"},
          {"acRenameTable", true, {}, "Rename Table planets"},
          {"acConvertToStrict", true, {}, "Convert to STRICT..."}}},
        {"two tables selected",
         [&](TMainActionConditions &c) {
             db(c);
             // With a count of 2 the captions turn to the plural, although CurrentName still names
             // one table. No single deletable object is set, so the delete command speaks of
             // selected objects.
             c.Tables = c.Convertible = 2;
             c.CurrentKind = TObjectKind::Table;
             c.CurrentName = QStringLiteral("planets");
             c.TreeFocused = true;
         },
         {{"acReindexTable", true, {}, "Reindex Selected Tables"},
          {"acEmptyTable", true, {}, "Empty Selected Tables"},
          {"acDeleteItem", true, {}, "Delete Selected Objects"},
          {"acConvertToStrict", true, {}, "Convert Selected Tables to STRICT..."}}},
        {"a view selected while the grid has the focus",
         [&](TMainActionConditions &c) {
             db(c);
             // The tree does not have the focus, so acDeleteItem is off and cannot take Delete
             // from the grid. Its menu twin ignores focus and stays enabled. Both show the view's
             // name.
             c.Views = 1;
             c.CurrentKind = c.SingleDeletableKind = TObjectKind::View;
             c.CurrentName = c.SingleDeletableName = QStringLiteral("orbits");
         },
         {{"acDeleteItem", false, {}, "Delete View orbits"},
          {"acDeleteItem_Menu", true, {}, "Delete View orbits"},
          {"acRenameTable", false, {}, "Rename Table"},
          {"acEmptyTable", false, {}, "Empty Table"},
          {"acReindexTable", false, {}, "Reindex Table"}}},
        {"the tree's popup open on a view",
         [&](TMainActionConditions &c) {
             db(c);
             c.Views = 1;
             c.CurrentKind = c.SingleDeletableKind = TObjectKind::View;
             // An open popup counts like focus in the tree: the same selection now enables
             // acDeleteItem.
             c.TreePopupOpen = true;
         },
         {{"acDeleteItem", true}}},
        {"a database neither incremental nor in WAL",
         db,
         {{"acAnalyze", true},
          {"acOptimize", true},
          {"acIncrementalVacuum", false},
          {"acCheckpointPassive", false},
          {"acCheckpointTruncate", false}}},
        {"an incremental database in WAL",
         [&](TMainActionConditions &c) {
             db(c);
             // Two separate conditions: one enables the incremental vacuum, the other the
             // checkpoint commands together. The case before shows both off while acAnalyze and
             // acOptimize work.
             c.CanIncrementalVacuum = c.CanCheckpoint = true;
         },
         {{"acIncrementalVacuum", true},
          {"acCheckpointPassive", true},
          {"acCheckpointFull", true},
          {"acCheckpointRestart", true},
          {"acCheckpointTruncate", true}}},
        {"copyable objects",
         [&](TMainActionConditions &c) { c.CopyOK = c.PasteOK = true; },
         {{"acCopyItem", true}, {"acPasteItem", true}}},
        {"objects of two databases",
         [&](TMainActionConditions &c) {
             // Copying and pasting are decided separately: a selection that cannot be copied does
             // not prevent a paste.
             c.CopyOK = false;
             c.PasteOK = true;
         },
         {{"acCopyItem", false}, {"acPasteItem", true}}},
        {"copyable objects under an edit target",
         [&](TMainActionConditions &c) { c.CopyOK = c.PasteOK = c.EditTarget = true; },
         {{"acCopyItem", false}, {"acPasteItem", false}, {"acCopyText", true}}},
        {"a grid with rows",
         [&](TMainActionConditions &c) {
             db(c);
             // Ctrl+C appears on both acCopyRecords and acCopyText. That is no conflict, since the
             // text command is disabled without an edit target. acImageEditor stays visible but
             // disabled, because the current field is not a blob.
             data(c);
         },
         {{"acCopyRecords", true, true, nullptr, CtrlC},
          {"acPasteRecords", true, true, nullptr, CtrlV},
          {"acDeleteSelectedRows", true, true, nullptr, Del},
          {"acCopyText", false, {}, nullptr, CtrlC},
          {"acJsonEditor", true, true},
          {"acImageEditor", false, true},
          {"acNumericEditor", false},
          {"acFind", true},
          {"acFindNext", false}}},
        {"the grid's filter row focused",
         [&](TMainActionConditions &c) {
             db(c);
             data(c);
             // Typing in the filter row needs the clipboard keys for itself, so the record, text
             // and tree commands all lose them. Find and Find Next are off even though a search
             // text exists, whereas acGenerateRandomData is merely hidden.
             c.FilterRow = true;
             c.DataSearchHasText = true;
         },
         {{"acCopyRecords", false, false, nullptr, 0},
          {"acPasteRecords", false, false, nullptr, 0},
          {"acDeleteSelectedRows", false, false, nullptr, 0},
          {"acRecordEditor", false, false},
          {"acGenerateRandomData", true, false},
          {"acDeleteItem", false, {}, nullptr, 0},
          {"acCopyText", {}, {}, nullptr, 0},
          {"acCutText", {}, {}, nullptr, 0},
          {"acPasteItem", {}, {}, nullptr, 0},
          {"acSelectColumns", true, true},
          {"acShowCustomFormatDialog", false},
          {"acFind", false},
          {"acFindNext", false}}},
        {"a cell being edited in the grid",
         [&](TMainActionConditions &c) {
             db(c);
             data(c);
             // Compared with the filter row, the record commands stay visible.
             // acDeleteSelectedRows remains enabled but loses its key, so pressing Delete inside
             // the cell cannot remove rows.
             c.IsGridEditing = true;
         },
         {{"acCopyRecords", false, true, nullptr, 0},
          {"acPasteRecords", false, true, nullptr, 0},
          {"acDeleteSelectedRows", true, true, nullptr, 0},
          {"acTextEditor", true}}},
        {"a grid that keeps the clipboard keys",
         [&](TMainActionConditions &c) {
             db(c);
             data(c);
             // The copy command itself still works from a menu; just its shortcut is withdrawn,
             // because the grid handles the key.
             c.GridKeys = true;
         },
         {{"acCopyRecords", true, true, nullptr, 0}, {"acDeleteText", false, {}, nullptr, 0}}},
        {"the record-number column current",
         [&](TMainActionConditions &c) {
             data(c);
             // The one case that clears this condition. The record editor still works there, but
             // the editors for a single cell have no field to edit.
             c.NotRecNo = false;
         },
         {{"acRecordEditor", true}, {"acTextEditor", false}, {"acHexEditor", false}, {"acJsonEditor", false}}},
        {"an empty table taking a new row",
         [&](TMainActionConditions &c) {
             // HasRows stays false, so commands that act on existing cells, such as copying or
             // setting to null, are off. Being in edit mode is enough for the editors, and pasting
             // can supply the new row.
             c.DataActive = c.CanModify = c.DataSetEditing = true;
             c.BlobField = c.NumericField = true;
         },
         {{"acRecordEditor", true},
          {"acImageEditor", true},
          {"acNumericEditor", true},
          {"acSetCellsToNull", false},
          {"acCopyRecords", false},
          {"acPasteRecords", true},
          {"acFind", false}}},
        {"a data search with text",
         [&](TMainActionConditions &c) {
             data(c);
             // The text is what Find Next and Find Previous were lacking in the plain grid case.
             // Replace stays off, as a search of the rows does not offer it.
             c.DataSearchHasText = true;
         },
         {{"acFindNext", true}, {"acFindPrev", true}, {"acReplace", false}}},
        {"an open transaction",
         [&](TMainActionConditions &c) {
             db(c);
             // Commit and rollback swap with begin: inside a transaction a second one cannot be
             // started, but a savepoint can. Releasing one needs an open savepoint, which is
             // absent here.
             c.InTx = true;
         },
         {{"acCommit", true},
          {"acRollback", true},
          {"acBeginTransaction", false},
          {"acReleaseSavepoint", false},
          {"acSavepoint", true}}},
        {"no transaction",
         [&](TMainActionConditions &c) { db(c); },
         {{"acCommit", false}, {"acRollback", false}, {"acBeginTransaction", true}}},
        {"open savepoints",
         [&](TMainActionConditions &c) {
             db(c);
             // Savepoints are tested inside a transaction. The case after this one sets the same
             // two flags without a database, and they must then enable nothing.
             c.InTx = c.HasSavepoints = true;
         },
         {{"acReleaseSavepoint", true}, {"acRollbackToSavepoint", true}}},
        {"a transaction flag left over without a database",
         [&](TMainActionConditions &c) { c.InTx = c.HasSavepoints = true; },
         {{"acCommit", false}, {"acRollbackToSavepoint", false}, {"acBeginTransaction", false}}},
        {"an extension remembered for the database file",
         [&](TMainActionConditions &c) {
             db(c);
             // The caption says what a click would do, so it offers to undo the setting once the
             // extension is remembered.
             c.HasExtension = c.ExtensionRemembered = true;
         },
         {{"acExtensionForDatabase", true, {}, "Do Not Load With This Database"}, {"acUnloadExtension", true}}},
        {"an automatic extension",
         [&](TMainActionConditions &c) {
             db(c);
             // Loaded automatically in any case, so the choice per database is disabled and its
             // caption falls back to the plain offer.
             c.HasExtension = c.ExtensionAutomatic = true;
         },
         {{"acExtensionForDatabase", false, {}, "Load With This Database"}}},
        {"an extension over an in-memory database",
         [&](TMainActionConditions &c) {
             db(c);
             // Must follow db, which sets this flag to true. An in-memory database has no file for
             // which an extension could be remembered.
             c.DbIsFile = false;
             c.HasExtension = true;
         },
         {{"acExtensionForDatabase", false}}},
        {"a SQL tab in front with a selection",
         [&](TMainActionConditions &c) {
             db(c);
             // HasLine stays false, so running the current line is off while running the SQL is
             // allowed. With a SQL tab in front, Ctrl+S belongs to acSaveSQLScript.
             c.SQLTabFront = c.HasSQL = true;
         },
         {{"acExecuteSQL", true},
          {"acExplainQueryPlan", true},
          {"acExecuteCurrentSQLLine", false},
          {"acCloseSQLTab", true},
          {"acSaveSQLScript", true, {}, nullptr, CtrlS}}},
        {"the Data tab in front",
         [&](TMainActionConditions &c) {
             db(c);
             // Running the current line depends on this flag and not on the front tab. The save
             // command, on the other hand, is disabled and also gives up Ctrl+S once no SQL tab is
             // in front.
             c.HasLine = true;
         },
         {{"acExecuteCurrentSQLLine", true},
          {"acCloseSQLTab", false},
          {"acSaveSQLScript", false, {}, nullptr, 0},
          {"acCloseSQLTabFromTab", false}}},
        {"the popup on the only SQL tab",
         [&](TMainActionConditions &c) { c.LastPopupTabIsSQL = true; },
         {{"acCloseOtherSQLTabsFromTab", false}, {"acCloseSQLTabFromTab", true}}},
        {"the popup on one of two SQL tabs",
         [&](TMainActionConditions &c) { c.LastPopupTabIsSQL = c.OtherSQLTabExists = true; },
         {{"acCloseOtherSQLTabsFromTab", true}}},
        {"attached databases",
         [&](TMainActionConditions &c) {
             db(c);
             // Detaching needs an attached database in addition to the open one; closing is
             // possible as well.
             c.HasAttached = true;
         },
         {{"acFileDetach", true}, {"acFileClose", true}}},
        {"commands this build cannot run",
         [&](TMainActionConditions &c) {
             db(c);
             // Overrules the other conditions: acNewTable would be enabled with a database open,
             // and acHelpAbout is otherwise left alone by the rules. acNewView is checked to show
             // that commands not named here are unaffected.
             c.Unavailable = {QStringLiteral("acNewTable"), QStringLiteral("acHelpAbout")};
         },
         {{"acNewTable", false}, {"acHelpAbout", false}, {"acNewView", true}}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Built anew for each case, since states left over from an earlier case could hide an
        // error in this one.
        TBuilt built;
        TMainActionConditions conditions;
        c.Set(conditions);
        UpdateMainActions(built.List, conditions);
        for (const TExpect &e : c.Expect) {
            SCOPED_TRACE(e.Action);
            const TKorrinAction &action = built[e.Action];
            // Tests whether an expectation was given, not its value; the expected state is what
            // the dereference compares.
            if (e.Enabled) {
                EXPECT_EQ(action.Enabled(), *e.Enabled);
            }
            if (e.Visible) {
                EXPECT_EQ(action.Visible(), *e.Visible);
            }
            if (e.Caption != nullptr) {
                EXPECT_EQ(action.Caption(), QLatin1String(e.Caption));
            }
            if (e.Key) {
                EXPECT_EQ(action.Shortcut(), *e.Key);
            }
        }
    }
}

TEST(MainActions, TheCellSelectCaptionNamesTheOtherMode)
{
    TBuilt built;
    // The argument tells whether cell selection is on now. The caption names the mode that a click
    // leads to, so true gives the text about rows.
    UpdateCellSelectCaption(built.List, true);
    EXPECT_EQ(built["acToggleCellSelect"].Caption(), QStringLiteral("Switch to Row Select Mode"));
    UpdateCellSelectCaption(built.List, false);
    EXPECT_EQ(built["acToggleCellSelect"].Caption(), QStringLiteral("Switch to Cell Select Mode"));
}

TEST(MainActions, SharedKeysGoToTheCommandOfTheFocusedControl)
{
    // One key pressed in one kind of focus. Owner is the name expected from SharedShortcutOwner.
    struct TCase {
        const char *Focus;
        std::function<void(TMainActionConditions &)> Set;
        TShortCut Key;
        const char *Owner;
    };
    // A database with a table selected and a grid with rows, so that every candidate could take the key.
    const auto everything = [](TMainActionConditions &c) {
        // Makes the tree, text and grid commands compete on purpose. If just one of them were
        // possible, the test could not show that focus decides.
        c.HasDatabases = c.HasDb = true;
        c.Tables = 1;
        c.CurrentKind = c.SingleDeletableKind = TObjectKind::Table;
        c.CopyOK = c.PasteOK = true;
        c.DataActive = c.HasRows = c.CanModify = true;
    };
    const auto editor = [&](TMainActionConditions &c) {
        everything(c);
        // An edit target comes before the grid, whose rows are still available here. Copying and
        // pasting objects is switched off, as the tree is not what the user works in.
        c.EditTarget = true;
        c.CopyOK = c.PasteOK = false;
    };
    const auto tree = [&](TMainActionConditions &c) {
        everything(c);
        // Rows remain available in the grid, so this flag is what moves Ctrl+C, Ctrl+V and Delete
        // to the tree's commands.
        c.TreeFocused = true;
    };
    const auto treePopup = [&](TMainActionConditions &c) {
        everything(c);
        c.TreePopupOpen = true;
    };
    // No flag marks the grid as focused. It is what remains when there is neither an edit target
    // nor focus or an open popup in the tree.
    const auto grid = [&](TMainActionConditions &c) { everything(c); };
    const auto gridKeepingKeys = [&](TMainActionConditions &c) {
        everything(c);
        // Differs from the plain grid in this flag alone, so any other outcome for the same key is
        // due to it.
        c.GridKeys = true;
    };
    const auto emptyGrid = [&](TMainActionConditions &c) {
        everything(c);
        // Cleared after the shared setup, which turns both on. The table selected in the tree
        // remains, so the case also covers a key pressed in the grid while the tree has a
        // candidate.
        c.HasRows = c.CanModify = false;
    };
    const TCase cases[] = {
        {"editor", editor, CtrlC, "acCopyText"},
        {"editor", editor, CtrlV, "acPasteText"},
        {"editor", editor, CtrlX, "acCutText"},
        {"editor", editor, CtrlA, "acSelectAllText"},
        {"editor", editor, Del, "acDeleteText"},
        {"tree", tree, CtrlC, "acCopyItem"},
        {"tree", tree, CtrlV, "acPasteItem"},
        {"tree", tree, Del, "acDeleteItem"},
        {"tree", tree, CtrlX, ""},
        {"tree popup", treePopup, Del, "acDeleteItem"},
        {"grid", grid, CtrlC, "acCopyRecords"},
        {"grid", grid, CtrlV, "acPasteRecords"},
        {"grid", grid, Del, "acDeleteSelectedRows"},
        {"grid", grid, CtrlA, ""},
        {"grid keeping its keys", gridKeepingKeys, CtrlC, ""},
        {"grid keeping its keys", gridKeepingKeys, Del, ""},
        {"empty grid", emptyGrid, CtrlC, ""},
        {"empty grid", emptyGrid, Del, ""},
        {"grid, not a shared key", grid, CtrlS, ""},
    };
    for (const TCase &c : cases) {
        // Focus names repeat across the rows, so the key is added to tell them apart when a check
        // fails.
        SCOPED_TRACE(std::string(c.Focus) + " " + ShortCut::ToKeySequence(c.Key).toString().toStdString());
        TBuilt built;
        TMainActionConditions conditions;
        c.Set(conditions);
        // Ownership is asked after the update and with the same conditions, because enabled states
        // and shortcuts in the list have to match the situation being tested.
        UpdateMainActions(built.List, conditions);
        EXPECT_EQ(SharedShortcutOwner(built.List, c.Key, conditions), QLatin1String(c.Owner));
    }
}
