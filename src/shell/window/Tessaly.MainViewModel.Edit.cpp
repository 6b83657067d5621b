// SPDX-License-Identifier: GPL-3.0-or-later
// Editing, search, SQL-tab and transaction commands, and the command lookup of
// the group (the grid commands are in .Grid.cpp): most forward to the focused
// control, the current grid or the front SQL tab, so that one menu serves every
// editor, grid and tab of the window.
#include "shell/window/Tessaly.MainViewModel.h"

#include "shell/tools/Tessaly.Tools.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Async.h"
#include "ui/Korrin.Localization.h"
#include "ui/actions/Korrin.UI.EditTarget.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/find/Tessaly.FindTarget.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QFileInfo>

namespace {

using THandler = void (TTessalyMainViewModel::*)(QObject *);

// What a command needs beyond the shell to be there at all.
enum class TNeeds { Nothing, CellEditors, RandomData, SQLTabs };

// Ties a command name to the member function that runs it and to what must be there before it is
// offered. Editor is read just for CellEditors rows; a row of another kind leaves it at ekRecord
// without effect.
struct THandlerRow {
    const char *Name;
    THandler Handler;
    TNeeds Needs;
    // The editor a CellEditors command opens.
    ICellEditors::TEditorKind Editor = ICellEditors::TEditorKind::ekRecord;
};

// Compares two names as cleaned absolute paths, so that "scripts/../a.sql" and "a.sql" match when
// both start from the current folder. The comparison is one of text: links are not followed, and
// names that differ in letter case count as different files.
bool SameFile(const QString &A, const QString &B)
{
    return QDir::cleanPath(QFileInfo(A).absoluteFilePath()) == QDir::cleanPath(QFileInfo(B).absoluteFilePath());
}

// Toggles "--" at the start of the selected lines (or the caret line) as one undo step:
// removed when every non-blank line has it, else added to every line.
void ToggleLineComment(QsciScintilla &AEditor)
{
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    AEditor.getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    // Without a selection the editor reports -1 for the positions, and the caret line is toggled
    // alone.
    if (lineFrom < 0) {
        AEditor.getCursorPosition(&lineFrom, &indexFrom);
        lineTo = lineFrom;
    } else if (indexTo == 0 && lineTo > lineFrom) {
        --lineTo;
    }
    // First pass: the direction is settled for the whole block before a line is changed, so that a
    // half-commented block does not end with some lines commented and others not.
    bool allCommented = true;
    bool anyText = false;
    for (int line = lineFrom; line <= lineTo; ++line) {
        const QString text = AEditor.text(line).trimmed();
        if (!text.isEmpty()) {
            anyText = true;
            allCommented = allCommented && text.startsWith(QLatin1String("--"));
        }
    }
    // With nothing but blank lines allCommented is still true, so anyText has to decide: such a
    // block gets comment marks instead of a removal that finds nothing to remove.
    const bool uncomment = anyText && allCommented;
    AEditor.beginUndoAction();
    for (int line = lineFrom; line <= lineTo; ++line) {
        const QString text = AEditor.text(line);
        if (uncomment) {
            const qsizetype at = text.indexOf(QLatin1String("--"));
            // The mark goes when just blanks stand before it: in "  -- x" it is found at 2, the
            // characters 2 and 3 are removed and the indent stays. A blank line has no mark, gives
            // -1 and is skipped.
            if (at >= 0 && text.left(at).trimmed().isEmpty()) {
                AEditor.setSelection(line, int(at), line, int(at) + 2);
                AEditor.removeSelectedText();
            }
        } else {
            // The mark goes to column 0 whatever the indent, on blank lines as well. In a mixed
            // block a line that already had one becomes "----"; the next toggle takes off one pair
            // and gives back the line as it was.
            AEditor.insertAt(QStringLiteral("--"), line, 0);
        }
    }
    AEditor.endUndoAction();
    // The lines stay selected whole, so that the command toggles them back.
    QString last = AEditor.text(lineTo);
    // The text of a line comes with its line end, which is one or two characters. They are cut off
    // so that the selection ends behind the last visible character and not in the line end.
    while (last.endsWith(QLatin1Char('\n')) || last.endsWith(QLatin1Char('\r'))) {
        last.chop(1);
    }
    AEditor.setSelection(lineFrom, 0, lineTo, int(last.size()));
}

} // namespace

