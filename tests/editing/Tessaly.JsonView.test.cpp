// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON editor over real SQLite cells, on the bundled library (JSONB) and
// on the system's (no JSONB: text still works): how a value is stored, text
// and JSONB written back exactly and only when changed, validation at OK and
// while typing (after a pause), formatting, files, and what the form looks like.
#include "editing/Tessaly.JsonView.h"

#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "ui/InputEvents.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Tessaly.SynHighlighters.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// jsonb('{"a":[1,2]}') as the library writes it: an object of a text key and an array of two integers.
const char *const ObjectJsonb = "7C17614B13311332";

// The parameter picks the SQLite library, so each test body runs against a library with JSONB or
// one without, and expectations branch on Jsonb(). A test gets its own folder, database file and
// open dataset from SetUp. It moves the dataset with Go, edits through a controller or a form,
// posts, and then reads the cell back with Stored.
class TJsonViewTest : public TObjectEditorFixture, public ::testing::WithParamInterface<TSQLiteLibraryCase> {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        FDialogs.Register();
        // The colour sets the settings give the program.
        AddDefaultHighlighters(SyntaxHighlighters());
        // The library has to be loaded before the database is created on it. If loading fails, the
        // assertion leaves SetUp and GoogleTest skips the test body, but TearDown still runs on a
        // dataset and database that were not opened.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(GetParam().Path)));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("json.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        FDatabase.Execute(QStringLiteral("create table t(id integer primary key, doc text, data blob)"));
        // Six rows cover the forms a cell can take. In doc: JSON, plain words, NULL, JSON with a
        // bare line feed, an empty text and a scalar. In data: real JSONB, the one-byte blobs 00,
        // 01 and 02, NULL, and JSON text cast to a BLOB. The tests address these rows by id, so
        // changing one changes what several tests prove.
        FDatabase.Execute(QStringLiteral("insert into t values "
                                         "(1, '{\"a\":[1,2]}', x'%1'), "
                                         "(2, 'plain words', x'00'), "
                                         "(3, null, null), "
                                         "(4, '[1,' || char(10) || '  2]', cast('[3]' as blob)), "
                                         "(5, '', x'01'), "
                                         "(6, 'true', x'02')")
                              .arg(QString::fromLatin1(ObjectJsonb)));
        FData.SetDatabase(&FDatabase);
        FData.SetSQLStr(QStringLiteral("select * from t order by id"));
        FData.Open();
    }
    void TearDown() override
    {
        // The dataset reads through the connection, so it is closed before the database is.
        FData.Close();
        FDatabase.Close();
        // Objects handed to deleteLater are destroyed here, while the fixture's members and the
        // base fixture's set-up still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TObjectEditorFixture::TearDown();
    }
    bool Jsonb() const { return GetParam().JSONB; }
    // The assertion returns from Go alone, not from the test that called it. After a failed Locate
    // the test goes on with whatever row is current, so later failures may only follow from this
    // one.
    void Go(int AId) { ASSERT_TRUE(FData.Locate(QStringLiteral("id"), Variant(AId), {})); }
    TField *Field(const char *AName) { return FData.FieldByName(QString::fromLatin1(AName)); }
    // Gives the storage class and the bytes as the database holds them, past the dataset, so an
    // edit shows up only after Post. NULL gives "null:" and an empty text gives "text:", which
    // keeps the two apart; the text [3] gives "text:5B335D".
    QString Stored(const char *AColumn, int AId)
    {
        return FDatabase.QuerySingleValue(QStringLiteral("select typeof(%1) || ':' || hex(%1) from t where id = %2")
                                              .arg(QLatin1String(AColumn))
                                              .arg(AId));
    }
    // The upper case matches SQLite's hex(), as toHex() gives lower case. The bytes agree because
    // the database is created as UTF-8: "k" is 6B on both sides.
    static QString Hex(const QString &AText) { return QString::fromLatin1(AText.toUtf8().toHex().toUpper()); }

    // Members are destroyed in reverse order: the dataset goes before the database it points to,
    // and the folder with the database file goes last. Keep that order when adding members.
    TempFolder FFolder;
    TScriptedDialogs FDialogs;
    TDLSQLiteDatabase FDatabase;
    TDLSQLDataSet FData;
};

} // namespace

