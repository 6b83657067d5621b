// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: where it is, reading it (with the updates older files
// need), writing it atomically and privately, keeping keys in the secret store,
// and the global object's life from start-up to the last save.
#include "shell/Tessaly.Settings.h"

#include "shell/Tessaly.FileAssociations.h"
#include "dataset/Korrin.Data.TypeMappings.h"
#include "sql/Korrin.SQLite3.Extensions.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "sqlite/Tessaly.ColumnsCache.h"
#include "sqlite/Tessaly.DbCache.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "system/ClassRegistry.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Tessaly.Folders.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Tessaly.SynHighlighters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>

namespace {

// Carries one TTessalySettings object between JSON text and memory. CreateGlobalSettings makes the
// object, registers the service that hands it out and calls LoadSettings; FreeGlobalSettings saves
// and destroys it. On reading, the default key is lifted out before the general loader runs,
// database keys in clear are moved afterwards, and UpgradeLoadedSettings fills the gaps. The flags
// link these steps: what reading finds decides whether LoadSettings rewrites the file and whether
// ApplyThemeAtStartup carries over the stored look.
bool GSettingsLoading = false;
// Stays false when there was no file or ReadSettingsFile threw. ApplyThemeAtStartup uses it to
// tell a look from a file from a built-in one.
bool GSettingsFileLoaded = false;
// Another running program holds the settings file: this one leaves it alone.
bool GSavesRefused = false;
// The store is asked only when there is a key to keep or one to forget: at most exits it is not.
bool GDefaultKeyInStore = false;

// Deeper values are left out as they are read: copying or walking a document recurses on its depth.
constexpr int MaxNesting = 64;

// Marks a text in the file as a pointer to the store: what follows the prefix is the id, as in
// secret:settings/DefaultEncryptionKey.
const QString SecretPrefix = QStringLiteral("secret:");
const QString DefaultKeyId = QStringLiteral("settings/DefaultEncryptionKey");
// This member is handled by hand: ReadDefaultKey erases it before the general loader runs, and
// WriteSettingsFile sets it after the serializer has finished.
const char *const DefaultKeyMember = "DefaultEncryptionKey";

// A file that cannot be taken as settings at all (as opposed to single values that fail).
class ESettingsFileDamaged : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "ESettingsFileDamaged"; }
};

// Puts back the earlier value and not plain false, so an inner scope does not end the loading of
// an outer one; the destructor also runs when the load throws.
class TLoadingScope {
public:
    TLoadingScope() : FWas(GSettingsLoading) { GSettingsLoading = true; }
    ~TLoadingScope() { GSettingsLoading = FWas; }

private:
    bool FWas;
};

// The fields of a font as the file keeps them.
TJSONObject FontToJSON(const QVariant &AValue)
{
    const QFont font = AValue.value<QFont>();
    QStringList style;
    if (font.bold()) {
        style << QStringLiteral("fsBold");
    }
    if (font.italic()) {
        style << QStringLiteral("fsItalic");
    }
    if (font.underline()) {
        style << QStringLiteral("fsUnderline");
    }
    if (font.strikeOut()) {
        style << QStringLiteral("fsStrikeOut");
    }
    // pointSizeF is -1 for a font set in pixels; such a font is written as 9 points.
    const int size = qRound(font.pointSizeF() > 0 ? font.pointSizeF() : 9.0);
    TJSONObject value = TJSONObject::object();
    value["Charset"] = 1;
    value["Color"] = -16777208;
    // A negative pixel height at 96 dots per inch: 9 points give -12.
    value["Height"] = -qRound(size * 96.0 / 72.0);
    value["Name"] = font.family().toStdString();
    value["Orientation"] = 0;
    value["Pitch"] = font.fixedPitch() ? "fpFixed" : "fpDefault";
    value["Size"] = size;
    value["Style"] = style.join(QLatin1Char(',')).toStdString();
    value["Quality"] = "fqDefault";
    TJSONObject envelope = TJSONObject::object();
    envelope["Type"] = "TFont";
    envelope["Value"] = std::move(value);
    return envelope;
}

