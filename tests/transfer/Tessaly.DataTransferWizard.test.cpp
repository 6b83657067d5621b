// SPDX-License-Identifier: GPL-3.0-or-later
// The data transfer wizard's kept state and its object selection: the lines
// it saves and how it reads them back, the page flows its choices make, and
// what the ticks of the objects tree leave of each object when it is copied
// into a real database (once per library).
#include "transfer/Tessaly.DataTransferWizard.h"

#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteScript.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/SchemaTestSetup.h"
#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Services.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.ToggleSwitch.h"

#include <QBuffer>

namespace {

using TWizard = TDataTransferWizardForm;

// Looks a control up by object name. QAbstractButton covers both the radio buttons and the toggle
// switches, and a name that is not found fails the test and answers false instead of dereferencing
// null.
bool On(const TWizard &AWizard, const char *AName)
{
    const auto *button = AWizard.findChild<QAbstractButton *>(QString::fromLatin1(AName));
    EXPECT_NE(button, nullptr) << AName;
    return button && button->isChecked();
}

QStringList Saved(const TWizard &AWizard)
{
    QStringList state;
    AWizard.SaveWizardState(state);
    return state;
}

} // namespace

// The whole list is compared, so the order of the lines counts too. Of a radio group only the
// selected button is written, as 1, while a switch is written in both states, as -1 or 0. Edits
// and combo boxes without a value have no line.
TEST(DataTransferWizardState, FirstUseSavesTheVersionThenEveryDefault)
{
    // Made without settings, so the state can come only from the lines passed to LoadWizardState.
    TWizard wizard(nullptr);
    QStringList empty;
    wizard.LoadWizardState(empty);
    EXPECT_EQ(Saved(wizard), QStringList({
                                 "StateVersion=2",
                                 "ExportRadioButton=1",
                                 "TargetSQLiteDatabaseRadioButton=1",
                                 "SourceSQLiteDatabaseRadioButton=1",
                                 "TargetSQLScriptEncodingDefaultRadioButton=1",
                                 "TargetSQLScriptEncodingWritePreambleCheckBox=-1",
                                 "SourceSQLScriptEncodingDefaultRadioButton=1",
                                 "OptionsEmptyDestinationCheckBox=0",
                                 "OptionsDropDestinationCheckBox=-1",
                                 "OptionsUseTransactionCheckBox=-1",
                                 "OptionsPrefixIndexNameCheckBox=-1",
                                 "OptionsPreserveRowIDCheckBox=-1",
                                 "OptionsIncludeColumnListCheckBox=-1",
                                 "OptionsContinueOnErrorCheckBox=0",
                                 "ObjectTypesTableStructureCheckBox=-1",
                                 "ObjectTypesTableDataCheckBox=-1",
                                 "ObjectTypesIndexesCheckBox=-1",
                                 "ObjectTypesConstraintsCheckBox=-1",
                                 "ObjectTypesTriggersCheckBox=-1",
                                 "ObjectTypesViewsCheckBox=-1",
                                 "ObjectTypesDatabasePropertiesCheckBox=-1",
                             }));
}

