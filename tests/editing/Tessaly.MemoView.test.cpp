// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor over real SQLite cells: the whole value read and written
// back exactly (line endings, bytes of no valid UTF-8 and a REAL's digits and
// all, a large value read straight from its table), nothing written when
// nothing changed, NULL kept, read-only cells and datasets, files loaded, saved
// and dropped, the status bar, word wrap and what the form looks like.
#include "editing/Tessaly.MemoView.h"

#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "ui/InputEvents.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "system/Korrin.UI.Settings.Intf.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The user-interface settings the editor keeps its word wrap in.
class TUISettings : public QObject, public IUISettings {
    Q_OBJECT
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
public:
    // The toolbar setting is there because the interface demands it; the value is fixed and the
    // setter ignores its argument.
    bool LargeToolbarIcons() const override { return false; }
    void SetLargeToolbarIcons(bool) override {}
    // Neither of these two is an override, so they are not reached through IUISettings; the
    // Q_PROPERTY above makes them available by name.
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool AValue) { FWordWrap = AValue; }

    // Public so that a test can set the wrap before it builds a form and read afterwards what the
    // form stored.
    bool FWordWrap = true;
};

// Hands the fixture's own settings object to whoever asks for the service, so a change made by a
// form is visible in the test's FSettings.
class TUISettingsService : public TServiceFactory {
public:
    explicit TUISettingsService(TUISettings *ASettings) : FSettings(ASettings) {}
    // The reference does not own the object: releasing it must not delete a settings object that
    // is a plain member of the fixture.
    TInterfaceRef CreateService() const override { return NonOwningServiceRef<IUISettings>(FSettings); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TUISettings, IUISettings>(QStringLiteral("TUISettings"));
    }

private:
    // Borrowed, so the settings have to live for as long as the factory can be asked for the
    // service.
    TUISettings *FSettings;
};

// Holds CR LF, LF and a lone CR, so turning the endings into any one kind would change the text.
// It ends with a line break, which leaves an empty last line where text typed at the end lands.
const QString MixedEndings = QStringLiteral("first\r\nsecond\nthird\rfourth\r\n");

// Each test gets a database with two rows: id 1 with the mixed line endings and the number 42, and
// id 2 with NULL in both columns. The dataset is open on the first row, so tests that use row 1
// need no Locate.
class TMemoViewTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        FDialogs.Register();
        // Registered before a form is built, because the form takes its word wrap from these
        // settings.
        RegisterServiceFactory(std::make_unique<TUISettingsService>(&FSettings));
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("memo.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        FDatabase.Execute(QStringLiteral("create table t(id integer primary key, body text, n integer)"));
        // The text is bound as a parameter, so its CR and LF characters reach the cell without
        // passing through an SQL literal.
        FDatabase.Execute(QStringLiteral("insert into t values (1, ?, 42), (2, null, null)"), {Variant(MixedEndings)});
        FData.SetDatabase(&FDatabase);
        FData.SetSQLStr(QStringLiteral("select * from t order by id"));
        FData.Open();
    }
    void TearDown() override
    {
        // First the dataset, then the connection it reads through, and only then the objects
        // waiting for deletion.
        FData.Close();
        FDatabase.Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TObjectEditorFixture::TearDown();
    }
    TField *Body() { return FData.FieldByName(QStringLiteral("body")); }
    // Asks the database and not the dataset, so a pending edit is not seen until Post. The prefix
    // tells NULL, "null:", from an empty text, "text:".
    QString Stored(const QString &AColumn, int AId)
    {
        return FDatabase.QuerySingleValue(
            QStringLiteral("select typeof(%1) || ':' || hex(%1) from t where id = %2").arg(AColumn).arg(AId));
    }
    static QString Hex(const QString &AText) { return QString::fromLatin1(AText.toUtf8().toHex().toUpper()); }
    // The status bar follows an edit through a posted event, so tests call this before they read a
    // panel. It delivers posted events but does not wait for timers; those need qWaitFor.
    void Pump() { QCoreApplication::sendPostedEvents(); }

    TempFolder FFolder;
    TScriptedDialogs FDialogs;
    TUISettings FSettings;
    TDLSQLiteDatabase FDatabase;
    TDLSQLDataSet FData;
};

} // namespace

