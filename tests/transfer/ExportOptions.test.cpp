// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.GridExportOptions.ViewModel.h"
#include "transfer/Tessaly.JsonExportOptions.ViewModel.h"

#include "schema/SchemaTestSetup.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/LookScope.h"
#include "ui/ModalScript.h"
#include "ui/Screenshots.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "ui/objecteditor/ObjectEditorStartup.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Drives export options at three depths: bare option objects saved to and loaded from an in-memory
// key-value store, the JSON options sheet operated as a user would, and the context's check of
// target file names against real open SQLite databases. In the sheet tests one settings map, one
// options object and one list of open names are shared by the fixture, the registered service and
// the sheet. Edits stay in the sheet's buffer until they are applied, so the tests compare what
// was typed with what reached the options object. Modal steps must be queued before the click or
// call that opens the modal window.
class TMemorySettings : public IKeyValueSettings {
public:
    // A key that was never stored yields a null string, which is what Load meets in a fresh store.
    QString GetValues(const QString &AKey) const override { return FValues.value(AKey); }
    // Inserting under an existing key replaces its value, so saving twice leaves one entry per
    // key.
    void SetValues(const QString &AKey, const QString &AValue) override { FValues.insert(AKey, AValue); }
    QHash<QString, QString> FValues;
};

// Hands out the same store on every CreateService call instead of a new one. A test that holds the
// shared pointer therefore sees, and can prepare, exactly what the code asking for the service
// reads and writes.
class TSettingsFactory : public TServiceFactory {
public:
    explicit TSettingsFactory(std::shared_ptr<TMemorySettings> ASettings) : FSettings(std::move(ASettings)) {}
    TInterfaceRef CreateService() const override { return FSettings; }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TMemorySettings, IKeyValueSettings>(QStringLiteral("TMemorySettings"));
    }

private:
    std::shared_ptr<TMemorySettings> FSettings;
};

TEST(ExportOptions, FreshDefaultsAndStoredRoundTrip)
{
    TMemorySettings store;
    TJsonExportOptions json;
    TXmlExportOptions xml;
    THtmlExportOptions html;
    TExcelExportOptions excel;
    TOdsExportOptions ods;
    // Loading from the empty store must leave usable values; the expectations below pin the
    // default of each option.
    json.Load(store);
    xml.Load(store);
    html.Load(store);
    excel.Load(store);
    ods.Load(store);
    EXPECT_EQ(json.JsonValues(), TJsonExportOptions::jevEmbedded);
    EXPECT_TRUE(json.IncludeBlobs());
    EXPECT_TRUE(json.Indented());
    EXPECT_FALSE(json.ValueFormat());
    EXPECT_EQ(xml.Content(), TXmlExportOptions::xecData);
    EXPECT_EQ(html.Content(), THtmlExportOptions::hecStyled);
    EXPECT_FALSE(excel.IncludeBlobs());
    EXPECT_FALSE(ods.IncludeBlobs());

    // Every option of the JSON, XML, HTML and Excel objects is moved off its default, so a value
    // lost in Save or Load shows. The ODS object is left alone to show that an unchanged default
    // is written too.
    json.SetJsonValues(TJsonExportOptions::jevText);
    json.SetIncludeBlobs(false);
    json.SetIndented(false);
    xml.SetContent(TXmlExportOptions::xecFormatted);
    html.SetContent(THtmlExportOptions::hecData);
    excel.SetIncludeBlobs(true);
    json.Save(store);
    xml.Save(store);
    html.Save(store);
    excel.Save(store);
    ods.Save(store);
    // Comparing the whole map also fails on an extra or misspelt key. Booleans are stored as "-1"
    // for true and "0" for false, as the Excel and ODS entries show.
    const QHash<QString, QString> expected = {
        {QStringLiteral("JSONExportValues"), QStringLiteral("text")},
        {QStringLiteral("JSONExportIncludeBlobs"), QStringLiteral("0")},
        {QStringLiteral("JSONExportIndented"), QStringLiteral("0")},
        {QStringLiteral("XMLExportContent"), QStringLiteral("formatted")},
        {QStringLiteral("HTMLExportContent"), QStringLiteral("data")},
        {QStringLiteral("ExcelExportIncludeBlobs"), QStringLiteral("-1")},
        {QStringLiteral("ODSExportIncludeBlobs"), QStringLiteral("0")},
    };
    EXPECT_EQ(store.FValues, expected);

    // New objects start from defaults, so the changed values seen after Load can only have come
    // from the store.
    TJsonExportOptions json2;
    TXmlExportOptions xml2;
    THtmlExportOptions html2;
    TExcelExportOptions excel2;
    TOdsExportOptions ods2;
    json2.Load(store);
    xml2.Load(store);
    html2.Load(store);
    excel2.Load(store);
    ods2.Load(store);
    EXPECT_TRUE(json2.ValueFormat());
    EXPECT_FALSE(json2.IncludeBlobs());
    EXPECT_FALSE(json2.Indented());
    EXPECT_EQ(xml2.Content(), TXmlExportOptions::xecFormatted);
    EXPECT_EQ(html2.Content(), THtmlExportOptions::hecData);
    EXPECT_TRUE(excel2.IncludeBlobs());
    EXPECT_FALSE(ods2.IncludeBlobs());
}