TEST(DataTransferWizardState, LinesAreReadAsTheirControlsTakeThem)
{
    // Each case names the lines read and the one control to look at afterwards. With two radio
    // lines of one group the later one wins: ImportRadioButton=1 followed by ExportRadioButton=1
    // leaves Export selected. A radio line of 0 unselects the button even though no other takes
    // its place.
    const struct {
        QStringList Lines;
        const char *Control;
        bool Expected;
    } cases[] = {
        {{"OptionsUseTransactionCheckBox=0"}, "OptionsUseTransactionCheckBox", false},
        {{"OptionsUseTransactionCheckBox=False"}, "OptionsUseTransactionCheckBox", false},
        // Not a Boolean text: the switch keeps its default.
        {{"OptionsUseTransactionCheckBox=maybe"}, "OptionsUseTransactionCheckBox", true},
        {{"OptionsContinueOnErrorCheckBox=True"}, "OptionsContinueOnErrorCheckBox", true},
        {{"StateVersion=2", "OptionsPrefixIndexNameCheckBox=0"}, "OptionsPrefixIndexNameCheckBox", false},
        // Before version 2 the line is dropped and the switch starts on.
        {{"OptionsPrefixIndexNameCheckBox=0"}, "OptionsPrefixIndexNameCheckBox", true},
        {{"StateVersion=1", "OptionsPrefixIndexNameCheckBox=0"}, "OptionsPrefixIndexNameCheckBox", true},
        {{"StateVersion=x", "OptionsPrefixIndexNameCheckBox=0"}, "OptionsPrefixIndexNameCheckBox", true},
        // Names compare without regard to case; a selected radio unselects its group.
        {{"importradiobutton=1"}, "ImportRadioButton", true},
        {{"importradiobutton=1"}, "ExportRadioButton", false},
        {{"ImportRadioButton=yes"}, "ImportRadioButton", true},
        {{"ImportRadioButton=1", "ExportRadioButton=1"}, "ExportRadioButton", true},
        {{"ExportRadioButton=0"}, "ExportRadioButton", false},
        {{"TargetSQLScriptEncodingUTF16beRadioButton=1"}, "TargetSQLScriptEncodingDefaultRadioButton", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Lines.join(u' ').toStdString());
        // A new form for each case, since a line that is dropped or not understood must leave the
        // default and not the value of the case before.
        TWizard wizard(nullptr);
        // The cases are const, so the wizard is given a list of its own.
        QStringList lines = c.Lines;
        wizard.LoadWizardState(lines);
        EXPECT_EQ(On(wizard, c.Control), c.Expected);
    }
}

TEST(DataTransferWizardState, TextsComeBackWholeButNeverASecretOrAnUnknownLine)
{
    TWizard wizard(nullptr);
    // Only the first "=" separates the name from the value, so a file name or connection string
    // that contains more of them comes back uncut.
    QStringList lines{"StateVersion=2", "SourceSQLScriptFileNameEdit=/a/b=c.sql",
                      "SourceADOConnectionEdit=Driver={x=y};Database=/tmp/a.db", "TargetSQLiteDatabaseComboBox=src",
                      "NoSuchControl=1"};
    wizard.LoadWizardState(lines);
    EXPECT_EQ(wizard.findChild<TKorrinEdit *>("SourceSQLScriptFileNameEdit")->text(), "/a/b=c.sql");
    EXPECT_EQ(wizard.findChild<TKorrinEdit *>("SourceADOConnectionEdit")->text(), "Driver={x=y};Database=/tmp/a.db");
    // The combo boxes are filled when their pages are entered: nothing to select yet.
    EXPECT_EQ(wizard.findChild<TKorrinComboBox *>("TargetSQLiteDatabaseComboBox")->currentText(), "");

    // The braced PWD value holds a semicolon. Splitting there would drop "PWD={se" and keep
    // "cret}" as an entry of its own, which is what the check for "cret" catches. UID is not
    // treated as a secret and stays.
    wizard.findChild<TKorrinEdit *>("SourceADOConnectionEdit")
        ->setText("Driver=x;UID=me;PWD={se;cret};Database=d;Password=p;Key=k");
    const QStringList saved = Saved(wizard);
    EXPECT_TRUE(saved.contains("SourceADOConnectionEdit=Driver=x;UID=me;Database=d"))
        << saved.join(u'\n').toStdString();
    EXPECT_FALSE(saved.join(u'\n').contains("cret"));
    // A line for an unknown control is dropped on reading, not carried along to the next save.
    EXPECT_FALSE(saved.join(u'\n').contains("NoSuchControl"));
    // The name read earlier selected nothing, and a combo box without a selection writes no line.
    EXPECT_FALSE(saved.join(u'\n').contains("TargetSQLiteDatabaseComboBox"));
}

