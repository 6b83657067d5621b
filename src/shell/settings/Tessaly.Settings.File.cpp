// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: where it is, reading it (with the updates older files
// need), writing it atomically and privately, keeping keys in the secret store,
// and the global object's life from start-up to the last save.
#include "shell/settings/Tessaly.Settings.h"

#include "shell/desktop/Tessaly.FileAssociations.h"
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
#include <QSaveFile>
#include <QToolTip>

#include <sys/stat.h>

namespace {

// True while ReadSettingsFile puts values into the object. It changes only through TLoadingScope,
// and SettingsLoading() shows it to the rest of the program.
bool GSettingsLoading = false;
// Stays false when no file was found or when the one tried was damaged. ApplyThemeAtStartup needs
// the difference to tell a skin name that came from a file from one that did not.
bool GSettingsFileLoaded = false;
// Another running program holds the settings file: this one leaves it alone.
bool GSavesRefused = false;
// The store is asked only when there is a key to keep or one to forget: at most exits it is not.
bool GDefaultKeyInStore = false;

// How the user is told what the load found and that a save failed (once a run).
Settings::TLoadPrompts GPrompts;
// Reset by CreateGlobalSettings, so a newly made settings object can tell the user once again.
bool GSaveFailureTold = false;

// Deeper values are left out as they are read: copying or walking a document recurses on its depth.
constexpr int MaxNesting = 64;

// Marks a text as a pointer into the secret store instead of a key; what follows it is the
// identifier to look up. For the default key the file holds secret:settings/DefaultEncryptionKey.
const QString SecretPrefix = QStringLiteral("secret:");
const QString DefaultKeyId = QStringLiteral("settings/DefaultEncryptionKey");
// This member bypasses the general serialization: ReadDefaultKey takes it out before the object is
// loaded, and WriteSettingsFile sets it after the object has been turned into JSON.
const char *const DefaultKeyMember = "DefaultEncryptionKey";

// A file that cannot be taken as settings at all (as opposed to single values that fail).
class ESettingsFileDamaged : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "ESettingsFileDamaged"; }
};

// Raises the loading flag for the length of a block, also when the block is left by an exception.
// The destructor puts back the earlier value and not plain false, so an inner scope does not end
// the loading of an outer one.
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
    // A QFont sized in pixels answers -1 for its point size, and 9 is used then. Sizes are rounded
    // to whole points: 10.5 becomes 11, and Height is then -15, from 11 * 96 / 72 = 14.67 rounded
    // and negated.
    const int size = qRound(font.pointSizeF() > 0 ? font.pointSizeF() : 9.0);
    TJSONObject value = TJSONObject::object();
    // Charset, Color, Orientation and Quality are constants: they do not depend on the font, and
    // FontFromJSON does not read them back.
    value["Charset"] = 1;
    value["Color"] = -16777208;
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

// Takes the envelope that FontToJSON builds. Only a missing Value object is an error; a field that
// is absent or of the wrong type is passed over and leaves what a new QFont has.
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
    // Size wins, and Height counts only when Size is missing, not a number or not positive. The
    // sign of Height is dropped: -12 gives 12 * 72 / 96 = 9 points.
    if (value.contains("Size") && value["Size"].is_number() && value["Size"].get<double>() > 0) {
        font.setPointSizeF(value["Size"].get<double>());
    } else if (value.contains("Height") && value["Height"].is_number_integer() && value["Height"].get<int>() != 0) {
        font.setPointSizeF(std::abs(value["Height"].get<int>()) * 72.0 / 96.0);
    }
    // The names are looked for anywhere in the text, so their order and separators do not matter.
    // Without a Style text all four attributes are switched off.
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

// Answers whether a text needs no move to the store: it is empty, consists of just two single
// quotes, or is a store reference already. Anything else is treated as a key in clear.
bool IsKeyReference(const QString &AText)
{
    return AText.isEmpty() || AText == QLatin1String("''") || AText.startsWith(SecretPrefix);
}