// Asks two separate questions of each cell: whether its value is recognised as JSON, and whether
// the editor may open it at all. They differ for text such as "plain words", which is not detected
// but can still be edited.
TEST_P(TJsonViewTest, TellsHowEachValueHoldsJson)
{
    if (Jsonb()) {
        EXPECT_EQ(FDatabase.QuerySingleValue(QStringLiteral("select hex(jsonb('{\"a\":[1,2]}'))")),
                  QString::fromLatin1(ObjectJsonb))
            << "the fixture's JSONB is the library's own";
    }
    using S = TJsonFieldStorage;
    // Storage is compared only where Detected or CanEdit is true. In a row with both false, its
    // jfText is a filler and says nothing about what the calls return.
    const struct {
        int Id;
        const char *Column;
        bool Detected;
        S Storage;
        bool CanEdit;
    } cases[] = {
        {1, "doc", true, S::jfText, true},
        {2, "doc", false, S::jfText, true}, // text fields always open
        {3, "doc", true, S::jfText, true},  // null text stays text
        {4, "doc", true, S::jfText, true},
        {6, "doc", false, S::jfText, true}, // a JSON scalar is text to edit as text
        {1, "data", Jsonb(), Jsonb() ? S::jfBinary : S::jfText, Jsonb()},
        // x'00', x'01' and x'02' pass as the JSONB of null, true and false: they opened
        // as those words, and a blank edit of them wrote NULL.
        {2, "data", false, S::jfText, false},
        {5, "data", false, S::jfText, false},
        {6, "data", false, S::jfText, false},
        {3, "data", true, Jsonb() ? S::jfBinary : S::jfText, true}, // JSONB only where it can be written
        {4, "data", true, S::jfText, true},                         // JSON text in a BLOB
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 of row %2").arg(QLatin1String(c.Column)).arg(c.Id).toStdString());
        Go(c.Id);
        // Starting from jfBinary means that a jfText answer must really have been written by the
        // call. CanEdit then receives the same variable, with whatever DetectStorage left in it.
        TJsonFieldStorage storage = TJsonFieldStorage::jfBinary;
        EXPECT_EQ(TfrmJsonView::DetectStorage(Field(c.Column), &FDatabase, storage), c.Detected);
        if (c.Detected) {
            EXPECT_EQ(storage, c.Storage);
        }
        EXPECT_EQ(TfrmJsonView::CanEdit(Field(c.Column), &FDatabase, storage), c.CanEdit);
        if (c.CanEdit) {
            EXPECT_EQ(storage, c.Storage);
        }
    }
    TJsonFieldStorage storage = TJsonFieldStorage::jfBinary;
    // The loop ends on row 4, whose doc was detected as JSON a moment ago. The null connection is
    // therefore the one thing that makes the second call below say no.
    EXPECT_FALSE(TfrmJsonView::DetectStorage(Field("id"), &FDatabase, storage)) << "a number field";
    EXPECT_FALSE(TfrmJsonView::DetectStorage(Field("doc"), nullptr, storage)) << "no connection";
}