TEST(DataTransferWizardState, ConnectionStringsLoseTheirSecrets)
{
    // Names are compared without regard to case. A brace quotes only when it opens the value: in
    // "pwd={a;b}c;UID=u" the entry ends at the second semicolon, while in "Server=a{b;PWD=s;UID=u"
    // the first one ends it. A doubled "}}" is a literal brace, so in "Server={a}}b;PWD=c};UID=u"
    // the PWD text belongs to the server value and is kept. A semicolon left at the end by a
    // removed entry goes too.
    const struct {
        const char *In, *Out;
    } cases[] = {
        {"DSN=a;PWD=b", "DSN=a"},
        {"Driver={SQLite3};Database=/x;password=y;Port=5", "Driver={SQLite3};Database=/x;Port=5"},
        {"pwd={a;b}c;UID=u", "UID=u"},
        {"Database=/x;EncryptionKey=k;", "Database=/x"},
        {"", ""},
        // Regression: a brace inside a plain value hid the rest of the string from the
        // stripping, and the password the driver manager reads there was saved.
        {"Server=a{b;PWD=s;UID=u", "Server=a{b;UID=u"},
        {"Server={a}}b;PWD=c};UID=u", "Server={a}}b;PWD=c};UID=u"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TWizard::WithoutSecrets(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
    }
}

TEST(DataTransferWizardState, TheSettingsKeepTheStateFromOneFormToTheNext)
{
    // Declared before both forms, so it outlives them.
    TTessalySettings settings;
    {
        // The inner block destroys this form before the settings are looked at. Nothing here saves
        // by hand, so the state must have reached the settings by the time the form is gone.
        TWizard wizard(&settings);
        wizard.findChild<TKorrinRadioButton *>("ImportRadioButton")->setChecked(true);
        wizard.findChild<TKorrinRadioButton *>("SourceSQLScriptRadioButton")->setChecked(true);
        // This switch is on by default, so finding it off in the second form proves that the saved
        // line was read.
        wizard.findChild<TKorrinToggleSwitch *>("OptionsDropDestinationCheckBox")->setChecked(false);
    }
    // The version has to be among the kept lines: without it they would be read as older than
    // version 2 and the OptionsPrefixIndexNameCheckBox line would be dropped.
    EXPECT_EQ(settings.DataTransferWizardState().first(), "StateVersion=2");
    TWizard wizard(&settings);
    EXPECT_TRUE(On(wizard, "ImportRadioButton"));
    EXPECT_TRUE(On(wizard, "SourceSQLScriptRadioButton"));
    EXPECT_FALSE(On(wizard, "OptionsDropDestinationCheckBox"));
}

TEST(DataTransferWizard, ChoicesMakeTheFlows)
{
    using P = TWizard::TPage;
    // The action decides whether the destination or the source is asked for, and the kind decides
    // which pages follow. A script as source has no object pages, so its flow goes from the
    // options straight to pgReadyToStart.
    const struct {
        const char *Action, *Kind;
        QList<int> Flow;
    } cases[] = {
        {"ExportRadioButton",
         "TargetSQLiteDatabaseRadioButton",
         {P::pgWelcome, P::pgAction, P::pgDestination, P::pgTargetSQLiteDatabase, P::pgOptions, P::pgObjectTypes,
          P::pgObjects, P::pgReadyToStart, P::pgInProgress, P::pgFinish}},
        {"ExportRadioButton",
         "TargetSQLScriptRadioButton",
         {P::pgWelcome, P::pgAction, P::pgDestination, P::pgTargetSQLScriptFileName, P::pgTargetSQLScriptEncoding,
          P::pgOptions, P::pgObjectTypes, P::pgObjects, P::pgReadyToStart, P::pgInProgress, P::pgFinish}},
        {"ImportRadioButton",
         "SourceSQLiteDatabaseRadioButton",
         {P::pgWelcome, P::pgAction, P::pgSource, P::pgSourceSQLiteDatabase, P::pgOptions, P::pgObjectTypes,
          P::pgObjects, P::pgReadyToStart, P::pgInProgress, P::pgFinish}},
        {"ImportRadioButton",
         "SourceSQLScriptRadioButton",
         {P::pgWelcome, P::pgAction, P::pgSource, P::pgSourceSQLScriptFileName, P::pgSourceSQLScriptEncoding,
          P::pgOptions, P::pgReadyToStart, P::pgInProgress, P::pgFinish}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Kind);
        TWizard wizard(nullptr);
        // click() emits clicked as a user's press does, which setChecked() would not.
        wizard.findChild<TKorrinRadioButton *>(c.Action)->click();
        wizard.findChild<TKorrinRadioButton *>(c.Kind)->click();
        // The flow follows from the choices alone; no page has to be entered first.
        EXPECT_EQ(wizard.Flow(), c.Flow);
    }
}

// --- Object selection, copied into a real database -------------------------------

namespace {

// Gives each test a filled source, an empty destination and a model of the source's schema. A test
// names the ticked keys, lets Copy transfer them and then asks the destination what arrived.
class TDataTransferWizardSelectionTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
        Open(FSource, QStringLiteral("source.db"));
        Open(FDest, QStringLiteral("dest.db"));
        // Table t carries every kind of clause the bare-table test looks for, and p gets its row
        // first because t refers to it. Deleting the third row of seq leaves its AUTOINCREMENT
        // counter at 3 while the highest id is 2, so the counter holds something the rows alone
        // don't tell.
        FSource.Execute(QStringLiteral(
            "create table p(id integer primary key);"
            "create table t(a integer constraint pk primary key on conflict ignore, b text not null default 'x' "
            "collate nocase unique, c check (c > 0) references p(id), unique (b, c), check (a <> c));"
            "create index t_b on t(b); create index t_c on t(c);"
            "create trigger t_1 after insert on t begin select 1; end;"
            "create view v as select a from t;"
            "create trigger v_1 instead of insert on v begin select 1; end;"
            "create virtual table f using fts5(x);"
            "insert into p values (1); insert into t values (2, 'one', 1); insert into f values ('word');"
            "create table seq(id integer primary key autoincrement, v);"
            "insert into seq(v) values ('one'), ('two'), ('three'); delete from seq where id = 3;"));
        FModel.SetDatabase(&FSource);
        // The model is read only after the schema has been created, as it is what the copies take
        // their objects from.
        FModel.Refresh();
    }
    void Open(TDLSQLiteDatabase &ADatabase, const QString &AName)
    {
        ADatabase.SetFileName(FFolder.FilePath(AName));
        ADatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    }
    // Copies what AKeys choose of the source into the destination.
    void Copy(QStringList AKeys)
    {
        // ApplyObjectSelection is given sorted keys here and in the script test, so the tests can
        // list theirs in any readable order.
        AKeys.sort();
        TSQLiteToSQLiteDb service;
        service.SetSourceMetadata(&FModel);
        service.SetDestDatabase(&FDest);
        // The order of these calls matters: global options are set up and adjusted first, then
        // InitDetailOptions prepares the options of the single objects, and only then can the
        // selection narrow them. Applying the selection earlier would leave it nothing to work on.
        service.InitGlobalOptions();
        service.Options().SetIncludeDBProperties(false);
        service.InitDetailOptions();
        TWizard::ApplyObjectSelection(AKeys, service.Options().ObjectOptions());
        service.Execute();
    }
    QString DestSchema()
    {
        QStringList values;
        // Hides SQLite's own entries, such as sqlite_sequence and the automatic indexes behind
        // UNIQUE clauses. Sorting by type and then name makes the text independent of the order of
        // creation, as in "index t_c,table t,view v".
        FDest.QueryValueList(QStringLiteral("select type || ' ' || name from sqlite_master where name not like "
                                            "'sqlite_%' order by type, name"),
                             values);
        return values.join(u',');
    }
    QString DestSQL(const QString &AName)
    {
        // AName is put into the statement as it stands, so it must not contain a single quote.
        return FDest.QuerySingleValue(QStringLiteral("select sql from sqlite_master where name = '%1'").arg(AName));
    }

    // Without the part arguments the key stands for the object itself. A part type alone names a
    // group, as "data" does for the records of t, and a part name with its type names one item,
    // such as index t_c.
    static QString Key(const char *AName, const char *AType, const char *APart = "", const char *APartType = "")
    {
        return TWizard::SelectionKey(QString::fromLatin1(AName), QString::fromLatin1(AType), QString::fromLatin1(APart),
                                     QString::fromLatin1(APartType));
    }

    // Members are destroyed in reverse order: the model goes before the database it reads, and the
    // databases go before the folder that holds their files.
    TempFolder FFolder;
    TDLSQLiteDatabase FSource;
    TDLSQLiteDatabase FDest;
    TDLSQLiteMetadata FModel;
};

} // namespace

