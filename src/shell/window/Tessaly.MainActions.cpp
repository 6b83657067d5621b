// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.MainActions.h"

#include "ui/Korrin.Localization.h"
#include "system/UpdateScope.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

using ShortCut::Make;
using ShortCut::scCtrl;
using ShortCut::scShift;

// Key constants shared by the action table, SharedKeyRows and KeyOwners. SharedShortcutOwner
// compares keys with ==, so a key spelled differently in one of these tables would no longer find
// its owner.
constexpr TShortCut KeyDel = Make(ShortCut::vkDelete);
constexpr TShortCut KeyCopy = Make('C', scCtrl);
constexpr TShortCut KeyPaste = Make('V', scCtrl);
constexpr TShortCut KeyCut = Make('X', scCtrl);
constexpr TShortCut KeySelectAll = Make('A', scCtrl);
constexpr TShortCut KeySave = Make('S', scCtrl);
// Function keys have consecutive codes, so vkF1 + 2 is F3 and vkF1 + 4 is F5. The Shift and Ctrl
// variants in the action table use the same sums.
constexpr TShortCut KeyF3 = Make(ShortCut::vkF1 + 2);
constexpr TShortCut KeyF5 = Make(ShortCut::vkF1 + 4);
constexpr TShortCut KeySlash = Make(0xBF, scCtrl);

// One action as BuildMainActions adds it. The row's position matters as well as its content,
// because FirstViewBound and LastViewBound pick out a range of rows by index.
struct TActionRow {
    // The key by which the other tables, the update functions and the handler lookup find the
    // action. A name changed here has to change in all of them, since a lookup that misses is
    // passed over silently.
    const char *Name;
    // English text, and also the key under which its translation is looked up.
    const char *Caption;
    // The key at build time; 0 where the action has none. UpdateMainActions later overwrites it
    // for the rows of SharedKeyRows and for acSaveSQLScript.
    TShortCut Key;
    const char *Image;
};