// Works on the controller without a form: the same text leaves the row in browse state, a changed
// one puts it in edit state, and the caller does the posting.
TEST_F(TMemoViewTest, WritesBackOnlyAChangedTextWithItsLineEndings)
{
    TMemoViewController controller(Body());
    EXPECT_EQ(controller.Caption(), QStringLiteral("Text Editor: body"));
    EXPECT_FALSE(controller.ReadOnly());
    EXPECT_EQ(controller.Text(), MixedEndings);
    EXPECT_FALSE(controller.Apply(MixedEndings));
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse) << "unchanged: no write, no edit state";

    // The added line ends in a lone CR, so the stored bytes also show that new text is not brought
    // to one kind of line ending.
    const QString edited = MixedEndings + QStringLiteral("fifth\r");
    EXPECT_TRUE(controller.Apply(edited));
    EXPECT_EQ(FData.State(), TDataSetState::dsEdit) << "the row waits for the grid to post it";
    FData.Post();
    EXPECT_EQ(Stored(QStringLiteral("body"), 1), QStringLiteral("text:") + Hex(edited));

    // A number cell opens on its digits and stays what it was unless changed.
    TMemoViewController number(FData.FieldByName(QStringLiteral("n")));
    EXPECT_EQ(number.Text(), QStringLiteral("42"));
    // The comparison is made with the text the cell opened on, so 42 counts as unchanged and the
    // integer is not written again.
    EXPECT_FALSE(number.Apply(QStringLiteral("42")));
}

// A TEXT of invalid UTF-8 came back with '?' for its bytes, a BLOB came back
// with U+FFFD in it, and a REAL opened with 15 digits and was written rounded.
TEST_F(TMemoViewTest, AnEditChangesOnlyTheBytesTheUserTyped)
{
    // The large value's one line opens for typing here; a line over the limit is the window test's.
    const qsizetype limit = TCutLines::Limit();
    // The limit is shared by the whole program. One mebibyte, 1048576, is well above the large
    // value's single line of 150006 bytes, so that line can be edited here.
    TCutLines::SetLimit(1024 * 1024);
    // Puts the old limit back on every way out, also when an assertion ends the test early;
    // otherwise the tests that run later would see the raised limit.
    const auto restore = qScopeGuard([limit] { TCutLines::SetLimit(limit); });
    // 150000 letters followed by two bytes that are not valid UTF-8, so the test covers both a
    // large value and bytes that a QString could not give back.
    const QByteArray large = QByteArray(150000, 'w') + "\xFF\xFE end";
    FDatabase.Execute(
        QStringLiteral("create table v(id integer primary key, t text, b blob, r real);"
                       "create table w(k text primary key, t text) without rowid;"
                       "insert into v values (1, cast(x'61FF62' as text), x'00FF41', 1234567.1234567892)"));
    // The bytes go in as a hex literal cast to text, because sending them through a QString would
    // already have replaced FF and FE.
    const QString largeLiteral = QStringLiteral("cast(x'%1' as text)").arg(QString::fromLatin1(large.toHex()));
    FDatabase.Execute(QStringLiteral("insert into v values (2, %1, null, null);"
                                     "insert into w values ('k', %1)")
                          .arg(largeLiteral));
    const QString largeEdited = QStringLiteral("text:") + QString::fromLatin1((large + "!").toHex().toUpper());
    // Opened holds the bytes the editor must show, and Stored what the cell must hold after one
    // small edit. Id 0 marks table w, which has no id. The literal "a\xFF" is split before the b,
    // as b would otherwise be read as a further hex digit, and the blob passes its length of 3
    // because it starts with a zero byte.
    const struct {
        const char *Table;
        int Id;
        const char *Column;
        QByteArray Opened;
        bool Append;
        QString Stored;
    } cases[] = {
        {"v", 1, "t",
         "a\xFF"
         "b",
         true, QStringLiteral("text:61FF6221")},
        {"v", 1, "b",
         QByteArray("\x00\xFF"
                    "A",
                    3),
         true, QStringLiteral("blob:00FF4121")},
        {"v", 1, "r", "1234567.1234567892", false, QStringLiteral("real:1")},
        {"v", 2, "t", large, true, largeEdited},
        {"w", 0, "t", large, true, largeEdited},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(std::string(item.Table) + "." + item.Column);
        const QString table = QString::fromLatin1(item.Table);
        const QString column = QString::fromLatin1(item.Column);
        TDLSQLDataSet data;
        data.SetDatabase(&FDatabase);
        data.SetSQLStr(QStringLiteral("select * from %1").arg(table));
        data.Open();
        // Table w holds a single row, so the dataset already stands on it after Open.
        if (item.Id > 0) {
            ASSERT_TRUE(data.Locate(QStringLiteral("id"), Variant(item.Id), {}));
        }
        TField *field = data.FieldByName(column);
        TMemoViewController controller(field);
        // Comparing inside EXPECT_TRUE keeps a failure from printing 150 thousand bytes; the
        // message gives the size instead.
        EXPECT_TRUE(controller.Bytes() == item.Opened) << controller.Bytes().size() << " bytes";
        TfrmMemoView form(nullptr, controller);
        EXPECT_TRUE(form.Memo()->TextBytes() == item.Opened);
        // Loading bytes that are not valid UTF-8 must not count as an edit in itself.
        EXPECT_FALSE(form.Modified());
        if (item.Append) {
            form.Memo()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
            InputEvents::KeyClicks(form.Memo(), QStringLiteral("!"));
        } else {
            // One digit changed: 1234567 becomes 1234568.
            form.Memo()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 6L);
            // The caret stands after 123456, so Delete removes the 7 and the 8 takes its place.
            // The other digits of 1234567.1234567892 stay as they were opened.
            InputEvents::KeyClick(form.Memo(), Qt::Key_Delete);
            InputEvents::KeyClicks(form.Memo(), QStringLiteral("8"));
        }
        EXPECT_TRUE(form.Modified());
        // The edit travels as bytes from the memo to the cell. Going through Text() would lose the
        // bytes that are not valid UTF-8.
        EXPECT_TRUE(controller.ApplyBytes(form.Memo()->TextBytes()));
        data.Post();
        const QString key = item.Id > 0 ? QStringLiteral("id = %1").arg(item.Id) : QStringLiteral("k = 'k'");
        // The REAL is compared as a number inside SQL, where 1 means equal, hence "real:1". A
        // value cut to 15 digits, 1234568.12345679, would compare unequal and give 0. The other
        // columns are compared byte by byte.
        const QString stored =
            column == QLatin1String("r")
                ? FDatabase.QuerySingleValue(
                      QStringLiteral("select typeof(r) || ':' || (r = 1234568.1234567892) from v where id = 1"))
                : FDatabase.QuerySingleValue(
                      QStringLiteral("select typeof(%1) || ':' || hex(%1) from %2 where %3").arg(column, table, key));
        // A failure prints the first 80 characters only, as the hex of the large value is about
        // 300 thousand characters long.
        EXPECT_TRUE(stored == item.Stored) << stored.left(80).toStdString();
    }
}

