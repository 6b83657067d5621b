// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's command table and the rules that enable, show, caption
// and key its actions. The rules see the window's state only through
// TMainActionConditions, which the main view model fills, so they can be
// driven from a table of cases without any window.
#pragma once

#include "ui/actions/Korrin.UI.Actions.h"

#include <QSet>
#include <QString>

#include <functional>

namespace MainActions {

// What a schema object selected or current in the tree is, for the rules.
enum class TObjectKind { None, Table, View, VirtualTable, Other };

struct TMainActionConditions {
    // Focus
    bool FilterRow = false;   // the current grid's filter row has the focus
    bool GridKeys = false;    // the focused grid handles the clipboard keys itself
    bool EditTarget = false;  // an edit target exists for the focused control
    bool FindCanFind = false; // the focused control's find target can find
    bool FindCanFindNext = false;
    bool FindCanFindPrev = false;
    bool FindCanReplace = false;
    bool TreeFocused = false;   // the focused control is the schema tree
    bool TreePopupOpen = false; // the tree's popup menu is open

    // Databases
    bool HasDatabases = false;
    bool HasDb = false; // a current database with a connection
    bool InTx = false;  // HasDb and inside a transaction
    bool HasSavepoints = false;
    bool HasAttached = false; // attached schemas other than main and temp
    bool HasDbExtensions = false;
    bool DbIsFile = false; // the current database is a file, not ":memory:"
    // The maintenance commands' service says so for the current database's main schema.
    bool CanIncrementalVacuum = false; // auto_vacuum is incremental
    bool CanCheckpoint = false;        // journal_mode is wal

    // SQL tabs
    bool HasSQL = false;  // HasDb and the front tab's selected SQL is not blank
    bool HasLine = false; // HasDb and the front tab's current line is not blank
    bool SQLTabFront = false;
    // The View command of the tab in front ("acViewDataTab"...): bringing it forward again would do nothing.
    QString FrontTabCommand;
    bool LastPopupTabIsSQL = false; // the tab under the last tab popup is a SQL tab
    bool OtherSQLTabExists = false; // another SQL tab than that one exists

    // Schema selection
    int Tables = 0;                              // tables in the tree selection
    int Views = 0;                               // views in the tree selection
    int VTables = 0;                             // virtual tables in the tree selection
    int Convertible = 0;                         // selected tables neither shadow tables nor STRICT
    TObjectKind CurrentKind = TObjectKind::None; // CurrentObject
    QString CurrentName;
    // The only deletable (table, view or virtual table) item of the
    // selection when there is exactly one.
    TObjectKind SingleDeletableKind = TObjectKind::None;
    QString SingleDeletableName;
    bool CopyOK = false;  // computed by the view model as the rules say
    bool PasteOK = false; // likewise (clipboard holds schema objects, ...)

    // Data
    bool DataActive = false;
    bool HasRows = false;
    bool CanModify = false;
    bool DataSetEditing = false; // the dataset is in edit or insert state
    bool IsGridEditing = false;
    bool NotRecNo = true;      // the current field is not the record-number field
    bool BlobField = false;    // BLOB or graphic
    bool TextField = false;    // string, wide string, bytes, varbytes, BLOB, memo, wide memo, graphic
    bool NumericField = false; // the numeric editor accepts the current field
    bool DataSearchHasText = false;
    bool DataSearch = false; // a search of the grid's rows is there to show

    // Extensions
    bool HasExtension = false;
    bool ExtensionAutomatic = false;
    bool ExtensionRemembered = false; // remembered for the current database file

    bool DesignModified = false;

    // Actions whose command cannot run in this build or state (the service
    // that carries it is not there): disabled whatever the rules say.
    QSet<QString> Unavailable;
};

// The handler of an action by name; an empty event for none.
using THandlerFor = std::function<TKorrinNotifyEvent(const QString &AName)>;

// Fills AList with the 105 actions in their build order (one batch), with
// captions, shortcuts, images, descriptions and the handlers AHandlerFor
// gives.
void BuildMainActions(TKorrinActionList &AList, const THandlerFor &AHandlerFor);

// The captions that depend on the selection (run first by UpdateMainActions).
void UpdateMainCaptions(TKorrinActionList &AList, const TMainActionConditions &AConditions);

// Captions, enabled states, visibility, the shared shortcuts and Ctrl+S of
// acSaveSQLScript (only with a SQL tab in front); the Unavailable actions are
// disabled last. No other action is touched.
void UpdateMainActions(TKorrinActionList &AList, const TMainActionConditions &AConditions);

// "Switch to Row Select Mode" / "Switch to Cell Select Mode".
void UpdateCellSelectCaption(TKorrinActionList &AList, bool ACellSelect);

// The one action that gets a shared key (Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+A,
// Del) under the focus: the text command with an edit target, the object
// command with the tree focused or its popup open, else the grid's record
// command; only when that action is enabled and holds the key (the rules take
// the keys away while the grid keeps them). Empty otherwise, and for any
// other key. Qt fires nothing when two enabled actions share a key, so the
// window routes these keys through here.
QString SharedShortcutOwner(const TKorrinActionList &AList, TShortCut AKey, const TMainActionConditions &AConditions);

// Whether several actions carry AKey, each for another focus.
bool IsSharedShortcut(TShortCut AKey);

} // namespace MainActions