// Throws when there is no Value object. A missing name, size or pitch leaves that of the
// application's default font; a missing Style switches all four style marks off.
QVariant FontFromJSON(const TJSONObject &AJson)
{
    if (!AJson.is_object() || !AJson.contains("Value") || !AJson["Value"].is_object()) {
        throw ECustomException(QStringLiteral("Field [Value] not found in JSONToObject"));
    }
    const TJSONObject &value = AJson["Value"];
    QFont font;
    if (value.contains("Name") && value["Name"].is_string()) {
        font.setFamily(QString::fromStdString(value["Name"].get<std::string>()));
    }
    // Size wins; Height counts only when Size is missing or not positive, and its sign is dropped:
    // -12 gives 12 * 72 / 96 = 9 points.
    if (value.contains("Size") && value["Size"].is_number() && value["Size"].get<double>() > 0) {
        font.setPointSizeF(value["Size"].get<double>());
    } else if (value.contains("Height") && value["Height"].is_number_integer() && value["Height"].get<int>() != 0) {
        font.setPointSizeF(std::abs(value["Height"].get<int>()) * 72.0 / 96.0);
    }
    const QString style =
        value.contains("Style") && value["Style"].is_string() ? QString::fromStdString(value["Style"]) : QString();
    font.setBold(style.contains(QLatin1String("fsBold")));
    font.setItalic(style.contains(QLatin1String("fsItalic")));
    font.setUnderline(style.contains(QLatin1String("fsUnderline")));
    font.setStrikeOut(style.contains(QLatin1String("fsStrikeOut")));
    if (value.contains("Pitch") && value["Pitch"] == "fpFixed") {
        font.setFixedPitch(true);
    }
    return font;
}

// True when there is nothing to move: no key, a bare pair of quotes, or a text that already points
// to the store.
bool IsKeyReference(const QString &AText)
{
    return AText.isEmpty() || AText == QLatin1String("''") || AText.startsWith(SecretPrefix);
}

// Keys of remembered databases that an older file held in clear go to the store;
// answers whether any did.
bool MoveDatabaseKeysToStore(TDbCache &ACache, ISecretStore &AStore)
{
    bool moved = false;
    auto move = [&](TDbItem &AItem) {
        if (IsKeyReference(AItem.EncryptionKey())) {
            return;
        }
        // A key that cannot be recalled, or that is refused by a false answer or an exception,
        // ends at the clearing below.
        const std::optional<QByteArray> key = AItem.RecallEncryptionKey(AStore);
        // Set before the outcome is known: kept or forgotten, the key is still in clear in the
        // file that was read, which therefore has to be rewritten.
        moved = true;
        try {
            if (key && AItem.RememberEncryptionKey(*key, AStore)) {
                return;
            }
        } catch (const ECustomException &e) {
            WriteDiagnosticsLine(QStringLiteral("Settings: the key store refused a key: ") + e.Message());
        }
        // Never written in clear: the user gives the key again at the next open.
        AItem.SetEncryptionKey(QString());
        WriteDiagnosticsLine(QStringLiteral("Settings: a remembered key of ") + AItem.FileName() +
                             QStringLiteral(" could not be kept and was forgotten"));
    };
    for (TDbCacheItem *item : ACache) {
        move(*item);
        for (TDbItem *attached : *item->DbItems()) {
            move(*attached);
        }
    }
    return moved;
}

// The default key in memory from what the file keeps; true when it was kept in clear.
bool ReadDefaultKey(TJSONObject &AValue, TTessalySettings &ASettings, ISecretStore &AStore)
{
    const auto it = AValue.find(DefaultKeyMember);
    if (it == AValue.end()) {
        return false;
    }
    const QString stored = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    // Erased so that LoadObjectFromJSON cannot put the raw text, perhaps a mere reference, over
    // the key set here. The text is copied first because erasing invalidates the iterator.
    AValue.erase(it);
    if (stored.startsWith(SecretPrefix)) {
        GDefaultKeyInStore = true;
        const std::optional<QByteArray> key = AStore.Load(stored.mid(SecretPrefix.size()));
        ASettings.SetDefaultEncryptionKey(key ? QString::fromUtf8(*key) : QString());
        return false;
    }
    ASettings.SetDefaultEncryptionKey(stored);
    return !stored.isEmpty();
}

