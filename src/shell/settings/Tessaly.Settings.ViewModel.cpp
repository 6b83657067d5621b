// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings/Tessaly.Settings.ViewModel.h"

#include "shell/settings/Tessaly.Settings.ThemeProp.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "ui/Korrin.Localization.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CommandProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

#include <QCoreApplication>
#include <QSet>

namespace {

// Builds the three view models that describe the Options dialog and the rows of its two lists to
// the object editor. The constant table Rows names one setting per entry, with its page, group,
// label and kind; the constructor of the settings view model walks it once, turns each entry into
// a comma-separated settings text and adds a property descriptor of the class the kind calls for.
// Pick lists get their items from DisplayItems, from the skins, from the loaded languages or from
// a search for SQLite libraries. Texts are kept in English and translated when a view model is
// constructed, so the localizer has to be ready before that.
enum class TRowKind { rkPlain, rkDropDown, rkRadio, rkText, rkCommand };

// One entry of the Rows table. The pointers refer to string literals, so nothing is owned or
// freed.
struct TRow {
    // The exact name of a property of TTessalySettings. It is never translated, because the
    // constructor finds enumerations by it through the meta-object and compares it to pick out
    // special rows.
    const char *Setting;
    // Page, Group and Label are English keys passed through Tr. Rows belong together when these
    // texts are equal, so a changed spelling in one row starts another page or group.
    const char *Page;
    const char *Group;
    const char *Label; // nullptr: no label
    TRowKind Kind;
    const char *Extra; // fixed settings appended as they stand
};

// Since the English text is itself the key, rewording a caption or hint here also changes the
// entry looked up in the language files, and they have to be changed along with it.
QString Tr(const char *AText)
{
    // The program's own texts: the English text is the key into the language files.
    return Localize(QString::fromUtf8(AText));
}

// QT_TRANSLATE_NOOP only marks the text for Qt's extraction tool and yields it unchanged. The
// translation itself is looked up by Tr in the constructor.
const char *const ExplainHint =
    QT_TRANSLATE_NOOP("Options", "The sentence under a command name that says what the command does. The name "
                                 "itself is always shown.");
// The adjacent literals are joined into one string, and that whole string is the translation key,
// so moving a line break is harmless while changing a space or a comma is not.
const char *const DiagnosticLevelHint = QT_TRANSLATE_NOOP(
    "Options",
    "Diagnostic logging records what the program is doing -- the database it opened; a refresh; an error -- and "
    "costs nothing worth measuring. Deep adds memory checking that catches an object used after it was released; it "
    "makes the program slower to start and hungrier so turn it on while reproducing a fault and off again "
    "afterwards. Everything goes to the Diagnostics folder beside your settings. Takes effect when Tessaly is "
    "restarted.");
const char *const DiagnosticFilesHint =
    QT_TRANSLATE_NOOP("Options", "What the diagnostics have written so far. They are kept within a size limit on their "
                                 "own -- the oldest goes first -- so there is no need to clear them; the button is for "
                                 "starting a test from nothing.");

const char *const LanguageHint = "The language of the menus, commands, messages and dialogs, from the language "
                                 "files found. Takes effect when Tessaly is restarted.";

// The rows of the dialog in the order they are added; pages and groups appear in order of first use.
const TRow Rows[] = {
    {"ExplainCommands", "General", "Tooltips", "Explain commands in tooltips", TRowKind::rkPlain, nullptr},
    {"ShowToolbar", "General", "Toolbar", "Show Toolbar", TRowKind::rkPlain, nullptr},
    {"LargeToolbarIcons", "General", "Toolbar", "Use large icons", TRowKind::rkPlain, nullptr},
    {"GroupObjectsByType", "Tree panel", "Tree panel", "Group objects by type", TRowKind::rkPlain, nullptr},
    {"GroupObjectsByAttached", "Tree panel", "Tree panel", "Group objects by attached databases", TRowKind::rkPlain,
     nullptr},
    {"ShowObjectDetails", "Tree panel", "Tree panel", "Show object details", TRowKind::rkPlain, nullptr},
    {"ShowRecordCounts", "Tree panel", "Tree panel", "Show record counts", TRowKind::rkPlain, nullptr},
    {"ShowSystemTables", "Tree panel", "Tree panel", "Show system tables", TRowKind::rkPlain, nullptr},
    {"ShowShadowTables", "Tree panel", "Tree panel", "Show shadow tables", TRowKind::rkPlain, nullptr},
    {"SortDatabases", "Tree panel", "Tree panel", "Sort databases", TRowKind::rkPlain, nullptr},
    {"SingleInstance", "General", "Startup", "Application is single instance", TRowKind::rkPlain, nullptr},
    {"RememberOpenDatabases", "General", "Startup", "Remember open databases", TRowKind::rkPlain, nullptr},
    {"Language", "General", "Language", "Language", TRowKind::rkDropDown, nullptr},
    {"AutoSaveFiles", "Editors", "Editors", "Auto-save files", TRowKind::rkPlain, nullptr},
    {"WordWrap", "Editors", "Editors", "Word wrap", TRowKind::rkPlain, nullptr},
    {"TabWidth", "Editors", "Editors", "Tab width", TRowKind::rkPlain, nullptr},
    {"SmartTabs", "Editors", "Editors", "Smart tabs", TRowKind::rkPlain, nullptr},
    {"ShowConstraintNames", "Designer", "Table Designer", "Show constraint names", TRowKind::rkPlain, nullptr},
    {"ApplicationFont", "Fonts", "Application Font", nullptr, TRowKind::rkPlain, nullptr},
    {"MenuFont", "Fonts", "Menu Font", nullptr, TRowKind::rkPlain, nullptr},
    {"EditorFont", "Fonts", "Editor Font", nullptr, TRowKind::rkPlain, nullptr},
    {"UseDefaultAlias", "Data", "General", "Use default alias", TRowKind::rkPlain, nullptr},
    {"AutoInstallGenericCollations", "Data", "General", "Auto install generic collations", TRowKind::rkPlain, nullptr},
    {"OpenExportedFile", "Data", "Import/Export", "Open the file after exporting", TRowKind::rkPlain, nullptr},
    {"ShowResults", "Data", "Results", "Display results", TRowKind::rkDropDown, nullptr},
    {"MaxTextSize", "Data", "Results", "Max text size (MB):", TRowKind::rkPlain, nullptr},
    {"TimeType", "Values", "Date/Time", "Store DateTime values as", TRowKind::rkDropDown, nullptr},
    {"NumTimeType", "Values", "Date/Time", "Numeric DateTime values are", TRowKind::rkDropDown, nullptr},
    {"BooleanTrueValues", "Values", "Boolean", "Text values meaning TRUE (separated by \";\")", TRowKind::rkPlain,
     nullptr},
    {"BooleanFalseValues", "Values", "Boolean", "Text values meaning FALSE (separated by \";\")", TRowKind::rkPlain,
     nullptr},
    {"GuidType", "Values", "GUID", "Store GUID values as", TRowKind::rkDropDown, nullptr},
    {"AutoRefreshData", "Grids", "Grids", "Auto refresh data", TRowKind::rkPlain, nullptr},
    {"ShowFilter", "Grids", "Grids", "Show Filter", TRowKind::rkPlain, nullptr},
    {"CellSelect", "Grids", "Grids", "Cell Select Mode", TRowKind::rkPlain, nullptr},
    {"ImmediateEditor", "Grids", "Grids", "Immediate editor", TRowKind::rkPlain, nullptr},
    {"DblClickOpensRecordEditor", "Grids", "Grids", "Dbl-click opens record editor", TRowKind::rkPlain, nullptr},
    {"ThumbTracking", "Grids", "Grids", "Thumb Tracking", TRowKind::rkPlain, nullptr},
    {"CellAutoHeight", "Grids", "Grids", "Cell Auto Height", TRowKind::rkPlain, nullptr},
    {"HorzAlignment", "Grids", "Grids", "Horizontal Alignment", TRowKind::rkDropDown, nullptr},
    {"VertAlignment", "Grids", "Grids", "Vertical Alignment", TRowKind::rkDropDown, nullptr},
    {"ShowRecordNumbers", "Grid contents", "Grid contents", "Show record numbers", TRowKind::rkPlain, nullptr},
    {"ShowRowid", "Grid contents", "Grid contents", "Show \"rowid\" on Data tab", TRowKind::rkPlain, nullptr},
    {"ShowNullValues", "Grid contents", "Grid contents", "Show Null Values", TRowKind::rkPlain, nullptr},
    {"ShowImages", "Grid contents", "Grid contents", "Show Images", TRowKind::rkPlain, nullptr},
    {"ShowJsonbAsText", "Grid contents", "Grid contents", "Show JSONB as readable JSON in the grid (slower)",
     TRowKind::rkPlain, nullptr},
    {"FormatJsonbText", "Grid contents", "Grid contents", "Indent the JSON shown for JSONB values", TRowKind::rkPlain,
     nullptr},
    {"ShowHyperlinks", "Grid contents", "Grid contents", "Show hyperlinks (slower)", TRowKind::rkPlain, nullptr},
    {"ShowEditButtons", "Grid contents", "Grid contents", "Show edit buttons", TRowKind::rkPlain, nullptr},
    {"ShowCellHints", "Grid contents", "Grid contents", "Show Cell Hints", TRowKind::rkPlain, nullptr},
    {"HighlightSuspiciousValues", "Grid contents", "Grid contents",
     "Highlight values having possibly incorrect storage classes", TRowKind::rkPlain, nullptr},
    {"MaxBlobSize", "Grid contents", "Grid contents", "Max BLOB size to load in grids (bytes)", TRowKind::rkPlain,
     nullptr},
    {"MaxTextLength", "Grid contents", "Grid contents", "Max TEXT size to show in grids (characters)",
     TRowKind::rkPlain, "Min=128,Max=100000"},
    {"MaxCellLines", "Grid contents", "Grid contents", "Max cell height in grids (lines)", TRowKind::rkPlain,
     "Min=1,Max=1000"},
    {"TableRestructureMode", "Code generation", "Compatibility", nullptr, TRowKind::rkRadio, nullptr},
    {"Capitalization", "Code generation", "Capitalization", nullptr, TRowKind::rkRadio, nullptr},
    {"QuoteChars", "Code generation", "Quote identifiers", nullptr, TRowKind::rkRadio, nullptr},
    {"RestoreQuotingStyle", "Code generation", "Quote identifiers", "Restore quoting style in DDL rewritten by SQLite",
     TRowKind::rkPlain, nullptr},
    {"CodeCompletionEnabled", "Code completion", "Code completion", "Enabled", TRowKind::rkPlain, nullptr},
    {"CodeCompletionAutoInvoke", "Code completion", "Code completion", "Auto invoke", TRowKind::rkPlain, nullptr},
    {"CodeCompletionDelay", "Code completion", "Code completion", "Delay (ms)", TRowKind::rkPlain, "Min=0,Max=10000"},
    {"CodeTemplateEnabled", "Code completion", "Code templates", "Enabled", TRowKind::rkPlain, nullptr},
    {"CodeTemplates", "Code completion", "Code templates", "Code templates", TRowKind::rkText,
     "MultiLine=True,Syntax=SQL,AlignToClient=True"},
    {"SQLiteLibrary", "SQLite library", "SQLite library", nullptr, TRowKind::rkRadio, nullptr},
    {"TypeMappings", "Type mappings", "Type mappings", nullptr, TRowKind::rkPlain,
     "AlignToClient=True,AllowReset=True"},
    {"FileAssociations", "File associations", "File associations", nullptr, TRowKind::rkPlain, "AlignToClient=True"},
    {"ThemeMode", "Themes", "Themes", "Theme", TRowKind::rkDropDown, nullptr},
    {"LightTheme", "Themes", "Themes", "Default light theme", TRowKind::rkDropDown, nullptr},
    {"DarkTheme", "Themes", "Themes", "Default dark theme", TRowKind::rkDropDown, nullptr},
    {"DiagnosticLevel", "Diagnostics", "Logging", "Record", TRowKind::rkRadio, nullptr},
    {"DiagnosticFiles", "Diagnostics", "Files", "Diagnostic files", TRowKind::rkCommand, nullptr},
    {"CheckUpdateDays", "Updates", "Check for updates", "Days to check for updates (0 = never)", TRowKind::rkPlain,
     nullptr},
};

// The items shown for each pick list; for enumerations the item at i stands for ordinal i.
QStringList DisplayItems(const QString &ASetting)
{
    // Built once and kept in English, as the translation happens on the copy below. The order is a
    // contract with the enumerations: for TimeType, "Numeric" is at index 2 and so captions the
    // value with ordinal 2. A value inserted in an enumeration needs its text at the same index
    // here.
    static const QHash<QString, QStringList> lists = {
        {QStringLiteral("ShowResults"), {"In grid", "As text", "As text, one field per line"}},
        {QStringLiteral("TimeType"),
         {"ISO 8601 Text (YYYY-MM-DDTHH:MM:SS.SSS)", "Text (YYYY-MM-DD HH:MM:SS.SSS)", "Numeric"}},
        {QStringLiteral("NumTimeType"),
         {"Julian Day", "Unix Time (seconds)", "Unix Time (milliseconds)", "Unix Time (microseconds)",
          "Borland TDateTime", "Microsoft Ticks"}},
        {QStringLiteral("GuidType"),
         {"16 bytes BLOB", "Text (no braces) 123E4567-E89B-12D3-A456-426655440000",
          "Text (with braces) {123E4567-E89B-12D3-A456-426655440000}"}},
        {QStringLiteral("HorzAlignment"), {"Left", "Right", "Center", "Default"}},
        {QStringLiteral("VertAlignment"), {"Top", "Bottom", "Center", "Default"}},
        {QStringLiteral("TableRestructureMode"),
         {"Use ALTER TABLE when supported (recommended, faster)", "Always rebuild the table (legacy, slower)"}},
        {QStringLiteral("Capitalization"), {"Upper case", "Lower case"}},
        {QStringLiteral("DiagnosticLevel"),
         {"Nothing", "Diagnostic logging", "Diagnostic logging and memory checking (slower)"}},
    };
    // A setting without an entry gives an empty list, not an error. The theme, language and
    // library rows depend on this, as the constructor fills them from other sources.
    QStringList items;
    for (const QString &item : lists.value(ASetting)) {
        items.append(Localize(item));
    }
    // Only the words go through the language files; the sample characters are joined on
    // afterwards, so a translation cannot alter them. Index 0 stands for double quotes and index 1
    // for square brackets.
    if (ASetting == QLatin1String("QuoteChars")) {
        items = {Tr("Double quotes") + QStringLiteral(" (\"\")"), Tr("Square brackets") + QStringLiteral(" ([])")};
    }
    return items;
}

} // namespace