// The build order is the order of the menus that list a group's actions.
constexpr std::array<TActionRow, 114> ActionRows{{
    // File and database connections
    {"acFileNew", "New Database", 0, "pngFileNew"},
    {"acFileNewMemory", "New In-Memory Database", 0, "pngFileNew"},
    {"acFileOpen", "Open Database", 0, "pngFileOpen"},
    {"acFileOpenDemo", "Open Demo Database", 0, "pngFileOpen"},
    {"acFileClose", "Close Database", 0, "pngFileClose"},
    {"acFileCloseAll", "Close All Databases", 0, "pngFileCloseAll"},
    {"acFileRenameAlias", "Rename Database Alias", 0, "pngRenameDatabase"},
    {"acFileAttach", "Attach Database", 0, "pngFileAttach"},
    {"acFileDetach", "Detach Database", 0, ""},
    {"acFileExit", "Exit", 0, "pngFileExit"},
    // View
    {"acViewTreePanel", "Tree panel", 0, "pngTree"},
    {"acViewDatabaseTab", "Database tab", 0, "pngTab"},
    {"acViewDataTab", "Data tab", 0, "pngTab"},
    {"acViewDDLTab", "DDL tab", 0, "pngTab"},
    {"acViewDesignTab", "Design tab", 0, "pngTab"},
    {"acViewSQLTab", "SQL tab", 0, "pngTab"},
    // Database maintenance (handlers and states from the database-properties view)
    {"acDatabaseRefresh", "Refresh", 0, "pngDatabaseRefresh"},
    {"acIntegrityCheck", "Integrity Check", 0, "pngDatabaseCheck"},
    {"acVacuum", "Vacuum", 0, "pngDatabaseVacuum"},
    {"acVacuumInto", "Vacuum Into...", 0, "pngDatabaseVacuum"},
    {"acReindexAllTables", "Reindex All Tables", 0, "pngReindexAllTables"},
    {"acAnalyze", "Analyze", 0, "pngChart"},
    {"acOptimize", "Optimize", 0, "pngChart"},
    {"acIncrementalVacuum", "Incremental Vacuum", 0, "pngDatabaseVacuum"},
    {"acCheckpointPassive", "Passive", 0, ""},
    {"acCheckpointFull", "Full", 0, ""},
    {"acCheckpointRestart", "Restart", 0, ""},
    {"acCheckpointTruncate", "Truncate", 0, ""},
    {"acApplyDbProperties", "Apply", 0, "pngApply"},
    {"acCancelDbProperties", "Cancel", 0, "pngCancel"},
    // Extensions
    {"acLoadExtension", "Load Extension", 0, "pngFileLoadExtension"},
    {"acUnloadExtension", "Unload Extension", 0, "pngUnloadExtension"},
    {"acExtensionForDatabase", "Load With This Database", 0, ""},
    {"acBrowseExtensions", "Available Extensions...", 0, "pngBrowseExtensions"},
    // Schema objects
    {"acNewTable", "New Table", 0, "pngNewTable"},
    {"acNewView", "New View", 0, "pngNewView"},
    {"acNewVirtualTable", "New Virtual Table", 0, "pngNewVirtualTable"},
    {"acRenameTable", "Rename Table", 0, "pngRenameTable"},
    {"acReindexTable", "Reindex Table", 0, "pngReindexTable"},
    {"acConvertToStrict", "Convert to STRICT...", 0, "pngConvertToStrict"},
    {"acEmptyTable", "Empty Table", 0, "pngEmptyTable"},
    {"acDeleteItem", "Delete", KeyDel, "pngDeleteItem"},
    {"acDeleteItem_Menu", "Delete", 0, "pngDeleteItem"},
    {"acCopyItem", "Copy", KeyCopy, "pngCopy"},
    {"acPasteItem", "Paste", KeyPaste, "pngPaste"},
    {"acExportSQLScript", "Export as SQL Script...", 0, "pngSaveSQLScript"},
    {"acRunSQLScript", "Run SQL Script...", 0, "pngLoadSQLScript"},
    // Text editing
    {"acClearText", "Clear", 0, "pngClear"},
    {"acCutText", "Cut", KeyCut, "pngCut"},
    {"acCopyText", "Copy", KeyCopy, "pngCopy"},
    {"acPasteText", "Paste", KeyPaste, "pngPaste"},
    {"acSelectAllText", "Select All", KeySelectAll, "pngSelectAll"},
    {"acDeleteText", "Delete", KeyDel, "pngDeleteItem"},
    // Cell editors
    {"acRecordEditor", "Record Editor", 0, "pngRecordEditor"},
    {"acTextEditor", "Text Editor", 0, "pngTextEditor"},
    {"acJsonEditor", "JSON Editor", 0, "pngTextEditor"},
    {"acNumericEditor", "Numeric Editor", 0, "pngTextEditor"},
    {"acValueInspector", "Value Inspector", 0, "pngRecordEditor"},
    {"acImageEditor", "Image Editor", 0, "pngImageEditor"},
    {"acHexEditor", "Hex Editor", 0, "pngHexEditor"},
    // Grid commands
    {"acToggleCellSelect", "Switch to Cell Select Mode", 0, ""},
    {"acSetCellsToValue", "Set Cells To Value", 0, "pngSetCellsToValue"},
    {"acSetCellsToNull", "Set Cells To Null", 0, "pngSetCellsToNull"},
    {"acDeleteSelectedRows", "Delete Selected Rows", 0, "pngDeleteItem"},
    {"acSelectColumns", "Select Columns", 0, "pngSelectColumns"},
    {"acGenerateRandomData", "Generate Random Data", 0, "pngGenerateRandomData"},
    {"acCopyRecords", "Copy Records", KeyCopy, "pngCopy"},
    {"acPasteRecords", "Paste Records", KeyPaste, "pngPaste"},
    {"acCloneRecord", "Clone Record", 0, "pngCopy"},
    {"acShowCustomFormatDialog", "Custom Format Cells", 0, ""},
    // SQL tabs and search
    {"acViewSQLResults", "Show results window", 0, "pngTab"},
    {"acFormatSQL", "Format SQL", 0, "pngFormatSQL"},
    {"acExecuteSQL", "Execute SQL", KeyF5, "pngExecuteSQL"},
    {"acExecuteCurrentSQLLine", "Execute SQL (current line)", Make(ShortCut::vkF1 + 4, scShift), "pngExecuteSQL"},
    {"acExecuteCurrentSQLStatement", "Execute SQL (current statement)", Make(ShortCut::vkF1 + 4, scCtrl),
     "pngExecuteSQL"},
    {"acExplainQueryPlan", "Explain Query Plan", Make('L', scCtrl), "pngExplainQueryPlan"},
    {"acStopQuery", "Stop Query", 0, "pngStopQuery"},
    {"acNewSQLTab", "New SQL Tab", 0, "pngNewSQLTab"},
    {"acCloseSQLTab", "Close SQL Tab", 0, "pngCloseSQLTab"},
    {"acCloseSQLTabFromTab", "Close SQL Tab", 0, "pngCloseSQLTab"},
    {"acCloseOtherSQLTabsFromTab", "Close Other SQL Tabs", 0, "pngCloseSQLTab"},
    {"acOpenSQLScript", "Open SQL Script", 0, "pngLoadSQLScript"},
    {"acSaveSQLScript", "Save SQL Script", KeySave, "pngSaveSQLScript"},
    {"acSaveSQLScriptAs", "Save SQL Script as...", 0, "pngSaveSQLScript"},
    {"acFind", "Find...", Make('F', scCtrl), "pngFind"},
    {"acFindNext", "Find next...", KeyF3, "pngFindNext"},
    {"acFindPrev", "Find previous...", Make(ShortCut::vkF1 + 2, scShift), "pngFindPrev"},
    {"acReplace", "Replace...", Make('H', scCtrl), "pngReplace"},
    {"acCommentText", "Comment/Uncomment Text", KeySlash, "pngCommentText"},
    // Transactions
    {"acBeginTransaction", "Begin Transaction", 0, "pngBeginTransaction"},
    {"acSavepoint", "New Savepoint", 0, "pngSavepoint"},
    {"acCommit", "Commit", 0, "pngCommit"},
    {"acReleaseSavepoint", "Release Savepoint", 0, "pngReleaseSavepoint"},
    {"acRollback", "Rollback", 0, "pngRollback"},
    {"acRollbackToSavepoint", "Rollback To Savepoint", 0, "pngRollbackToSavepoint"},
    // Tools
    {"acToolsOptions", "Options", 0, "pngToolsOptions"},
    {"acIncreaseFontSize", "Increase Font Size", Make(ShortCut::vkAdd, scCtrl), "pngIncreaseFontSize"},
    {"acDecreaseFontSize", "Decrease Font Size", Make(ShortCut::vkSubtract, scCtrl), "pngDecreaseFontSize"},
    // Help
    {"acHelpContents", "Contents", 0, "pngHelpContents"},
    {"acTessalyHomepage", "Tessaly Homepage", 0, "pngTessalyHomepage"},
    {"acSQLiteOnlineHelp", "SQLite Online Help", 0, "pngSQLiteOnlineHelp"},
    {"acSQLiteHomepage", "SQLite Homepage", 0, "pngSQLiteHomepage"},
    {"acSendFeedback", "Send Feedback", 0, "pngSendFeedback"},
    {"acCheckForNewVersion", "Check For New Version", 0, "pngCheckForNewVersion"},
    {"acHelpAbout", "About Tessaly", 0, "pngHelpAbout"},
    // Query builder
    {"acQueryBuilder", "SQL Builder", 0, "pngNewSQLTab"},
    {"acBuildSQL", "Build SQL", 0, "pngFormatSQL"},
    {"acBuildAndExecuteSQL", "Build and Execute SQL", 0, "pngExecuteSQL"},
    {"acLoadIntoSQLBuilder", "Load into SQL Builder", 0, "pngNewSQLTab"},
    // Database files: copies and rescues through the maintenance dialogs
    {"acBackupDatabase", "Backup Database...", 0, ""},
    {"acRepairDatabase", "Repair Database...", 0, ""},
    {"acRecoverDatabase", "Recover Database...", 0, ""},
    // Import
    {"acImportODBC", "Import from ODBC Data Source...", 0, "pngLoadSQLScript"},
    // Data transfer
    {"acDataTransferWizard", "Data Transfer Wizard...", 0, ""},
}};