// Keys of remembered databases that an older file held in clear go to the store;
// answers whether any did.
bool MoveDatabaseKeysToStore(TDbCache &ACache, ISecretStore &AStore)
{
    bool moved = false;
    // Has two ways to fail, a false answer and an exception from the store, and both go on to the
    // lines that forget the key. Only a key the store has accepted returns early.
    auto move = [&](TDbItem &AItem) {
        if (IsKeyReference(AItem.EncryptionKey())) {
            return;
        }
        const std::optional<QByteArray> key = AItem.RecallEncryptionKey(AStore);
        // Set before the outcome is known: whether the key is stored or forgotten, the clear text
        // has to leave the file, so the caller must learn that the item changed.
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
        // Attached databases carry keys of their own, so they are walked as well as the database
        // they belong to.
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
    // The text is copied before this, since erasing ends the life of the iterator. With the member
    // gone, the general loading that follows cannot put the raw text or the reference into the
    // object.
    AValue.erase(it);
    if (stored.startsWith(SecretPrefix)) {
        // Notes that the file refers to a store entry, which lets DefaultKeyReference ask for its
        // removal once the key is empty.
        GDefaultKeyInStore = true;
        const std::optional<QByteArray> key = AStore.Load(stored.mid(SecretPrefix.size()));
        ASettings.SetDefaultEncryptionKey(key ? QString::fromUtf8(*key) : QString());
        return false;
    }
    // A key in clear is usable at once in this run; the true answer makes LoadSettings rewrite the
    // file without it.
    ASettings.SetDefaultEncryptionKey(stored);
    return !stored.isEmpty();
}

// Puts the default key into the store and returns the text the file gets in its place: the
// reference, or an empty text when there is no key or the store did not take it. The key itself is
// not returned on any path, so it cannot reach the file from here.
QString DefaultKeyReference(const TTessalySettings &ASettings, ISecretStore &AStore)
{
    if (ASettings.DefaultEncryptionKey().isEmpty()) {
        if (GDefaultKeyInStore) {
            AStore.Remove(DefaultKeyId);
            // Cleared after the removal so that later saves in the same run do not ask the store
            // again.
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
    WriteDiagnosticsLine(QStringLiteral("Settings: the default key could not be kept and is not saved"));
    return {};
}

// Set by ReadSettingsFile when the file held a default key or a database key in clear;
// LoadSettings then rewrites the file at once.
bool GKeysInClear = false;

// The end of the JSON string that starts at AStart (a cut one ends with the text).
qsizetype StringEnd(const QByteArray &AText, qsizetype AStart)
{
    // AStart is the opening quote. A backslash skips the character after it, so an escaped quote
    // does not end the string: for the six characters "a\"b" the quote at index 3 is stepped over
    // and the result is 6, just behind the closing one.
    for (qsizetype i = AStart + 1; i < AText.size(); ++i) {
        if (AText[i] == '\\') {
            ++i;
        } else if (AText[i] == '"') {
            return i + 1;
        }
    }
    return AText.size();
}

// The result can be the size of the text, so callers have to compare it with the size before they
// index with it.
qsizetype SkipSpaces(const QByteArray &AText, qsizetype AFrom)
{
    while (AFrom < AText.size() &&
           (AText[AFrom] == ' ' || AText[AFrom] == '\t' || AText[AFrom] == '\r' || AText[AFrom] == '\n')) {
        ++AFrom;
    }
    return AFrom;
}

// AText with the value of every key member emptied. Read as tokens, not parsed: the text of a
// damaged file may be cut anywhere or not be JSON at all.
QByteArray WithoutKeyValues(const QByteArray &AText)
{
    QByteArray result;
    result.reserve(AText.size());
    // Everything before copied is already dealt with in the result; the text from there up to at
    // has been scanned but not yet copied. Unchanged stretches are so taken over in one piece.
    qsizetype copied = 0;
    qsizetype at = 0;
    while (at < AText.size()) {
        if (AText[at] != '"') {
            ++at;
            continue;
        }
        const qsizetype nameEnd = StringEnd(AText, at);
        const qsizetype colon = SkipSpaces(AText, nameEnd);
        // A string without a colon behind it is a value or an array element. The scan goes on
        // after its end, so quotes and colons inside it are not taken for members.
        if (colon >= AText.size() || AText[colon] != ':') {
            at = nameEnd;
            continue;
        }
        const TJSONObject name = TJSONObject::parse(AText.mid(at, nameEnd - at).toStdString(), nullptr, false);
        const QString member = name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString();
        const qsizetype value = SkipSpaces(AText, colon + 1);
        // The match is on the end of the name in any case, so DefaultEncryptionKey is covered as
        // well as EncryptionKey. Only string values are emptied.
        if (!member.endsWith(QLatin1String("EncryptionKey"), Qt::CaseInsensitive) || value >= AText.size() ||
            AText[value] != '"') {
            at = nameEnd;
            continue;
        }
        // {"EncryptionKey":"abc"} becomes {"EncryptionKey":""}. If the text was cut inside the
        // value, StringEnd answers the end of the text and the whole remainder is dropped.
        const qsizetype valueEnd = StringEnd(AText, value);
        result += AText.mid(copied, value - copied);
        result += "\"\"";
        copied = at = valueEnd;
    }
    result += AText.mid(copied);
    return result;
}

// Owner-only from the start; the folder is left as it is (it may be the all-users one).
bool WriteOwnerOnlyFile(const QString &AFileName, const QByteArray &ABytes)
{
    // QSaveFile writes to a temporary file and puts it in place of the target at commit, so
    // readers see the old content or the new, not half of it.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    // If a write falls short, commit is not reached: the temporary file is discarded and the
    // target stays as it was.
    return file.write(ABytes) == ABytes.size() && file.commit();
}

// Writes the text beside the damaged file, with its keys emptied, under the added ending .bad. The
// earlier copy goes first, so that it is not taken for the present one if this attempt fails. The
// damaged file itself is only read.
bool KeepDamagedCopy(const QString &AFileName)
{
    const QString copy = AFileName + QStringLiteral(".bad");
    QFile::remove(copy);
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray text = file.readAll();
    // readAll has no failure result of its own; an incomplete read shows only in the error state
    // of the file.
    return file.error() == QFileDevice::NoError && WriteOwnerOnlyFile(copy, WithoutKeyValues(text));
}

// A copy an earlier version kept as it was (readable by all, keys and all) is made private and keyless.
void TidyDamagedCopy(const QString &AFileName)
{
    const QString copy = AFileName + QStringLiteral(".bad");
    struct stat info {};
    if (::stat(QFile::encodeName(copy).constData(), &info) != 0) {
        return;
    }
    QFile file(copy);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray text = file.readAll();
    file.close();
    const QByteArray keyless = WithoutKeyValues(text);
    // The mask leaves the permission bits alone. A copy with mode 0644 is written again even if it
    // holds no keys, and one with 0600 is written again only if a key value had to be emptied.
    if ((info.st_mode & 0777) == (S_IRUSR | S_IWUSR) && keyless == text) {
        return;
    }
    if (!WriteOwnerOnlyFile(copy, keyless)) {
        // Keys readable by others are worse than a lost copy of a file that could not be read.
        QFile::remove(copy);
    }
    WriteDiagnosticsLine(QStringLiteral("Settings: ") + copy + QStringLiteral(" made private and its keys removed"));
}

void ReportDamagedFile(const QString &AFileName, const QString &AReason)
{
    const QString copy = AFileName + QStringLiteral(".bad");
    // The copy is tried before the user is told, because the message names it only when it was
    // really made.
    const bool kept = KeepDamagedCopy(AFileName);
    WriteDiagnosticsLine(QStringLiteral("Settings: ") + AFileName + QStringLiteral(" could not be read: ") + AReason);
    if (GPrompts.Tell) {
        GPrompts.Tell(kept ? QStringLiteral("The settings file \"%1\" is damaged and could not be read. A copy was "
                                            "kept as \"%2\"; the settings it could not give start from their "
                                            "defaults.")
                                 .arg(AFileName, copy)
                           : QStringLiteral("The settings file \"%1\" is damaged and could not be read; the settings "
                                            "it could not give start from their defaults.")
                                 .arg(AFileName));
    }
}

// Every failed save goes to the log; the user hears of the first one of a run.
void ReportFailedSave(const QString &AReason)
{
    WriteDiagnosticsLine(QStringLiteral("Settings: ") + AReason);
    if (GSaveFailureTold || !GPrompts.Tell) {
        return;
    }
    // Raised only when the user is in fact told; without a Tell callback failures are logged and
    // the flag stays down.
    GSaveFailureTold = true;
    GPrompts.Tell(QStringLiteral("The settings could not be saved: %1\n\nChanges to the settings are kept only "
                                 "once the file can be written again.")
                      .arg(AReason));
}

// The document of a settings file; values nested deeper than MaxNesting are left out with a
// log line. Discarded when the text is not JSON.
TJSONObject ParseSettingsText(const QByteArray &AText)
{
    bool cut = false;
    // Exceptions are turned off by the last argument, so text that is not JSON comes back as a
    // discarded value which the caller has to test for.
    TJSONObject json = TJSONObject::parse(
        AText.toStdString(),
        [&cut](int ADepth, TJSONObject::parse_event_t AEvent, TJSONObject &) {
            // Answering false at a start event drops that object or array with all it contains,
            // and parsing goes on behind it. The root starts at depth 0, so depths 0 to 63 are
            // kept, which makes 64 levels.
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
    // Installed on the application, so it sees the events of every object in the GUI thread and
    // must let all but tooltip requests for buttons pass quickly. False hands the event on as
    // usual.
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
        // Ampersands mark the shortcut letter in a caption and are not shown: a button captioned
        // &Save with the tooltip save counts as repeating. A button without a caption keeps its
        // tooltip, which may be its only text.
        const QString caption = button->text().remove(QLatin1Char('&')).trimmed();
        const bool repeats =
            !caption.isEmpty() && caption.compare(button->toolTip().trimmed(), Qt::CaseInsensitive) == 0;
        FDeciding = false;
        if (repeats) {
            // An earlier tooltip can still be on screen, so it is taken down; the true answer
            // keeps the event from the button.
            QToolTip::hideText();
            AEvent->ignore();
            return true;
        }
        return false;
    }

private:
    bool FDeciding = false;
};

// The one owner of the settings object. It is null before CreateGlobalSettings and after
// FreeGlobalSettings, and Global() passes that null on.
std::unique_ptr<TTessalySettings> GSettings;
std::unique_ptr<THintPolicy> GHintPolicy;

// Offers the global object under the classes and interfaces listed in ClassType. GSettings stays
// the owner, so a reference obtained here must not be used after FreeGlobalSettings.
class TTessalySettingsServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override
    {
        return GSettings ? NonOwningServiceRef<TTessalyBaseSettings>(GSettings.get()) : nullptr;
    }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TTessalySettings, IKeyValueSettings, ITessalyBaseSettings, IPersistedProperties,
                                 ITessalyStartupSettings, ITessalyUISettings, ITessalyDbCacheSettings,
                                 IPlacementSettings, IUISettings>(QStringLiteral("TTessalySettings"));
    }
};

// AFolder must end in a separator, as the rest is simply appended: /data/ gives
// /data/Settings/Settings.json.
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

// Read only when the user has no settings file; LoadSettings and SaveSettings write to the user's
// file.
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
    // Ties QFont values to the two converters above, so fonts are kept in the TFont envelope.
    JsonSerialization::RegisterValueType(QMetaType::fromType<QFont>(), FontToJSON, FontFromJSON);
}

// False means only that the file does not exist. One that cannot be opened or has the wrong outer
// form throws ESettingsFileDamaged, while single values that fail are logged and the answer is
// still true.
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
    // The expected form is an object with Type "TTessalySettings" and an object as Value. All
    // these checks come before ASettings is touched, so a file refused here leaves it unchanged.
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
    GKeysInClear = ReadDefaultKey(json["Value"], ASettings, store);
    try {
        LoadObjectFromJSON(json, &ASettings);
    } catch (const ECustomException &e) {
        // One value that cannot be taken keeps its default; the rest of the file counts.
        for (const QString &line : e.Message().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            WriteDiagnosticsLine(QStringLiteral("Settings: a value was dropped: ") + line);
        }
    }
    // The call has to stand to the left of the ||: the other way round, a default key in clear
    // would end the evaluation early and the database keys would not be moved.
    GKeysInClear = MoveDatabaseKeysToStore(*ASettings.DbCache(), store) || GKeysInClear;
    return true;
}