// An empty editor over a NULL cell means no change, so the NULL is not replaced by an empty
// string. Typed text then does replace it.
TEST_F(TMemoViewTest, KeepsNullUnlessTextIsTyped)
{
    ASSERT_TRUE(FData.Locate(QStringLiteral("id"), Variant(2), {}));
    TMemoViewController controller(Body());
    EXPECT_EQ(controller.Text(), QString());
    EXPECT_FALSE(controller.Apply(QString()));
    EXPECT_EQ(Stored(QStringLiteral("body"), 2), QStringLiteral("null:"));
    EXPECT_TRUE(controller.Apply(QStringLiteral("now\nsome")));
    FData.Post();
    EXPECT_EQ(Stored(QStringLiteral("body"), 2), QStringLiteral("text:") + Hex(QStringLiteral("now\nsome")));
}

// Runs the modal form twice over the same cell, first closing it with OK and then with Escape.
// Each script step is queued before EditText, which returns when the form has closed.
TEST_F(TMemoViewTest, EditsThroughTheModalFormAndCancelWritesNothing)
{
    TModalScript script;
    script.Then([](QWidget &AWindow) {
        auto *form = qobject_cast<TfrmMemoView *>(&AWindow);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Text Editor: body"));
        // The text ends in a line break, so the caret goes to the empty last line and "typed" does
        // not join "fourth".
        form->Memo()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        InputEvents::KeyClicks(form->Memo(), QStringLiteral("typed"));
        InputEvents::KeyClick(form->Memo(), Qt::Key_Return);
        form->Button(QStringLiteral("btnOK"))->click();
    });
    TfrmMemoView::EditText(Body());
    // A text of mixed endings takes line feeds for typed lines.
    EXPECT_EQ(Body()->AsString(), MixedEndings + QStringLiteral("typed\n"));
    // Drops the edit that OK left pending. Without this the second run would open on the typed
    // text, and the dataset would not be in browse state at the end.
    FData.Cancel();

    script.Then([](QWidget &AWindow) {
        auto *form = qobject_cast<TfrmMemoView *>(&AWindow);
        // These keys do change the memo, so the unchanged cell below is due to Escape and not to a
        // lack of edits.
        InputEvents::KeyClicks(form->Memo(), QStringLiteral("lost"));
        InputEvents::KeyClick(form->Memo(), Qt::Key_Escape);
    });
    TfrmMemoView::EditText(Body());
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Body()->AsString(), MixedEndings);
}