TEST(ExportOptions, StoredTextsReadBack)
{
    // Enumerated texts match by exact case: "formatted" is taken, "Formatted" is not. Boolean
    // texts accept "True", "False", "1" and "0", and other text ends at the option's default: "no"
    // gives true for the JSON blobs, whose default is true, and "maybe" gives false for the Excel
    // blobs, whose default is false.
    const struct {
        const char *Key;
        const char *Text;
        // xml content formatted, json text, json blobs, excel blobs
        bool Expected;
    } cases[] = {
        {"XMLExportContent", "Formatted", false},    {"XMLExportContent", "formatted", true},
        {"JSONExportValues", "Text", false},         {"JSONExportIncludeBlobs", "no", true},
        {"JSONExportIncludeBlobs", "False", false},  {"JSONExportIncludeBlobs", "0", false},
        {"ExcelExportIncludeBlobs", "True", true},   {"ExcelExportIncludeBlobs", "1", true},
        {"ExcelExportIncludeBlobs", "maybe", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Key) + "=" + c.Text);
        // A new store per case holds just the one key, so no earlier row can influence the result.
        TMemorySettings store;
        store.SetValues(QString::fromLatin1(c.Key), QString::fromLatin1(c.Text));
        TXmlExportOptions xml;
        TJsonExportOptions json;
        TExcelExportOptions excel;
        xml.Load(store);
        json.Load(store);
        excel.Load(store);
        const QString key = QString::fromLatin1(c.Key);
        if (key == QLatin1String("XMLExportContent")) {
            // Reducing the enumeration to a yes or no lets one Expected column serve all the keys.
            EXPECT_EQ(xml.Content() == TXmlExportOptions::xecFormatted, c.Expected);
        } else if (key == QLatin1String("JSONExportValues")) {
            EXPECT_EQ(json.ValueFormat(), c.Expected);
        } else if (key == QLatin1String("JSONExportIncludeBlobs")) {
            EXPECT_EQ(json.IncludeBlobs(), c.Expected);
        } else {
            // The remaining key is ExcelExportIncludeBlobs. A row with a new key needs its own
            // branch above, or it would be checked against the Excel option.
            EXPECT_EQ(excel.IncludeBlobs(), c.Expected);
        }
    }
}

TEST(ExportOptions, ChangesAreAnnouncedOnce)
{
    TJsonExportOptions options;
    QStringList changed;
    struct TObserver : QObject {
        QStringList *Names = nullptr;
        void Changed(QObject *, const QString &AName) { Names->append(AName); }
    } observer;
    observer.Names = &changed;
    options.AddObserver(TPropertyChangedEvent(&observer, &TObserver::Changed));
    options.SetFileName(TFileName{QStringLiteral("/tmp/a.json")});
    // Setting an equal value again must stay silent; a second "FileName" in the list would fail
    // the test.
    options.SetFileName(TFileName{QStringLiteral("/tmp/a.json")});
    // True is already the default for Indented, so this is no change either and its name must not
    // appear.
    options.SetIndented(true);
    options.SetJsonValues(TJsonExportOptions::jevText);
    EXPECT_EQ(changed, (QStringList{QStringLiteral("FileName"), QStringLiteral("JsonValues")}));
}

