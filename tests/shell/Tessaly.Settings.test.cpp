// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings/Tessaly.Settings.h"

#include "shell/startup/Tessaly.Startup.h"
#include "support/TempFolder.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/LookScope.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does. A check that some
// text is absent would then pass for the wrong reason, so several tests first check that a known
// text is present.
QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the permission bits without the file type, and 0 when the path cannot be read. A missing
// file therefore fails a comparison with 0600 or 0700.
mode_t ModeOf(const QString &APath)
{
    struct stat info {};
    return ::stat(QFile::encodeName(APath).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// An ASSERT leaves just the function it stands in, and needs that function to return void. If the
// open fails, the test is marked as failed but its caller runs on.
void WriteAll(const QString &APath, const QByteArray &ABytes)
{
    // The folder may not exist yet, and opening a QFile for writing does not create it.
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
}

// A settings document of an earlier run with the given members in its "Value".
QByteArray SettingsDocument(const QByteArray &AMembers)
{
    // AMembers goes in without outer braces, members parted by commas: "TabWidth":3 becomes
    // {"Type":"TTessalySettings","Value":{"TabWidth":3}} and a line end.
    return "{\"Type\":\"TTessalySettings\",\"Value\":{" + AMembers + "}}\r\n";
}

// A store that refuses every key, by its answer or by an error, as a locked
// keyring or a damaged key file does.
class TRefusingStore : public ISecretStore {
public:
    // With true, Store throws; with false, it returns false. Callers have to cope with both ways
    // of failing.
    explicit TRefusingStore(bool ARaises) : FRaises(ARaises) {}
    bool Store(const QString &, const QString &, const QByteArray &) override
    {
        if (FRaises) {
            throw ECustomException(QStringLiteral("The key file cannot be read"));
        }
        return false;
    }
    std::optional<QByteArray> Load(const QString &) override { return std::nullopt; }
    void Remove(const QString &) override {}
    QString Description() const override { return {}; }

private:
    bool FRaises;
};

// A list nested ADepth levels deep.
QByteArray Nested(int ADepth)
{
    // Nested(3) gives [[[]]], which is valid JSON at any depth.
    return QByteArray(ADepth, '[') + QByteArray(ADepth, ']');
}

// Records the property names a settings object announces.
class TNoticeLog : public QObject {
public:
    // The log has to be declared after the settings it watches, so that it is destroyed first and
    // its destructor still finds a living subject to leave.
    explicit TNoticeLog(TNotifyPropertyChanged &ASubject) : FSubject(ASubject)
    {
        FSubject.AddObserver({this, &TNoticeLog::Changed});
    }
    ~TNoticeLog() override { FSubject.RemoveObserver({this, &TNoticeLog::Changed}); }
    // Names are kept in order of arrival and repeats are not removed, so tests ask with contains
    // or clear the list between steps.
    void Changed(QObject *, const QString &AName) { Names.append(AName); }
    QStringList Names;

private:
    TNotifyPropertyChanged &FSubject;
};

// The tests share the process-wide state behind the global settings object, the service factories
// and the default secret store, as well as one per-user settings path. SetUp and TearDown bring
// these back to a known start, so that no test depends on the one before it.
class SettingsTest : public ::testing::Test {
protected:
    // Runs once, before the first test. The folders come first because the settings file names
    // used in SetUp are paths in them.
    static void SetUpTestSuite()
    {
        InitTessalyFolders();
        Settings::RegisterClasses();
    }
    void SetUp() override
    {
        // The store's file lies in the temporary folder of this test, so keys stay out of the
        // user's own store and do not pass from one test to the next.
        SecretStores::SetDefault(std::make_unique<TFileSecretStore>(FFolder.FilePath(QStringLiteral("keys.json"))));
        // Freeing the global object writes the per-user file, so the previous test usually leaves
        // one behind. It would be read in place of the shared or the former file that some tests
        // expect to be found.
        QFile::remove(Settings::UserSettingsFileName());
        QFile::remove(Settings::UserSettingsFileName() + QStringLiteral(".bad"));
        QFile::remove(FormerUserSettingsFilePath());
    }
    void TearDown() override
    {
        // The global object goes first, since freeing it saves the settings and that save still
        // hands keys to the default store. Tests that have freed it themselves come here too, so a
        // second call has to do nothing.
        Settings::FreeGlobalSettings();
        ClearServiceFactories();
        SecretStores::SetDefault(nullptr);
    }
    // The global object from the per-user file, with the messages the load gave.
    void StartWith(const QByteArray &AFile)
    {
        // The file must be in place before the object is created, because creating it does the
        // loading. The first prompt is null here, so what the load has to tell reaches FMessages
        // through the second.
        WriteAll(Settings::UserSettingsFileName(), AFile);
        Settings::CreateGlobalSettings({nullptr, [this](const QString &AText) { FMessages.append(AText); }});
    }

    TempFolder FFolder;
    QStringList FMessages;
};

TEST_F(SettingsTest, DefaultsClampsAndNoticesFollowTheirRules)
{
    TTessalySettings settings;
    EXPECT_EQ(settings.Language(), QStringLiteral("English"));
    EXPECT_EQ(settings.DefaultDBExtensions(), QStringList({".db", ".db3", ".dbsqlite", ".sqlite", ".sqlite3"}));
    EXPECT_EQ(settings.BooleanTrueValues(), QStringLiteral("1;true;t"));
    EXPECT_EQ(settings.HorzAlignment(), TTessalySettings::THorzAlignment::taLeftJustify);
    EXPECT_EQ(settings.TimeType(), StorageSettings::TTimeType::ttText);
    EXPECT_EQ(settings.MaxBlobSize(), 100000);
    EXPECT_EQ(settings.Highlighters()->Count(), 4);
    EXPECT_FALSE(settings.TypeMappings()->IsEmpty());
    const QString templates = settings.CodeTemplates();
    // The first entry has no blank line before it, so 45 matches stand for 46 entries. A blank
    // line inside a body, as between BEGIN and END below, is not counted because no bracket
    // follows it.
    EXPECT_EQ(templates.count(QStringLiteral("\r\n\r\n[")), 45);
    EXPECT_TRUE(templates.startsWith(QStringLiteral("[atr | ALTER TABLE RENAME]\r\nALTER TABLE | RENAME TO ;")));
    EXPECT_TRUE(templates.contains(QStringLiteral("[ctbd | CREATE TRIGGER BEFORE DELETE]\r\nCREATE TRIGGER | \r\n"
                                                  "BEFORE DELETE\r\nON\r\nBEGIN\r\n\r\nEND;")));
    EXPECT_TRUE(templates.endsWith(QStringLiteral("[vc | VACUUM]\r\nVACUUM;")));

    struct TCase {
        const char *Property;
        QVariant Value;
        // What the property reads back after clamping or after an older skin name is replaced.
        QVariant Stored;
        // True when the stored value changes, whatever value was passed in.
        bool Notified;
    };
    // The rows run in order on one object, so each starts from what the rows before it left.
    // MaxBlobSize goes from 100000 to 1000, 1000000 and 1000; then 999 is clamped to the 1000
    // already there and gives no notice. Likewise TabWidth 1 becomes 2, which is the default, and
    // stays silent. Moving a row can change its expected notice.
    const TCase cases[] = {
        {"MaxBlobSize", 0, 1000, true},
        {"MaxBlobSize", 2000000, 1000000, true},
        {"MaxBlobSize", 1000, 1000, true},
        {"MaxBlobSize", 999, 1000, false},
        {"MaxTextLength", 50, 128, true},
        {"MaxTextLength", 200000, 100000, true},
        {"MaxCellLines", 0, 1, true},
        {"MaxCellLines", -5, 1, false},
        {"MaxCellLines", 5000, 1000, true},
        {"TabWidth", 1, 2, false},
        {"MaxTextSize", 0, 1, false},
        {"CheckUpdateDays", -3, 0, true},
        {"CodeCompletionDelay", 20000, 20000, true},
        {"LookAndFeel", QStringLiteral("QuillonBlack"), QStringLiteral("DeepBlack"), true},
        {"LightTheme", QStringLiteral("QuillonBlack"), QStringLiteral("DeepBlack"), true},
        {"Language", QStringLiteral("English"), QStringLiteral("English"), false},
        {"CodeCompletionAutoInvoke", false, false, true},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Property);
        // A new log for each row keeps the notices of earlier rows out of the check.
        TNoticeLog log(settings);
        // For a name that is not a declared property, Qt makes a dynamic one that returns the
        // value as given. The rows with a clamped value would show such a slip.
        settings.setProperty(item.Property, item.Value);
        EXPECT_EQ(settings.property(item.Property), item.Stored);
        // Setting one property may announce others as well; just the row's own name is judged.
        EXPECT_EQ(log.Names.contains(QLatin1String(item.Property)), item.Notified);
    }
    // Auto-invoke steers only the automatic opening: completion itself stays on.
    EXPECT_TRUE(settings.CodeCompletionEnabled());
}

TEST_F(SettingsTest, ThemeModeChoosesTheSkinOfItsKind)
{
    TTessalySettings settings;
    // The light skin is remembered but not applied, because no mode has been chosen yet.
    settings.SetLightTheme(QStringLiteral("Office"));
    EXPECT_EQ(settings.LookAndFeel(), QStringLiteral("DeepWhite")) << "without a mode the skin stays";
    // The mode is given in lower case here and as "Dark" further down; both lead to the dark skin.
    settings.SetThemeMode(QStringLiteral("dark"));
    EXPECT_EQ(settings.LookAndFeel(), QStringLiteral("DeepBlack"));
    // "Blue" names no mode, and the result is the light skin chosen above, not the dark one in use
    // until now.
    settings.SetThemeMode(QStringLiteral("Blue"));
    EXPECT_EQ(settings.LookAndFeel(), QStringLiteral("Office"));
    // The skin in use is still "Office" at this point, so the change to "DeepBlack" below comes
    // from the mode and not from an earlier step.
    settings.SetDarkTheme(QString());
    settings.SetThemeMode(QStringLiteral("Dark"));
    EXPECT_EQ(settings.LookAndFeel(), QStringLiteral("DeepBlack")) << "an empty name falls back to the default";
}

TEST_F(SettingsTest, DatabaseExtensionsFollowTheAssociationsAndResetKeepsWhatIsRemembered)
{
    TTessalySettings settings;
    TNoticeLog log(settings);
    // A selected association joins the built-in extensions in sorted order, so ".foo" stands
    // between ".dbsqlite" and ".sqlite".
    settings.FileAssociations()->AddAssociation(QStringLiteral(".foo"), true);
    EXPECT_EQ(settings.DefaultDBExtensions(), QStringList({".db", ".db3", ".dbsqlite", ".foo", ".sqlite", ".sqlite3"}));
    EXPECT_TRUE(log.Names.contains(QStringLiteral("DefaultDBExtensions")));
    log.Names.clear();
    // ".DB" differs from the built-in ".db" in case alone and is not selected. The list stays as
    // it was, so no notice is due; the log was cleared because ".foo" had already announced the
    // same name.
    settings.FileAssociations()->AddAssociation(QStringLiteral(".DB"), false);
    EXPECT_FALSE(log.Names.contains(QStringLiteral("DefaultDBExtensions")));
    // Clearing the associations takes ".foo" away but leaves the built-in extensions.
    settings.FileAssociations()->Clear();
    EXPECT_EQ(settings.DefaultDBExtensions(), TTessalyBaseSettings::BuiltInDBExtensions());

    // The first four values are the user's own record and survive Reset. The tab width and the
    // highlighters are plain preferences: 8 goes back to 2, and the deleted highlighter returns to
    // make 4 again.
    settings.SetSortDatabases(true);
    settings.SetRecentDatabases({QStringLiteral("/data/a.db")});
    settings.SetSQLiteLibrary(QStringLiteral("/opt/libsqlite3.so"));
    settings.SetPlacements({QStringLiteral("TMainForm=0A0B")});
    settings.SetTabWidth(8);
    settings.Highlighters()->Delete(0);
    settings.Reset();
    EXPECT_TRUE(settings.SortDatabases());
    EXPECT_EQ(settings.RecentDatabases(), QStringList{QStringLiteral("/data/a.db")});
    EXPECT_EQ(settings.SQLiteLibrary(), QStringLiteral("/opt/libsqlite3.so"));
    EXPECT_EQ(settings.Placements(), QStringList{QStringLiteral("TMainForm=0A0B")});
    EXPECT_EQ(settings.TabWidth(), 2);
    EXPECT_EQ(settings.Highlighters()->Count(), 4);
}

TEST_F(SettingsTest, SavedSettingsLoadEqual)
{
    TTessalySettings saved;
    saved.SetLanguage(QStringLiteral("Deutsch"));
    saved.SetQuoteChars(TTessalyBaseSettings::TQuoteChars::qcDoubleQuotes);
    saved.SetGuidType(StorageSettings::TGuidType::gtTextWithBraces);
    saved.SetShowResults(TTessalySettings::TShowResults::srTextRecords);
    saved.SetMaxTextLength(4096);
    // The path with an umlaut and a space checks that file names survive the encoding of the file.
    saved.SetRecentDatabases({QStringLiteral("/data/ä b.db"), QStringLiteral("/data/c.db")});
    saved.SetValues(QStringLiteral("LastDatabaseFolder"), QStringLiteral("/data"));
    QFont font(QStringLiteral("DejaVu Sans Mono"), 13);
    font.setBold(true);
    saved.SetEditorFont(font);
    saved.FileAssociations()->AddAssociation(QStringLiteral(".db3"), true);
    saved.TypeMappings()->AddTypeMapping(QStringLiteral("PRICE_IN_CENTS"), TFieldType::ftCurrency);
    auto item = std::make_unique<TDbCacheItem>();
    item->SetFileName(QStringLiteral("/data/a.db"));
    item->SetAliasName(QStringLiteral("a"));
    // release() ends the unique_ptr's ownership, so from here on the list holds the item.
    saved.DbCache()->Add(item.release());
    saved.SetDefaultEncryptionKey(QStringLiteral("k3y"));
    // The "Settings" folder does not exist yet. The write has to create it, and the check for 0700
    // below is about that new folder.
    const QString path = FFolder.FilePath(QStringLiteral("Settings/Settings.json"));
    Settings::WriteSettingsFile(saved, path);

    const QByteArray text = ReadAll(path);
    EXPECT_TRUE(text.endsWith("}\r\n"));
    // With the line end at the close being the single one, the whole document stands on one line.
    EXPECT_EQ(text.count('\n'), 1);
    EXPECT_FALSE(text.contains("k3y")) << "the key stays in the secret store";

    TTessalySettings loaded;
    ASSERT_TRUE(Settings::ReadSettingsFile(loaded, path));
    // Comparing the serialized text covers the properties without naming each. The key is checked
    // separately below: the file does not hold it, so it has to come back through the secret
    // store.
    EXPECT_EQ(ObjectToJSONString(&loaded), ObjectToJSONString(&saved));
    EXPECT_EQ(loaded.DefaultEncryptionKey(), QStringLiteral("k3y"));
    EXPECT_EQ(loaded.EditorFont().family(), font.family());
    EXPECT_TRUE(loaded.EditorFont().bold());

    // Both modes give access to the owner alone: the file can be read and written, the folder also
    // entered.
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_EQ(ModeOf(QFileInfo(path).absolutePath()), 0700);
    // A missing file is an ordinary result and gives false, not an exception.
    EXPECT_FALSE(Settings::ReadSettingsFile(loaded, FFolder.FilePath(QStringLiteral("none.json"))));
}

TEST_F(SettingsTest, ADamagedFileGivesDefaultsACopyAndOneMessage)
{
    // The text ends inside a string, so the document as a whole cannot be parsed. That is a
    // different case from a sound document with one bad value, which the next test covers.
    const QByteArray damaged = "{\"Type\":\"TTessalySettings\",\"Value\":{\"Language\":\"Deu";
    StartWith(damaged);
    TTessalySettings &settings = *TTessalySettings::Global();
    EXPECT_EQ(settings.Language(), QStringLiteral("English"));
    // The copy equals the damaged file byte for byte here because the text holds no key to blank
    // out.
    EXPECT_EQ(ReadAll(Settings::UserSettingsFileName() + QStringLiteral(".bad")), damaged);
    ASSERT_EQ(FMessages.size(), 1);
    EXPECT_TRUE(FMessages.first().contains(QStringLiteral(".bad")));
    EXPECT_FALSE(Settings::SettingsFileLoaded());

    // Freeing saves the defaults over the damaged file, which is why the copy has to be made
    // during the load.
    Settings::FreeGlobalSettings();
    TTessalySettings reread;
    ASSERT_TRUE(Settings::ReadSettingsFile(reread, Settings::UserSettingsFileName()))
        << "the exit writes a sound file over the damaged one";
}

TEST_F(SettingsTest, AValueThatFailsIsDroppedAndTheRestRead)
{
    // "many" is no number and "qcNothing" no known name, so both properties keep their defaults.
    // TabWidth 1 is valid JSON but below the range and is raised to 2. ShowFilter stands last to
    // show that reading goes on after the failures.
    StartWith(SettingsDocument("\"Language\":\"Deutsch\",\"MaxBlobSize\":\"many\",\"TabWidth\":1,"
                               "\"QuoteChars\":\"qcNothing\",\"ShowFilter\":false"));
    TTessalySettings &settings = *TTessalySettings::Global();
    EXPECT_EQ(settings.Language(), QStringLiteral("Deutsch"));
    EXPECT_EQ(settings.MaxBlobSize(), 100000);
    EXPECT_EQ(settings.TabWidth(), 2);
    EXPECT_EQ(settings.QuoteChars(), TTessalyBaseSettings::TQuoteChars::qcBrackets);
    EXPECT_FALSE(settings.ShowFilter());
    // Dropping single values is silent: a message and a ".bad" copy are for a file that cannot be
    // parsed at all.
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Settings::UserSettingsFileName() + QStringLiteral(".bad")));
}