// Finds the handler of a command by its exact, case-sensitive name and binds it to this view
// model. An empty event comes back for an unknown name and for a command whose need is not met
// now. Focus, current grid and front tab are not looked at here; the handlers check them when they
// run.
TKorrinNotifyEvent TTessalyMainViewModel::EditCommandFor(const QString &AName)
{
    using M = TTessalyMainViewModel;
    // Built once and shared by all instances, which works because the rows hold member pointers
    // and no object. A new command needs a row here to be found. A CellEditors row also needs its
    // editor kind, or the test below asks about ekRecord.
    static const THandlerRow rows[] = {
        {"acCopyText", &M::EditCopyText, TNeeds::Nothing},
        {"acCutText", &M::EditCutText, TNeeds::Nothing},
        {"acPasteText", &M::EditPasteText, TNeeds::Nothing},
        {"acSelectAllText", &M::EditSelectAllText, TNeeds::Nothing},
        {"acDeleteText", &M::EditDeleteText, TNeeds::Nothing},
        {"acClearText", &M::EditClearText, TNeeds::Nothing},
        {"acCommentText", &M::EditCommentText, TNeeds::Nothing},
        {"acFind", &M::SearchFind, TNeeds::Nothing},
        {"acFindNext", &M::SearchFindNext, TNeeds::Nothing},
        {"acFindPrev", &M::SearchFindPrev, TNeeds::Nothing},
        {"acReplace", &M::SearchReplace, TNeeds::Nothing},
        {"acRecordEditor", &M::CellRecordEditor, TNeeds::CellEditors, ICellEditors::TEditorKind::ekRecord},
        {"acTextEditor", &M::CellTextEditor, TNeeds::CellEditors, ICellEditors::TEditorKind::ekText},
        {"acJsonEditor", &M::CellJsonEditor, TNeeds::CellEditors, ICellEditors::TEditorKind::ekJson},
        {"acNumericEditor", &M::CellNumericEditor, TNeeds::CellEditors, ICellEditors::TEditorKind::ekNumber},
        {"acValueInspector", &M::CellValueInspector, TNeeds::CellEditors, ICellEditors::TEditorKind::ekInspector},
        {"acImageEditor", &M::CellImageEditor, TNeeds::CellEditors, ICellEditors::TEditorKind::ekImage},
        {"acHexEditor", &M::CellHexEditor, TNeeds::CellEditors, ICellEditors::TEditorKind::ekHex},
        {"acToggleCellSelect", &M::GridToggleCellSelect, TNeeds::Nothing},
        {"acSetCellsToValue", &M::GridSetCellsToValue, TNeeds::Nothing},
        {"acSetCellsToNull", &M::GridSetCellsToNull, TNeeds::Nothing},
        {"acDeleteSelectedRows", &M::GridDeleteSelectedRows, TNeeds::Nothing},
        {"acCopyRecords", &M::GridCopyRecords, TNeeds::Nothing},
        {"acPasteRecords", &M::GridPasteRecords, TNeeds::Nothing},
        {"acCloneRecord", &M::GridCloneRecord, TNeeds::Nothing},
        {"acShowCustomFormatDialog", &M::GridCustomFormat, TNeeds::Nothing},
        {"acGenerateRandomData", &M::GridGenerateRandomData, TNeeds::RandomData},
        {"acSelectColumns", &M::GridSelectColumns, TNeeds::Nothing},
        {"acViewSQLResults", &M::SQLViewResults, TNeeds::SQLTabs},
        {"acFormatSQL", &M::SQLFormat, TNeeds::SQLTabs},
        {"acExecuteSQL", &M::SQLExecute, TNeeds::SQLTabs},
        {"acExecuteCurrentSQLLine", &M::SQLExecuteLine, TNeeds::SQLTabs},
        {"acExecuteCurrentSQLStatement", &M::SQLExecuteStatement, TNeeds::SQLTabs},
        {"acExplainQueryPlan", &M::SQLExplain, TNeeds::SQLTabs},
        {"acNewSQLTab", &M::SQLNewTab, TNeeds::SQLTabs},
        {"acCloseSQLTab", &M::SQLCloseTab, TNeeds::SQLTabs},
        {"acCloseSQLTabFromTab", &M::SQLCloseTabFromTab, TNeeds::SQLTabs},
        {"acCloseOtherSQLTabsFromTab", &M::SQLCloseOtherTabsFromTab, TNeeds::SQLTabs},
        {"acOpenSQLScript", &M::SQLOpenScript, TNeeds::SQLTabs},
        {"acSaveSQLScript", &M::SQLSaveScript, TNeeds::SQLTabs},
        {"acSaveSQLScriptAs", &M::SQLSaveScriptAs, TNeeds::SQLTabs},
        {"acBeginTransaction", &M::TxBegin, TNeeds::Nothing},
        {"acCommit", &M::TxCommit, TNeeds::Nothing},
        {"acRollback", &M::TxRollback, TNeeds::Nothing},
        {"acSavepoint", &M::TxSavepoint, TNeeds::Nothing},
        {"acReleaseSavepoint", &M::TxReleaseSavepoint, TNeeds::Nothing},
        {"acRollbackToSavepoint", &M::TxRollbackToSavepoint, TNeeds::Nothing},
    };
    for (const THandlerRow &row : rows) {
        if (AName != QLatin1String(row.Name)) {
            continue;
        }
        switch (row.Needs) {
        case TNeeds::CellEditors: {
            const auto editors = TryGetService<ICellEditors>();
            // The service alone is not enough: it is asked for the editor kind of this row, so a
            // program with a text editor but no image editor offers one command and not the other.
            if (!editors || !editors->HasEditor(row.Editor)) {
                return {};
            }
            break;
        }
        case TNeeds::RandomData:
            if (!TryGetService<IRandomDataGenerator>()) {
                return {};
            }
            break;
        case TNeeds::SQLTabs:
            // Also fails when the factory exists but does not show its tabs, so the SQL commands
            // go together with the tabs.
            if (!ShownSQLTabFactory()) {
                return {};
            }
            break;
        case TNeeds::Nothing:
            break;
        }
        return TKorrinNotifyEvent(this, row.Handler);
    }
    return {};
}

