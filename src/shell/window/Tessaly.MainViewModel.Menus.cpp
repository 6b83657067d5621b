// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu bar, toolbars and popup menus.
#include "shell/window/Tessaly.MainViewModel.h"

#include "ui/Korrin.Localization.h"

#include <span>

namespace {

// One line of a menu table: a command (with an action), a parent of further
// items (no action), a sub item filled at run time, or a separator.
struct TMenuLine {
    // Fill picks the call on the menu by this value. ItCommand and ItParent end in the same Add
    // call, so what sets a parent apart there is its empty Action.
    enum TKind { ItCommand, ItParent, ItSubItem, ItSeparator };
    TKind Kind;
    // Key of the item within one menu. Names repeat from menu to menu (miFileNew is in three
    // tables) but not inside a table, because children find their parent by this key.
    const char *Name;
    // Name of the item this line hangs under, or an empty string for the top level. In the tables
    // below a parent's line stands before the lines that name it; keep that order when moving
    // blocks.
    const char *Parent;
    // Key of the action to run. One action may serve several menus and may have different item
    // names there, so search by this key to find every place a command appears.
    const char *Action;
    // English text that Fill hands to Localize. An empty string means the line brings no caption
    // of its own.
    const char *Caption;
    const char *Image;
};

// Builds a command line. The fields of TMenuLine after Kind are all const char pointers, so the
// compiler can't notice two of them swapped; the braces must follow the declared order.
// Cmd("miFileDetach", "miFile", "acFileDetach", "Detach Database") gives Name, Parent, Action and
// Caption in that order, with Image empty.
constexpr TMenuLine Cmd(const char *AName, const char *AParent, const char *AAction, const char *ACaption = "")
{
    return {TMenuLine::ItCommand, AName, AParent, AAction, ACaption, ""};
}
// The third argument is the caption here, while in Cmd it is the action. Turning a Sub line into a
// Cmd line without changing that argument still compiles, but puts the caption text where an
// action key belongs.
constexpr TMenuLine Sub(const char *AName, const char *AParent, const char *ACaption)
{
    return {TMenuLine::ItParent, AName, AParent, "", ACaption, ""};
}
// Gives the one kind of line that can carry an image key, and leaves Action empty since AddSubItem
// takes none. The tables use it for the recent lists, and also for miExtensions and miEdit, whose
// commands are fixed lines naming them as parent.
constexpr TMenuLine Filled(const char *AName, const char *AParent, const char *ACaption, const char *AImage = "")
{
    return {TMenuLine::ItSubItem, AName, AParent, "", ACaption, AImage};
}
// A separator has no name, so no other line can refer to it. Without an argument it goes to the
// top level, which is what the flat popup menus need; inside a submenu the parent must be given,
// as in Sep("miFile").
constexpr TMenuLine Sep(const char *AParent = "")
{
    return {TMenuLine::ItSeparator, "", AParent, "", "", ""};
}

// Replaces the whole content of AMenu with the lines of ALines, in table order. The strings are
// turned into QString copies on the way, so the table and its pointers need to live only until the
// call returns. An empty span is valid and leaves the menu cleared.
void Fill(TKorrinMenu &AMenu, std::span<const TMenuLine> ALines)
{
    // Keys are converted as they stand and never localized, so they stay the same in every
    // language. An empty key becomes an empty QString.
    const auto text = [](const char *AText) { return QString::fromLatin1(AText); };
    // Captions in the language chosen; names, actions and images are keys.
    const auto caption = [](const char *AText) {
        // The test reads the first character, so a caption may be empty but not nullptr; the
        // helpers above default to an empty string for this reason. Empty captions skip Localize
        // and become a null QString instead of being looked up as a text. Since the English text
        // is the argument of Localize, rewording a caption in a table also changes what is looked
        // up.
        return *AText != 0 ? Localize(QString::fromLatin1(AText)) : QString();
    };
    // Opens the update that EndUpdate closes after the loop. A return added between the two would
    // leave the menu in its updating state.
    AMenu.BeginUpdate();
    // Makes a repeated fill possible: without it, a second run would add every line again beside
    // the old ones. For an empty table this is the only change made.
    AMenu.Clear();
    for (const TMenuLine &line : ALines) {
        // There is no default branch, so a kind added to TKind without a case here is skipped at
        // run time, though compilers can warn about the missing enumerator.
        switch (line.Kind) {
        case TMenuLine::ItCommand:
        case TMenuLine::ItParent:
            // For ItParent the third argument is an empty string, and for ItCommand it is the
            // action key; the rest is passed alike.
            AMenu.Add(text(line.Name), text(line.Parent), text(line.Action), caption(line.Caption), text(line.Image));
            break;
        case TMenuLine::ItSubItem:
            // Action is not passed on, so an action key written into such a line would have no
            // effect.
            AMenu.AddSubItem(text(line.Name), text(line.Parent), caption(line.Caption), text(line.Image));
            break;
        case TMenuLine::ItSeparator:
            // Only the parent is given, so the place of the separator follows from the order of
            // the calls, and thus from its place in the table.
            AMenu.AddSeparator(text(line.Parent));
            break;
        }
    }
    AMenu.EndUpdate();
}

} // namespace