TEST_F(SettingsTest, ItemsOfAWrongShapeAndDeepNestingAreDroppedAndTheRestRead)
{
    // Of the ten entries in DbCache just the last is kept. The others are not objects, are empty,
    // have the wrong type or have a number as their value; "/data/b.db" falls because its own
    // DbItems list holds a null. The two nestings of 100000 levels would exhaust the stack of a
    // reader that calls itself once per level, and Language comes last to show that reading got
    // past both.
    StartWith(
        SettingsDocument("\"Deep\":" + Nested(100000) +
                         ",\"DbCache\":{\"Type\":\"TDbCache\",\"Value\":{\"Items\":[null,5,\"x\",[],{},true,"
                         "{\"Type\":\"TFileAssociation\",\"Value\":{}},{\"Type\":\"TDbCacheItem\",\"Value\":7},"
                         "{\"Type\":\"TDbCacheItem\",\"Value\":{\"FileName\":\"/data/b.db\","
                         "\"DbItems\":{\"Type\":\"TDbItemList\",\"Value\":{\"Items\":[null]}}}},"
                         "{\"Type\":\"TDbCacheItem\",\"Value\":{\"FileName\":\"/data/a.db\",\"AliasName\":\"a\"}}]}},"
                         "\"FileAssociations\":{\"Type\":\"TFileAssociationList\",\"Value\":{\"Items\":[null,"
                         "{\"Type\":\"TFileAssociation\",\"Value\":{\"Selected\":true,\"Extension\":\".foo\"}},null]}},"
                         "\"TypeMappings\":{\"Type\":\"TDLTypeMappingsExt\",\"Value\":{\"Items\":[null,"
                         "{\"Type\":\"TDLTypeMappingExt\",\"Value\":{\"DeclaredType\":\"PRICE_IN_CENTS\","
                         "\"DataType\":\"ftCurrency\"}}]}},"
                         "\"Highlighters\":{\"Type\":\"TKorrinSyntaxHighlighterList\",\"Value\":{"
                         "\"Type\":\"TKorrinSyntaxHighlighterList\",\"Items\":[null,1]}},"
                         "\"Placements\":{\"Type\":\"TStringList\",\"Value\":{\"Items\":" +
                         Nested(100000) + "}},\"Language\":\"Deutsch\""));
    TTessalySettings &settings = *TTessalySettings::Global();
    EXPECT_EQ(settings.Language(), QStringLiteral("Deutsch")) << "what follows the deep nesting is read";
    EXPECT_TRUE(Settings::SettingsFileLoaded());
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Settings::UserSettingsFileName() + QStringLiteral(".bad")));

    // An ASSERT, because Items(0) below needs an item to be there.
    ASSERT_EQ(settings.DbCache()->Count(), 1);
    EXPECT_EQ(settings.DbCache()->Items(0)->FileName(), QStringLiteral("/data/a.db"));
    EXPECT_TRUE(settings.DefaultDBExtensions().contains(QStringLiteral(".foo")));
    EXPECT_NE(settings.TypeMappings()->FindDeclaredType(QStringLiteral("PRICE_IN_CENTS")), nullptr);
    EXPECT_EQ(settings.Highlighters()->Count(), 4) << "the defaults fill a list whose items all failed";
    const IObjectList *lists[] = {settings.DbCache(), settings.FileAssociations(), settings.TypeMappings(),
                                  settings.Highlighters()};
    // A null entry must be dropped from its list and not kept as an empty place, since code that
    // walks a list uses its items directly.
    for (const IObjectList *list : lists) {
        for (int i = 0; i < list->Count(); ++i) {
            EXPECT_NE(list->Item(i), nullptr);
        }
    }

    // Saving and reading again shows that the cleaned lists can be written and that the one kept
    // item is still there.
    Settings::FreeGlobalSettings();
    TTessalySettings reread;
    ASSERT_TRUE(Settings::ReadSettingsFile(reread, Settings::UserSettingsFileName()));
    EXPECT_EQ(reread.Language(), QStringLiteral("Deutsch"));
    EXPECT_EQ(reread.DbCache()->Count(), 1);
}