// --- Text ----------------------------------------------------------------------

void TTessalyMainViewModel::EditCopyText(QObject *)
{
    // The target is looked up anew at each call, since the focus may have moved since the menu was
    // built. A control that offers no edit target gives an empty reference, and the command does
    // nothing; cut, paste, select all and delete follow the same pattern.
    if (const TEditTargetRef target = GetEditTarget(ActiveControl())) {
        target->CopyToClipboard();
    }
}

void TTessalyMainViewModel::EditCutText(QObject *)
{
    if (const TEditTargetRef target = GetEditTarget(ActiveControl())) {
        target->CutToClipboard();
    }
}

void TTessalyMainViewModel::EditPasteText(QObject *)
{
    if (const TEditTargetRef target = GetEditTarget(ActiveControl())) {
        target->PasteFromClipboard();
    }
}

void TTessalyMainViewModel::EditSelectAllText(QObject *)
{
    if (const TEditTargetRef target = GetEditTarget(ActiveControl())) {
        target->SelectAll();
    }
}

void TTessalyMainViewModel::EditDeleteText(QObject *)
{
    // Acts through the edit target like the clipboard commands and reaches no further than its
    // selection; EditClearText is the one that empties a whole editor.
    if (const TEditTargetRef target = GetEditTarget(ActiveControl())) {
        target->ClearSelection();
    }
}

void TTessalyMainViewModel::EditClearText(QObject *)
{
    // Works on a Scintilla editor alone, not through the edit target: another focused control is
    // left untouched, which matters because the whole text goes and not just a selection.
    if (auto *editor = qobject_cast<QsciScintilla *>(ActiveControl())) {
        editor->clear();
    }
}

void TTessalyMainViewModel::EditCommentText(QObject *)
{
    // Needs line access that the edit target is not used for here, so the focused control has to
    // be a Scintilla editor; with another control nothing happens.
    if (auto *editor = qobject_cast<QsciScintilla *>(ActiveControl())) {
        ToggleLineComment(*editor);
    }
}