// Shows the JSON options sheet in a form of its own, with the settings service, the list of open
// databases and the edited object all within the test's reach.
class TExportSheetTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        ExportOptionsViewModels::RegisterViewModels();
        // The file name property takes its initial folder from this key, which the row test
        // checks, so it is stored before any sheet is made.
        FSettings->SetValues(QStringLiteral("LastJSONFileFolder"), FFolder.Path());
        RegisterServiceFactory(std::make_unique<TSettingsFactory>(FSettings));
        // The lambda looks into FOpenDatabases at the time of each call, so a test may add names
        // after SetUp. It compares plain strings: the name typed must equal the one listed.
        FContext = std::make_shared<TExportOptionsEditorContext>(
            [this](const QString &AFileName) { return FOpenDatabases.contains(AFileName); });
    }
    void TearDown() override
    {
        // The form and its widgets go first, while what the base fixture set up is still there.
        FForm.reset();
        TObjectEditorFixture::TearDown();
    }

    // Builds the sheet inside a new form, binds it to FOptions and returns its controller. Values
    // a test wants to see on opening are set on FOptions beforehand.
    TVclHelper *ShowSheet()
    {
        FForm = std::make_unique<TViewForm>();
        FForm->SetName(QStringLiteral("TJsonExportOptions_Editor"));
        // The cast is unchecked, so it relies on the object editor making a TVclHelper for this
        // class.
        auto *controller = static_cast<TVclHelper *>(
            ObjectEditorClass().MakeObjectView(&TJsonExportOptions::staticMetaObject, FForm.get(), FContext));
        controller->SetSource(&FOptions);
        FForm->resize(560, 360);
        FForm->show();
        // Lets pending layout and paint events run, so that positions and enabled states can be
        // read straight after the call.
        QCoreApplication::processEvents();
        return controller;
    }
    // Gives null when no child has both this name and this type, and needs ShowSheet to have made
    // the form.
    template <class T> T *Find(const QString &AName) const { return FForm->findChild<T *>(AName); }

    TempFolder FFolder;
    std::shared_ptr<TMemorySettings> FSettings = std::make_shared<TMemorySettings>();
    QStringList FOpenDatabases;
    std::shared_ptr<TExportOptionsEditorContext> FContext;
    TJsonExportOptions FOptions;
    // Declared after FOptions and FContext, so it is destroyed before them even if TearDown did
    // not reset it.
    std::unique_ptr<TViewForm> FForm;
};