// What changes the text is switched off: loading, clearing and dropping files. Saving reads only,
// so it still works and is checked down to the bytes.
TEST_F(TMemoViewTest, AReadOnlyCellOpensReadOnlyAndStillSaves)
{
    FData.SetReadOnly(true);
    TMemoViewController controller(Body());
    EXPECT_TRUE(controller.ReadOnly());
    EXPECT_FALSE(controller.Apply(QStringLiteral("changed")));
    TfrmMemoView form(nullptr, controller);
    form.show();
    EXPECT_TRUE(form.Memo()->ReadOnly());
    EXPECT_FALSE(form.Button(QStringLiteral("btnLoad"))->isEnabled());
    EXPECT_FALSE(form.Button(QStringLiteral("btnClear"))->isEnabled());
    EXPECT_TRUE(form.Button(QStringLiteral("btnSave"))->isEnabled());
    EXPECT_FALSE(form.FileDragDrop()->AcceptDrag());

    const QString fileName = FFolder.FilePath(QStringLiteral("saved.txt"));
    // The file name is queued first, since the dialog asks for it while the click is being
    // handled.
    FDialogs.AnswerFile(fileName);
    form.Button(QStringLiteral("btnSave"))->click();
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_TRUE(FDialogs.Questions().first().IsSaveDialog);
    QFile saved(fileName);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), MixedEndings.toUtf8()) << "UTF-8 without a mark, line endings as they are";

    // The dataset is made writable again before the field is locked, so the last check shows that
    // a read-only field is enough by itself.
    FData.SetReadOnly(false);
    Body()->SetReadOnly(true);
    EXPECT_TRUE(TMemoViewController(Body()).ReadOnly()) << "a read-only field of a writable dataset";
}

TEST_F(TMemoViewTest, LoadsAndTakesADroppedFileButNotTwo)
{
    const QString first = FFolder.FilePath(QStringLiteral("one.txt"));
    const QString second = FFolder.FilePath(QStringLiteral("two.txt"));
    // The QFile is destroyed at the end of each turn, which closes it and puts its content on disk
    // before the form reads it. Each file names itself in its text, so the memo shows which one
    // was taken.
    for (const QString &name : {first, second}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("from %1\nline two").arg(QFileInfo(name).fileName()).toUtf8());
    }
    TMemoViewController controller(Body());
    TfrmMemoView form(nullptr, controller);
    form.show();
    ASSERT_TRUE(form.FileDragDrop()->AcceptDrag());
    // Imitates a drop as Qt delivers it, first the drag entering and then the drop, both sent to
    // the viewport. sendEvent returns after the event is handled, so the mime data can live on the
    // stack.
    const auto drop = [&](const QStringList &AFiles) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : AFiles) {
            urls << QUrl::fromLocalFile(file);
        }
        data.setUrls(urls);
        QWidget *viewport = form.Memo()->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
    };
    // The pair is dropped first, while the memo still holds the cell's text, so a file taken by
    // mistake would show at once.
    drop({first, second});
    EXPECT_EQ(form.Memo()->Text(), MixedEndings) << "two files change nothing";
    drop({first});
    EXPECT_EQ(form.Memo()->Text(), QStringLiteral("from one.txt\nline two"));
    Pump();
    EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral(" Modified"));

    FDialogs.AnswerFile(second);
    form.Button(QStringLiteral("btnLoad"))->click();
    EXPECT_EQ(form.Memo()->Text(), QStringLiteral("from two.txt\nline two"));
    form.Button(QStringLiteral("btnClear"))->click();
    EXPECT_EQ(form.Memo()->Text(), QString());
}