// Follows one value from opening to storage: the same text is no change, formatted text is written
// with the cell's own line ends, broken JSON is refused, and blank text becomes NULL.
TEST_P(TJsonViewTest, WritesTextBackOnlyWhenChangedAndWithItsLineEndings)
{
    // Row 4 is used because its text holds a bare line feed, the line ending that must survive the
    // edit.
    Go(4);
    TJsonViewController controller(Field("doc"), &FDatabase, TJsonFieldStorage::jfText);
    EXPECT_EQ(controller.Caption(), QStringLiteral("JSON Editor: doc"));
    EXPECT_EQ(controller.Text(), QStringLiteral("[1,\n  2]"));
    EXPECT_EQ(controller.Check(controller.Text()), TJsonViewController::TCheck::ckUnchanged);
    EXPECT_FALSE(controller.Apply(controller.Text()));
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse) << "unchanged: no write, no edit state";

    // Formatted text comes with CR LF; the value keeps its LF.
    const QString formatted = FormatJsonText(QStringLiteral("[1,2,{\"k\":\"v\"}]"), 2);
    // Makes sure the formatter did produce CR LF. Without one in the text, the comparison with the
    // stored value would pass without any line ending having been converted.
    ASSERT_TRUE(formatted.contains(QLatin1String("\r\n")));
    EXPECT_TRUE(controller.Apply(formatted));
    EXPECT_EQ(FData.State(), TDataSetState::dsEdit) << "the row waits for the grid to post it";
    FData.Post();
    // The copy is needed because replace() works in place and formatted is const. The expected
    // bytes are the formatted text with CR LF turned into LF.
    EXPECT_EQ(Stored("doc", 4), QStringLiteral("text:") + Hex(QString(formatted).replace(QLatin1String("\r\n"), "\n")));

    // Text that is not JSON is refused; a blank text writes NULL.
    Go(1);
    TJsonViewController second(Field("doc"), &FDatabase, TJsonFieldStorage::jfText);
    // The object breaks off after its colon, so the text differs from the cell but does not parse.
    // That is a different answer from ckUnchanged, though Apply returns false for both.
    EXPECT_EQ(second.Check(QStringLiteral("{\"a\":")), TJsonViewController::TCheck::ckNotJson);
    EXPECT_FALSE(second.Apply(QStringLiteral("{\"a\":")));
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(second.Apply(QStringLiteral("  \r\n")));
    FData.Post();
    // An empty string in the cell would read "text:" here, so "null:" proves that the blank text
    // was stored as a real NULL.
    EXPECT_EQ(Stored("doc", 1), QStringLiteral("null:"));
}

// The first part runs on both libraries and starts from a NULL cell, where CanEdit chooses the
// storage. The rest replaces and then clears an existing JSONB value.
TEST_P(TJsonViewTest, WritesJsonbBackThroughTheLibraryWhereItHasIt)
{
    Go(3);
    // Starts at the opposite of what a JSONB library should answer, so that jfBinary has to come
    // from CanEdit.
    TJsonFieldStorage storage = TJsonFieldStorage::jfText;
    ASSERT_TRUE(TfrmJsonView::CanEdit(Field("data"), &FDatabase, storage));
    TJsonViewController controller(Field("data"), &FDatabase, storage);
    EXPECT_EQ(controller.Text(), QString()) << "a null cell opens empty";
    // The spaces in this text tell the two storages apart. JSONB does not keep them, so the blob
    // equals the one made from the compact form, while the text storage keeps them byte for byte.
    EXPECT_TRUE(controller.Apply(QStringLiteral("{\"a\": [1, 2]}")));
    FData.Post();
    // Without JSONB the library's BLOB column takes the JSON as text.
    EXPECT_EQ(Stored("data", 3), Jsonb() ? QStringLiteral("blob:") + QString::fromLatin1(ObjectJsonb)
                                         : QStringLiteral("text:") + Hex(QStringLiteral("{\"a\": [1, 2]}")));
    // What follows opens a JSONB cell and calls jsonb() in SQL, neither of which can be done on a
    // library without it.
    if (!Jsonb()) {
        return;
    }
    Go(1);
    TJsonViewController jsonb(Field("data"), &FDatabase, TJsonFieldStorage::jfBinary);
    EXPECT_EQ(jsonb.Text(), FormatJsonText(QStringLiteral("{\"a\":[1,2]}"), 2)) << "JSONB opens indented";
    EXPECT_TRUE(jsonb.Apply(QStringLiteral("{\"a\":[1,2,3]}")));
    FData.Post();
    // The expected blob is computed by the loaded library itself, so the test does not depend on a
    // second hand-written constant.
    EXPECT_EQ(Stored("data", 1), QStringLiteral("blob:") + FDatabase.QuerySingleValue(
                                                               QStringLiteral("select hex(jsonb('{\"a\":[1,2,3]}'))")));
    // Cleared: NULL, with no encoding asked for.
    TJsonViewController cleared(Field("data"), &FDatabase, TJsonFieldStorage::jfBinary);
    EXPECT_TRUE(cleared.Apply(QString()));
    FData.Post();
    EXPECT_EQ(Stored("data", 1), QStringLiteral("null:"));
}

