// SPDX-License-Identifier: GPL-3.0-or-later
// The record editor over a real SQLite table: an editor per field kind, values
// and NULLs shown, a row edited as a user would and posted by OK (values and
// NULLs stored), Cancel, a read-only query, a new row, the editor "Auto"
// picks for a BLOB, and a text of one long line shown cut.
#include "editing/Tessaly.RecordEditor.h"

#include "editing/CutLines.h"

#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"

#include "dataset/Fields.h"
#include "editing/Korrin.RichEdit.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.DBNavigator.h"
#include "ui/images/Korrin.UI.ImageTools.h"

#include <QBuffer>
#include <QClipboard>
#include <QScopeGuard>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Gives each test a fresh database file with one filled row and one row that is NULL except for
// its id. Forms edit through the dataset from Open, while Stored reads the table through the
// database, so a check sees what was really written and not what the dataset holds.
class TRecordEditorTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        // The library has to be loaded before the database can be created. A failed assert leaves
        // SetUp here.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("record.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        // The declared types decide which editor a field gets: varchar(20) a line edit, text a
        // rich edit, boolean a check box, date, time and datetime their date editors, blob a panel
        // with a hex button.
        FDatabase.Execute(QStringLiteral("create table t(id integer primary key, name varchar(20), body text,"
                                         " n integer, r real, flag boolean, day date, at time, stamp datetime,"
                                         " data blob)"));
        FDatabase.Execute(QStringLiteral("insert into t values (1, 'first', 'line one', 5, 1.5, 1, '2020-01-02',"
                                         " '10:11:12', '2020-01-02 03:04:05', x'00C8'),"
                                         " (2, null, null, null, null, null, null, null, null, null)"));
    }
    void TearDown() override
    {
        // The dataset points to the database, so it goes before the database is closed.
        FData.reset();
        FDatabase.Close();
        // Widgets handed to deleteLater are destroyed here, while the fixture is still up, and not
        // at some later event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TObjectEditorFixture::TearDown();
    }
    // Each call replaces FData and destroys the dataset of the call before, so references to that
    // one end here and a form over it must already be gone.
    TDLSQLDataSet &Open(const QString &ASQL)
    {
        FData = std::make_unique<TDLSQLDataSet>();
        FData->SetDatabase(&FDatabase);
        FData->SetSQLStr(ASQL);
        FData->Open();
        return *FData;
    }
    // Joins eight columns of a row as SQL literals. quote() turns NULL into the word NULL; without
    // it a single NULL would make the whole || chain NULL. Row 1 starts as 'first'|'line
    // one'|5|1.5|1|. The blob is left out.
    QString Stored(int AId)
    {
        return FDatabase.QuerySingleValue(
            QStringLiteral("select quote(name) || '|' || quote(body) || '|' || quote(n) || '|' || quote(r) || '|' ||"
                           " quote(flag) || '|' || quote(day) || '|' || quote(at) || '|' || quote(stamp)"
                           " from t where id = %1")
                .arg(AId));
    }
    // Finds the editor of a field and checks its widget class. A mismatch is reported with the
    // field's name and gives null, as EXPECT does not stop the test.
    template <class T> T *Editor(TfrmRecordEditor &AForm, const char *AName)
    {
        auto *editor = qobject_cast<T *>(AForm.EditorOf(QString::fromLatin1(AName)));
        EXPECT_NE(editor, nullptr) << AName;
        return editor;
    }

    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
    std::unique_ptr<TDLSQLDataSet> FData;
};

} // namespace