// --- Search --------------------------------------------------------------------

void TTessalyMainViewModel::SearchFind(QObject *)
{
    // Three steps in order: a focused control that claims the search before the data gets it, then
    // the current grid if grid search applies, and last a focused control without that claim.
    // Swapping the first two would send the search of such a control to the grid.
    const std::unique_ptr<IFindTarget> find = GetFindTarget(ActiveControl());
    if (find && find->SearchesBeforeData()) {
        find->ShowFind();
    } else if (GridSearchApplies()) {
        // The cast is used without a test, so GridSearchApplies may hold only while the current
        // grid is a TKorrinDBGridDX and FDataSearch is set. Whoever loosens that condition has to
        // add the tests here and in the two commands below.
        auto *grid = qobject_cast<TKorrinDBGridDX *>(CurrentGrid());
        FDataSearch->ShowSearchDialog(CurrentDataSet(), grid, grid->SelectedField());
    } else if (find) {
        find->ShowFind();
    }
}

void TTessalyMainViewModel::SearchFindNext(QObject *)
{
    // Has to choose between control and grid in the same order as SearchFind, or the next match
    // would be looked for in another place than the one the dialog was opened for.
    const std::unique_ptr<IFindTarget> find = GetFindTarget(ActiveControl());
    if (find && find->SearchesBeforeData()) {
        find->FindNext();
    } else if (GridSearchApplies()) {
        auto *grid = qobject_cast<TKorrinDBGridDX *>(CurrentGrid());
        FDataSearch->SearchNext(CurrentDataSet(), grid, grid->SelectedField());
    } else if (find) {
        find->FindNext();
    }
}

void TTessalyMainViewModel::SearchFindPrev(QObject *)
{
    const std::unique_ptr<IFindTarget> find = GetFindTarget(ActiveControl());
    if (find && find->SearchesBeforeData()) {
        find->FindPrev();
    } else if (GridSearchApplies()) {
        auto *grid = qobject_cast<TKorrinDBGridDX *>(CurrentGrid());
        FDataSearch->SearchPrev(CurrentDataSet(), grid, grid->SelectedField());
    }
}

void TTessalyMainViewModel::SearchReplace(QObject *)
{
    // Replacing has no grid branch: it is there for a focused control that says it can replace,
    // and otherwise the command does nothing.
    const std::unique_ptr<IFindTarget> find = GetFindTarget(ActiveControl());
    if (find && find->CanReplace()) {
        find->ShowReplace();
    }
}

// --- SQL tabs --------------------------------------------------------------------

ISQLTabViewModel *TTessalyMainViewModel::FrontSQLTab() const
{
    // Null when no tab is selected or the selected one is no SQL tab. The SQL commands below rely
    // on this test and do nothing in that case, so they need no check of the tab kind themselves.
    return dynamic_cast<ISQLTabViewModel *>(FSelectedViewModel.data());
}

std::shared_ptr<ISQLTabFactory> TTessalyMainViewModel::ShownSQLTabFactory()
{
    // The one place that decides whether SQL tabs are available; a factory that hides its tabs
    // counts as none. Command lookup, tab creation and the remembered file list ask here, so they
    // agree.
    auto factory = TryGetService<ISQLTabFactory>();
    return factory && factory->TabsShown() ? factory : nullptr;
}

ISQLTabViewModel *TTessalyMainViewModel::NewSQLTab()
{
    auto factory = ShownSQLTabFactory();
    // The new model stays in the unique_ptr until it has proved to be an SQL tab; a model of
    // another kind is destroyed on the early return and does not get into the list.
    std::unique_ptr<TViewModel> model = factory ? factory->CreateSQLTab(this) : nullptr;
    auto *tab = dynamic_cast<ISQLTabViewModel *>(model.get());
    if (!tab) {
        return nullptr;
    }
    // Ownership passes on here: after the release the pointer is handed to FViewModels, and
    // nothing in this method deletes it any more.
    TViewModel *added = model.release();
    FViewModels->Add(added);
    // The selection of the list and that of this view model are two calls and are made as a pair
    // wherever a tab is brought to the front. Leaving one out would let the shown tab and the tab
    // the commands act on differ.
    FViewModels->SetSelected(added);
    SetSelectedViewModel(added);
    return tab;
}

