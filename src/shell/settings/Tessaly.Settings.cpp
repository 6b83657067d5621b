// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings/Tessaly.Settings.h"

#include "shell/desktop/Tessaly.FileAssociations.h"
#include "dataset/Korrin.Data.TypeMappings.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.ExtensionsExt.h"
#include "sqlite/Tessaly.ColumnsCache.h"
#include "sqlite/Tessaly.DbCache.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Rtti.h"
#include "ui/actions/Korrin.UI.Actions.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/grid/Korrin.DBGrid.DX.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Tessaly.SynHighlighters.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>

namespace {

// Tooltips are being applied; a form activated meanwhile waits for the next change.
bool GApplyingExplainCommands = false;

// False both when no application object exists and when there is only a QCoreApplication, as in a
// console run. The font functions below ask first, because system fonts need a QGuiApplication.
bool HasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// Without a graphical application a default-constructed QFont stands in, so settings can still be
// created.
QFont IconTitleFont()
{
    return HasGuiApplication() ? QGuiApplication::font() : QFont();
}

// The desktop's fixed-pitch font in the size of the application font.
QFont DefaultEditorFont(const QFont &AApplicationFont)
{
    QFont font =
        HasGuiApplication() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(QStringLiteral("Monospace"));
    // The hint steers Qt to another fixed-pitch family when the requested one is not installed.
    font.setStyleHint(QFont::Monospace);
    // pointSizeF is -1 for a font whose size was given in pixels. The editor font then keeps its
    // own size.
    if (AApplicationFont.pointSizeF() > 0) {
        font.setPointSizeF(AApplicationFont.pointSizeF());
    }
    return font;
}

} // namespace

// Creates the lists first, then connects them, and sets the defaults last, so the setters called
// by SetDefaults find every list in place.
TTessalySettings::TTessalySettings(QObject *AParent)
    : TTessalyBaseSettings(AParent), FDbCache(std::make_unique<TDbCache>()),
      FAutoExtensions(std::make_unique<TExtensionListExt>()),
      FExtensionProfiles(std::make_unique<TExtensionProfileList>()), FColumnsCache(std::make_unique<TColumnsCache>()),
      FHighlighters(std::make_unique<TKorrinSyntaxHighlighterList>())
{
    // The level is stored apart from the other settings and read here. It passes through int
    // because two enumerations of the same name are involved, and the clamp keeps a damaged value
    // in range: 7 becomes 2, -1 becomes 0.
    const int level = int(GetStoredDiagnosticLevel());
    FDiagnosticLevel = TDiagnosticLevel(std::clamp(level, 0, 2));
    FApplicationFont = IconTitleFont();
    FMenuFont = FApplicationFont;
    for (TKorrinObjectListBase *cache : std::initializer_list<TKorrinObjectListBase *>{
             FDbCache.get(), FAutoExtensions.get(), FExtensionProfiles.get(), FColumnsCache.get()}) {
        // All four lists report to one method, which tells them apart by sender. A list added here
        // must also be added to the destructor and to CacheNotify.
        cache->AddObserver({this, &TTessalySettings::CacheNotify});
    }
    FHighlighters->SetOnChange(TKorrinNotifyEvent(this, &TTessalySettings::HighlightersChanged));
    FShowConstraintNames = true;
    // No theme mode yet: start-up chooses it, from a skin an older file names.
    SetDefaults();
}

// The destructor body runs before the members are destroyed, so the lists are disconnected while
// this object is still whole, and nothing they do while being freed can reach it.
TTessalySettings::~TTessalySettings()
{
    for (TKorrinObjectListBase *cache : std::initializer_list<TKorrinObjectListBase *>{
             FDbCache.get(), FAutoExtensions.get(), FExtensionProfiles.get(), FColumnsCache.get()}) {
        cache->RemoveObserver({this, &TTessalySettings::CacheNotify});
    }
    FHighlighters->SetOnChange({});
}

// SetDefaults leaves the theme mode empty, so it has to run first. Change only stores the mode;
// unlike SetThemeMode it does not go on to ApplyThemeMode.
void TTessalySettings::Reset()
{
    SetDefaults();
    Change(FThemeMode, QStringLiteral("System"), "ThemeMode");
}