// Drives the modal form from a scripted step: the cell's invalid text is replaced by half an
// object, OK is refused, the object is completed, and OK is accepted.
TEST_P(TJsonViewTest, OkRefusesInvalidJsonAndKeepsTheFormOpen)
{
    Go(2);
    TModalScript script;
    // The step is queued before EditJson is called, because the call does not come back until the
    // form has closed. An assertion that fails in here leaves the lambda, not the test.
    script.Then([this](QWidget &AWindow) {
        auto *form = qobject_cast<TfrmJsonView *>(&AWindow);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("JSON Editor: doc"));
        EXPECT_EQ(form->StatusBar()->PanelText(3), QStringLiteral("Stored as text"));
        EXPECT_EQ(form->StatusBar()->PanelText(4), QStringLiteral("Not valid JSON"));
        // With everything selected, the first key typed replaces "plain words".
        form->Memo()->selectAll();
        InputEvents::KeyClicks(form->Memo(), QStringLiteral("{\"k\":"));
        // The status follows the keys on the loop's next turn.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(form->ValidityPending()) << "no check while typing";
        EXPECT_EQ(form->StatusBar()->PanelText(4), QString());
        EXPECT_EQ(form->StatusBar()->PanelText(0), QStringLiteral("Modified"));
        // Waiting runs the event loop, which lets the pause after typing run out and the check
        // take place. The 5000 ms are an upper limit, not a fixed delay.
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->ValidityPending(); }, 5000));
        EXPECT_EQ(form->StatusBar()->PanelText(4), QStringLiteral("Not valid JSON"));
        // The answer is queued before the click, since the warning is asked for while the click is
        // being handled.
        FDialogs.AnswerOption(0);
        form->Button(QStringLiteral("btnOK"))->click();
        ASSERT_EQ(FDialogs.Questions().size(), 1);
        EXPECT_TRUE(FDialogs.Questions().first().Prompt.startsWith(QLatin1String("This is not valid JSON")));
        EXPECT_TRUE(form->isVisible()) << "the form stays open";
        // The caret still stands after the first keys, so the text becomes {"k": followed by
        // [1,2]}, which together is the complete object {"k":[1,2]}.
        InputEvents::KeyClicks(form->Memo(), QStringLiteral("[1,2]}"));
        // Calling the update directly brings the verdict at once, without waiting for the pause.
        form->UpdateStatusBar();
        EXPECT_EQ(form->StatusBar()->PanelText(4), QStringLiteral("Valid JSON"));
        form->Button(QStringLiteral("btnOK"))->click();
    });
    TfrmJsonView::EditJson(Field("doc"), &FDatabase, TJsonFieldStorage::jfText);
    // No step left means that the form did open and the script ran; otherwise none of the checks
    // inside it would have counted.
    EXPECT_EQ(script.StepsLeft(), 0);
    FData.Post();
    EXPECT_EQ(Stored("doc", 2), QStringLiteral("text:") + Hex(QStringLiteral("{\"k\":[1,2]}")));
}