// The maintenance actions, whose handlers the database-properties view binds.
constexpr int FirstViewBound = 16;
// Inclusive. Counting from 0, row 16 is acDatabaseRefresh and row 29 is acCancelDbProperties. A
// row added or removed above or inside this block shifts the range, and both bounds must follow,
// or an action gets the wrong kind of handler.
constexpr int LastViewBound = 29;

// A longer text for an action, kept apart from ActionRows because few actions have one. The two
// are joined by name in DescriptionOf.
struct TDescriptionRow {
    const char *Name;
    const char *Text;
};

// Written with CR LF line breaks; the tooltip shows each as one break.
constexpr std::array<TDescriptionRow, 17> Descriptions{{
    {"acIntegrityCheck", "Look for damage: pages, indexes, orphaned foreign keys,\r\nand views and triggers naming "
                         "things that are gone."},
    {"acVacuum", "Rebuild the whole file, reclaiming free pages and\r\nstoring the data in order."},
    {"acVacuumInto", "Write a compacted copy to another file, leaving this one\r\nas it is. The only way to compact a "
                     "read-only database."},
    {"acReindexAllTables",
     "Rebuild every index from the table data. The repair for\r\nan index out of step with its table."},
    {"acAnalyze", "Record what the query planner needs to choose between\r\na table's indexes."},
    {"acOptimize", "Analyze, but only the tables that would gain by it.\r\nThe one to run habitually."},
    {"acIncrementalVacuum", "Release the free pages without rewriting the file.\r\nOnly on a database created with "
                            "auto_vacuum = incremental."},
    {"acFormatSQL", "Lay the statement out again: keywords, indentation\r\nand line breaks."},
    {"acExecuteSQL", "Run every statement in order, showing the results of\r\nthe last one that returns rows."},
    {"acExecuteCurrentSQLLine", "Run the line the cursor is on and nothing else."},
    {"acExecuteCurrentSQLStatement", "Run the statement the cursor is in, however many\r\nlines it covers."},
    {"acExplainQueryPlan", "Show which indexes SQLite would use and which tables it\r\nwould scan, without running "
                           "the statement."},
    {"acStopQuery", "Interrupt the running statement. What it has written\r\nso far is rolled back."},
    {"acNewSQLTab", "Another editor, with its own results and its own file."},
    {"acBeginTransaction", "Open a transaction. Nothing reaches the file until\r\nit is committed."},
    {"acCommit", "Write everything done since the transaction began."},
    {"acRollback", "Undo everything done since the transaction began."},
}};