// Fills ten menus, one after the other, by the same pattern: a local table of lines, then Fill on
// the menu that an accessor returns. The accessors' results are dereferenced at once, so the menu
// objects must exist before this runs. Captions are localized during the call, in the language in
// force at that moment.
void TTessalyMainViewModel::BuildMenus()
{
    // The tree is spelled out by names. miDatabase has an empty parent and is a top-level menu;
    // miCheckpointWAL names miDatabase as its parent, and miCheckpointPassive names
    // miCheckpointWAL, which puts it on the third level. Most commands give no caption;
    // acFileDetach and acViewSQLResults do.
    const TMenuLine mainMenuLines[] = {
        Sub("miFile", "", "File"),
        Cmd("miFileNew", "miFile", "acFileNew"),
        Cmd("miFileNewMemory", "miFile", "acFileNewMemory"),
        Cmd("miFileOpen", "miFile", "acFileOpen"),
        Filled("miFileReopen", "miFile", "Open Recent Database", "pngFileOpen"),
        Cmd("miFileOpenDemo", "miFile", "acFileOpenDemo"),
        Cmd("miFileClose", "miFile", "acFileClose"),
        Cmd("miFileCloseAll", "miFile", "acFileCloseAll"),
        Cmd("miFileRenameAlias", "miFile", "acFileRenameAlias"),
        Sep("miFile"),
        Cmd("miFileAttach", "miFile", "acFileAttach"),
        Cmd("miFileDetach", "miFile", "acFileDetach", "Detach Database"),
        Sep("miFile"),
        Cmd("miFileExit", "miFile", "acFileExit"),

        Sub("miView", "", "View"),
        Cmd("miViewTreePanel", "miView", "acViewTreePanel"),
        Cmd("miViewDatabaseTab", "miView", "acViewDatabaseTab"),
        Cmd("miViewDataTab", "miView", "acViewDataTab"),
        Cmd("miViewDDLTab", "miView", "acViewDDLTab"),
        Cmd("miViewDesignTab", "miView", "acViewDesignTab"),
        Cmd("miViewSQLTab", "miView", "acViewSQLTab"),
        Cmd("miViewSQLResults", "miView", "acViewSQLResults", "SQL tab results"),

        Sub("miDatabase", "", "Database"),
        Cmd("miDatabaseRefresh", "miDatabase", "acDatabaseRefresh"),
        Cmd("miIntegrityCheck", "miDatabase", "acIntegrityCheck"),
        Cmd("miBackupDatabase", "miDatabase", "acBackupDatabase"),
        Cmd("miRepairDatabase", "miDatabase", "acRepairDatabase"),
        Cmd("miRecoverDatabase", "miDatabase", "acRecoverDatabase"),
        Cmd("miVacuum", "miDatabase", "acVacuum"),
        Cmd("miVacuumInto", "miDatabase", "acVacuumInto"),
        Cmd("miReindexAllTables", "miDatabase", "acReindexAllTables"),
        Cmd("miAnalyze", "miDatabase", "acAnalyze"),
        Cmd("miOptimize", "miDatabase", "acOptimize"),
        Cmd("miIncrementalVacuum", "miDatabase", "acIncrementalVacuum"),
        Sub("miCheckpointWAL", "miDatabase", "Checkpoint WAL"),
        Cmd("miCheckpointPassive", "miCheckpointWAL", "acCheckpointPassive"),
        Cmd("miCheckpointFull", "miCheckpointWAL", "acCheckpointFull"),
        Cmd("miCheckpointRestart", "miCheckpointWAL", "acCheckpointRestart"),
        Cmd("miCheckpointTruncate", "miCheckpointWAL", "acCheckpointTruncate"),

        Sub("miObject", "", "Object"),
        Cmd("miNewTable", "miObject", "acNewTable"),
        Cmd("miNewView", "miObject", "acNewView"),
        Cmd("miNewVirtualTable", "miObject", "acNewVirtualTable"),
        Cmd("miRenameTable", "miObject", "acRenameTable"),
        Cmd("miReindexTable", "miObject", "acReindexTable"),
        Cmd("miConvertToStrict", "miObject", "acConvertToStrict"),
        Cmd("miEmptyTable", "miObject", "acEmptyTable"),
        // The menu's delete needs no tree focus and has no key: Del stays the tree's.
        Cmd("miDeleteItem", "miObject", "acDeleteItem_Menu"),

        Sub("miSQL", "", "SQL"),
        Cmd("miExecuteSQL", "miSQL", "acExecuteSQL"),
        Cmd("miExecuteCurrentSQLLine", "miSQL", "acExecuteCurrentSQLLine"),
        Cmd("miExecuteCurrentSQLStatement", "miSQL", "acExecuteCurrentSQLStatement"),
        Cmd("miExplainQueryPlan", "miSQL", "acExplainQueryPlan"),
        Sep("miSQL"),
        Cmd("miFormatSQL", "miSQL", "acFormatSQL"),
        Sep("miSQL"),
        Cmd("miNewSQLTab", "miSQL", "acNewSQLTab"),
        Cmd("miCloseSQLTab", "miSQL", "acCloseSQLTab"),
        Cmd("miQueryBuilder", "miSQL", "acQueryBuilder"),
        Cmd("miLoadIntoSQLBuilder", "miSQL", "acLoadIntoSQLBuilder"),
        Sep("miSQL"),
        Cmd("miOpenSQLScript", "miSQL", "acOpenSQLScript"),
        Filled("miOpenRecentSQLScript", "miSQL", "Open Recent SQL Script", "pngLoadSQLScript"),
        Cmd("miSaveSQLScript", "miSQL", "acSaveSQLScript"),
        Cmd("miSaveSQLScriptAs", "miSQL", "acSaveSQLScriptAs"),

        Sub("miTransaction", "", "Transaction"),
        Cmd("miBeginTransaction", "miTransaction", "acBeginTransaction"),
        Cmd("miSavepoint", "miTransaction", "acSavepoint"),
        Cmd("miCommit", "miTransaction", "acCommit"),
        Cmd("miReleaseSavepoint", "miTransaction", "acReleaseSavepoint"),
        Cmd("miRollback", "miTransaction", "acRollback"),
        Cmd("miRollbackToSavepoint", "miTransaction", "acRollbackToSavepoint"),

        Sub("miTools", "", "Tools"),
        Cmd("miToolsOptions", "miTools", "acToolsOptions"),
        Cmd("miDataTransferWizard", "miTools", "acDataTransferWizard"),
        Sep("miTools"),
        Cmd("miIncreaseFontSize", "miTools", "acIncreaseFontSize"),
        Cmd("miDecreaseFontSize", "miTools", "acDecreaseFontSize"),

        Sub("miHelp", "", "Help"),
        Cmd("miHelpContents", "miHelp", "acHelpContents"),
        Cmd("miTessalyHomepage", "miHelp", "acTessalyHomepage"),
        Cmd("miSQLiteOnlineHelp", "miHelp", "acSQLiteOnlineHelp"),
        Cmd("miSQLiteHomepage", "miHelp", "acSQLiteHomepage"),
        Cmd("miSendFeedback", "miHelp", "acSendFeedback"),
        Cmd("miCheckForNewVersion", "miHelp", "acCheckForNewVersion"),
        Sep("miHelp"),
        Cmd("miHelpAbout", "miHelp", "acHelpAbout"),
    };
    Fill(*MainMenu(), mainMenuLines);

    // Each top-level item becomes one toolbar.
    const TMenuLine toolbarMenuLines[] = {
        Sub("miFile", "", "File"),
        Cmd("miFileNew", "miFile", "acFileNew"),
        Cmd("miFileNewMemory", "miFile", "acFileNewMemory"),
        Cmd("miFileOpen", "miFile", "acFileOpen"),
        Cmd("miFileClose", "miFile", "acFileClose"),
        Cmd("miFileRenameAlias", "miFile", "acFileRenameAlias"),
        Cmd("miFileAttach", "miFile", "acFileAttach"),
        Cmd("miFileLoadExtension", "miFile", "acLoadExtension"),
        Cmd("miFileUnloadExtension", "miFile", "acUnloadExtension"),
        Cmd("miFileExit", "miFile", "acFileExit"),

        Sub("miDatabase", "", "Database"),
        Cmd("miDatabaseRefresh", "miDatabase", "acDatabaseRefresh"),
        Cmd("miIntegrityCheck", "miDatabase", "acIntegrityCheck"),
        Cmd("miVacuum", "miDatabase", "acVacuum"),
        Cmd("miAnalyze", "miDatabase", "acAnalyze"),
        Cmd("miOptimize", "miDatabase", "acOptimize"),
        Cmd("miIncrementalVacuum", "miDatabase", "acIncrementalVacuum"),
        Cmd("miVacuumInto", "miDatabase", "acVacuumInto"),
        Cmd("miReindexAllTables", "miDatabase", "acReindexAllTables"),

        Sub("miTable", "", "Table"),
        Cmd("miNewTable", "miTable", "acNewTable"),
        Cmd("miReindexTable", "miTable", "acReindexTable"),
        Cmd("miNewView", "miTable", "acNewView"),

        Sub("miSQL", "", "SQL"),
        Cmd("miExecuteSQL", "miSQL", "acExecuteSQL"),
        Cmd("miExplainQueryPlan", "miSQL", "acExplainQueryPlan"),

        Sub("miTransaction", "", "Transaction"),
        Cmd("miBeginTransaction", "miTransaction", "acBeginTransaction"),
        Cmd("miCommit", "miTransaction", "acCommit"),
        Cmd("miRollback", "miTransaction", "acRollback"),

        Sub("miTools", "", "Tools"),
        Cmd("miToolsOptions", "miTools", "acToolsOptions"),
        Cmd("miIncreaseFontSize", "miTools", "acIncreaseFontSize"),
        Cmd("miDecreaseFontSize", "miTools", "acDecreaseFontSize"),

        Sub("miHelp", "", "Help"),
        Cmd("miHelpContents", "miHelp", "acHelpContents"),
        Cmd("miCheckForNewVersion", "miHelp", "acCheckForNewVersion"),
        Cmd("miHelpAbout", "miHelp", "acHelpAbout"),
    };
    // Seven Sub lines with an empty parent make seven toolbars. A command added with an empty
    // parent would be a top-level item itself, not a button on one of them. The grouping is
    // separate from the main menu's: acNewTable is under miTable here and under miObject there.
    Fill(*ToolbarMenu(), toolbarMenuLines);

    // Commands have an empty parent and so stand directly in the popup; the two extension commands
    // under miExtensions are the exception. miDeleteItem runs acDeleteItem here, while the item of
    // the same name in the main menu runs acDeleteItem_Menu, so the two must not be unified by
    // name.
    const TMenuLine treePopupMenuLines[] = {
        Cmd("miFileNew", "", "acFileNew"),
        Cmd("miFileNewMemory", "", "acFileNewMemory"),
        Cmd("miFileOpen", "", "acFileOpen"),
        Filled("miFileReopen", "", "Open Recent Database", "pngDatabaseReopen"),
        Cmd("miFileOpenDemo", "", "acFileOpenDemo"),
        Cmd("miFileClose", "", "acFileClose"),
        Cmd("miFileCloseAll", "", "acFileCloseAll"),
        Cmd("miFileRenameAlias", "", "acFileRenameAlias"),
        Cmd("miDatabaseRefresh", "", "acDatabaseRefresh"),
        Sep(),
        Cmd("miFileAttach", "", "acFileAttach"),
        Cmd("miFileDetach", "", "acFileDetach", "Detach Database"),
        Sep(),
        Filled("miExtensions", "", "Extensions", "pngFileLoadExtension"),
        Cmd("miFileLoadExtension", "miExtensions", "acLoadExtension"),
        Cmd("miFileUnloadExtension", "miExtensions", "acUnloadExtension", "Unload Extension"),
        Sep(),
        Cmd("miNewTable", "", "acNewTable"),
        Cmd("miNewVirtualTable", "", "acNewVirtualTable"),
        Cmd("miRenameTable", "", "acRenameTable"),
        Cmd("miReindexTable", "", "acReindexTable"),
        Cmd("miConvertToStrict", "", "acConvertToStrict"),
        Cmd("miEmptyTable", "", "acEmptyTable"),
        Cmd("miDeleteItem", "", "acDeleteItem"),
        Sep(),
        Cmd("miNewView", "", "acNewView"),
        Sep(),
        Cmd("miCopyItem", "", "acCopyItem"),
        Cmd("miPasteItem", "", "acPasteItem"),
        Sep(),
        Cmd("miExportSQLScript", "", "acExportSQLScript"),
        Cmd("miRunSQLScript", "", "acRunSQLScript"),
        Cmd("miImportODBC", "", "acImportODBC"),
        Cmd("miDataTransferWizard", "", "acDataTransferWizard"),
    };
    Fill(*TreePopupMenu(), treePopupMenuLines);

    // A flat menu: no line names a parent, and the groups are made by separators alone. A
    // separator moved or dropped merges two groups.
    const TMenuLine mainDataPopupMenuLines[] = {
        Cmd("miRecordEditor", "", "acRecordEditor"),
        Cmd("miTextEditor", "", "acTextEditor"),
        Cmd("miJsonEditor", "", "acJsonEditor"),
        Cmd("miNumericEditor", "", "acNumericEditor"),
        Cmd("miImageEditor", "", "acImageEditor"),
        Cmd("miHexEditor", "", "acHexEditor"),
        Sep(),
        Cmd("miValueInspector", "", "acValueInspector"),
        Sep(),
        Cmd("miSetCellsToValue", "", "acSetCellsToValue"),
        Cmd("miSetCellsToNull", "", "acSetCellsToNull"),
        Sep(),
        Cmd("miDeleteSelectedRows", "", "acDeleteSelectedRows"),
        Cmd("miGenerateRandomData", "", "acGenerateRandomData"),
        Sep(),
        Cmd("miToggleCellSelect", "", "acToggleCellSelect"),
        Cmd("miSelectColumns", "", "acSelectColumns"),
        Cmd("miShowCustomFormatDialog", "", "acShowCustomFormatDialog"),
        Sep(),
        Cmd("miCopyRecords", "", "acCopyRecords"),
        Cmd("miPasteRecords", "", "acPasteRecords"),
        Cmd("miCloneRecord", "", "acCloneRecord"),
        Sep(),
        Cmd("miFind", "", "acFind"),
        Cmd("miFindNext", "", "acFindNext"),
        Cmd("miFindPrev", "", "acFindPrev"),
    };
    Fill(*MainDataPopupMenu(), mainDataPopupMenuLines);

    // A subset of the main data popup with the same names and actions: copying records and the
    // three find commands. The commands that edit, delete, paste or clone are left out.
    const TMenuLine dataPopupMenuLines[] = {
        Cmd("miCopyRecords", "", "acCopyRecords"),
        Sep(),
        Cmd("miFind", "", "acFind"),
        Cmd("miFindNext", "", "acFindNext"),
        Cmd("miFindPrev", "", "acFindPrev"),
    };
    Fill(*DataPopupMenu(), dataPopupMenuLines);

    // acFind, acFindNext and acFindPrev appear here and in both data popups and the text popup.
    // The lines carry nothing about what is to be searched, so that choice can't be made in these
    // tables.
    const TMenuLine sqlPopupMenuLines[] = {
        Cmd("miViewSQLResults", "", "acViewSQLResults"),
        Sep(),
        Cmd("miExecuteSQL", "", "acExecuteSQL"),
        Cmd("miExecuteCurrentSQLLine", "", "acExecuteCurrentSQLLine"),
        Cmd("miExecuteCurrentSQLStatement", "", "acExecuteCurrentSQLStatement"),
        Cmd("miExplainQueryPlan", "", "acExplainQueryPlan"),
        Sep(),
        Cmd("miFormatSQL", "", "acFormatSQL"),
        Cmd("miCommentText", "", "acCommentText"),
        Cmd("miLoadIntoSQLBuilder", "", "acLoadIntoSQLBuilder"),
        Sep(),
        Cmd("miNewSQLTab", "", "acNewSQLTab"),
        Cmd("miCloseSQLTab", "", "acCloseSQLTab"),
        Sep(),
        Cmd("miOpenSQLScript", "", "acOpenSQLScript"),
        Filled("miOpenRecentSQLScript", "", "Open Recent SQL Script", "pngLoadSQLScript"),
        Cmd("miSaveSQLScript", "", "acSaveSQLScript"),
        Cmd("miSaveSQLScriptAs", "", "acSaveSQLScriptAs"),
        Sep(),
        Cmd("miFind", "", "acFind"),
        Cmd("miFindNext", "", "acFindNext"),
        Cmd("miFindPrev", "", "acFindPrev"),
        Cmd("miReplace", "", "acReplace"),
        Sep(),
        Filled("miEdit", "", "Edit"),
        Cmd("miCutText", "miEdit", "acCutText"),
        Cmd("miCopyText", "miEdit", "acCopyText"),
        Cmd("miPasteText", "miEdit", "acPasteText"),
        Cmd("miSelectAllText", "miEdit", "acSelectAllText"),
        Cmd("miDeleteText", "miEdit", "acDeleteText"),
    };
    // The five text commands sit under miEdit in this menu. In the text popup miCopyText and
    // miSelectAllText are top-level items, so their parent differs although name and action are
    // the same.
    Fill(*SQLPopupMenu(), sqlPopupMenuLines);

    // The tab header closes the tab under the mouse, the other menus the front one.
    const TMenuLine sqlTabPopupMenuLines[] = {
        Cmd("miNewSQLTab", "", "acNewSQLTab"),
        Cmd("miCloseSQLTab", "", "acCloseSQLTabFromTab"),
        Cmd("miCloseOtherSQLTabs", "", "acCloseOtherSQLTabsFromTab"),
        Cmd("miOpenSQLScript", "", "acOpenSQLScript"),
        Filled("miOpenRecentSQLScript", "", "Open Recent SQL Script", "pngLoadSQLScript"),
    };
    // miCloseSQLTab is bound to acCloseSQLTabFromTab in this menu and to acCloseSQLTab in the main
    // menu and the SQL popup. The item name alone doesn't tell which action runs.
    Fill(*SQLTabPopupMenu(), sqlTabPopupMenuLines);

    // The log view fills its own.
    Fill(*LogTabPopupMenu(), {});

    // Offers copy, select all, find and replace, with no cut, paste or delete line, unlike the
    // miEdit group of the SQL popup.
    const TMenuLine textPopupMenuLines[] = {
        Cmd("miCopyText", "", "acCopyText"),
        Cmd("miSelectAllText", "", "acSelectAllText"),
        Sep(),
        Cmd("miFind", "", "acFind"),
        Cmd("miFindNext", "", "acFindNext"),
        Cmd("miFindPrev", "", "acFindPrev"),
        Cmd("miReplace", "", "acReplace"),
    };
    Fill(*TextPopupMenu(), textPopupMenuLines);

    // acLoadExtension and acUnloadExtension are named miLoadExtension and miUnloadExtension here,
    // but miFileLoadExtension and miFileUnloadExtension in the toolbar and tree tables. A change
    // to these commands has to be traced by action key.
    const TMenuLine extensionPopupMenuLines[] = {
        Cmd("miLoadExtension", "", "acLoadExtension"),
        Cmd("miUnloadExtension", "", "acUnloadExtension"),
        Sep(),
        Cmd("miExtensionForDatabase", "", "acExtensionForDatabase"),
    };
    Fill(*ExtensionPopupMenu(), extensionPopupMenuLines);
}