TEST_F(SettingsTest, ADamagedCopyIsPrivateAndHoldsNoKey)
{
    // Cut inside the second key; the member's name escaped as a hand-edited file may have it.
    const QByteArray damaged =
        "{\"Type\":\"TTessalySettings\",\"Value\":{\"DefaultEncryptionKey\" : \"pass \\\"phrase\\\" 1\","
        "\"DbCache\":{\"Type\":\"TDbCache\",\"Value\":{\"Items\":[{\"Type\":\"TDbCacheItem\",\"Value\":{"
        "\"FileName\":\"/data/enc.db\",\"EncryptionKey\":\"x'5345435245544b4559'\"}},{\"Type\":\"TDbCacheItem\","
        "\"Value\":{\"FileName\":\"/data/b.db\",\"Encryption\\u004bey\":\"open sesa";
    const QString copy = Settings::UserSettingsFileName() + QStringLiteral(".bad");
    struct TCase {
        const char *Name;
        // The settings file, and a copy an earlier version left (empty: none).
        QByteArray File;
        QByteArray EarlierCopy;
    };
    // The first row has the load make the copy itself. In the second the settings file is sound
    // and the copy was there before, so starting up has to clean a file it would otherwise not
    // touch.
    const TCase cases[] = {
        {"a damaged file", damaged, {}},
        {"a copy an earlier version kept", SettingsDocument("\"Language\":\"Deutsch\""), damaged},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        QFile::remove(copy);
        if (!item.EarlierCopy.isEmpty()) {
            WriteAll(copy, item.EarlierCopy);
            // The older copy is readable by group and others, so the check for 0600 shows that its
            // mode is narrowed and not just its text changed.
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        }
        StartWith(item.File);
        const QByteArray kept = ReadAll(copy);
        EXPECT_EQ(ModeOf(copy), 0600);
        for (const char *key : {"phrase", "5345435245544b4559", "open sesa"}) {
            EXPECT_FALSE(kept.contains(key)) << key << " in " << kept.constData();
        }
        EXPECT_TRUE(kept.contains("\"FileName\":\"/data/b.db\"")) << "the rest is kept: " << kept.constData();
        // The value of the first item's key is emptied while the member and the braces after it
        // stay, so the copy remains useful for recovering the rest.
        EXPECT_TRUE(kept.contains("\"EncryptionKey\":\"\"}}")) << kept.constData();
        Settings::FreeGlobalSettings();
    }
}