// Adds one descriptor per entry of Rows, in table order. For each entry the settings text is put
// together first, then the kind picks the descriptor class, and pick lists are filled last because
// their source depends on the setting's name.
TTessalySettingsViewModel::TTessalySettingsViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("Options"));
    // There is no Apply button because the dialog edits a copy of the settings, which is written
    // back on OK.
    SetShowApplyButton(false);
    SetShowResetButton(true);
    // The list leads to the seventeen pages; tabs as well would show them twice, clipped to the dialog's width.
    SetShowTabs(false);
    for (const TRow &row : Rows) {
        // Each element is one Name=Value pair. MaxCellLines, for example, starts with its Page and
        // Group pairs, gains a Label pair, and gets Min=1,Max=1000 from Extra at the end.
        QStringList settings{QStringLiteral("Page=") + Tr(row.Page), QStringLiteral("Group=") + Tr(row.Group)};
        // A null label adds no Label pair at all, which differs from an empty one. Tr is not
        // called for it either.
        if (row.Label != nullptr) {
            settings.append(QStringLiteral("Label=") + Tr(row.Label));
        }
        // The branches below add what the table has no column for: hints and button captions. A
        // setting matching none of them keeps just its page, group and label.
        const QString name = QString::fromLatin1(row.Setting);
        if (name == QLatin1String("ExplainCommands")) {
            settings.append(QStringLiteral("Hint=") + Tr(ExplainHint));
        } else if (name == QLatin1String("DiagnosticLevel")) {
            settings.append(QStringLiteral("Hint=") + Tr(DiagnosticLevelHint));
        } else if (name == QLatin1String("DiagnosticFiles")) {
            settings.append(QStringLiteral("ButtonCaption=") + Tr("Clear"));
            settings.append(QStringLiteral("Hint=") + Tr(DiagnosticFilesHint));
        } else if (name == QLatin1String("SQLiteLibrary")) {
            settings.append(QStringLiteral("RefreshCaption=") + Tr("Refresh"));
        } else if (name == QLatin1String("Language")) {
            settings.append(QStringLiteral("Hint=") + Tr(LanguageHint));
        }
        // Extra is joined on after the list has been written, as it may hold several pairs already
        // separated by commas. Put into the list, "Min=1,Max=1000" would be a single element
        // instead of two settings. It is not translated, so it must hold no text meant for the
        // user.
        QString text = PropertySettings::WriteCommaText(settings);
        if (row.Extra != nullptr) {
            text += QLatin1Char(',') + QLatin1String(row.Extra);
        }
        // A new row kind needs a case here; without one its rows would be left out of the dialog
        // without any message.
        switch (row.Kind) {
        case TRowKind::rkPlain:
            Add<TProperty>(name, text);
            break;
        case TRowKind::rkText:
            Add<TStringProperty>(name, text);
            break;
        case TRowKind::rkCommand: {
            auto *command = Add<TCommandProperty>(name, text);
            // The button calls back into this view model, so the handler is bound to this object
            // and not to the settings being edited.
            command->SetOnExecute(TKorrinNotifyEvent(this, &TTessalySettingsViewModel::ClearDiagnosticFiles));
            break;
        }
        case TRowKind::rkDropDown:
        case TRowKind::rkRadio: {
            auto *pick = Add<TPickListProperty>(name, text);
            // Drop-down and radio rows share the descriptor class and differ only in the editor
            // type, so a row can move between the two by changing its kind in the table.
            pick->SetEditorType(row.Kind == TRowKind::rkRadio ? TPickListProperty::plRadioGroup
                                                              : TPickListProperty::plDropDownList);
            // For enumerations these are the captions used in the last branch. For the theme,
            // language and library rows the list is still empty here.
            QStringList items = DisplayItems(name);
            // These names are stored as they stand, since the setting is a string that
            // TTessalySettings compares with "System". Translating them here would put a
            // translated word into the settings.
            if (name == QLatin1String("ThemeMode")) {
                items = {QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")};
            } else if (name == QLatin1String("LightTheme") || name == QLatin1String("DarkTheme")) {
                // The first argument selects the set of skins: 0 for the light row, 1 for the dark
                // one.
                ListSkinsForThemeMode(name == QLatin1String("LightTheme") ? 0 : 1, items);
            }
            if (name == QLatin1String("SQLiteLibrary")) {
                // The same method serves the Refresh button and the first fill. It is called
                // directly once, with the descriptor as sender, so the row has its choices before
                // anyone presses the button.
                pick->SetOnRefreshItems(TRefreshItemsEvent(this, &TTessalySettingsViewModel::RefreshSQLiteLibraries));
                RefreshSQLiteLibraries(pick);
            } else if (name == QLatin1String("Language")) {
                // The languages of the files loaded at start; a language's name is its own.
                const QStringList languages =
                    Localizer() != nullptr ? Localizer()->Languages() : QStringList{QStringLiteral("English")};
                // Items and display values are the same list, so what the user sees is also what
                // is stored.
                pick->SetItems(languages);
                pick->SetDisplayValues(languages);
            } else if (name == QLatin1String("ThemeMode") || name == QLatin1String("LightTheme") ||
                       name == QLatin1String("DarkTheme")) {
                // Skin and mode names are both stored and shown, so the two lists are equal.
                pick->SetItems(items);
                pick->SetDisplayValues(items);
                // The preview editor has to be named here, because its HandlesProperty returns
                // false and it would not be found by asking the editors. ThemeMode names no skin
                // and keeps the ordinary drop-down list.
                if (name != QLatin1String("ThemeMode")) {
                    pick->SetEditorClass(PropertyEditorClassOf<TVclThemePropertyEditor>());
                }
            } else {
                // Enumerations: the value names are stored, the texts shown.
                const QMetaObject *meta = SourceClassType();
                // The lookup is by exact name. For a misspelt setting indexOfProperty gives -1,
                // and the resulting QMetaProperty is invalid, so Initialize would have no
                // enumeration to work from.
                const QMetaProperty property = meta->property(meta->indexOfProperty(row.Setting));
                // The order matters: Initialize works from the enumeration, then the row's own
                // settings text is applied, and the captions come last. Whatever Initialize sets,
                // the table's page, label and captions are written after it.
                pick->Initialize(property);
                pick->SetProperties(text);
                pick->SetDisplayValues(items);
            }
            break;
        }
        }
    }
}