// Gives the text that the file keeps for the default key: a reference when the store took it,
// otherwise an empty text, and never the key itself.
QString DefaultKeyReference(const TTessalySettings &ASettings, ISecretStore &AStore)
{
    if (ASettings.DefaultEncryptionKey().isEmpty()) {
        if (GDefaultKeyInStore) {
            AStore.Remove(DefaultKeyId);
            GDefaultKeyInStore = false;
        }
        return {};
    }
    try {
        if (AStore.Store(DefaultKeyId, QStringLiteral("Default encryption key"),
                         ASettings.DefaultEncryptionKey().toUtf8())) {
            GDefaultKeyInStore = true;
            return SecretPrefix + DefaultKeyId;
        }
    } catch (const ECustomException &e) {
        WriteDiagnosticsLine(QStringLiteral("Settings: the key store refused the default key: ") + e.Message());
    }
    // Reached by a false answer as well as by an exception. The key stays in memory for this run.
    WriteDiagnosticsLine(QStringLiteral("Settings: the default key could not be kept and is not saved"));
    return {};
}

// Raised by ReadSettingsFile when the file held a key in clear; LoadSettings lowers it before
// reading and saves at once if it is up afterwards.
bool GKeysInClear = false;

// The damaged file itself stays in place. A copy that fails only changes the message, and without
// a Tell callback just the log line is left.
void KeepDamagedCopy(const QString &AFileName, const QString &AReason, const Settings::TLoadPrompts &APrompts)
{
    const QString copy = AFileName + QStringLiteral(".bad");
    // QFile::copy does not overwrite, so an earlier copy has to go first; just the latest damaged
    // file is kept.
    QFile::remove(copy);
    const bool kept = QFile::copy(AFileName, copy);
    WriteDiagnosticsLine(QStringLiteral("Settings: ") + AFileName + QStringLiteral(" could not be read: ") + AReason);
    if (APrompts.Tell) {
        APrompts.Tell(kept ? QStringLiteral("The settings file \"%1\" is damaged and could not be read. A copy was "
                                            "kept as \"%2\"; the settings it could not give start from their "
                                            "defaults.")
                                 .arg(AFileName, copy)
                           : QStringLiteral("The settings file \"%1\" is damaged and could not be read; the settings "
                                            "it could not give start from their defaults.")
                                 .arg(AFileName));
    }
}

// The document of a settings file; values nested deeper than MaxNesting are left out with a
// log line. Discarded when the text is not JSON.
TJSONObject ParseSettingsText(const QByteArray &AText)
{
    bool cut = false;
    // The callback drops a value by answering false, and the last argument turns exceptions off,
    // so bad text comes back as a discarded value.
    TJSONObject json = TJSONObject::parse(
        AText.toStdString(),
        [&cut](int ADepth, TJSONObject::parse_event_t AEvent, TJSONObject &) {
            // The outermost object starts at depth 0, so 64 nested containers pass and the 65th is
            // left out with all it holds. Plain values are not checked, as they add no level.
            if ((AEvent == TJSONObject::parse_event_t::object_start ||
                 AEvent == TJSONObject::parse_event_t::array_start) &&
                ADepth >= MaxNesting) {
                cut = true;
                return false;
            }
            return true;
        },
        false);
    if (cut && !json.is_discarded()) {
        WriteDiagnosticsLine(
            QStringLiteral("Settings: values nested deeper than %1 levels were left out").arg(MaxNesting));
    }
    return json;
}