TEST_F(TMemoViewTest, ShowsStateInTheStatusBarAndWrapsOnlyWhereItCan)
{
    // The emoji lies outside the first 65536 code points and takes two UTF-16 units, and the 250
    // letters form one word with no place to wrap.
    const QString text = QStringLiteral("smile \U0001F600 please https://example.org/docs\n") + QString(250, u'x');
    // This controller has a title and a text but no field behind it, so there is nothing to write
    // to and the form opens read-only.
    TMemoViewController controller(QStringLiteral("Report"), text);
    FSettings.FWordWrap = true;
    TfrmMemoView form(nullptr, controller);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Pump();
    EXPECT_TRUE(form.ReadOnly());
    EXPECT_TRUE(form.WordWrap());
    EXPECT_EQ(form.StatusBar()->PanelText(0), QString());
    EXPECT_EQ(form.StatusBar()->PanelText(1), QStringLiteral("1: 1"));
    // size() gives 291 units, one more than the characters in the text because of the emoji, so
    // the panel must say 290.
    EXPECT_EQ(form.StatusBar()->PanelText(3), QStringLiteral("%1 chars").arg(text.size() - 1))
        << "the emoji is one character";
    // A word of 250 characters keeps the horizontal scroll bar, even wrapped.
    EXPECT_EQ(form.Memo()->SendScintilla(QsciScintillaBase::SCI_GETHSCROLLBAR), 1);
    form.SetWordWrap(false);
    EXPECT_FALSE(FSettings.FWordWrap) << "the toggle is kept in the settings";
    EXPECT_EQ(form.Memo()->wrapMode(), QsciScintilla::WrapNone);

    TMemoViewController short_(QStringLiteral("Short"), QStringLiteral("a short text"));
    // The first form's toggle has just stored false, so the setting is turned on again before the
    // second form reads it.
    FSettings.FWordWrap = true;
    TfrmMemoView wrapped(nullptr, short_);
    wrapped.show();
    // The short text fits the window, so with wrapping on there is no need for a horizontal scroll
    // bar. It is the counterpart of the 250-letter word above.
    EXPECT_EQ(wrapped.Memo()->SendScintilla(QsciScintillaBase::SCI_GETHSCROLLBAR), 0);
    EXPECT_EQ(wrapped.Memo()->wrapMode(), QsciScintilla::WrapWhitespace);
}

TEST_F(TMemoViewTest, LooksLikeATextEditor)
{
    TMemoViewController controller(Body());
    TfrmMemoView form(nullptr, controller);
    form.resize(640, 360);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.Memo()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    InputEvents::KeyClicks(form.Memo(), QStringLiteral("see www.example.com"));
    // Links are found some time after typing, so the test waits until one is shown; otherwise the
    // picture could be taken without it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Memo()->ShownLinks().empty(); }, 5000));
    // Brings the status bar up to date before the picture, which is also sampled for the bar's
    // text.
    Pump();
    const QImage image = Screenshots::Save(form, QStringLiteral("editing_text_editor"));
    EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral(" Modified"));
    EXPECT_EQ(form.StatusBar()->PanelText(2), QStringLiteral("body"));

    // The text area has text on its ground, the button column its buttons, the status bar its words.
    const QRect textArea = PixelSamples::InImage(image, *form.Memo(), form, form.Memo()->rect());
    const QColor ground = PixelSamples::Ground(image, textArea);
    EXPECT_GE(ColorTools::ContrastRatio(PixelSamples::Ink(image, textArea, ground), ground), 4.5);
    QWidget *ok = form.Button(QStringLiteral("btnOK"));
    // Both edges are mapped into the form's coordinates: the OK button must start at or to the
    // right of the memo's right edge, so the buttons stand beside the text and do not cover it.
    EXPECT_GE(ok->mapTo(&form, QPoint(0, 0)).x(), form.Memo()->mapTo(&form, QPoint(form.Memo()->width(), 0)).x());
    const QRect bar = PixelSamples::InImage(image, *form.StatusBar(), form, form.StatusBar()->rect());
    const QColor barGround = PixelSamples::Ground(image, bar);
    EXPECT_GE(ColorTools::ContrastRatio(PixelSamples::Ink(image, bar, barGround), barGround), 3.0);
}

#include "Tessaly.MemoView.test.moc"