// Finds the text by a linear, case-sensitive search. It runs once per action while the list is
// built, not on each update. Returns nullptr for an action without a description, which the caller
// must test.
const char *DescriptionOf(const char *AName)
{
    for (const TDescriptionRow &row : Descriptions) {
        if (qstrcmp(row.Name, AName) == 0) {
            return row.Text;
        }
    }
    return nullptr;
}

// The actions that carry Del, Ctrl+C, Ctrl+V and Ctrl+X, with their keys; taken
// away while the focused control keeps these keys for itself.
struct TSharedKeyRow {
    // Has to match a name in ActionRows; a list that lacks the action is skipped by the setter.
    const char *Name;
    // The key given back when the controls no longer need it. It has to equal the key in
    // ActionRows, because each update writes this one over it.
    TShortCut Key;
};

// Several actions carry the same key here, such as Del on three of them; KeyOwners decides which
// one a key press belongs to. Ctrl+A is not in this table, so acSelectAllText keeps its key
// whatever control has the focus.
constexpr std::array<TSharedKeyRow, 10> SharedKeyRows{{
    {"acDeleteSelectedRows", KeyDel},
    {"acDeleteItem", KeyDel},
    {"acDeleteText", KeyDel},
    {"acCopyRecords", KeyCopy},
    {"acPasteRecords", KeyPaste},
    {"acCutText", KeyCut},
    {"acCopyText", KeyCopy},
    {"acPasteText", KeyPaste},
    {"acCopyItem", KeyCopy},
    {"acPasteItem", KeyPaste},
}};

// Who owns each shared key under each focus; nullptr where nobody does.
struct TKeyOwnersRow {
    // Each key stands in one row only; SharedShortcutOwner stops at the first match.
    TShortCut Key;
    // The owner while a text edit target is active. It is asked first, before the tree.
    const char *Text;
    // The owner while the tree has the focus or its popup is open.
    const char *Object;
    // The owner in all other cases, so it is also the answer when neither text nor tree is in use.
    // Whether it can act is left to its enabled state.
    const char *Record;
};

// Ctrl+X and Ctrl+A have an owner for text only. With the tree focused, Ctrl+X reaches a nullptr
// and so belongs to no action.
constexpr std::array<TKeyOwnersRow, 5> KeyOwners{{
    {KeyCopy, "acCopyText", "acCopyItem", "acCopyRecords"},
    {KeyPaste, "acPasteText", "acPasteItem", "acPasteRecords"},
    {KeyCut, "acCutText", nullptr, nullptr},
    {KeySelectAll, "acSelectAllText", nullptr, nullptr},
    {KeyDel, "acDeleteText", "acDeleteItem", "acDeleteSelectedRows"},
}};

// The record and cell-editor actions, hidden while the filter row has the focus.
constexpr std::array<const char *, 14> RecordActions{{
    "acRecordEditor",
    "acTextEditor",
    "acJsonEditor",
    "acNumericEditor",
    "acValueInspector",
    "acImageEditor",
    "acHexEditor",
    "acSetCellsToValue",
    "acSetCellsToNull",
    "acDeleteSelectedRows",
    "acGenerateRandomData",
    "acPasteRecords",
    "acCopyRecords",
    "acCloneRecord",
}};