// Hides a tooltip that only repeats the caption of the control it belongs to; labels keep theirs.
class THintPolicy : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::ToolTip || FDeciding) {
            return false;
        }
        auto *button = qobject_cast<QAbstractButton *>(AWatched);
        if (button == nullptr || qobject_cast<QLabel *>(AWatched) != nullptr) {
            return false;
        }
        FDeciding = true;
        // The mnemonic mark, outer blanks and letter case do not count: caption &Save and tooltip
        // save are a repeat. A button without a caption keeps its tooltip.
        const QString caption = button->text().remove(QLatin1Char('&')).trimmed();
        const bool repeats =
            !caption.isEmpty() && caption.compare(button->toolTip().trimmed(), Qt::CaseInsensitive) == 0;
        FDeciding = false;
        if (repeats) {
            QToolTip::hideText();
            AEvent->ignore();
            return true;
        }
        return false;
    }

private:
    bool FDeciding = false;
};

// Owns the settings object. Global hands out the bare pointer, which is null before
// CreateGlobalSettings and after FreeGlobalSettings; callers must not delete it.
std::unique_ptr<TTessalySettings> GSettings;
std::unique_ptr<THintPolicy> GHintPolicy;

class TTessalySettingsServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override
    {
        // The factory is not taken back by FreeGlobalSettings, hence the null answer; the
        // reference does not own the object, which GSettings alone destroys.
        return GSettings ? NonOwningServiceRef<TTessalyBaseSettings>(GSettings.get()) : nullptr;
    }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TTessalySettings, IKeyValueSettings, ITessalyBaseSettings, IPersistedProperties,
                                 ITessalyStartupSettings, ITessalyUISettings, ITessalyDbCacheSettings,
                                 IPlacementSettings, IUISettings>(QStringLiteral("TTessalySettings"));
    }
};

// AFolder must end with a separator, as none is added: /data/ gives /data/Settings/Settings.json.
QString SettingsFileIn(const QString &AFolder)
{
    return AFolder + QStringLiteral("Settings/Settings.json");
}

} // namespace

TTessalySettings *TTessalySettings::Global()
{
    return GSettings.get();
}

bool Settings::SettingsLoading()
{
    return GSettingsLoading;
}

bool Settings::SettingsFileLoaded()
{
    return GSettingsFileLoaded;
}

QString Settings::UserSettingsFileName()
{
    return UserSettingsFilePath();
}

QString Settings::CommonSettingsFileName()
{
    return SettingsFileIn(GetAppCommonDataPath());
}

void Settings::RegisterClasses()
{
    TypeMappings::RegisterTypeMappingClasses();
    SQLiteExtensions::RegisterClasses();
    DbCache::RegisterClasses();
    ColumnsCache::RegisterClasses();
    ExtensionProfiles::RegisterClasses();
    RegisterHighlighterClasses();
    FileAssociations::RegisterClasses();
    ClassRegistry::RegisterClass<TTessalySettings>();
    // Fonts in the settings pass through FontToJSON and FontFromJSON, so this has to run before
    // the first file is read or written.
    JsonSerialization::RegisterValueType(QMetaType::fromType<QFont>(), FontToJSON, FontFromJSON);
}

// Answers false only when the file does not exist, which lets LoadSettings try the next place. A
// file that cannot be opened, is not JSON or lacks the expected envelope throws before ASettings
// is touched.
bool Settings::ReadSettingsFile(TTessalySettings &ASettings, const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.exists()) {
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw ESettingsFileDamaged(QStringLiteral("Cannot open ") + AFileName + QStringLiteral(": ") +
                                   file.errorString());
    }
    TJSONObject json = ParseSettingsText(file.readAll());
    if (json.is_discarded()) {
        throw ESettingsFileDamaged(QStringLiteral("The text is not JSON"));
    }
    if (!json.is_object() || !json.contains("Type") || !json["Type"].is_string()) {
        throw ESettingsFileDamaged(QStringLiteral("Field [Type] not found in JSONToObject"));
    }
    if (QString::fromStdString(json["Type"].get<std::string>()) != QLatin1String("TTessalySettings")) {
        throw ESettingsFileDamaged(QStringLiteral("Class type mismatch in JSONToObject"));
    }
    if (!json.contains("Value") || !json["Value"].is_object()) {
        throw ESettingsFileDamaged(QStringLiteral("Field [Value] not found in JSONToObject"));
    }
    TLoadingScope loading;
    ISecretStore &store = SecretStores::Default();
    // Has to come before LoadObjectFromJSON, because it takes the key out of the document.
    GKeysInClear = ReadDefaultKey(json["Value"], ASettings, store);
    try {
        LoadObjectFromJSON(json, &ASettings);
    } catch (const ECustomException &e) {
        // One value that cannot be taken keeps its default; the rest of the file counts.
        for (const QString &line : e.Message().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            WriteDiagnosticsLine(QStringLiteral("Settings: a value was dropped: ") + line);
        }
    }
    // The move stands to the left of ||, so it runs even when the default key has already raised
    // the flag.
    GKeysInClear = MoveDatabaseKeysToStore(*ASettings.DbCache(), store) || GKeysInClear;
    return true;
}