TEST_F(SettingsTest, AFailedSaveIsToldOnceAndAReadOnlyFolderStaysSo)
{
    const QString file = Settings::UserSettingsFileName();
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray text = SettingsDocument("\"Language\":\"Deutsch\"");
    struct TCase {
        const char *Name;
        mode_t FolderMode;
        mode_t FileMode;
    };
    // 0500 lets the owner enter the folder but not create files in it. In the second row the
    // folder is writable, so a save that replaces the file by renaming would succeed despite mode
    // 0400; the save has to respect the file's own mode.
    const TCase cases[] = {{"a read-only folder", 0500, 0600}, {"a read-only file", 0700, 0400}};
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        QFile::remove(file);
        // Written before the modes are narrowed, since a new file cannot be made in a 0500 folder
        // nor a 0400 file opened for writing.
        WriteAll(file, text);
        ::chmod(QFile::encodeName(file).constData(), item.FileMode);
        ::chmod(QFile::encodeName(folder).constData(), item.FolderMode);
        TScriptedDialogs dialogs;
        dialogs.Register();
        // One answer is scripted for the one question expected in this round.
        dialogs.AnswerOption(0);
        Settings::CreateGlobalSettings(Startup::DialogPrompts());
        // Gives the save a value that the file does not hold, so the unchanged text checked below
        // is telling.
        TTessalySettings::Global()->SetTabWidth(8);
        // Both calls report the failure to the caller, but just the first one asks the user.
        EXPECT_FALSE(Settings::SaveSettings());
        EXPECT_FALSE(Settings::SaveSettings());
        // The exit's save fails too, and is not told again (an unexpected question would raise).
        Settings::FreeGlobalSettings();
        ASSERT_EQ(dialogs.Questions().size(), 1);
        EXPECT_TRUE(dialogs.Questions().first().Prompt.startsWith(QStringLiteral("The settings could not be saved")))
            << dialogs.Questions().first().Prompt.toStdString();
        EXPECT_TRUE(dialogs.Questions().first().Prompt.contains(QStringLiteral("read-only")));
        // The save must not loosen a mode to get its way, and must leave the old text whole.
        EXPECT_EQ(ModeOf(folder), item.FolderMode);
        EXPECT_EQ(ModeOf(file), item.FileMode);
        EXPECT_EQ(ReadAll(file), text);
        ClearServiceFactories();
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ::chmod(QFile::encodeName(file).constData(), 0600);
}