TEST_F(TExportSheetTest, JsonSheetRowsTopToBottom)
{
    TLookScope look;
    FOptions.SetSource(QStringLiteral("main.Orders"));
    TVclHelper *controller = ShowSheet();
    const struct {
        const char *Label;
        const char *Text;
    } rows[] = {{"lblFileName", "File Name"},
                {"lblSource", "Source"},
                {"lblJsonValues", "JSON values"},
                {"lblIncludeBlobs", "Include BLOB columns"},
                {"lblIndented", "Format JSON"}};
    // Starting below zero lets a first label at y = 0 pass; after that each label must lie
    // strictly lower than the one before.
    int lastY = -1;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Label);
        auto *label = Find<TKorrinLabel>(QString::fromLatin1(row.Label));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->Caption(), QString::fromLatin1(row.Text));
        // Mapped to the form because labels may sit in different parents, where their own y values
        // could not be compared.
        const int y = label->mapTo(FForm.get(), QPoint()).y();
        EXPECT_GT(y, lastY);
        lastY = y;
    }
    ASSERT_NE(Find<TKorrinButton>(QStringLiteral("btnFileName")), nullptr);
    EXPECT_TRUE(Find<TKorrinEdit>(QStringLiteral("edSource"))->ReadOnly());
    auto *group = Find<QWidget>(QStringLiteral("rgJsonValues"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->findChild<TKorrinRadioButton *>(QStringLiteral("rb0"))->text(),
              QStringLiteral("Embedded in the file"));
    EXPECT_EQ(group->findChild<TKorrinRadioButton *>(QStringLiteral("rb1"))->text(),
              QStringLiteral("As JSON-escaped strings"));
    EXPECT_NE(Find<TKorrinToggleSwitch>(QStringLiteral("tglIncludeBlobs")), nullptr);
    EXPECT_NE(Find<TKorrinToggleSwitch>(QStringLiteral("tglIndented")), nullptr);
    ASSERT_NE(controller->OkButton(), nullptr);
    ASSERT_NE(controller->CancelButton(), nullptr);
    // Without a file name there is nothing to export to.
    EXPECT_FALSE(controller->OkButton()->isEnabled());
    EXPECT_TRUE(controller->OkButton()->isVisible());
    EXPECT_TRUE(controller->CancelButton()->isVisible());
    // A button that was never made and one that is hidden are equally acceptable here.
    EXPECT_TRUE(controller->ApplyButton() == nullptr || !controller->ApplyButton()->isVisible());
    EXPECT_TRUE(controller->ResetButton() == nullptr || !controller->ResetButton()->isVisible());

    // The save dialog's settings travel on the view model's property, so they can be checked
    // without opening a dialog.
    const auto *fileName =
        qobject_cast<TFileNameProperty *>(controller->ViewModel()->GetPropertyByName(QStringLiteral("FileName")));
    ASSERT_NE(fileName, nullptr);
    EXPECT_EQ(fileName->Title(), QStringLiteral("Export To JSON"));
    EXPECT_EQ(fileName->DefaultExt(), QStringLiteral(".json"));
    EXPECT_EQ(fileName->Filter(), QStringLiteral("JSON files (*.json)|*.json|All files (*.*)|*.*"));
    EXPECT_EQ(fileName->InitialDir(), FFolder.Path());
    EXPECT_TRUE(fileName->IsSaveDialog());
    EXPECT_TRUE(fileName->Options().testFlag(OpenDialogs::ofOverwritePrompt));

    // Typing alone must enable OK: the text has to reach the buffer and the validation has to run
    // again before anything is applied.
    Find<TKorrinEdit>(QStringLiteral("edFileName"))->SetText(FFolder.FilePath(QStringLiteral("orders.json")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->OkButton()->isEnabled());
    const QImage image = Screenshots::Save(*FForm, QStringLiteral("export_options_json"));
    EXPECT_EQ(Find<TKorrinEdit>(QStringLiteral("edSource"))->Text(), QStringLiteral("main.Orders"));
    EXPECT_TRUE(group->findChild<TKorrinRadioButton *>(QStringLiteral("rb0"))->isChecked());
    // The switch that is on is drawn in the accent colour, not the window's grey.
    auto *blobs = Find<TKorrinToggleSwitch>(QStringLiteral("tglIncludeBlobs"));
    // Six pixels in from the left edge at half height lies on the switch's track. The image is in
    // device pixels, hence the scaling: at a ratio of 2, the point (40, 100) is read at (80, 200).
    const QPoint at = blobs->mapTo(FForm.get(), QPoint(6, blobs->height() / 2));
    const QColor track = image.pixelColor(at * image.devicePixelRatio());
    // A grey has equal channels, so 200 > 200 + 60 fails, while a clearly blue accent passes
    // without the test naming an exact colour.
    EXPECT_GT(track.blue(), track.red() + 60) << track.name().toStdString();
}

TEST_F(TExportSheetTest, ChoosingEscapedStringsIsWrittenOnOk)
{
    // OK is disabled without a file name, so the scripted click would do nothing and the dialog
    // would stay open.
    FOptions.SetFileName(TFileName{FFolder.FilePath(QStringLiteral("orders.json"))});
    TModalScript script;
    // Queued before EditObject, which returns only once the sheet is closed; the step runs while
    // the sheet is up.
    script.Then([](QWidget &ASheet) {
        ASheet.findChild<QWidget *>(QStringLiteral("rgJsonValues"))
            ->findChild<TKorrinRadioButton *>(QStringLiteral("rb1"))
            ->click();
        ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"))->click();
    });
    EXPECT_TRUE(ObjectEditorClass().EditObject(&FOptions, FContext));
    EXPECT_EQ(FOptions.JsonValues(), TJsonExportOptions::jevText);
}

TEST_F(TExportSheetTest, TypedNameOfAnExistingFileIsConfirmed)
{
    const QString existing = FFolder.WriteFile(QStringLiteral("rows.json"), "[]");
    TVclHelper *controller = ShowSheet();
    auto *edit = Find<TKorrinEdit>(QStringLiteral("edFileName"));
    edit->SetText(existing);
    QStringList asked;
    TModalScript script;
    // Makes a step that records the question and then presses the named button. The button name is
    // kept as a pointer, which is fine for the string literals passed here.
    const auto answer = [&asked](const char *AButton) {
        return [&asked, AButton](QWidget &ABox) {
            asked.append(ABox.findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption());
            ABox.findChild<TKorrinButton *>(QString::fromLatin1(AButton))->click();
        };
    };
    script.Then(answer("No"));
    controller->OkButton()->click();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Overwrite existing file?")});
    // Refusing to overwrite must leave the options object untouched, although the name is still in
    // the edit.
    EXPECT_TRUE(FOptions.FileName().Value.isEmpty());

    script.Then(answer("Yes"));
    // The "No" is not remembered: the same name is asked about again, and only "Yes" lets it
    // through.
    controller->OkButton()->click();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(FOptions.FileName().Value, existing);

    // A new file asks nothing; nor does one the save dialog already confirmed.
    // (Were either asked, the waiting answer would count it instead of hanging.)
    script.Then(answer("No"));
    edit->SetText(FFolder.FilePath(QStringLiteral("new.json")));
    controller->OkButton()->click();
    EXPECT_EQ(FOptions.FileName().Value, FFolder.FilePath(QStringLiteral("new.json")));
    TScriptedDialogs dialogs;
    dialogs.Register();
    // The answer must be waiting before the browse button is clicked, since the click asks for the
    // file at once.
    dialogs.AnswerFile(existing);
    Find<TKorrinButton>(QStringLiteral("btnFileName"))->click();
    ASSERT_EQ(dialogs.Questions().size(), 1);
    EXPECT_TRUE(dialogs.Questions().first().IsSaveDialog);
    controller->OkButton()->click();
    EXPECT_EQ(asked.size(), 2);
    // The "No" queued above is still unused, which together with the unchanged count proves that
    // neither OK click asked.
    EXPECT_EQ(script.StepsLeft(), 1);
    EXPECT_EQ(FOptions.FileName().Value, existing);
}

TEST_F(TExportSheetTest, OpenDatabaseIsRefused)
{
    const QString database = FFolder.WriteFile(QStringLiteral("open.db"), "");
    FOpenDatabases.append(database);
    TVclHelper *controller = ShowSheet();
    Find<TKorrinEdit>(QStringLiteral("edFileName"))->SetText(database);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->OkButton()->isEnabled());
    // Applying directly, without the button, must be refused as well; a disabled OK is not the
    // only barrier.
    EXPECT_FALSE(controller->ApplyChanges());
    EXPECT_TRUE(FOptions.FileName().Value.isEmpty());
    QStringList errors;
    // The buffer holds the typed name while FOptions is still empty, so the buffer is the object
    // to validate.
    FContext->Validate(controller->Buffer(), errors);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(database));
}