void Settings::WriteSettingsFile(TTessalySettings &ASettings, const QString &AFileName)
{
    ISecretStore &store = SecretStores::Default();
    // Done before the serializing, so that a database key set in clear since the load does not
    // reach the text.
    MoveDatabaseKeysToStore(*ASettings.DbCache(), store);
    TJSONObject json = JsonSerialization::ObjectToJSON(&ASettings);
    json["Value"][DefaultKeyMember] = DefaultKeyReference(ASettings, store).toStdString();
    const QByteArray text = QByteArray::fromStdString(json.dump(-1, ' ', true)) + "\r\n";

    // Remembered databases and their folders are the user's business alone.
    WritePrivateFile(AFileName, text);
}

// Also runs when no file could be read, so fresh settings get their default mappings and
// highlighters here too.
void Settings::UpgradeLoadedSettings(TTessalySettings &ASettings)
{
    TDLTypeMappingsExt &mappings = *ASettings.TypeMappings();
    if (mappings.IsEmpty()) {
        mappings.Assign(DefaultTypeMappings());
    }
    mappings.EnsureFrom(&DefaultTypeMappings());
    mappings.EnsureSQLiteTypeMappings();
    mappings.Sort();

    TKorrinSyntaxHighlighterList &highlighters = *ASettings.Highlighters();
    if (highlighters.IsEmpty()) {
        ResetDefaultHighlighters(highlighters);
    } else {
        AddDefaultHighlighters(highlighters);
    }
    highlighters.OnChange()(&highlighters);

    // A one-time change: the flag is set along with it, so later calls leave the alignment that
    // the user picks.
    if (!ASettings.AlignmentFixed()) {
        ASettings.SetHorzAlignment(TTessalySettings::THorzAlignment::taDefault);
        ASettings.SetVertAlignment(TTessalySettings::TVertAlignment::taVDefault);
        ASettings.SetAlignmentFixed(true);
    }
    if (!ASettings.ConstraintNamesDefaulted()) {
        ASettings.SetShowConstraintNames(true);
        ASettings.SetConstraintNamesDefaulted(true);
    }
    QStringList placements = ASettings.Placements();
    for (const QString &retired :
         {QStringLiteral("DDLCompare"), QStringLiteral("SchemaCompare"), QStringLiteral("DataCompare")}) {
        // DDLCompare=1,2 is dropped in whatever letter case; DDLCompare= with nothing after it and
        // DDLCompareX=1 stay.
        const QString prefix = retired + QLatin1Char('=');
        placements.removeIf([&](const QString &ALine) {
            return ALine.startsWith(prefix, Qt::CaseInsensitive) && ALine.size() > prefix.size();
        });
    }
    ASettings.SetPlacements(placements);
}