// Sets what exists; a list without the action (a test's, a view's) is left alone. An unavailable action is
// never enabled on the way, so an update that leaves it off notifies nothing.
class TActionSetter {
public:
    // Without a set of unavailable names, Enable applies the value as given. That form serves
    // callers that change captions only.
    explicit TActionSetter(TKorrinActionList &AList, const QSet<QString> *AUnavailable = nullptr)
        : FList(AList), FUnavailable(AUnavailable)
    {
    }

    // Gives nullptr when the list has no action of that name, so each caller tests the result
    // before using it.
    TKorrinAction *operator[](const char *AName) const { return FList.GetItemByName(QLatin1String(AName)); }
    void Enable(const char *AName, bool AValue) const
    {
        // An unavailable name turns the value to false before SetEnabled is called. Setting true
        // here and false afterwards would make the action flicker and notify on each update.
        if (TKorrinAction *action = (*this)[AName]) {
            action->SetEnabled(AValue && (FUnavailable == nullptr || !FUnavailable->contains(action->Name())));
        }
    }
    // One condition for a group of actions. Each name goes through the single-name form, so the
    // test against the unavailable names holds here too.
    void Enable(std::initializer_list<const char *> ANames, bool AValue) const
    {
        for (const char *name : ANames) {
            Enable(name, AValue);
        }
    }
    void Caption(const char *AName, const QString &AValue) const
    {
        if (TKorrinAction *action = (*this)[AName]) {
            action->SetCaption(AValue);
        }
    }
    void Shortcut(const char *AName, TShortCut AValue) const
    {
        if (TKorrinAction *action = (*this)[AName]) {
            action->SetShortcut(AValue);
        }
    }

private:
    // Borrowed, like the set below: a setter must not outlive the list or the conditions it was
    // made from. Here setters are locals or temporaries.
    TKorrinActionList &FList;
    const QSet<QString> *FUnavailable;
};

// Views are left out on purpose: they can be deleted, but the table captions and the rename
// command do not apply to them. Code that accepts views as well tests for them separately.
bool IsTableLike(MainActions::TObjectKind AKind)
{
    return AKind == MainActions::TObjectKind::Table || AKind == MainActions::TObjectKind::VirtualTable;
}

// A text of the table in the language chosen (the English text is its key).
QString Text(const char *AText)
{
    // The bytes are read as Latin-1, so the texts in the tables above have to stay within that
    // character set to be shown and looked up correctly.
    return Localize(QString::fromLatin1(AText));
}

// A resource text, one space and a name.
QString Named(const char *AText, const QString &AName)
{
    // Only the fixed part is translated; the name is appended as it is. Named("Rename Table",
    // "Orders") gives "Rename Table Orders", and the name comes last in every language.
    return Text(AText) + QLatin1Char(' ') + AName;
}

} // namespace