TEST_P(TDataTransferWizardSelectionTest, OnlyTheTickedPartsOfATickedObjectAreCopied)
{
    // t with one index and its records only; v without its trigger; p and f left out.
    Copy({Key("t", "table"), Key("t", "table", "", "structure"), Key("t", "table", "", "data"),
          Key("t", "table", "", "constraints"), Key("t", "table", "t_c", "index"), Key("v", "view"),
          Key("v", "view", "", "structure")});
    // Index t_b and the triggers t_1 and v_1 were not ticked and must be missing, although their
    // table and view were copied.
    EXPECT_EQ(DestSchema(), "index t_c,table t,view v");
    // The single source row (2, 'one', 1) joined into one text.
    EXPECT_EQ(FDest.QuerySingleValue(QStringLiteral("select a || b || c from t")), "2one1");
    // The foreign key belongs to the constraints part and is kept even though p, the table it
    // refers to, was not copied.
    EXPECT_TRUE(DestSQL("t").contains("REFERENCES", Qt::CaseInsensitive)) << DestSQL("t").toStdString();
}

TEST_P(TDataTransferWizardSelectionTest, ATableWithoutItsRecordsPartGetsNoRows)
{
    Copy({Key("t", "table"), Key("t", "table", "", "structure"), Key("t", "table", "", "constraints"),
          Key("t", "table", "t_b", "index"), Key("t", "table", "t_1", "trigger")});
    // The ticked index and trigger don't depend on the records part; they are created on the empty
    // table.
    EXPECT_EQ(DestSchema(), "index t_b,table t,trigger t_1");
    EXPECT_EQ(FDest.QuerySingleValue(QStringLiteral("select count(*) from t")), "0");
}

