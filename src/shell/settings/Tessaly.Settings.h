// SPDX-License-Identifier: GPL-3.0-or-later
// All user settings of the program in one object: the global one is created
// at start-up, read from and written to the settings file, edited in the
// Options dialog through a copy, and served to the rest of the program through
// the settings interfaces of the service registry. The global object also
// applies what belongs to it: the skin of the theme mode, tooltips, the grid
// defaults and the stored diagnostics level; other instances only hold values.
#pragma once

#include "shell/settings/Tessaly.BaseSettings.h"
#include "sqlite/Korrin.SQLite3.ExtensionsExt.h"
#include "sqlite/Tessaly.ColumnsCache.h"
#include "sqlite/Tessaly.DbCache.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Resetable.h"
#include "system/Korrin.UI.FormPlacement.Intf.h"
#include "system/Korrin.UI.Settings.Intf.h"
#include "system/Tessaly.DbCacheSettings.Intf.h"
#include "system/Tessaly.StartupSettings.Intf.h"
#include "system/Tessaly.UISettings.Intf.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"

#include <QFont>

#include <functional>

class TTessalySettings : public TTessalyBaseSettings,
                         public IResetable,
                         public ITessalyStartupSettings,
                         public ITessalyUISettings,
                         public ITessalyDbCacheSettings,
                         public IPlacementSettings,
                         public IUISettings {
    Q_OBJECT
    Q_PROPERTY(QFont ApplicationFont READ ApplicationFont WRITE SetApplicationFont)
    Q_PROPERTY(QFont MenuFont READ MenuFont WRITE SetMenuFont)
    Q_PROPERTY(QFont EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(bool ShowToolbar READ ShowToolbar WRITE SetShowToolbar)
    Q_PROPERTY(bool ExplainCommands READ ExplainCommands WRITE SetExplainCommands)
    Q_PROPERTY(bool LargeToolbarIcons READ LargeToolbarIcons WRITE SetLargeToolbarIcons)
    Q_PROPERTY(TDiagnosticLevel DiagnosticLevel READ DiagnosticLevel WRITE SetDiagnosticLevel)
    Q_PROPERTY(QString DiagnosticFiles READ DiagnosticFiles WRITE SetDiagnosticFiles)
    Q_PROPERTY(QString LookAndFeel READ LookAndFeel WRITE SetLookAndFeel)
    Q_PROPERTY(QString ThemeMode READ ThemeMode WRITE SetThemeMode)
    Q_PROPERTY(QString LightTheme READ LightTheme WRITE SetLightTheme)
    Q_PROPERTY(QString DarkTheme READ DarkTheme WRITE SetDarkTheme)
    Q_PROPERTY(bool ShowFilter READ ShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool CellAutoHeight READ CellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool ShowJsonbAsText READ ShowJsonbAsText WRITE SetShowJsonbAsText)
    Q_PROPERTY(bool FormatJsonbText READ FormatJsonbText WRITE SetFormatJsonbText)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(int MaxTextLength READ MaxTextLength WRITE SetMaxTextLength)
    Q_PROPERTY(int MaxCellLines READ MaxCellLines WRITE SetMaxCellLines)
    Q_PROPERTY(bool ShowEditButtons READ ShowEditButtons WRITE SetShowEditButtons)
    Q_PROPERTY(bool ShowNullValues READ ShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ ShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(TShowResults ShowResults READ ShowResults WRITE SetShowResults)
    Q_PROPERTY(bool ThumbTracking READ ThumbTracking WRITE SetThumbTracking)
    Q_PROPERTY(int MaxTextSize READ MaxTextSize WRITE SetMaxTextSize)
    Q_PROPERTY(bool HighlightSuspiciousValues READ HighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(bool DblClickOpensRecordEditor READ DblClickOpensRecordEditor WRITE SetDblClickOpensRecordEditor)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
    Q_PROPERTY(int TabWidth READ TabWidth WRITE SetTabWidth)
    Q_PROPERTY(bool SmartTabs READ SmartTabs WRITE SetSmartTabs)
    Q_PROPERTY(bool SingleInstance READ SingleInstance WRITE SetSingleInstance)
    Q_PROPERTY(bool ShowObjectDetails READ ShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool ShowRecordCounts READ ShowRecordCounts WRITE SetShowRecordCounts)
    Q_PROPERTY(bool AutoSaveFiles READ AutoSaveFiles WRITE SetAutoSaveFiles)
    Q_PROPERTY(bool GroupObjectsByType READ GroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(bool ShowConstraintNames READ ShowConstraintNames WRITE SetShowConstraintNames)
    Q_PROPERTY(QStringList DataTransferWizardState READ DataTransferWizardState WRITE SetDataTransferWizardState)
    Q_PROPERTY(THorzAlignment HorzAlignment READ HorzAlignment WRITE SetHorzAlignment)
    Q_PROPERTY(TVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(QStringList Placements READ Placements WRITE SetPlacements)
    Q_PROPERTY(TDbCache *DbCache READ DbCache WRITE SetDbCache)
    Q_PROPERTY(TExtensionListExt *AutoExtensions READ AutoExtensions WRITE SetAutoExtensions)
    Q_PROPERTY(TExtensionProfileList *ExtensionProfiles READ ExtensionProfiles WRITE SetExtensionProfiles)
    Q_PROPERTY(QStringList ExpandedNodes READ ExpandedNodes WRITE SetExpandedNodes)
    Q_PROPERTY(QStringList SQLFiles READ SQLFiles WRITE SetSQLFiles)
    Q_PROPERTY(TColumnsCache *ColumnsCache READ ColumnsCache WRITE SetColumnsCache)
    Q_PROPERTY(QString ScriptLanguage READ ScriptLanguage WRITE SetScriptLanguage)
    Q_PROPERTY(QString ScriptFile READ ScriptFile WRITE SetScriptFile)
    Q_PROPERTY(QStringList HiddenToolbars READ HiddenToolbars WRITE SetHiddenToolbars)
    Q_PROPERTY(TKorrinSyntaxHighlighterList *Highlighters READ Highlighters WRITE SetHighlighters)
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(bool AlignmentFixed READ AlignmentFixed WRITE SetAlignmentFixed)
    Q_PROPERTY(bool ConstraintNamesDefaulted READ ConstraintNamesDefaulted WRITE SetConstraintNamesDefaulted)
public:
    enum class TShowResults { srGrid, srText, srTextRecords };
    Q_ENUM(TShowResults)
    enum class THorzAlignment { taLeftJustify, taRightJustify, taCenter, taDefault };
    Q_ENUM(THorzAlignment)
    enum class TVertAlignment { taTopJustify, taBottomJustify, taVCenter, taVDefault };
    Q_ENUM(TVertAlignment)
    // The diagnostics level as the settings name it (the same values as the stored level's).
    enum class TDiagnosticLevel { dlOff, dlLogging, dlDeep };
    Q_ENUM(TDiagnosticLevel)

    Q_INVOKABLE explicit TTessalySettings(QObject *AParent = nullptr);
    ~TTessalySettings() override;

    void SetDefaults() override;
    // Back to the defaults (the Options dialog's Reset).
    // The defaults, with the theme mode start-up would choose for them: the
    // Options dialog's Theme row shows a mode, and its OK applies it.
    void Reset() override;
    // The one object the program runs with; nil before CreateGlobalSettings.
    static TTessalySettings *Global();
    bool IsGlobal() const { return Global() == this; }
    // The system's colour set changed: a "System" theme mode is applied again.
    void SystemThemeChanged();

    QFont ApplicationFont() const { return FApplicationFont; }
    void SetApplicationFont(const QFont &AValue) { Change(FApplicationFont, AValue, "ApplicationFont"); }
    QFont MenuFont() const { return FMenuFont; }
    void SetMenuFont(const QFont &AValue) { Change(FMenuFont, AValue, "MenuFont"); }
    QFont EditorFont() const { return FEditorFont; }
    void SetEditorFont(const QFont &AValue) { Change(FEditorFont, AValue, "EditorFont"); }
    bool ShowToolbar() const { return FShowToolbar; }
    void SetShowToolbar(bool AValue) { Change(FShowToolbar, AValue, "ShowToolbar"); }
    bool ExplainCommands() const { return FExplainCommands; }
    // Applies the tooltips even when the value is unchanged.
    void SetExplainCommands(bool AValue);
    bool LargeToolbarIcons() const override { return FLargeToolbarIcons; }
    void SetLargeToolbarIcons(bool AValue) override { Change(FLargeToolbarIcons, AValue, "LargeToolbarIcons"); }
    TDiagnosticLevel DiagnosticLevel() const { return FDiagnosticLevel; }
    // Ignored while the settings file is read; the global object stores it for the next start.
    void SetDiagnosticLevel(TDiagnosticLevel AValue);
    QString DiagnosticFiles() const;
    void SetDiagnosticFiles(const QString &) {}
    const QString &LookAndFeel() const { return FLookAndFeel; }
    void SetLookAndFeel(const QString &AValue);
    const QString &ThemeMode() const { return FThemeMode; }
    void SetThemeMode(const QString &AValue);
    const QString &LightTheme() const { return FLightTheme; }
    void SetLightTheme(const QString &AValue);
    const QString &DarkTheme() const { return FDarkTheme; }
    void SetDarkTheme(const QString &AValue);
    bool ShowFilter() const { return FShowFilter; }
    void SetShowFilter(bool AValue) { Change(FShowFilter, AValue, "ShowFilter"); }
    bool CellSelect() const { return FCellSelect; }
    void SetCellSelect(bool AValue) { Change(FCellSelect, AValue, "CellSelect"); }
    bool ShowCellHints() const { return FShowCellHints; }
    void SetShowCellHints(bool AValue) { Change(FShowCellHints, AValue, "ShowCellHints"); }
    bool CellAutoHeight() const { return FCellAutoHeight; }
    void SetCellAutoHeight(bool AValue) { Change(FCellAutoHeight, AValue, "CellAutoHeight"); }
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool AValue) { Change(FShowImages, AValue, "ShowImages"); }
    bool ShowJsonbAsText() const { return FShowJsonbAsText; }
    void SetShowJsonbAsText(bool AValue) { Change(FShowJsonbAsText, AValue, "ShowJsonbAsText"); }
    bool FormatJsonbText() const { return FFormatJsonbText; }
    void SetFormatJsonbText(bool AValue) { Change(FFormatJsonbText, AValue, "FormatJsonbText"); }
    int MaxBlobSize() const { return FMaxBlobSize; }
    void SetMaxBlobSize(int AValue) { Change(FMaxBlobSize, std::clamp(AValue, 1000, 1000000), "MaxBlobSize"); }
    int MaxTextLength() const { return FMaxTextLength; }
    void SetMaxTextLength(int AValue);
    int MaxCellLines() const { return FMaxCellLines; }
    void SetMaxCellLines(int AValue);
    bool ShowEditButtons() const { return FShowEditButtons; }
    void SetShowEditButtons(bool AValue) { Change(FShowEditButtons, AValue, "ShowEditButtons"); }
    bool ShowNullValues() const { return FShowNullValues; }
    void SetShowNullValues(bool AValue) { Change(FShowNullValues, AValue, "ShowNullValues"); }
    bool ShowHyperlinks() const { return FShowHyperlinks; }
    void SetShowHyperlinks(bool AValue) { Change(FShowHyperlinks, AValue, "ShowHyperlinks"); }
    TShowResults ShowResults() const { return FShowResults; }
    void SetShowResults(TShowResults AValue) { Change(FShowResults, AValue, "ShowResults"); }
    bool ThumbTracking() const { return FThumbTracking; }
    void SetThumbTracking(bool AValue);
    int MaxTextSize() const { return FMaxTextSize; }
    void SetMaxTextSize(int AValue) { Change(FMaxTextSize, std::max(AValue, 1), "MaxTextSize"); }
    bool HighlightSuspiciousValues() const { return FHighlightSuspiciousValues; }
    void SetHighlightSuspiciousValues(bool AValue)
    {
        Change(FHighlightSuspiciousValues, AValue, "HighlightSuspiciousValues");
    }
    bool DblClickOpensRecordEditor() const { return FDblClickOpensRecordEditor; }
    void SetDblClickOpensRecordEditor(bool AValue)
    {
        Change(FDblClickOpensRecordEditor, AValue, "DblClickOpensRecordEditor");
    }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool AValue) { Change(FWordWrap, AValue, "WordWrap"); }
    int TabWidth() const { return FTabWidth; }
    void SetTabWidth(int AValue) { Change(FTabWidth, std::max(AValue, 2), "TabWidth"); }
    bool SmartTabs() const { return FSmartTabs; }
    void SetSmartTabs(bool AValue) { Change(FSmartTabs, AValue, "SmartTabs"); }
    bool SingleInstance() const { return FSingleInstance; }
    void SetSingleInstance(bool AValue) { Change(FSingleInstance, AValue, "SingleInstance"); }
    bool ShowObjectDetails() const { return FShowObjectDetails; }
    void SetShowObjectDetails(bool AValue) { Change(FShowObjectDetails, AValue, "ShowObjectDetails"); }
    bool ShowRecordCounts() const { return FShowRecordCounts; }
    void SetShowRecordCounts(bool AValue) { Change(FShowRecordCounts, AValue, "ShowRecordCounts"); }
    bool AutoSaveFiles() const { return FAutoSaveFiles; }
    void SetAutoSaveFiles(bool AValue) { Change(FAutoSaveFiles, AValue, "AutoSaveFiles"); }
    bool GroupObjectsByType() const { return FGroupObjectsByType; }
    void SetGroupObjectsByType(bool AValue) { Change(FGroupObjectsByType, AValue, "GroupObjectsByType"); }
    bool GroupObjectsByAttached() const { return FGroupObjectsByAttached; }
    void SetGroupObjectsByAttached(bool AValue) { Change(FGroupObjectsByAttached, AValue, "GroupObjectsByAttached"); }
    bool ShowSystemTables() const { return FShowSystemTables; }
    void SetShowSystemTables(bool AValue) { Change(FShowSystemTables, AValue, "ShowSystemTables"); }
    bool ShowShadowTables() const { return FShowShadowTables; }
    void SetShowShadowTables(bool AValue) { Change(FShowShadowTables, AValue, "ShowShadowTables"); }
    bool ShowConstraintNames() const { return FShowConstraintNames; }
    void SetShowConstraintNames(bool AValue) { Change(FShowConstraintNames, AValue, "ShowConstraintNames"); }
    const QStringList &DataTransferWizardState() const { return FDataTransferWizardState; }
    void SetDataTransferWizardState(const QStringList &AValue)
    {
        Change(FDataTransferWizardState, AValue, "DataTransferWizardState");
    }
    THorzAlignment HorzAlignment() const { return FHorzAlignment; }
    void SetHorzAlignment(THorzAlignment AValue) { Change(FHorzAlignment, AValue, "HorzAlignment"); }
    TVertAlignment VertAlignment() const { return FVertAlignment; }
    void SetVertAlignment(TVertAlignment AValue) { Change(FVertAlignment, AValue, "VertAlignment"); }
    QStringList Placements() const override { return FPlacements; }
    void SetPlacements(const QStringList &AValue) override { Change(FPlacements, AValue, "Placements"); }
    TDbCache *DbCache() const { return FDbCache.get(); }
    void SetDbCache(TDbCache *AValue);
    TExtensionListExt *AutoExtensions() const { return FAutoExtensions.get(); }
    void SetAutoExtensions(TExtensionListExt *AValue);
    TExtensionProfileList *ExtensionProfiles() const { return FExtensionProfiles.get(); }
    void SetExtensionProfiles(TExtensionProfileList *AValue);
    const QStringList &ExpandedNodes() const { return FExpandedNodes; }
    void SetExpandedNodes(const QStringList &AValue) { Change(FExpandedNodes, AValue, "ExpandedNodes"); }
    const QStringList &SQLFiles() const { return FSQLFiles; }
    void SetSQLFiles(const QStringList &AValue) { Change(FSQLFiles, AValue, "SQLFiles"); }
    TColumnsCache *ColumnsCache() const { return FColumnsCache.get(); }
    void SetColumnsCache(TColumnsCache *AValue);
    const QString &ScriptLanguage() const { return FScriptLanguage; }
    void SetScriptLanguage(const QString &AValue) { Change(FScriptLanguage, AValue, "ScriptLanguage"); }
    const QString &ScriptFile() const { return FScriptFile; }
    void SetScriptFile(const QString &AValue) { Change(FScriptFile, AValue, "ScriptFile"); }
    const QStringList &HiddenToolbars() const { return FHiddenToolbars; }
    void SetHiddenToolbars(const QStringList &AValue) { Change(FHiddenToolbars, AValue, "HiddenToolbars"); }
    TKorrinSyntaxHighlighterList *Highlighters() const { return FHighlighters.get(); }
    void SetHighlighters(TKorrinSyntaxHighlighterList *AValue);
    bool ImmediateEditor() const { return FImmediateEditor; }
    void SetImmediateEditor(bool AValue) { Change(FImmediateEditor, AValue, "ImmediateEditor"); }
    bool AlignmentFixed() const { return FAlignmentFixed; }
    void SetAlignmentFixed(bool AValue) { FAlignmentFixed = AValue; }
    bool ConstraintNamesDefaulted() const { return FConstraintNamesDefaulted; }
    void SetConstraintNamesDefaulted(bool AValue) { FConstraintNamesDefaulted = AValue; }

private:
    void ApplyThemeMode();
    void ApplyExplainCommands();
    void CacheNotify(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    void HighlightersChanged(QObject *ASender);

    QFont FApplicationFont;
    QFont FMenuFont;
    QFont FEditorFont;
    bool FShowToolbar = true;
    bool FExplainCommands = true;
    bool FLargeToolbarIcons = false;
    TDiagnosticLevel FDiagnosticLevel = TDiagnosticLevel::dlOff;
    QString FLookAndFeel;
    QString FThemeMode;
    QString FLightTheme;
    QString FDarkTheme;
    bool FShowFilter = true;
    bool FCellSelect = false;
    bool FShowCellHints = false;
    bool FCellAutoHeight = true;
    bool FShowImages = true;
    bool FShowJsonbAsText = true;
    bool FFormatJsonbText = true;
    int FMaxBlobSize = 100000;
    int FMaxTextLength = 1024;
    int FMaxCellLines = 16;
    bool FShowEditButtons = true;
    bool FShowNullValues = true;
    bool FShowHyperlinks = false;
    TShowResults FShowResults = TShowResults::srGrid;
    bool FThumbTracking = false;
    int FMaxTextSize = 1;
    bool FHighlightSuspiciousValues = true;
    bool FDblClickOpensRecordEditor = false;
    bool FWordWrap = true;
    int FTabWidth = 2;
    bool FSmartTabs = true;
    bool FSingleInstance = false;
    bool FShowObjectDetails = false;
    bool FShowRecordCounts = false;
    bool FAutoSaveFiles = true;
    bool FGroupObjectsByType = false;
    bool FGroupObjectsByAttached = false;
    bool FShowSystemTables = false;
    bool FShowShadowTables = false;
    bool FShowConstraintNames = true;
    QStringList FDataTransferWizardState;
    THorzAlignment FHorzAlignment = THorzAlignment::taLeftJustify;
    TVertAlignment FVertAlignment = TVertAlignment::taTopJustify;
    QStringList FPlacements;
    std::unique_ptr<TDbCache> FDbCache;
    std::unique_ptr<TExtensionListExt> FAutoExtensions;
    std::unique_ptr<TExtensionProfileList> FExtensionProfiles;
    QStringList FExpandedNodes;
    QStringList FSQLFiles;
    std::unique_ptr<TColumnsCache> FColumnsCache;
    QString FScriptLanguage;
    QString FScriptFile;
    QStringList FHiddenToolbars;
    std::unique_ptr<TKorrinSyntaxHighlighterList> FHighlighters;
    bool FImmediateEditor = false;
    bool FAlignmentFixed = false;
    bool FConstraintNamesDefaulted = false;
};

// The settings file and the program's one settings object.
namespace Settings {

// True while the settings file is read.
bool SettingsLoading();
// True when a settings file was read at start-up.
bool SettingsFileLoaded();

// The per-user file (in the user config folder; in portable mode beside the
// program) and the all-users one.
QString UserSettingsFileName();
QString CommonSettingsFileName();

// What the load asks or tells the user; the program answers through its
// dialogs, tests through their own functions. Unset: import nothing, tell nothing.
struct TLoadPrompts {
    std::function<bool(const QString &)> AskYesNo;
    std::function<void(const QString &)> Tell;
};

// Makes the classes of the settings file creatable by name and its value types
// writable; at start-up and in test fixtures.
void RegisterClasses();

// Makes the global object with its defaults and registers it for every
// settings interface; then LoadSettings and the global effects.
void CreateGlobalSettings(const TLoadPrompts &APrompts = {});
// SaveSettings, then frees the global object and its registration.
void FreeGlobalSettings();

// Reads the per-user file, else the all-users one, into the global object and
// brings an older file up to date. A file that cannot be read at all is kept
// beside as ".bad" (owner-only, key values emptied) and the user told once;
// list items of the wrong shape and values nested too deep are dropped with a
// log line; what could be read stays, the rest keeps its defaults.
void LoadSettings(const TLoadPrompts &APrompts = {});
// Writes the global object to the per-user file, unless saves are refused. A
// failure is logged, the user told of the first one of a run; false then.
bool SaveSettings();
// While another running program holds the settings file, SaveSettings does nothing.
void SetSavesRefused(bool AValue);
bool SavesRefused();
// False when the file does not exist; else fills ASettings from it. A text that
// does not parse raises EJSONParseError; values that fail to convert are
// dropped with a log line each and the rest is read.
bool ReadSettingsFile(TTessalySettings &ASettings, const QString &AFileName);
// Atomically, readable by its owner only, in a folder only its owner may enter.
// Keys go to AStore; the file keeps references.
void WriteSettingsFile(TTessalySettings &ASettings, const QString &AFileName);
// Theme mode and skin at start-up: a file without a theme mode keeps its skin for its kind.
void ApplyThemeAtStartup();
// The one-time fixes and completions that bring a loaded file up to date.
void UpgradeLoadedSettings(TTessalySettings &ASettings);

} // namespace Settings