TEST_F(SettingsTest, KeysInClearOfAnEarlierFileMoveToTheStore)
{
    StartWith(SettingsDocument(
        "\"DefaultEncryptionKey\":\"pass phrase 1\",\"DbCache\":{\"Type\":\"TDbCache\",\"Value\":{\"Items\":["
        "{\"Type\":\"TDbCacheItem\",\"Value\":{\"FileName\":\"/data/enc.db\",\"AliasName\":\"enc\","
        "\"EncryptionKey\":\"x'5345435245544b4559'\"}}]}}"));
    TTessalySettings &settings = *TTessalySettings::Global();
    EXPECT_EQ(settings.DefaultEncryptionKey(), QStringLiteral("pass phrase 1"));
    ASSERT_EQ(settings.DbCache()->Count(), 1);
    // The key was written as an SQL blob literal and comes back as its bytes: 53 45 43 52 45 54 4b
    // 45 59 in hex is SECRETKEY.
    EXPECT_EQ(settings.DbCache()->Items(0)->RecallEncryptionKey(SecretStores::Default()), QByteArray("SECRETKEY"));

    // Read while the global object is still alive, so the clear keys were taken out by the load
    // itself and not by the save at the end.
    const QByteArray file = ReadAll(Settings::UserSettingsFileName());
    EXPECT_FALSE(file.contains("pass phrase")) << file.constData();
    EXPECT_FALSE(file.contains("5345435245544b4559")) << file.constData();
    const QByteArray store = ReadAll(FFolder.FilePath(QStringLiteral("keys.json")));
    EXPECT_FALSE(store.isEmpty());
}