TEST_P(TDataTransferWizardSelectionTest, WithoutItsConstraintsPartATableIsMadeBare)
{
    Copy({Key("t", "table"), Key("t", "table", "", "structure"), Key("t", "table", "", "data")});
    const QString sql = DestSQL("t");
    // Each of these words occurs in the source's definition of t, so finding none of them shows
    // that column and table constraints were both removed. The source is written in lower case,
    // hence the comparison without regard to case.
    for (const char *clause :
         {"PRIMARY", "UNIQUE", "CHECK", "REFERENCES", "NOT NULL", "DEFAULT", "COLLATE", "CONSTRAINT", "CONFLICT"}) {
        EXPECT_FALSE(sql.contains(QLatin1String(clause), Qt::CaseInsensitive)) << clause << ": " << sql.toStdString();
    }
    // Leaving out the constraints must not cost the table its rows.
    EXPECT_EQ(FDest.QuerySingleValue(QStringLiteral("select a || b || c from t")), "2one1");
}

TEST_P(TDataTransferWizardSelectionTest, AnAutoincrementTableWithoutItsConstraintsCopiesIntoADatabaseOrAScript)
{
    // Regression: the counter was carried into a sqlite_sequence the bare table never made.
    const QStringList keys = {Key("seq", "table"), Key("seq", "table", "", "structure"),
                              Key("seq", "table", "", "data")};
    Copy(keys);
    // DestSchema hides sqlite_ names, so this shows only that seq was made. A counter written
    // without its table would already have failed in Copy.
    EXPECT_EQ(DestSchema(), "table seq");
    // Row 3 was deleted during set-up, so two rows are left, and their ids arrive as plain column
    // values.
    EXPECT_EQ(FDest.QuerySingleValue(QStringLiteral("select group_concat(id || v) from seq")), "1one,2two");

    // The script options get a bare pointer, so the encoding is declared first and outlives the
    // script.
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TSQLiteToSQLiteScript script;
    script.SetSourceMetadata(&FModel);
    script.InitGlobalOptions();
    script.Options().SetIncludeDBProperties(false);
    script.Options().SetEncoding(utf8.get());
    script.InitDetailOptions();
    QStringList sorted = keys;
    sorted.sort();
    TWizard::ApplyObjectSelection(sorted, script.Options().ObjectOptions());
    QBuffer buffer;
    // The buffer must be open for writing before Execute sends the script to it.
    buffer.open(QIODevice::WriteOnly);
    script.SetDestStream(&buffer);
    ASSERT_NO_THROW(script.Execute());
    // SQLite creates sqlite_sequence only along with an AUTOINCREMENT table. A script that makes
    // seq bare and still wrote to it would fail when run.
    EXPECT_FALSE(buffer.data().contains("sqlite_sequence")) << buffer.data().toStdString();
}