// Has no result: LoadSettings and SaveSettings catch an ECustomException from here and pass it to
// ReportFailedSave. The database keys are moved before the object is turned into JSON, so that the
// text is made from the items as the move left them.
void Settings::WriteSettingsFile(TTessalySettings &ASettings, const QString &AFileName)
{
    ISecretStore &store = SecretStores::Default();
    MoveDatabaseKeysToStore(*ASettings.DbCache(), store);
    TJSONObject json = JsonSerialization::ObjectToJSON(&ASettings);
    // Set after the serialization, so it replaces whatever that may have put there.
    json["Value"][DefaultKeyMember] = DefaultKeyReference(ASettings, store).toStdString();
    const QByteArray text = QByteArray::fromStdString(json.dump(-1, ' ', true)) + "\r\n";

    // Remembered databases and their folders are the user's business alone.
    WritePrivateFile(AFileName, text);
}

// Runs at each load, also when no file was read, and so has to bear repetition. Changes meant to
// happen once are guarded by a flag on the settings object.
void Settings::UpgradeLoadedSettings(TTessalySettings &ASettings)
{
    TDLTypeMappingsExt &mappings = *ASettings.TypeMappings();
    if (mappings.IsEmpty()) {
        mappings.Assign(DefaultTypeMappings());
    }
    mappings.EnsureFrom(&DefaultTypeMappings());
    mappings.EnsureSQLiteTypeMappings();
    // Sorting comes last so that mappings added by the two calls before it are put in order too.
    mappings.Sort();

    TKorrinSyntaxHighlighterList &highlighters = *ASettings.Highlighters();
    if (highlighters.IsEmpty()) {
        ResetDefaultHighlighters(highlighters);
    } else {
        AddDefaultHighlighters(highlighters);
    }
    // Called by hand after both branches, so the handler gets the list in its finished state.
    highlighters.OnChange()(&highlighters);

    // Once the flag is set this block is passed over, and alignments chosen later are not
    // overwritten.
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
        const QString prefix = retired + QLatin1Char('=');
        placements.removeIf([&](const QString &ALine) {
            // The equals sign keeps longer names out: DDLCompareX=1 stays, while ddlcompare=1 goes
            // because case is ignored. A line with nothing behind the sign is kept.
            return ALine.startsWith(prefix, Qt::CaseInsensitive) && ALine.size() > prefix.size();
        });
    }
    ASettings.SetPlacements(placements);
}