// Checks targets against databases that are really open, using a context built without a callback.
class TExportTargetTest : public SQLiteLibraryTest {
protected:
    // The database object is gone before the path is returned, so the file is not held open by
    // this helper.
    QString MakeDatabase(const QString &AName, const char *ASQL)
    {
        const QString path = FFolder.FilePath(AName);
        TTestDatabase database(Driver(), path);
        // Exec returns the error text, empty on success. An ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_EQ(database.Exec(QString::fromUtf8(ASQL)), QString());
        return path;
    }
    QStringList Errors(const QString &AFileName)
    {
        TJsonExportOptions options;
        options.SetFileName(TFileName{AFileName});
        QStringList errors;
        FContext.Validate(&options, errors);
        return errors;
    }

    TempFolder FFolder;
    // Without a check of its own the context asks the program's list of open databases.
    TExportOptionsEditorContext FContext;
};

// Regression: an attached database's file, or a companion of an open one, was
// taken as an export target, and one "Overwrite?" answer wrote over it.
TEST_P(TExportTargetTest, AnOpenDatabaseItsAttachedFilesAndTheirCompanionsAreRefused)
{
    PrepareSchemaTests();
    // WAL mode is recorded in the database file, so opening it again below brings the -wal and
    // -shm companions into being.
    const QString main = MakeDatabase(QStringLiteral("main.db"),
                                      "pragma journal_mode = wal; create table t(a); insert into t values (1);");
    const QString attached = MakeDatabase(QStringLiteral("attached.db"), "create table u(b);");
    const QString second = MakeDatabase(QStringLiteral("second.db"), "create table v(c);");
    // The link leads back to its own folder, giving every file in it a second path with a
    // different spelling.
    ASSERT_TRUE(QFile::link(FFolder.Path(), FFolder.FilePath(QStringLiteral("folder-link"))));
    ASSERT_TRUE(QFile::link(main, FFolder.FilePath(QStringLiteral("main-link.db"))));
    // This link points to a journal that does not exist. Writing through it would create that
    // journal, so it must be refused although there is no file to compare.
    ASSERT_TRUE(QFile::link(attached + QStringLiteral("-journal"), FFolder.FilePath(QStringLiteral("dangling"))));
    TMetadataList list;
    TDLSQLiteMetadata *model = list.OpenDatabase(main, QStringLiteral("main"), false, {});
    model->Database()->Attach(attached, QStringLiteral("aux"), {});
    list.OpenDatabase(second, QStringLiteral("second"), false, {});
    ASSERT_TRUE(QFileInfo::exists(main + QStringLiteral("-wal")));
    ASSERT_TRUE(QFileInfo::exists(main + QStringLiteral("-shm")));
    const QString hardLink = FFolder.FilePath(QStringLiteral("main-wal-hard"));
    // Same content but a separate file, so it must be allowed later; the check may not go by
    // content.
    ASSERT_TRUE(QFile::copy(main + QStringLiteral("-wal"), FFolder.FilePath(QStringLiteral("copy-of-wal"))));
    // A hard link shares neither name nor link target with the WAL file; only the identity of the
    // file on disk reveals it. The call returns 0 on success.
    ASSERT_EQ(
        ::link(QFile::encodeName(main + QStringLiteral("-wal")).constData(), QFile::encodeName(hardLink).constData()),
        0);

    for (const QString &target : {
             main,
             main + QStringLiteral("-wal"),
             main + QStringLiteral("-shm"),
             main + QStringLiteral("-journal"), // not there: refused by its name
             hardLink,
             FFolder.FilePath(QStringLiteral("main-link.db")),
             FFolder.FilePath(QStringLiteral("folder-link/main.db-wal")),
             FFolder.Path() + QStringLiteral("/./main.db"),
             attached,
             attached + QStringLiteral("-journal"),
             attached + QStringLiteral("-wal"),
             FFolder.FilePath(QStringLiteral("dangling")),
             second,
             second + QStringLiteral("-shm"),
         }) {
        SCOPED_TRACE(target.toStdString());
        const QStringList errors = Errors(target);
        // Exactly one error per target, even where several reasons apply, such as a path that is
        // both a link and a companion.
        ASSERT_EQ(errors.size(), 1);
        // The message quotes the name as it was given, not the path it resolves to.
        EXPECT_EQ(errors.first(),
                  QLatin1Char('"') + target +
                      QStringLiteral("\" is an open database or one of its files. Choose another file."));
    }
    // Near misses: a companion's suffix must follow the database name and end the file name, so
    // main.db-wal is refused while main.db-walx and main.db-wal.json are free.
    for (const QString &target :
         {FFolder.FilePath(QStringLiteral("rows.json")), FFolder.FilePath(QStringLiteral("copy-of-wal")),
          main + QStringLiteral(".json"), main + QStringLiteral("-walx"),
          FFolder.FilePath(QStringLiteral("main.db-wal.json"))}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_TRUE(Errors(target).isEmpty());
    }

    // Detached, or closed, it is a file like any other.
    model->Database()->Detach(QStringLiteral("aux"));
    // The same context now accepts the file, so the open databases are looked up at each
    // validation and not remembered.
    EXPECT_TRUE(Errors(attached).isEmpty());
    EXPECT_TRUE(Errors(attached + QStringLiteral("-journal")).isEmpty());
    list.CloseAllDatabases();
    EXPECT_TRUE(Errors(second).isEmpty());
}

// A TEST_P body runs only once its suite is instantiated.
INSTANTIATE_SQLITE_LIBRARY_TEST(TExportTargetTest);

} // namespace