TEST_P(TDataTransferWizardSelectionTest, AnObjectWhoseOwnKeyIsMissingIsLeftOutWhateverItsParts)
{
    // The parts of t are ticked but t itself is not, so nothing of it may arrive. For f only the
    // structure is ticked.
    Copy({Key("t", "table", "", "structure"), Key("t", "table", "", "data"), Key("p", "table"),
          Key("p", "table", "", "structure"), Key("f", "virtual table"), Key("f", "virtual table", "", "structure")});
    // The five f_ tables were not chosen: FTS5 creates them itself when the virtual table is made.
    EXPECT_EQ(DestSchema(), "table f,table f_config,table f_content,table f_data,table f_docsize,table f_idx,table p");
    EXPECT_EQ(FDest.QuerySingleValue(QStringLiteral("select count(*) from f")), "0");
}

// The TEST_P bodies above get their library parameter here and don't run without it.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDataTransferWizardSelectionTest);

// A character the script's encoding cannot hold stops the export before the
// file is replaced, where it was written as "?" before.
TEST(DataTransferWizardScript, AnEncodingThatCannotHoldACharacterWritesNothing)
{
    // A plain TEST has no library fixture, so the bundled library is loaded here, before the first
    // database is created.
    ASSERT_TRUE(
        SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(TestPaths::BundledSQLite())));
    PrepareSchemaTests();
    TempFolder folder;
    TDLSQLiteDatabase source;
    source.SetFileName(folder.FilePath(QStringLiteral("s.db")));
    source.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    // The first row fits each of the encodings, so the refusal comes from a later row, when there
    // is already text that could have been written.
    source.Execute(QStringLiteral("create table t(a); insert into t values ('plain'), ('caf\u00e9 \u20ac');"));
    TDLSQLiteMetadata model;
    model.SetDatabase(&source);
    model.Refresh();
    // Code page 20127 can hold neither special character and the first one met is reported. 28591
    // has the e with acute but not the euro sign, so there the refusal names U+20ac.
    const struct {
        int CodePage;
        const char *Refused;
    } cases[] = {{20127, "U+00e9"}, {1252, ""}, {28591, "U+20ac"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.CodePage);
        const QString fileName = folder.FilePath(QStringLiteral("out.sql"));
        // The rounds share one file name. Output left by an earlier round would make the check
        // that no file exists fail for the wrong reason.
        QFile::remove(fileName);
        // Declared before the service, which is given only a pointer to it.
        const std::unique_ptr<TEncoding> encoding = TEncoding::Create(c.CodePage);
        ASSERT_NE(encoding, nullptr);
        TSQLiteToSQLiteScript service;
        service.SetSourceMetadata(&model);
        service.InitGlobalOptions();
        service.Options().SetEncoding(encoding.get());
        // With exceptions hidden a failure shows as a false result and a call of OnTransferError,
        // which are the two things checked below.
        service.Options().SetHideExceptions(true);
        service.InitDetailOptions();
        QString error;
        service.OnTransferError = [&error](TDataMigrationService *, const QString &AError) { error = AError; };
        const bool written = service.ExportToFile(fileName);
        if (*c.Refused) {
            EXPECT_FALSE(written);
            // The refusal has to come before the file is created; a partly written script must not
            // be left behind.
            EXPECT_FALSE(QFile::exists(fileName));
            EXPECT_TRUE(service.UnencodableText().contains(QLatin1String(c.Refused)))
                << service.UnencodableText().toStdString();
            // The handler receives the same text that the service keeps, so either can be shown to
            // the user.
            EXPECT_EQ(error, service.UnencodableText());
        } else {
            EXPECT_TRUE(written) << error.toStdString();
            QFile file(fileName);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // In code page 1252 each character takes one byte, E9 for the accented e and 80 for
            // the euro sign; UTF-8 would need two and three. The space after \xE9 also ends the
            // hex escape.
            EXPECT_TRUE(file.readAll().contains("'caf\xE9 \x80'"));
            EXPECT_TRUE(service.UnencodableText().isEmpty());
        }
    }
}