TEST_F(TRecordEditorTest, ShowsEachFieldKindWithItsValuesAndNulls)
{
    Open(QStringLiteral("select * from t order by id"));
    TfrmRecordEditor form;
    // Each form in these tests gets its dataset before Build, and its editors are looked up after
    // Build.
    form.SetDataSet(FData.get());
    form.Build();
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Record Editor"));
    EXPECT_EQ(form.RecordGroupBox()->title(), QStringLiteral("Record 1"));
    EXPECT_EQ(Editor<QLineEdit>(form, "name")->text(), QStringLiteral("first")) << "a short string: one line";
    EXPECT_EQ(Editor<TKorrinRichEdit>(form, "body")->Text(), QStringLiteral("line one")) << "a memo: many lines";
    EXPECT_EQ(Editor<QLineEdit>(form, "n")->text(), QStringLiteral("5"));
    EXPECT_EQ(Editor<QCheckBox>(form, "flag")->checkState(), Qt::Checked);
    EXPECT_TRUE(Editor<QCheckBox>(form, "flag")->isTristate()) << "a nullable Boolean has its grey state";
    EXPECT_EQ(Editor<QDateEdit>(form, "day")->date(), QDate(2020, 1, 2));
    EXPECT_EQ(Editor<QDateTimeEdit>(form, "at")->time(), QTime(10, 11, 12));
    EXPECT_EQ(Editor<QDateTimeEdit>(form, "stamp")->dateTime(), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    // The blob's editor is a compound widget, so its button is looked up by object name among the
    // children.
    EXPECT_NE(form.EditorOf(QStringLiteral("data"))->findChild<QWidget *>(QStringLiteral("btnHexEditor")), nullptr);
    // Pixels are read from the picture below, so the window must be exposed and its pending paints
    // done first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    const QImage shot = Screenshots::Save(form, QStringLiteral("RecordEditor"));
    QLineEdit *name = Editor<QLineEdit>(form, "name");
    // Drawn in by 2 pixels on each side, which keeps the edit's frame from counting as ink.
    const QRect text = PixelSamples::InImage(shot, *name, form, name->rect().adjusted(2, 2, -2, -2));
    const QColor ground = PixelSamples::Ground(shot, text);
    // Compares the text colour with its background; an invisible value would bring the ratio close
    // to 1.
    EXPECT_GT(PixelSamples::Contrast(PixelSamples::Ink(shot, text, ground), ground), 3.0) << "the value is drawn";

    // The form stays open without another Build: moving the dataset alone must refill the editors
    // and the title.
    FData->Next();
    EXPECT_EQ(form.RecordGroupBox()->title(), QStringLiteral("Record 2"));
    EXPECT_EQ(Editor<QLineEdit>(form, "name")->text(), QString());
    EXPECT_EQ(Editor<QCheckBox>(form, "flag")->checkState(), Qt::PartiallyChecked);
    // Trimmed, so a blank display made of spaces counts as empty too.
    EXPECT_EQ(Editor<QDateEdit>(form, "day")->text().trimmed(), QString()) << "NULL shows blank";
    EXPECT_EQ(Editor<QDateTimeEdit>(form, "at")->text().trimmed(), QString());
}

TEST_F(TRecordEditorTest, OKPostsTheEditedValuesAndNulls)
{
    Open(QStringLiteral("select * from t order by id"));
    {
        // The form lives in a block of its own, so it is gone before the dataset's state and the
        // stored row are checked.
        TfrmRecordEditor form;
        form.SetDataSet(FData.get());
        form.Build();
        form.show();
        // Row 2 holds only NULLs besides its id, so any value found in it later came from the
        // edits below.
        FData->Next();
        QLineEdit *name = Editor<QLineEdit>(form, "name");
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("second"));
        EXPECT_EQ(FData->State(), TDataSetState::dsEdit) << "typing puts the row in edit state";
        QTest::keyClicks(Editor<QLineEdit>(form, "n"), QStringLiteral("42"));
        QTest::keyClicks(Editor<QLineEdit>(form, "r"), QStringLiteral("2.25"));
        // The line break must arrive in the table as CR LF, just as it was set.
        Editor<TKorrinRichEdit>(form, "body")->SetText(QStringLiteral("a\r\nb"));
        // From grey to unchecked: the column must change from NULL to 0, which are different
        // answers for a nullable Boolean.
        Editor<QCheckBox>(form, "flag")->setCheckState(Qt::Unchecked);
        Editor<QDateEdit>(form, "day")->setDate(QDate(2021, 3, 4));
        Editor<QDateTimeEdit>(form, "at")->setTime(QTime(5, 6, 7));
        Editor<QDateTimeEdit>(form, "stamp")->setDateTime(QDateTime(QDate(2022, 5, 6), QTime(7, 8, 9)));
        form.OKButton()->click();
        EXPECT_EQ(form.ModalResult(), mrOk);
    }
    EXPECT_EQ(FData->State(), TDataSetState::dsBrowse);
    const QString stored = Stored(2);
    EXPECT_TRUE(stored.startsWith(QStringLiteral("'second'|'a\r\nb'|42|2.25|0|"))) << stored.toStdString();
    // Date and time columns are checked for the part they must contain, which leaves their exact
    // storage format open.
    EXPECT_TRUE(stored.contains(QStringLiteral("2021-03-04"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("05:06:07"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("2022-05-06"))) << stored.toStdString();

    // Back to NULL: an empty number, the grey check box, a blanked date.
    FData->First();
    {
        TfrmRecordEditor form;
        form.SetDataSet(FData.get());
        form.Build();
        form.show();
        QLineEdit *n = Editor<QLineEdit>(form, "n");
        // Deleting the whole text must store NULL, not 0 or an empty string.
        n->selectAll();
        QTest::keyClick(n, Qt::Key_Delete);
        Editor<QCheckBox>(form, "flag")->setCheckState(Qt::PartiallyChecked);
        auto *day = Editor<QDateEdit>(form, "day");
        // The editor's minimum stands for "no value", so setting it is how a date is blanked.
        day->setDateTime(day->minimumDateTime());
        auto *at = Editor<QDateTimeEdit>(form, "at");
        at->setDateTime(at->minimumDateTime());
        form.OKButton()->click();
    }
    // The four cleared columns n, flag, day and at are NULL. The untouched ones must come back
    // exactly as inserted, 1.5 and the full timestamp included.
    EXPECT_EQ(Stored(1), QStringLiteral("'first'|'line one'|NULL|1.5|NULL|NULL|NULL|'2020-01-02 03:04:05'"));
}

TEST_F(TRecordEditorTest, CancelDropsTheEditsAndAJoinOpensAsAViewer)
{
    Open(QStringLiteral("select * from t order by id"));
    {
        TfrmRecordEditor form;
        form.SetDataSet(FData.get());
        form.Build();
        form.show();
        QTest::keyClicks(Editor<QLineEdit>(form, "name"), QStringLiteral("x"));
        form.CancelButton()->click();
    }
    EXPECT_EQ(FData->State(), TDataSetState::dsBrowse);
    // The first part of Stored is the quoted name; the typed x must not have reached it.
    EXPECT_EQ(Stored(1).section(u'|', 0, 0), QStringLiteral("'first'"));

    {
        TfrmRecordEditor form;
        form.SetDataSet(FData.get());
        form.Build();
        // Inserts through the navigator, as a user would, and then cancels, so the new record is
        // never posted.
        form.Navigator()->ClickButton(int(TNavigatorButton::nbInsert));
        EXPECT_EQ(form.RecordGroupBox()->title(), QStringLiteral("New record"));
        form.CancelButton()->click();
    }

    Open(QStringLiteral("select a.name, b.n from t a join t b on a.id = b.id"));
    // The viewer is checked only if the dataset reports that it cannot modify the join's rows.
    if (!FData->CanModify()) {
        TfrmRecordEditor viewer;
        viewer.SetDataSet(FData.get());
        viewer.Build();
        EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Record Viewer"));
        EXPECT_FALSE(viewer.EditorOf(QStringLiteral("name"))->isEnabled()) << "nothing to type into";
    }
}

TEST_F(TRecordEditorTest, AutoPicksTheEditorByTheBytes)
{
    // The picture is encoded in memory, so the case holds a genuine PNG and not just a signature.
    QByteArray png;
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // One byte is enough to rule out text: 0 and 200 both go to the hex editor. The empty case
    // writes x'', a blob of length zero and not NULL, and gets the hex editor too.
    const struct {
        const char *Name;
        QByteArray Bytes;
        const char *Editor;
    } cases[] = {
        {"png", png, "Image Editor"},
        {"ascii", QByteArray("plain text\r\n\tline"), "Text Editor"},
        {"zero", QByteArray(1, '\0'), "Hex Editor"},
        {"high", QByteArray(1, char(200)), "Hex Editor"},
        {"empty", QByteArray(""), "Hex Editor"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The bytes go in as a blob literal, so the single zero byte becomes x'00' and needs no
        // escaping.
        FDatabase.Execute(
            QStringLiteral("update t set data = x'%1' where id = 1").arg(QString::fromLatin1(c.Bytes.toHex())));
        // Reopened for each case, because the dataset opened earlier would still show the previous
        // bytes.
        Open(QStringLiteral("select * from t order by id"));
        EXPECT_EQ(TfrmRecordEditor::AutoEditorFor(FData->FieldByName(QStringLiteral("data"))),
                  QString::fromLatin1(c.Editor));
    }
}

// A text of one long line made every key in its area cost the line's whole
// layout (half a second for a megabyte): it shows cut and read-only, another
// field's edit leaves it byte for byte, and a long line pasted into a short
// text shows cut and is written whole.
TEST_F(TRecordEditorTest, ALongLineShowsCutAndKeepsItsBytes)
{
    const qsizetype limit = TCutLines::Limit();
    TCutLines::SetLimit(4096);
    // The limit is shared by the whole process, so it is put back even when an ASSERT leaves the
    // test early.
    const auto restore = qScopeGuard([limit] { TCutLines::SetLimit(limit); });
    QByteArray longLine;
    while (longLine.size() < 20000) {
        // The literal is split after \xAC because a hex escape takes every hex digit that follows,
        // and "12" would be drawn into it. One piece has 12 bytes for 9 characters, so the loop
        // ends after 1667 pieces with 20004 bytes, and cuts counted in bytes and in characters
        // differ.
        longLine += "caf\xC3\xA9 \xE2\x82\xAC"
                    "12,";
    }
    // Writing hex and casting it to text stores exactly these bytes, independent of quoting.
    FDatabase.Execute(QStringLiteral("update t set body = cast(x'%1' as text) where id = 1")
                          .arg(QString::fromLatin1(longLine.toHex())));
    // Read back through SQLite's hex(), whose digits are upper case while toHex() gives lower
    // case; the later checks compare like with like.
    const QString longHex = FDatabase.QuerySingleValue(QStringLiteral("select hex(body) from t where id = 1"));
    Open(QStringLiteral("select * from t order by id"));
    {
        TfrmRecordEditor form;
        form.SetDataSet(FData.get());
        form.Build();
        form.show();
        auto *body = Editor<TKorrinRichEdit>(form, "body");
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->ReadOnly());
        // The text has no line break at all, so a count above 100 can only come from the cutting.
        EXPECT_GT(body->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT), 100L);
        // Only the name is edited. Posting the row must not write the body in the cut form that
        // its editor shows.
        QTest::keyClicks(Editor<QLineEdit>(form, "name"), QStringLiteral("x"));
        form.OKButton()->click();
    }
    EXPECT_EQ(FDatabase.QuerySingleValue(QStringLiteral("select name || ' ' || hex(body) from t where id = 1")),
              QStringLiteral("firstx ") + longHex);

    // Goes on to row 2, whose body is NULL and therefore short enough to be edited.
    FData->Next();
    {
        TfrmRecordEditor form;
        form.SetDataSet(FData.get());
        form.Build();
        form.show();
        auto *body = Editor<TKorrinRichEdit>(form, "body");
        ASSERT_NE(body, nullptr);
        EXPECT_FALSE(body->ReadOnly());
        QGuiApplication::clipboard()->setText(QString::fromUtf8(longLine));
        body->setFocus();
        QTest::keyClick(body, Qt::Key_V, Qt::ControlModifier);
        // Becoming read-only is the sign that the pasted text has been replaced by its cut
        // display. The test waits up to 5 seconds, as this need not happen within the key press.
        ASSERT_TRUE(QTest::qWaitFor([body] { return body->ReadOnly(); }, 5000)) << "shown cut";
        form.OKButton()->click();
    }
    // Equal to the hex of row 1: the whole line was written, without the breaks of the display.
    EXPECT_EQ(FDatabase.QuerySingleValue(QStringLiteral("select hex(body) from t where id = 2")), longHex);
}