TEST_F(SettingsTest, KeysTheStoreRefusesAreNotWritten)
{
    for (const bool raises : {false, true}) {
        SCOPED_TRACE(raises ? "the store raises" : "the store refuses");
        // The store has to be in place before StartWith, because loading already tries to move the
        // clear keys into it.
        SecretStores::SetDefault(std::make_unique<TRefusingStore>(raises));
        // Clear keys of an earlier file: the file is written again at once, without them.
        StartWith(SettingsDocument(
            "\"DefaultEncryptionKey\":\"pass phrase 3\",\"DbCache\":{\"Type\":\"TDbCache\",\"Value\":{\"Items\":["
            "{\"Type\":\"TDbCacheItem\",\"Value\":{\"FileName\":\"/data/enc.db\",\"AliasName\":\"enc\","
            "\"EncryptionKey\":\"x'5345435245544b4559'\"}}]}}"));
        QByteArray file = ReadAll(Settings::UserSettingsFileName());
        // Shows that the file was written with its other contents; an empty or missing file would
        // pass the two checks for absent keys.
        EXPECT_TRUE(file.contains("/data/enc.db")) << file.constData();
        EXPECT_FALSE(file.contains("pass phrase")) << file.constData();
        EXPECT_FALSE(file.contains("5345435245544b4559")) << file.constData();

        // A key given in this run is not written at the end either.
        TTessalySettings::Global()->SetDefaultEncryptionKey(QStringLiteral("typed key 4"));
        // Freeing makes the final save, where the key set just above would reach the file if a
        // refusal were ignored.
        Settings::FreeGlobalSettings();
        file = ReadAll(Settings::UserSettingsFileName());
        EXPECT_TRUE(file.contains("/data/enc.db")) << file.constData();
        EXPECT_FALSE(file.contains("typed key")) << file.constData();
        ClearServiceFactories();
    }
}