// Refills the row's items and captions from a new search. It is called by the constructor, by the
// Refresh button and, being invokable, by name; it returns quietly when there is no such row.
void TTessalySettingsViewModel::RefreshSQLiteLibraries(QObject *ASender)
{
    // qobject_cast gives null for a null sender as well as for one of another class, so both cases
    // fall back to finding the row by its name.
    auto *pick = qobject_cast<TPickListProperty *>(ASender);
    if (pick == nullptr) {
        pick = qobject_cast<TPickListProperty *>(GetPropertyByName(QStringLiteral("SQLiteLibrary")));
    }
    if (pick == nullptr) {
        return;
    }
    // Both lists are emptied before the new ones go in, so that captions of the earlier search
    // never stand beside names of the new one.
    pick->SetItems({});
    pick->SetDisplayValues({});
    pick->SetEditorType(TPickListProperty::plRadioGroup);
    QStringList names;
    QStringList descriptions;
    // The two lists are filled together, and the caption at an index belongs to the name at that
    // index. Sorting or filtering one of them would need the same done to the other.
    FindSQLiteLibraries(QString(), names, &descriptions);
    pick->SetItems(names);
    pick->SetDisplayValues(descriptions);
}

// The sender is not used, so any caller may pass nullptr.
void TTessalySettingsViewModel::ClearDiagnosticFiles(QObject *)
{
    ClearDiagnostics();
}