// Presses the form's buttons without a modal loop, on one form whose text carries over from step
// to step. The dialog count grows with it: save is the first question, load the second, and the
// formatting warning the third.
TEST_P(TJsonViewTest, FormatsLoadsSavesAndClears)
{
    Go(1);
    TJsonViewController controller(Field("doc"), &FDatabase, TJsonFieldStorage::jfText);
    TfrmJsonView form(nullptr, controller);
    form.show();
    form.Button(QStringLiteral("btnFormat"))->click();
    EXPECT_EQ(form.Memo()->Text(), FormatJsonText(QStringLiteral("{\"a\":[1,2]}"), 2));
    EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral("Modified"));
    EXPECT_EQ(form.StatusBar()->PanelText(4), QStringLiteral("Valid JSON"));

    const QString saved = FFolder.FilePath(QStringLiteral("saved.json"));
    FDialogs.AnswerFile(saved);
    form.Button(QStringLiteral("btnSave"))->click();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without the Text flag, so Qt translates no line endings and the
    // comparison is of the exact bytes.
    EXPECT_EQ(file.readAll(), form.Memo()->Text().toUtf8()) << "UTF-8 without a mark, the lines as they are";
    // The same QFile is opened again for writing below, which needs it closed first.
    file.close();

    form.Button(QStringLiteral("btnClear"))->click();
    EXPECT_EQ(form.Memo()->Text(), QString());
    form.UpdateStatusBar();
    EXPECT_EQ(form.StatusBar()->PanelText(4), QString()) << "nothing to judge";

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[\"from a file\"]");
    file.close();
    FDialogs.AnswerFile(saved);
    form.Button(QStringLiteral("btnLoad"))->click();
    EXPECT_EQ(form.Memo()->Text(), QStringLiteral("[\"from a file\"]"));
    ASSERT_EQ(FDialogs.Questions().size(), 2);
    EXPECT_EQ(FDialogs.Questions().last().Filter, QStringLiteral("JSON files (*.json)|*.json|All files (*.*)|*.*"));

    // Formatting text that is not JSON warns and changes nothing.
    form.Memo()->SetText(QStringLiteral("[1,"));
    FDialogs.AnswerOption(0);
    form.Button(QStringLiteral("btnFormat"))->click();
    EXPECT_EQ(form.Memo()->Text(), QStringLiteral("[1,"));
    EXPECT_EQ(FDialogs.Questions().size(), 3);
}

TEST_P(TJsonViewTest, AReadOnlyCellOpensReadOnly)
{
    FData.SetReadOnly(true);
    Go(1);
    TJsonViewController controller(Field("doc"), &FDatabase, TJsonFieldStorage::jfText);
    EXPECT_TRUE(controller.ReadOnly());
    // The text is valid JSON and differs from the cell, so the refusal can come only from the cell
    // being read-only.
    EXPECT_FALSE(controller.Apply(QStringLiteral("[]")));
    TfrmJsonView form(nullptr, controller);
    form.show();
    EXPECT_TRUE(form.Memo()->isReadOnly());
    // These three would change the text. Saving only reads it, so that button stays enabled.
    for (const char *name : {"btnFormat", "btnLoad", "btnClear"}) {
        EXPECT_FALSE(form.Button(QString::fromLatin1(name))->isEnabled()) << name;
    }
    EXPECT_TRUE(form.Button(QStringLiteral("btnSave"))->isEnabled());
    EXPECT_FALSE(form.FileDragDrop()->AcceptDrag());
}