namespace MainActions {

// Fills the list from ActionRows in order. Captions and descriptions are translated at this
// moment, so a change of language needs another build or caption update to show.
void BuildMainActions(TKorrinActionList &AList, const THandlerFor &AHandlerFor)
{
    // Has to be a named object: it lives until the function returns and so spans the clearing and
    // all the additions. An unnamed temporary would end at this line.
    const TUpdateScope<TKorrinActionList> batch(AList);
    // A second call replaces the actions; without this step each name would be added twice.
    AList.Clear();
    for (int i = 0; i < int(ActionRows.size()); ++i) {
        const TActionRow &row = ActionRows[std::size_t(i)];
        const QString name = QLatin1String(row.Name);
        // These rows get an empty handler even when AHandlerFor is set, and AHandlerFor is not
        // asked about them. Their view attaches its own later.
        const bool viewBound = i >= FirstViewBound && i <= LastViewBound;
        // An empty AHandlerFor is allowed and leaves each action without a handler. It is tested
        // first because calling an empty std::function throws.
        const TKorrinNotifyEvent handler = viewBound || !AHandlerFor ? TKorrinNotifyEvent() : AHandlerFor(name);
        TKorrinAction *action = AList.Add(name, Text(row.Caption), QLatin1String(row.Image), handler, row.Key);
        if (const char *description = DescriptionOf(row.Name)) {
            action->SetDescription(Text(description));
        }
    }
}

// Sets the captions that depend on the selection, without touching enabled states, so it can be
// called alone. Each caption is set on every call, including its plain form, so a name from an
// earlier selection does not linger.
void UpdateMainCaptions(TKorrinActionList &AList, const TMainActionConditions &AConditions)
{
    const TActionSetter actions(AList);
    const TMainActionConditions &c = AConditions;
    const bool curTableLike = IsTableLike(c.CurrentKind);

    actions.Caption("acRenameTable", curTableLike ? Named("Rename Table", c.CurrentName) : Text("Rename Table"));

    // Chooses between the plural, named and plain forms. Three tables give "Reindex Selected
    // Tables"; one table with table Orders current gives "Reindex Table Orders"; one table with a
    // view current gives plain "Reindex Table", because the current name would be that of the
    // view.
    const auto perTables = [&](const char *AOne, const char *AMany) {
        if (c.Tables >= 2) {
            return Text(AMany);
        }
        return c.Tables == 1 && curTableLike ? Named(AOne, c.CurrentName) : Text(AOne);
    };
    actions.Caption("acReindexTable", perTables("Reindex Table", "Reindex Selected Tables"));
    actions.Caption("acEmptyTable", perTables("Empty Table", "Empty Selected Tables"));

    // Below 2 covers none as well as one. With none the caption stays in the singular and
    // UpdateMainActions disables the action.
    actions.Caption("acConvertToStrict",
                    c.Convertible < 2 ? Text("Convert to STRICT...") : Text("Convert Selected Tables to STRICT..."));

    QString deleteCaption = Text("Delete");
    // Tables, views and virtual tables count together: one table and one view make 2 and give
    // "Delete Selected Objects". The name is used only for a total of exactly 1.
    const int deletable = c.Tables + c.Views + c.VTables;
    if (deletable > 1) {
        deleteCaption = Text("Delete Selected Objects");
    } else if (deletable == 1 && IsTableLike(c.SingleDeletableKind)) {
        // Takes the single deletable object's own kind and name, not the current one's. A kind
        // that is neither table-like nor a view keeps the plain "Delete".
        deleteCaption = Named("Delete Table", c.SingleDeletableName);
    } else if (deletable == 1 && c.SingleDeletableKind == TObjectKind::View) {
        deleteCaption = Named("Delete View", c.SingleDeletableName);
    }
    actions.Caption("acDeleteItem", deleteCaption);
    actions.Caption("acDeleteItem_Menu", deleteCaption);

    // The caption says what a click will do, so it is the negative form when the extension is
    // already remembered for this database.
    actions.Caption("acExtensionForDatabase", c.HasExtension && c.HasDb && c.ExtensionRemembered
                                                  ? Text("Do Not Load With This Database")
                                                  : Text("Load With This Database"));
}

// Derives captions, enabled states, visibility and shortcuts from one snapshot of conditions. It
// reads no earlier state of the actions, so it can be called after any change, and
// SharedShortcutOwner relies on what it leaves behind.
void UpdateMainActions(TKorrinActionList &AList, const TMainActionConditions &AConditions)
{
    UpdateMainCaptions(AList, AConditions);

    const TActionSetter actions(AList, &AConditions.Unavailable);
    const TMainActionConditions &c = AConditions;
    // A modified design blocks the commands that carry this term. Text editing, replacing and
    // switching tabs do without it, so the user can still work in the design and move away from
    // it.
    const bool d = !c.DesignModified;
    const bool hasDb = c.HasDb;
    const bool inTx = hasDb && c.InTx;
    // Not the opposite of inTx: without a database both are false. Using !inTx instead would
    // enable the script and import commands with nothing open.
    const bool notInTx = hasDb && !c.InTx;
    const bool hasSavepoints = hasDb && c.HasSavepoints;
    const bool curTableLike = IsTableLike(c.CurrentKind);
    const bool curObject = curTableLike || c.CurrentKind == TObjectKind::View;
    const bool hasRows = c.DataActive && c.HasRows;
    const bool canModify = c.DataActive && c.CanModify;
    const bool rowsModifiable = hasRows && canModify;
    // A data set without rows still counts while it is being edited, so the cell editors are not
    // lost in that state.
    const bool editing = hasRows || (c.DataActive && c.DataSetEditing);
    const bool searchable = hasRows && d && !c.FilterRow && c.DataSearch;
    const bool cellEditor = editing && d && !c.FilterRow;
    const bool fieldEditor = cellEditor && c.NotRecNo;
    // Needs a current object as well as a count above zero. With three objects counted but none
    // current, both delete actions are off.
    const bool deletable = curObject && c.Tables + c.VTables + c.Views > 0 && d;

    actions.Enable({"acIntegrityCheck", "acBackupDatabase", "acVacuum", "acVacuumInto", "acReindexAllTables",
                    "acDatabaseRefresh", "acFileRenameAlias", "acFileAttach", "acNewTable", "acNewView",
                    "acNewVirtualTable", "acSavepoint"},
                   hasDb && d);
    // Without an open database they work on a file the user picks: most likely one that would not open.
    actions.Enable({"acRepairDatabase", "acRecoverDatabase"}, d);
    actions.Enable({"acAnalyze", "acOptimize"}, hasDb && d);
    actions.Enable("acIncrementalVacuum", hasDb && c.CanIncrementalVacuum && d);
    actions.Enable({"acCheckpointPassive", "acCheckpointFull", "acCheckpointRestart", "acCheckpointTruncate"},
                   hasDb && c.CanCheckpoint && d);
    // No database is required for these, so they remain usable when the program has nothing open.
    actions.Enable({"acFileOpen", "acFileNew", "acFileOpenDemo", "acLoadExtension", "acBrowseExtensions", "acNewSQLTab",
                    "acOpenSQLScript"},
                   d);
    // They act on the SQL tab in front, or under the popup: without one they would do nothing.
    actions.Enable({"acSaveSQLScript", "acSaveSQLScriptAs"}, c.SQLTabFront && d);
    // The view model computes both; the design and edit-target terms are kept here too.
    actions.Enable("acCopyItem", c.CopyOK && d && !c.EditTarget);
    // Turned off by an edit target, the very condition that turns acPasteText on. The two share
    // Ctrl+V and so are never enabled together.
    actions.Enable("acPasteItem", c.PasteOK && d && !c.EditTarget);
    actions.Enable("acExportSQLScript", c.CopyOK && d && !c.EditTarget);
    // notInTx already includes an open database, so hasDb is not repeated here or in the next
    // line.
    actions.Enable("acRunSQLScript", notInTx && d);
    actions.Enable("acImportODBC", notInTx && d);
    actions.Enable("acDataTransferWizard", hasDb && d);
    actions.Enable({"acFileClose", "acFileCloseAll"}, c.HasDatabases && d);
    actions.Enable("acFileDetach", hasDb && c.HasAttached && d);
    actions.Enable("acRenameTable", curTableLike && d);
    // Virtual tables do not count for reindexing, but they do for emptying two lines below.
    actions.Enable("acReindexTable", c.Tables > 0 && d);
    actions.Enable("acConvertToStrict", c.Convertible > 0 && d);
    actions.Enable("acEmptyTable", c.Tables + c.VTables > 0 && d);
    // This one carries Del, so it also needs the tree in use; otherwise Del pressed elsewhere
    // could delete a schema object. The menu twin has no key and needs only something deletable.
    actions.Enable("acDeleteItem", deletable && (c.TreeFocused || c.TreePopupOpen));
    actions.Enable("acDeleteItem_Menu", deletable);
    actions.Enable({"acCutText", "acCopyText", "acPasteText", "acSelectAllText", "acDeleteText"}, c.EditTarget);
    actions.Enable("acFind", c.FindCanFind || searchable);
    // A text editor's own search comes first; the search over the data is the alternative, and
    // stepping through it also needs a search text.
    actions.Enable("acFindNext", c.FindCanFindNext || (searchable && c.DataSearchHasText));
    actions.Enable("acFindPrev", c.FindCanFindPrev || (searchable && c.DataSearchHasText));
    actions.Enable("acReplace", c.FindCanReplace);
    actions.Enable({"acFormatSQL", "acExecuteSQL", "acExecuteCurrentSQLStatement", "acExplainQueryPlan"},
                   hasDb && c.HasSQL && d);
    actions.Enable("acExecuteCurrentSQLLine", hasDb && c.HasLine && d);
    actions.Enable({"acQueryBuilder", "acBuildSQL", "acBuildAndExecuteSQL"}, hasDb && d);
    actions.Enable("acLoadIntoSQLBuilder", hasDb && c.SQLTabFront && c.HasSQL && d);
    actions.Enable("acRecordEditor", cellEditor);
    actions.Enable({"acTextEditor", "acValueInspector", "acHexEditor"}, fieldEditor);
    actions.Enable("acJsonEditor", fieldEditor && c.TextField);
    actions.Enable("acImageEditor", fieldEditor && c.BlobField);
    actions.Enable("acNumericEditor", cellEditor && c.NumericField);
    actions.Enable({"acSetCellsToValue", "acSetCellsToNull", "acDeleteSelectedRows", "acCloneRecord"},
                   rowsModifiable && d && !c.FilterRow);
    // Rows are not required, here or for pasting records, so an empty table can be filled.
    // Deleting and cloning need existing rows and use rowsModifiable.
    actions.Enable("acGenerateRandomData", canModify && d);
    actions.Enable("acSelectColumns", c.DataActive && d);
    actions.Enable("acShowCustomFormatDialog", c.DataActive && d && !c.FilterRow);
    // Off while a cell is edited in place, where Ctrl+C belongs to the text inside the cell.
    actions.Enable("acCopyRecords", hasRows && d && !c.FilterRow && !c.IsGridEditing);
    actions.Enable("acPasteRecords", canModify && d && !c.FilterRow && !c.IsGridEditing);
    actions.Enable("acBeginTransaction", notInTx && d);
    actions.Enable({"acCommit", "acRollback"}, inTx && d);
    actions.Enable({"acReleaseSavepoint", "acRollbackToSavepoint"}, hasSavepoints && d);
    for (const char *name : {"acViewDatabaseTab", "acViewDataTab", "acViewDDLTab", "acViewDesignTab", "acViewSQLTab"}) {
        // The command of the tab already in front is disabled. When no command matches, all five
        // stay enabled.
        actions.Enable(name, c.FrontTabCommand != QLatin1String(name));
    }
    // The toolbar form follows the front tab; the two forms below follow the tab on which the
    // popup was last opened, which may be another one.
    actions.Enable("acCloseSQLTab", c.SQLTabFront && d);
    actions.Enable("acCloseSQLTabFromTab", c.LastPopupTabIsSQL && d);
    actions.Enable("acCloseOtherSQLTabsFromTab", c.LastPopupTabIsSQL && c.OtherSQLTabExists && d);
    actions.Enable("acUnloadExtension", c.HasExtension && d);
    actions.Enable("acExtensionForDatabase", c.HasExtension && hasDb && !c.ExtensionAutomatic && c.DbIsFile && d);

    for (const char *name : RecordActions) {
        if (TKorrinAction *action = actions[name]) {
            // Set in both directions, so the actions come back once the focus leaves the filter
            // row. Hiding is independent of the enabled state set above.
            action->SetVisible(!c.FilterRow);
        }
    }

    // Any one of the three is enough. In the filter row, for example, acDeleteItem, acDeleteText
    // and acDeleteSelectedRows all lose Del, so the key reaches the control; the next update with
    // all three false restores it from the table.
    const bool keysToControl = c.FilterRow || c.IsGridEditing || c.GridKeys;
    for (const TSharedKeyRow &row : SharedKeyRows) {
        actions.Shortcut(row.Name, keysToControl ? ShortCut::scNone : row.Key);
    }
    // Ctrl+S is tied to an SQL tab in front and is taken away otherwise, leaving the key free.
    actions.Shortcut("acSaveSQLScript", c.SQLTabFront ? KeySave : ShortCut::scNone);

    // Reaches the unavailable names that no Enable call above sets, such as acStopQuery. For the
    // others it repeats a false already in place. Names missing from the list are skipped.
    for (const QString &name : c.Unavailable) {
        if (TKorrinAction *action = AList.GetItemByName(name)) {
            action->SetEnabled(false);
        }
    }
}

void UpdateCellSelectCaption(TKorrinActionList &AList, bool ACellSelect)
{
    // The caption names the mode a click leads to, not the present one: in cell select mode it
    // offers row select mode.
    TActionSetter(AList).Caption("acToggleCellSelect",
                                 ACellSelect ? Text("Switch to Row Select Mode") : Text("Switch to Cell Select Mode"));
}

// Names the action that should answer a shared key. Call it after UpdateMainActions with the same
// conditions, since it trusts the enabled states and shortcuts set there. With the tree focused
// and no edit target, Ctrl+C gives acCopyItem if that is enabled and still has its key, and an
// empty string otherwise.
QString SharedShortcutOwner(const TKorrinActionList &AList, TShortCut AKey, const TMainActionConditions &AConditions)
{
    for (const TKeyOwnersRow &row : KeyOwners) {
        if (row.Key != AKey) {
            continue;
        }
        // The order is the priority: an edit target wins even when the tree is also marked as
        // focused, as when a name is edited there.
        const char *owner = AConditions.EditTarget                                 ? row.Text
                            : AConditions.TreeFocused || AConditions.TreePopupOpen ? row.Object
                                                                                   : row.Record;
        if (owner == nullptr) {
            return {};
        }
        const TKorrinAction *action = AList.GetItemByName(QLatin1String(owner));
        // The shortcut is compared again because it may have been taken away for the focused
        // control. An owner without its key must not answer, or the control would lose the key
        // press.
        return action != nullptr && action->Enabled() && action->Shortcut() == AKey ? action->Name() : QString();
    }
    return {};
}

// Tells apart the two reasons for an empty answer from SharedShortcutOwner: a key that is not
// shared at all, and a shared key with no action ready to take it.
bool IsSharedShortcut(TShortCut AKey)
{
    return std::any_of(KeyOwners.begin(), KeyOwners.end(),
                       [AKey](const TKeyOwnersRow &ARow) { return ARow.Key == AKey; });
}

} // namespace MainActions