// The two columns of a mapping: the declared type is typed in freely, the data type is chosen from
// DataTypeNames. Each title serves both as the column heading and as the label.
TTypeMappingViewModel::TTypeMappingViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("Type mapping"));
    SetShowApplyButton(false);
    Add<TProperty>(QStringLiteral("DeclaredType"),
                   PropertySettings::WriteCommaText({QStringLiteral("ColumnTitle=") + Tr("Declared type"),
                                                     QStringLiteral("Label=") + Tr("Declared type")}));
    auto *type =
        Add<TPickListProperty>(QStringLiteral("DisplayType"),
                               PropertySettings::WriteCommaText({QStringLiteral("ColumnTitle=") + Tr("Data type"),
                                                                 QStringLiteral("Label=") + Tr("Data type")}));
    type->SetEditorType(TPickListProperty::plDropDownList);
    // No display values are set, as the type names are technical terms that are not translated.
    type->SetItems(DataTypeNames());
}

// The names come from the built-in mappings alone, so the choices do not change with the mappings
// a user has added or removed.
QStringList TTypeMappingViewModel::DataTypeNames()
{
    // The types the built-in mappings use are those the row store keeps.
    TDLTypeMappingsExt mappings;
    mappings.Assign(DefaultTypeMappings());
    // The set answers whether a name was met before, while the list collects the names. Types
    // Text, Integer, Text give Text and Integer; mappings with an empty type are skipped.
    QSet<QString> seen;
    QStringList names;
    for (const TDLTypeMappingExt *mapping : mappings) {
        const QString name = mapping->DisplayType();
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
    }
    // Case is ignored for the order only. Duplicates were compared with case, so two names
    // differing just in case would both remain and be neighbours.
    std::sort(names.begin(), names.end(),
              [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return names;
}

// Adds the two columns from one loop, as both are built alike.
TFileAssociationViewModel::TFileAssociationViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("File associations"));
    SetShowApplyButton(false);
    // Each word serves twice: untranslated as the property name, and through Tr as the heading and
    // label.
    for (const char *column : {"Selected", "Extension"}) {
        Add<TProperty>(QString::fromLatin1(column),
                       PropertySettings::WriteCommaText(
                           {QStringLiteral("ColumnTitle=") + Tr(column), QStringLiteral("Label=") + Tr(column)}));
    }
}

// A view model added to this group needs its own line here, since this is where the classes are
// handed to the object editor.
void SettingsViewModels::RegisterViewModels()
{
    ObjectViewModels::RegisterObjectViewModel<TTessalySettingsViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TTypeMappingViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TFileAssociationViewModel>();
}