TEST_F(SettingsTest, WithoutAUserFileTheSharedOneIsRead)
{
    TFolderEnvironment environment = TFolderEnvironment::Current();
    environment.XdgDataDirs = FFolder.FilePath(QStringLiteral("shared"));
    InitTessalyFolders(environment);
    // The folders are process-wide. A destructor puts them back even when an ASSERT below leaves
    // the test early.
    struct TRestoreFolders {
        ~TRestoreFolders() { InitTessalyFolders(); }
    } restore;
    const QString shared = Settings::CommonSettingsFileName();
    // Stops the test before it writes anything if the shared path lies outside the temporary
    // folder.
    ASSERT_TRUE(shared.startsWith(environment.XdgDataDirs)) << shared.toStdString();
    const QByteArray sharedText = SettingsDocument("\"Language\":\"Deutsch\",\"TabWidth\":6");
    WriteAll(shared, sharedText);

    // SetUp removed the per-user file, and no other is written here, so the load has to turn to
    // the shared one.
    Settings::CreateGlobalSettings({nullptr, [this](const QString &AText) { FMessages.append(AText); }});
    EXPECT_TRUE(Settings::SettingsFileLoaded());
    EXPECT_EQ(TTessalySettings::Global()->Language(), QStringLiteral("Deutsch"));
    EXPECT_EQ(TTessalySettings::Global()->TabWidth(), 6);
    EXPECT_TRUE(FMessages.isEmpty());
    // The save on freeing goes to the per-user file, even though the values came from the shared
    // one.
    Settings::FreeGlobalSettings();
    EXPECT_TRUE(ReadAll(Settings::UserSettingsFileName()).contains("Deutsch")) << "the user's own file from then on";
    EXPECT_EQ(ReadAll(shared), sharedText) << "the shared file is only read";
    ClearServiceFactories();

    // The user's file comes first.
    StartWith(SettingsDocument("\"TabWidth\":3"));
    EXPECT_EQ(TTessalySettings::Global()->TabWidth(), 3);
    // The shared file still says "Deutsch" and lies in the temporary folder. English shows that
    // the two files are not merged: a value missing from the user's file takes its default.
    EXPECT_EQ(TTessalySettings::Global()->Language(), QStringLiteral("English"));
}

TEST_F(SettingsTest, AFileInTheDataFolderIsReadOnceFromItsNewPlace)
{
    const QString former = FormerUserSettingsFilePath();
    ASSERT_FALSE(former.isEmpty());
    // If both names lay in one folder, the move to the new place would not be tested.
    ASSERT_NE(QFileInfo(former).absolutePath(), QFileInfo(Settings::UserSettingsFileName()).absolutePath());
    WriteAll(former, SettingsDocument("\"Language\":\"Deutsch\""));
    Settings::CreateGlobalSettings({});
    EXPECT_EQ(TTessalySettings::Global()->Language(), QStringLiteral("Deutsch"));
    EXPECT_TRUE(Settings::SettingsFileLoaded());
    // The former file is gone and the new one holds its values while the object is still alive, so
    // the load does the move and does not wait for the exit.
    EXPECT_FALSE(QFileInfo::exists(former));
    EXPECT_TRUE(ReadAll(Settings::UserSettingsFileName()).contains("Deutsch"));
    EXPECT_EQ(ModeOf(QFileInfo(Settings::UserSettingsFileName()).absolutePath()), 0700);
}

TEST_F(SettingsTest, LoadingBringsAnOlderFileUpToDate)
{
    // This file lacks the members AlignmentFixed and ConstraintNamesDefaulted, so the load treats
    // it as older. It resets the alignment and the constraint names once, fills the empty type
    // mappings with the defaults and drops the "DDLCompare" placement.
    StartWith(SettingsDocument(
        "\"HorzAlignment\":\"taRightJustify\",\"ShowConstraintNames\":false,\"DiagnosticLevel\":\"dlDeep\","
        "\"LookAndFeel\":\"DeepBlack\",\"TypeMappings\":{\"Type\":\"TDLTypeMappingsExt\",\"Value\":{\"Items\":[]}},"
        "\"Placements\":{\"Type\":\"TStringList\",\"Value\":{\"Items\":[\"DDLCompare=0A\",\"TMainForm=0B\"]}}"));
    TTessalySettings &settings = *TTessalySettings::Global();
    EXPECT_EQ(settings.HorzAlignment(), TTessalySettings::THorzAlignment::taDefault);
    EXPECT_TRUE(settings.AlignmentFixed());
    EXPECT_TRUE(settings.ShowConstraintNames());
    EXPECT_EQ(settings.Placements(), QStringList{QStringLiteral("TMainForm=0B")});
    EXPECT_FALSE(settings.TypeMappings()->IsEmpty());
    EXPECT_NE(settings.TypeMappings()->FindDeclaredType(QStringLiteral("INTEGER")), nullptr);
    // The settings class has its own TDiagnosticLevel beside the program's, and two enum classes
    // compare only as numbers.
    EXPECT_EQ(int(settings.DiagnosticLevel()), int(GetStoredDiagnosticLevel())) << "the level comes from its own file";
    EXPECT_TRUE(Settings::SettingsFileLoaded());

    Settings::FreeGlobalSettings();
    // The same two values, now with both marks set, count as the user's choice and are kept.
    // Without the marks the correction would undo that choice at every start.
    StartWith(SettingsDocument("\"HorzAlignment\":\"taRightJustify\",\"AlignmentFixed\":true,"
                               "\"ShowConstraintNames\":false,\"ConstraintNamesDefaulted\":true"));
    EXPECT_EQ(TTessalySettings::Global()->HorzAlignment(), TTessalySettings::THorzAlignment::taRightJustify);
    EXPECT_FALSE(TTessalySettings::Global()->ShowConstraintNames());
}