void TTessalySettings::SetDefaults()
{
    TTessalyBaseSettings::SetDefaults();
    SetShowRowid(true);
    const QFont application = IconTitleFont();
    SetApplicationFont(application);
    SetMenuFont(application);
    SetEditorFont(DefaultEditorFont(application));
    SetShowToolbar(true);
    SetExplainCommands(true);
    SetLargeToolbarIcons(false);
    // Resetting chooses no skin of its own: the theme mode is set again at start-up.
    FThemeMode.clear();
    // The theme names are assigned directly and not through their setters, so restoring them does
    // not switch the skin.
    FLightTheme = QStringLiteral("DeepWhite");
    FDarkTheme = QStringLiteral("DeepBlack");
    FLookAndFeel = QStringLiteral("DeepWhite");
    SetShowFilter(true);
    SetCellSelect(false);
    SetShowCellHints(false);
    SetCellAutoHeight(true);
    SetShowImages(true);
    SetShowJsonbAsText(true);
    SetFormatJsonbText(true);
    SetMaxBlobSize(SQLiteDatabase::MaxBlobSize());
    SetMaxTextLength(1024);
    SetMaxCellLines(16);
    SetShowEditButtons(true);
    SetShowNullValues(true);
    SetShowHyperlinks(false);
    SetShowResults(TShowResults::srGrid);
    SetThumbTracking(false);
    SetMaxTextSize(1);
    SetHighlightSuspiciousValues(true);
    SetDblClickOpensRecordEditor(false);
    SetWordWrap(true);
    SetTabWidth(2);
    SetSmartTabs(true);
    SetSingleInstance(false);
    SetShowObjectDetails(false);
    SetShowRecordCounts(false);
    SetAutoSaveFiles(true);
    SetGroupObjectsByType(false);
    SetGroupObjectsByAttached(false);
    SetShowSystemTables(false);
    SetShowShadowTables(false);
    SetShowConstraintNames(true);
    SetHiddenToolbars({});
    // The list is local because SetHighlighters takes over its contents and does not keep the
    // pointer.
    TKorrinSyntaxHighlighterList defaults;
    ResetDefaultHighlighters(defaults);
    SetHighlighters(&defaults);
    SetImmediateEditor(false);
}

// Only the System mode follows the desktop; a fixed mode ignores the change. The remembered system
// theme is dropped before the skin is chosen, so the choice is made from the new one.
void TTessalySettings::SystemThemeChanged()
{
    if (FThemeMode.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0) {
        ResetSystemThemeCache();
        ApplyThemeMode();
    }
}

void TTessalySettings::SetExplainCommands(bool AValue)
{
    Change(FExplainCommands, AValue, "ExplainCommands");
    ApplyExplainCommands();
}

// Only the global settings object acts on the program. An editing copy, such as the Options
// dialog's, stores the value without changing any tooltips.
void TTessalySettings::ApplyExplainCommands()
{
    if (!IsGlobal() || GApplyingExplainCommands) {
        return;
    }
    // The flag makes a nested call return at once. The leading :: below selects the free function;
    // without it the member of the same name would be found.
    GApplyingExplainCommands = true;
    ::SetExplainCommands(FExplainCommands);
    GApplyingExplainCommands = false;
}

// A level met while settings are loading is ignored, so the one read in the constructor stands.
void TTessalySettings::SetDiagnosticLevel(TDiagnosticLevel AValue)
{
    if (Settings::SettingsLoading() || FDiagnosticLevel == AValue) {
        return;
    }
    FDiagnosticLevel = AValue;
    if (IsGlobal()) {
        // Takes effect at the next start; a folder that cannot be written keeps the level in memory only.
        SetStoredDiagnosticLevel(::TDiagnosticLevel(int(AValue)));
    }
    NotifyPropertyChanged(QStringLiteral("DiagnosticLevel"));
}

// Worked out at each read, so it has no field and is not part of what the settings store.
QString TTessalySettings::DiagnosticFiles() const
{
    return GetDiagnosticsSizeText();
}

void TTessalySettings::SetLookAndFeel(const QString &AValue)
{
    // The name is upgraded before the comparison, so an old name of the current skin counts as no
    // change.
    const QString name = UpgradeSkinName(AValue);
    if (FLookAndFeel == name) {
        return;
    }
    FLookAndFeel = name;
    if (IsGlobal()) {
        // A name without a painter is still stored and announced, but the skin on screen stays as
        // it is.
        if (TLookAndFeelPainter *painter = GetSkinPainter(name)) {
            // With the skin's editor colours and icon theme: the open window follows at once.
            Skins::ApplyLookAndFeel(painter);
        }
    }
    NotifyPropertyChanged(QStringLiteral("LookAndFeel"));
}

// The mode and the two theme setters all end in ApplyThemeMode, which works out the one skin in
// use. If that is unchanged, SetLookAndFeel returns early.
void TTessalySettings::SetThemeMode(const QString &AValue)
{
    Change(FThemeMode, AValue, "ThemeMode");
    ApplyThemeMode();
}