// The order matters: import, move of the former file, reading, upgrade, and last the rewrite. A
// damaged file ends in defaults and a message, so start-up goes on.
void Settings::LoadSettings(const TLoadPrompts &APrompts)
{
    TTessalySettings &settings = *TTessalySettings::Global();
    const QString previous = FindPreviousSettingsFolder();
    if (!previous.isEmpty() && APrompts.AskYesNo &&
        APrompts.AskYesNo(
            QStringLiteral("Import your settings and registered databases from a previous version of Tessaly?"))) {
        CopyPreviousSettings(previous);
    }
    GSettingsFileLoaded = false;
    GKeysInClear = false;
    const QString userFile = UserSettingsFileName();
    // Follows the file being read, so that the handler below copies and names the right one.
    QString readFile = userFile;
    try {
        if (MoveFormerSettingsFile()) {
            WriteDiagnosticsLine(QStringLiteral("Settings: moved ") + FormerUserSettingsFilePath() +
                                 QStringLiteral(" to ") + userFile);
        }
    } catch (const ECustomException &e) {
        // Read where it is: the move is tried again at the next start.
        WriteDiagnosticsLine(QStringLiteral("Settings: ") + e.Message());
        readFile = FormerUserSettingsFilePath();
    }
    try {
        GSettingsFileLoaded = ReadSettingsFile(settings, readFile);
        // The common file is tried only when the first one does not exist. A damaged user file
        // throws past this and is not replaced by the common one.
        if (!GSettingsFileLoaded) {
            readFile = CommonSettingsFileName();
            GSettingsFileLoaded = ReadSettingsFile(settings, readFile);
        }
    } catch (const ECustomException &e) {
        KeepDamagedCopy(readFile, e.Message(), APrompts);
    }
    UpgradeLoadedSettings(settings);
    if (GKeysInClear) {
        // The clear keys leave the disk now, not at the end of a run that may never end well.
        try {
            // Goes to the user file, even when the values came from the common or the former one.
            WriteSettingsFile(settings, userFile);
        } catch (const ECustomException &e) {
            WriteDiagnosticsLine(QStringLiteral("Settings: ") + e.Message());
        }
    }
}

void Settings::SetSavesRefused(bool AValue)
{
    GSavesRefused = AValue;
}

bool Settings::SavesRefused()
{
    return GSavesRefused;
}

// Does nothing while saves are refused or when there is no global object. An exception from the
// writing is left to the caller.
void Settings::SaveSettings()
{
    if (GSavesRefused) {
        return;
    }
    if (TTessalySettings *settings = TTessalySettings::Global()) {
        WriteSettingsFile(*settings, UserSettingsFileName());
    }
}

void Settings::ApplyThemeAtStartup()
{
    TTessalySettings &settings = *TTessalySettings::Global();
    if (settings.ThemeMode().isEmpty()) {
        // A single stored look goes to the dark or the light slot, whichever it fits. A look that
        // no file supplied is not carried over.
        if (GSettingsFileLoaded && !settings.LookAndFeel().isEmpty()) {
            if (IsDarkSkin(settings.LookAndFeel())) {
                settings.SetDarkTheme(settings.LookAndFeel());
            } else {
                settings.SetLightTheme(settings.LookAndFeel());
            }
        }
        settings.SetThemeMode(QStringLiteral("System"));
    }
}

void Settings::CreateGlobalSettings(const TLoadPrompts &APrompts)
{
    Q_ASSERT_X(!GSettings, "CreateGlobalSettings", "the settings object exists already");
    GSettings = std::make_unique<TTessalySettings>();
    // Registered before the load, so that code called during it can already get the settings as a
    // service.
    RegisterServiceFactory(std::make_unique<TTessalySettingsServiceFactory>());
    LoadSettings(APrompts);
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        GHintPolicy = std::make_unique<THintPolicy>();
        application->installEventFilter(GHintPolicy.get());
    }
    GSettings->SetExplainCommands(GSettings->ExplainCommands());
    SyntaxHighlighters().Assign(*GSettings->Highlighters());
}

void Settings::FreeGlobalSettings()
{
    if (!GSettings) {
        return;
    }
    try {
        // A failed save is logged and not passed on, so that the objects below are still released.
        SaveSettings();
    } catch (const ECustomException &e) {
        WriteDiagnosticsLine(QStringLiteral("Settings: ") + e.Message());
    }
    GHintPolicy.reset();
    GSettings.reset();
}