TEST_F(SettingsTest, AnOlderSkinChoiceBecomesTheSkinOfItsKindUnderTheSystemMode)
{
    TLookScope look;
    // The probe stands in for the system's theme: 1 means light and 2 means dark. It is set before
    // the load so that the real desktop has no say in the result.
    const ToolsVcl::TSystemThemeProbe previous = ToolsVcl::SetSystemThemeProbe([] { return 1; });
    // The file names a dark skin and no mode. The skin becomes the dark choice under its newer
    // name, the mode becomes "System", and the light probe then puts "DeepWhite" on screen.
    StartWith(SettingsDocument("\"LookAndFeel\":\"QuillonBlack\""));
    Settings::ApplyThemeAtStartup();
    TTessalySettings &settings = *TTessalySettings::Global();
    EXPECT_EQ(settings.ThemeMode(), QStringLiteral("System"));
    EXPECT_EQ(settings.DarkTheme(), QStringLiteral("DeepBlack"));
    EXPECT_EQ(settings.LookAndFeel(), QStringLiteral("DeepWhite")) << "the system is light";
    ToolsVcl::SetSystemThemeProbe([] { return 2; });
    // Changing the probe alone does nothing; this call makes the settings ask it again.
    settings.SystemThemeChanged();
    EXPECT_EQ(settings.LookAndFeel(), QStringLiteral("DeepBlack"));
    Settings::FreeGlobalSettings();
    // Put back after the settings are freed, because the probe is process-wide and later tests
    // would otherwise see a dark system.
    ToolsVcl::SetSystemThemeProbe(previous);
}

TEST_F(SettingsTest, EveryInterfaceIsServedByTheGlobalObject)
{
    Settings::CreateGlobalSettings();
    TTessalySettings *settings = TTessalySettings::Global();
    // Pointers to different interfaces of one object can hold different addresses, so each is cast
    // back to the class before it is compared.
    EXPECT_EQ(dynamic_cast<TTessalySettings *>(GetTessalyBaseSettings().get()), settings);
    EXPECT_EQ(dynamic_cast<TTessalySettings *>(GetUISettings().get()), settings);
    EXPECT_EQ(dynamic_cast<TTessalySettings *>(GetTessalyDbCacheSettings().get()), settings);
    EXPECT_EQ(dynamic_cast<TTessalySettings *>(GetPlacementSettings().get()), settings);
    GetKeyValueSettings()->SetValues(QStringLiteral("RandomRecordCount"), QStringLiteral("20"));
    // The name is found whatever its case.
    EXPECT_EQ(settings->GetValues(QStringLiteral("randomrecordcount")), QStringLiteral("20"));
    // Setting an empty value removes the entry, so the stored list is empty again and holds no
    // blank line.
    GetKeyValueSettings()->SetValues(QStringLiteral("RandomRecordCount"), QString());
    EXPECT_TRUE(settings->StoredValues().isEmpty());
}

TEST_F(SettingsTest, DatesAreWrittenInIsoFormAndEarlierFormsAreRead)
{
    TTessalySettings settings;
    const QDateTime moment(QDate(2026, 12, 15), QTime(10, 30, 5));
    settings.SetDateValue(QStringLiteral("LastUpdateCheck"), moment);
    EXPECT_EQ(settings.GetValues(QStringLiteral("LastUpdateCheck")), QStringLiteral("2026-12-15T10:30:05.000"));
    EXPECT_EQ(settings.GetDateValue(QStringLiteral("LastUpdateCheck")), moment);
    // One form puts the day first with dots, the other the month first with slashes and AM. Day 15
    // cannot be a month, so a mix-up of the two would not give the expected moment.
    for (const QString &older : {QStringLiteral("15.12.2026 10:30:05"), QStringLiteral("12/15/2026 10:30:05 AM")}) {
        SCOPED_TRACE(older.toStdString());
        settings.SetValues(QStringLiteral("LastUpdateCheck"), older);
        EXPECT_EQ(settings.GetDateValue(QStringLiteral("LastUpdateCheck")), moment);
    }
    // Text in none of the known forms gives an invalid date and does not raise, so callers have to
    // test isValid.
    settings.SetValues(QStringLiteral("LastUpdateCheck"), QStringLiteral("soon"));
    EXPECT_FALSE(settings.GetDateValue(QStringLiteral("LastUpdateCheck")).isValid());
}

TEST_F(SettingsTest, OnlyTheGlobalObjectReachesTheProgram)
{
    Settings::CreateGlobalSettings();
    const TDiagnosticLevel stored = GetStoredDiagnosticLevel();
    TTessalySettings copy;
    copy.SetMaxTextLength(5000);
    // Picks a level that differs from the stored one whatever that is, so a copy that wrote it
    // through would be noticed.
    copy.SetDiagnosticLevel(stored == TDiagnosticLevel::dlDeep ? TTessalySettings::TDiagnosticLevel::dlOff
                                                               : TTessalySettings::TDiagnosticLevel::dlDeep);
    EXPECT_EQ(GetStoredDiagnosticLevel(), stored);
    EXPECT_NE(DBGrids::DefaultMaxDisplayTextLength(), 5000);
    // The same value that had no effect through the copy now reaches the grid, which shows that
    // the check above was not passing for lack of any link.
    TTessalySettings::Global()->SetMaxTextLength(5000);
    EXPECT_EQ(DBGrids::DefaultMaxDisplayTextLength(), 5000);
    // The grid's limit is process-wide and would stay at 5000 for the tests that follow.
    TTessalySettings::Global()->SetMaxTextLength(1024);
}

} // namespace