void Settings::LoadSettings(const TLoadPrompts &APrompts)
{
    GPrompts = APrompts;
    // Used without a test for null, so the global object must exist by now; CreateGlobalSettings
    // makes it before it calls this.
    TTessalySettings &settings = *TTessalySettings::Global();
    const QString previous = FindPreviousSettingsFolder();
    if (!previous.isEmpty() && APrompts.AskYesNo &&
        APrompts.AskYesNo(
            QStringLiteral("Import your settings and registered databases from a previous version of Tessaly?"))) {
        CopyPreviousSettings(previous);
    }
    // Both flags may hold the answers of an earlier load and are cleared before anything is read.
    GSettingsFileLoaded = false;
    GKeysInClear = false;
    const QString userFile = UserSettingsFileName();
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
        // The all-users file is tried only when the user's file does not exist. A damaged one
        // throws past that step, and the settings it did not give stay at their defaults.
        GSettingsFileLoaded = ReadSettingsFile(settings, readFile);
        if (!GSettingsFileLoaded) {
            // Changed before the second attempt so that a damage report names the file that was
            // really being read.
            readFile = CommonSettingsFileName();
            GSettingsFileLoaded = ReadSettingsFile(settings, readFile);
        }
    } catch (const ECustomException &e) {
        ReportDamagedFile(readFile, e.Message());
    }
    // Done at every load and not just after damage, because the copy may come from an earlier run.
    TidyDamagedCopy(userFile);
    // Comes after the reading, since it fills gaps and converts values according to what was
    // loaded.
    UpgradeLoadedSettings(settings);
    if (GKeysInClear) {
        // The clear keys leave the disk now, not at the end of a run that may never end well.
        try {
            WriteSettingsFile(settings, userFile);
        } catch (const ECustomException &e) {
            ReportFailedSave(e.Message());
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

// False means just one thing, that a write failed and was reported. Refused saves and a missing
// settings object count as success, as nothing was to be written.
bool Settings::SaveSettings()
{
    TTessalySettings *settings = TTessalySettings::Global();
    if (GSavesRefused || settings == nullptr) {
        return true;
    }
    try {
        WriteSettingsFile(*settings, UserSettingsFileName());
        return true;
    } catch (const ECustomException &e) {
        ReportFailedSave(e.Message());
    }
    return false;
}

// Does nothing once a theme mode is set. Otherwise the single skin name from a loaded file becomes
// the dark or the light theme, according to its kind, and the mode becomes System. It has to run
// after LoadSettings, whose result it relies on.
void Settings::ApplyThemeAtStartup()
{
    TTessalySettings &settings = *TTessalySettings::Global();
    if (settings.ThemeMode().isEmpty()) {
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
    GSaveFailureTold = false;
    // Registered after the object is made, as the factory answers null without one.
    RegisterServiceFactory(std::make_unique<TTessalySettingsServiceFactory>());
    LoadSettings(APrompts);
    // The cast gives null when the program runs on a plain QCoreApplication; there are no widgets
    // then and no filter is installed.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        GHintPolicy = std::make_unique<THintPolicy>();
        application->installEventFilter(GHintPolicy.get());
    }
    // Sends the loaded value through its setter once more, now that SettingsLoading() no longer
    // answers true on account of the load.
    GSettings->SetExplainCommands(GSettings->ExplainCommands());
    SyntaxHighlighters().Assign(*GSettings->Highlighters());
}

// The prompts are dropped only after the save, so that a failure of this last one can still be
// told. A second call finds no object and returns.
void Settings::FreeGlobalSettings()
{
    if (!GSettings) {
        return;
    }
    SaveSettings();
    GPrompts = {};
    GHintPolicy.reset();
    GSettings.reset();
}