void TTessalyMainViewModel::NewSQLTabWithSQL(const QString &ASQL)
{
    if (ISQLTabViewModel *tab = NewSQLTab()) {
        tab->SetSQL(ASQL);
    }
}

ISQLTabViewModel *TTessalyMainViewModel::EmptySQLTab()
{
    const QList<ISQLTabViewModel *> tabs = SQLTabs();
    // Searched from the last tab back, and blanks alone count as empty. With the texts "select 1",
    // "  " and "" the third tab is taken. When none is empty a new tab is made, which can give
    // null.
    for (qsizetype i = tabs.size() - 1; i >= 0; --i) {
        if (tabs.at(i)->SQL().trimmed().isEmpty()) {
            auto *model = dynamic_cast<TViewModel *>(tabs.at(i));
            FViewModels->SetSelected(model);
            SetSelectedViewModel(model);
            return tabs.at(i);
        }
    }
    return NewSQLTab();
}

// Brings the tab that already holds the file to the front, or else takes an empty or new tab, and
// then calls Open on it in both cases. Null means that no tab could be had; a failure inside Open
// is not told by the result.
ISQLTabViewModel *TTessalyMainViewModel::OpenFileInSQLTab(const QString &AFileName)
{
    ISQLTabViewModel *tab = nullptr;
    for (ISQLTabViewModel *candidate : SQLTabs()) {
        // Tabs without a file name are left out before the paths are compared. The loop runs to
        // the end, so with two tabs on the same file the later one is taken.
        if (!candidate->FileName().isEmpty() && SameFile(candidate->FileName(), AFileName)) {
            tab = candidate;
        }
    }
    if (tab) {
        auto *model = dynamic_cast<TViewModel *>(tab);
        FViewModels->SetSelected(model);
        SetSelectedViewModel(model);
    } else {
        tab = EmptySQLTab();
    }
    if (tab) {
        tab->Open(AFileName);
    }
    return tab;
}

void TTessalyMainViewModel::OpenRecentSQLScript(const QString &AFileName)
{
    // The note is for the case that no tab could be had for the file.
    if (!OpenFileInSQLTab(AFileName)) {
        TellScriptNotOpened(AFileName);
    }
}

void TTessalyMainViewModel::SQLViewResults(QObject *)
{
    const QList<ISQLTabViewModel *> tabs = SQLTabs();
    // Takes the first SQL tab, not the front one, and makes one if there is none. The results are
    // asked for after the tab has been selected.
    ISQLTabViewModel *tab = tabs.isEmpty() ? NewSQLTab() : tabs.first();
    if (!tab) {
        return;
    }
    auto *model = dynamic_cast<TViewModel *>(tab);
    FViewModels->SetSelected(model);
    SetSelectedViewModel(model);
    tab->ShowSQLResults();
}

void TTessalyMainViewModel::SQLFormat(QObject *)
{
    if (ISQLTabViewModel *tab = FrontSQLTab()) {
        tab->FormatSQL();
    }
}

void TTessalyMainViewModel::SQLExecute(QObject *)
{
    if (ISQLTabViewModel *tab = FrontSQLTab()) {
        tab->ExecuteSQL();
    }
}

void TTessalyMainViewModel::SQLExecuteLine(QObject *)
{
    if (ISQLTabViewModel *tab = FrontSQLTab()) {
        tab->ExecuteSQLCurrentLine();
    }
}

void TTessalyMainViewModel::SQLExecuteStatement(QObject *)
{
    if (ISQLTabViewModel *tab = FrontSQLTab()) {
        tab->ExecuteSQLCurrentStatement();
    }
}

void TTessalyMainViewModel::SQLExplain(QObject *)
{
    if (ISQLTabViewModel *tab = FrontSQLTab()) {
        tab->ExplainQueryPlan();
    }
}

void TTessalyMainViewModel::SQLNewTab(QObject *)
{
    NewSQLTab();
}