// Uses a text above the size checked at once, so the verdict arrives later and the panel shows
// "Checking..." in between.
TEST_P(TJsonViewTest, ChecksALargeDocumentOffTheMainThread)
{
    QString large = QStringLiteral("[");
    // The pieces are plain ASCII, so size(), which counts UTF-16 units, equals the number of UTF-8
    // bytes. A piece is 27 characters long and ends in a comma, which is why a final 0 has to
    // close the array.
    while (large.size() < TfrmJsonView::SyncCheckBytes + 1000) {
        // Short lines: a long one would show cut and read-only.
        large += QStringLiteral("{\"n\": 12345, \"s\": \"text\"},\n");
    }
    large += QStringLiteral("0]");
    FDatabase.Execute(QStringLiteral("update t set doc = ? where id = 1"), {Variant(large)});
    // The update went straight to the database, so the open dataset has to fetch the rows again.
    FData.Refresh();
    Go(1);
    TJsonViewController controller(Field("doc"), &FDatabase, TJsonFieldStorage::jfText);
    TfrmJsonView form(nullptr, controller);
    form.show();
    const auto verdict = [&form] { return form.StatusBar()->PanelText(4); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict() == QLatin1String("Valid JSON"); }, 10000))
        << verdict().toStdString();
    // Two checks in a row, as two pauses after typing start them: only the second one's verdict shows.
    form.Memo()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    // A comma after the closing bracket makes the document invalid, and the update below starts a
    // check of that text.
    InputEvents::KeyClicks(form.Memo(), QStringLiteral(","));
    QCoreApplication::sendPostedEvents();
    form.UpdateStatusBar();
    EXPECT_EQ(verdict(), QStringLiteral("Checking..."));
    // Removing the comma makes the document valid again while the first check may still be
    // running. If that check's late answer were shown, the panel would say "Not valid JSON".
    InputEvents::KeyClick(form.Memo(), Qt::Key_Backspace);
    QCoreApplication::sendPostedEvents();
    form.UpdateStatusBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict() != QLatin1String("Checking..."); }, 10000));
    EXPECT_EQ(verdict(), QStringLiteral("Valid JSON"));
    // This time UpdateStatusBar is not called, so the check has to be started by the pause after
    // typing.
    InputEvents::KeyClicks(form.Memo(), QStringLiteral(","));
    ASSERT_TRUE(QTest::qWaitFor([&] { return verdict() == QLatin1String("Not valid JSON"); }, 10000))
        << "the check after a pause runs the same way";
}

TEST_P(TJsonViewTest, LooksLikeAJsonEditor)
{
    Go(1);
    // Row 1 holds the same object in both columns, so the picture and the colours to look for are
    // alike whichever storage is used.
    const auto storage = Jsonb() ? TJsonFieldStorage::jfBinary : TJsonFieldStorage::jfText;
    TJsonViewController controller(Field(Jsonb() ? "data" : "doc"), &FDatabase, storage);
    TfrmJsonView form(nullptr, controller);
    form.resize(640, 360);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The library case's name is part of the file name, so one case's picture does not overwrite
    // the other's.
    const QImage image = Screenshots::Save(form, QStringLiteral("editing_json_editor_%1").arg(GetParam().Name));
    EXPECT_EQ(form.StatusBar()->PanelText(3),
              Jsonb() ? QStringLiteral("Stored as JSONB") : QStringLiteral("Stored as text"));
    EXPECT_EQ(form.StatusBar()->PanelText(4), QStringLiteral("Valid JSON"));

    // The text area has text on its ground, the key in its own colour, line numbers in the gutter.
    TKorrinSynMemo *memo = form.Memo();
    const QRect textArea = PixelSamples::InImage(image, *memo->viewport(), form, memo->viewport()->rect());
    const QColor ground = PixelSamples::Ground(image, textArea);
    EXPECT_EQ(ground, form.Lexer()->paper(QsciLexerJSON::Property));
    EXPECT_GE(ColorTools::ContrastRatio(PixelSamples::Ink(image, textArea, ground), ground), 4.5);
    const QColor key = form.Lexer()->color(QsciLexerJSON::Property);
    const QColor number = form.Lexer()->color(QsciLexerJSON::Number);
    // If both had one colour, the two ink counts below would find the same pixels and prove
    // nothing about either.
    EXPECT_NE(key, number) << "keys and numbers are told apart";
    // Regression: an exact lexer colour was looked for in antialiased text, which some machines' fonts never reach.
    EXPECT_GT(PixelSamples::Inked(image, textArea, key, ground), 0) << "the member name \"a\" in the key colour";
    EXPECT_GT(PixelSamples::Inked(image, textArea, number, ground), 0);
    EXPECT_GT(memo->marginWidth(0), 0) << "line numbers";
}

// Supplies the library cases to the TEST_P bodies above, which would not run without an
// instantiation.
INSTANTIATE_SQLITE_LIBRARY_TEST(TJsonViewTest);