void TTessalySettings::SetLightTheme(const QString &AValue)
{
    Change(FLightTheme, UpgradeSkinName(AValue), "LightTheme");
    ApplyThemeMode();
}

void TTessalySettings::SetDarkTheme(const QString &AValue)
{
    Change(FDarkTheme, UpgradeSkinName(AValue), "DarkTheme");
    ApplyThemeMode();
}

void TTessalySettings::ApplyThemeMode()
{
    // An empty mode means none has been chosen yet, so theme names set before that are only
    // stored.
    if (FThemeMode.isEmpty()) {
        return;
    }
    SetLookAndFeel(SkinForThemeMode(ThemeModeFromName(FThemeMode, 0), FLightTheme, FDarkTheme));
}

void TTessalySettings::SetMaxTextLength(int AValue)
{
    // Clamped before the comparison: 50 becomes 128, and setting 50 again then changes nothing.
    // The limits are repeated as Min and Max in the Options row and have to be changed together.
    const int value = std::clamp(AValue, 128, 100000);
    if (FMaxTextLength == value) {
        return;
    }
    FMaxTextLength = value;
    if (IsGlobal()) {
        SetDefaultMaxDisplayTextLength(value);
    }
    NotifyPropertyChanged(QStringLiteral("MaxTextLength"));
}

void TTessalySettings::SetMaxCellLines(int AValue)
{
    // Same pattern as MaxTextLength: 0 becomes 1 and 5000 becomes 1000, matching the limits of the
    // Options row.
    const int value = std::clamp(AValue, 1, 1000);
    if (FMaxCellLines == value) {
        return;
    }
    FMaxCellLines = value;
    if (IsGlobal()) {
        SetDefaultMaxCellLines(value);
    }
    NotifyPropertyChanged(QStringLiteral("MaxCellLines"));
}

void TTessalySettings::SetThumbTracking(bool AValue)
{
    Change(FThumbTracking, AValue, "ThumbTracking");
}

// Copies the contents into the existing list, so its observers stay connected and the caller keeps
// its own object. Null and the list itself are ignored; the three setters below follow the same
// rule.
void TTessalySettings::SetDbCache(TDbCache *AValue)
{
    if (AValue != nullptr && AValue != FDbCache.get()) {
        FDbCache->CopyFrom(*AValue);
    }
}

void TTessalySettings::SetAutoExtensions(TExtensionListExt *AValue)
{
    if (AValue != nullptr && AValue != FAutoExtensions.get()) {
        FAutoExtensions->CopyFrom(*AValue);
    }
}

void TTessalySettings::SetExtensionProfiles(TExtensionProfileList *AValue)
{
    if (AValue != nullptr && AValue != FExtensionProfiles.get()) {
        FExtensionProfiles->CopyFrom(*AValue);
    }
}

void TTessalySettings::SetColumnsCache(TColumnsCache *AValue)
{
    if (AValue != nullptr && AValue != FColumnsCache.get()) {
        FColumnsCache->CopyFrom(*AValue);
    }
}

void TTessalySettings::SetHighlighters(TKorrinSyntaxHighlighterList *AValue)
{
    // A list with equal properties is not assigned, which avoids announcing a change where there
    // is none.
    if (AValue == nullptr || AValue == FHighlighters.get() || SameObjectProperties(AValue, FHighlighters.get())) {
        return;
    }
    // The list's OnChange announces it.
    FHighlighters->Assign(*AValue);
}

// The changed item and the kind of change are ignored: any change announces the list as a whole,
// under its property name.
void TTessalySettings::CacheNotify(QObject *ASender, QObject *, TKorrinCollectionNotification)
{
    if (ASender == FDbCache.get()) {
        NotifyPropertyChanged(QStringLiteral("DbCache"));
    } else if (ASender == FAutoExtensions.get()) {
        NotifyPropertyChanged(QStringLiteral("AutoExtensions"));
    } else if (ASender == FExtensionProfiles.get()) {
        NotifyPropertyChanged(QStringLiteral("ExtensionProfiles"));
    } else if (ASender == FColumnsCache.get()) {
        NotifyPropertyChanged(QStringLiteral("ColumnsCache"));
    }
}

void TTessalySettings::HighlightersChanged(QObject *)
{
    NotifyPropertyChanged(QStringLiteral("Highlighters"));
    // Only the global settings pass their colours on to the shared highlighters, so edits to a
    // copy stay within it.
    if (IsGlobal()) {
        SyntaxHighlighters().Assign(*FHighlighters);
    }
}