// Closes one tab and tells whether it did. A null tab, one that is not in the list and one that
// refuses through CanClose give false and change nothing, so callers can pass on what they found
// without testing it first.
bool TTessalyMainViewModel::CloseSQLTab(ISQLTabViewModel *ATab)
{
    auto *model = dynamic_cast<TViewModel *>(ATab);
    if (!model || FViewModels->IndexOf(model) < 0 || !ATab->CanClose()) {
        return false;
    }
    // Deselected before the removal, so that the selection does not name a tab that has left the
    // list. No other tab is selected here.
    if (FSelectedViewModel == model) {
        SetSelectedViewModel(nullptr);
    }
    FViewModels->Remove(model);
    return true;
}

ISQLTabViewModel *TTessalyMainViewModel::PopupSQLTab() const
{
    // The remembered popup object may be the tab's view model itself or a widget. A widget belongs
    // to a tab when it is the tab's view or an ancestor of it, as a page around the view would be.
    QObject *popup = FLastPopupTab.data();
    if (auto *tab = dynamic_cast<ISQLTabViewModel *>(popup)) {
        return tab;
    }
    auto *popupWidget = qobject_cast<QWidget *>(popup);
    for (ISQLTabViewModel *tab : SQLTabs()) {
        QObject *view = dynamic_cast<TViewModel *>(tab)->ViewContainer();
        auto *viewWidget = qobject_cast<QWidget *>(view);
        // The test of popup comes first because a tab without a view has a null container, which
        // would otherwise equal a null popup and name the wrong tab.
        if (popup && (view == popup || (viewWidget && popupWidget && popupWidget->isAncestorOf(viewWidget)))) {
            return tab;
        }
    }
    return nullptr;
}

// The closing commands run from a later turn of the event loop: the tab may be
// the one whose menu or button fired them.
void TTessalyMainViewModel::SQLCloseTab(QObject *)
{
    FAsync->DoLater([this] {
        // The front tab is looked up when the call runs, not when the command fires, so a tab that
        // was closed in between is not held by a stale pointer.
        if (ISQLTabViewModel *tab = FrontSQLTab()) {
            CloseSQLTab(tab);
        }
    });
}

void TTessalyMainViewModel::SQLCloseTabFromTab(QObject *)
{
    FAsync->DoLater([this] {
        if (ISQLTabViewModel *tab = PopupSQLTab()) {
            CloseSQLTab(tab);
        }
    });
}

void TTessalyMainViewModel::SQLCloseOtherTabsFromTab(QObject *)
{
    FAsync->DoLater([this] {
        ISQLTabViewModel *kept = PopupSQLTab();
        // Without a tab to keep nothing is closed; going on would close all of them.
        if (!kept) {
            return;
        }
        // The list is a copy, so removing tabs from FViewModels does not disturb the loop. A tab
        // that refuses to close stays open, and the loop goes on with the others.
        const QList<ISQLTabViewModel *> tabs = SQLTabs();
        for (qsizetype i = tabs.size() - 1; i >= 0; --i) {
            if (tabs.at(i) != kept) {
                CloseSQLTab(tabs.at(i));
            }
        }
        UpdateActions();
    });
}

void TTessalyMainViewModel::SQLOpenScript(QObject *)
{
    auto dialog = TryGetService<IOpenDialog>();
    if (!dialog) {
        return;
    }
    const QString folderKey = QString::fromLatin1(Tools::SQLScriptFolderKey);
    dialog->SetDefaultExt(QStringLiteral("sql"));
    dialog->SetFilter(QString::fromLatin1(Tools::SQLScriptFilter));
    dialog->SetInitialDir(FSettings->GetValues(folderKey));
    // The flag is added to the options the dialog already has, so that its other options stay set.
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofFileMustExist);
    if (!dialog->Execute()) {
        return;
    }
    const QString fileName = dialog->GetFileName();
    // The folder is remembered once the dialog is accepted and before the file is opened, so it is
    // kept even when opening raises. A cancelled dialog leaves the old folder.
    FSettings->SetValues(folderKey, QFileInfo(fileName).absolutePath());
    OpenFileInSQLTab(fileName);
}

void TTessalyMainViewModel::SQLSaveScript(QObject *)
{
    if (ISQLTabViewModel *tab = FrontSQLTab()) {
        tab->Save();
    }
}

void TTessalyMainViewModel::SQLSaveScriptAs(QObject *)
{
    if (ISQLTabViewModel *tab = FrontSQLTab()) {
        tab->SaveAs(QString());
    }
}

// --- Transactions ------------------------------------------------------------------

TDLSQLiteDatabase *TTessalyMainViewModel::CurrentConnection() const
{
    // Gives a connection that can take statements, or null when there is no current database or it
    // is closed. One pointer test is therefore enough in the transaction commands.
    TDLSQLiteMetadata *metadata = FCurrentMetadata.data();
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    return database && database->Connected() ? database : nullptr;
}

void TTessalyMainViewModel::TxBegin(QObject *)
{
    TDLSQLiteDatabase *database = CurrentConnection();
    // SQLite refuses a BEGIN inside a transaction, so the state is tested first. The action update
    // below is scheduled even when nothing was begun.
    if (database && !database->InTransaction()) {
        database->BeginTransaction();
    }
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::TxCommit(QObject *)
{
    TDLSQLiteDatabase *database = CurrentConnection();
    if (database && database->InTransaction()) {
        database->Commit();
    }
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::TxRollback(QObject *)
{
    TDLSQLiteDatabase *database = CurrentConnection();
    if (database && database->InTransaction()) {
        database->Rollback();
    }
    ScheduleActionUpdate();
}

// Every savepoint statement quotes the name the same way, so that a name with
// blanks or quotes made here can be released and rolled back to.
void TTessalyMainViewModel::TxSavepoint(QObject *)
{
    TDLSQLiteDatabase *database = CurrentConnection();
    auto dialog = TryGetService<ITextInputDialog>();
    if (!database || !dialog) {
        return;
    }
    QString name;
    if (dialog->ShowTextInput(Localize(QStringLiteral("Savepoint")), Localize(QStringLiteral("Savepoint name")), {},
                              name) &&
        !name.isEmpty()) {
        // There is no test for a running transaction: SQLite lets SAVEPOINT stand outside one and
        // then starts a transaction with it. A cancelled dialog or an empty name sends nothing.
        database->Execute(QStringLiteral("SAVEPOINT ") + QuoteIdentifierAlways(name));
    }
    ScheduleActionUpdate();
}

// Asks for one of the savepoints the connection knows and is true just when the dialog was
// accepted with a name in it. AName may have changed even when the answer is false, so callers use
// it on true alone.
bool TTessalyMainViewModel::AskSavepoint(TDLSQLiteDatabase &ADatabase, QString &AName)
{
    auto dialog = TryGetService<ITextInputDialog>();
    if (!dialog) {
        return false;
    }
    const QStringList names = ADatabase.Savepoints().Names();
    // A single savepoint is filled in ready to confirm. With two, say "a" and "b", the field
    // starts empty, so that neither is released or rolled back to by a quick Enter.
    AName = names.size() == 1 ? names.first() : QString();
    return dialog->ShowTextInput(Localize(QStringLiteral("Savepoint")), Localize(QStringLiteral("Savepoint name")),
                                 names, AName) &&
           !AName.isEmpty();
}

void TTessalyMainViewModel::TxReleaseSavepoint(QObject *)
{
    TDLSQLiteDatabase *database = CurrentConnection();
    QString name;
    if (database && AskSavepoint(*database, name)) {
        // RELEASE also ends the savepoints made after the named one. If the named one is the
        // outermost and started the transaction itself, SQLite commits here.
        database->Execute(QStringLiteral("RELEASE ") + QuoteIdentifierAlways(name));
    }
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::TxRollbackToSavepoint(QObject *)
{
    TDLSQLiteDatabase *database = CurrentConnection();
    QString name;
    if (database && AskSavepoint(*database, name)) {
        // ROLLBACK TO undoes what came after the savepoint but leaves the savepoint and the
        // transaction open, so the command can be repeated and a commit or rollback is still due.
        database->Execute(QStringLiteral("ROLLBACK TO ") + QuoteIdentifierAlways(name));
    }
    ScheduleActionUpdate();
}
