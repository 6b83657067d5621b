// SPDX-License-Identifier: GPL-3.0-or-later
// The value inspector over real SQLite cells: a value rewritten as each storage
// class and checked with typeof(), a REAL's exact text, a column whose name
// looks quoted, a large BLOB's hex held to the grid's BLOB size, the read-only
// reasons, the offered classes, and the form with its report and JSON panel.
#include "editing/Tessaly.ValueInspector.h"

#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"

#include "dataset/Fields.h"
#include "editing/Korrin.RichEdit.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.MessageDlg.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test gets a new table t with two rows and drives the inspector through the dataset in
// FData, then reads the table back with SQL of its own through Stored(), so a wrong value on the
// form's side cannot hide a wrong value in the file. Fields belong to the current FData, so the
// tests fetch a fresh field after each Open().
class TValueInspectorTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        FDialogs.Register();
        // A fatal failure here makes gtest skip the test body but still run TearDown(), which
        // copes because resetting an empty FData does nothing.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("inspect.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        // Column v declares no type, so it has BLOB affinity and keeps whatever class is bound to
        // it. Column n has INTEGER affinity, which turns '12' into an integer but leaves 'abc' as
        // TEXT. The double quotes make the brackets part of the name, so [x] and x are two
        // separate columns.
        FDatabase.Execute(QStringLiteral("create table t(id integer primary key, v, n integer, \"[x]\" text, x text)"));
        FDatabase.Execute(QStringLiteral("insert into t values (1, 'start', 'abc', 'bracketed', 'plain'),"
                                         " (2, 0.1 + 0.2, 7, null, null)"));
    }
    void TearDown() override
    {
        // The dataset goes before the database it was given a pointer to is closed. Objects passed
        // to deleteLater() are then destroyed by hand, as no event loop runs here to do it, and
        // all of this comes before the base class tears down its share.
        FData.reset();
        FDatabase.Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TObjectEditorFixture::TearDown();
    }
    // Replaces the dataset rather than reopening it, so the rows are read anew and settings such
    // as a lowered BLOB size do not carry over. The cursor starts on the first row, id 1 in the
    // ordered queries.
    TDLSQLDataSet &Open(const QString &ASQL)
    {
        FData = std::make_unique<TDLSQLDataSet>();
        FData->SetDatabase(&FDatabase);
        FData->SetSQLStr(ASQL);
        FData->Open();
        return *FData;
    }
    TField *Field(const QString &AName) { return FData->FieldByName(AName); }
    // Gives class and literal in one string, for example text:'start' for v in row 1. A NULL
    // yields null:NULL, since typeof() and quote() both return text for it and the concatenation
    // stays non-null. AColumn goes into the SQL as it stands, so a name that needs quoting must
    // arrive quoted.
    QString Stored(const QString &AColumn, int AId)
    {
        return FDatabase.QuerySingleValue(
            QStringLiteral("select typeof(%1) || ':' || quote(%1) from t where id = %2").arg(AColumn).arg(AId));
    }
    // Returns an index into the options as they are at this moment, or -1 when the class is not
    // offered. RefreshOptions() can change the list, so an index should be looked up again after
    // it.
    static int OptionStoring(const TValueInspectorController &AController, TSQLiteStorageClass AClass)
    {
        for (int i = 0; i < AController.Options().size(); ++i) {
            if (AController.Options()[i].Stored == AClass) {
                return i;
            }
        }
        return -1;
    }

    TempFolder FFolder;
    TScriptedDialogs FDialogs;
    TDLSQLiteDatabase FDatabase;
    std::unique_ptr<TDLSQLDataSet> FData;
};

} // namespace

TEST_F(TValueInspectorTest, RewritesAValueAsEachStorageClass)
{
    struct TCase {
        const char *Text;
        TSQLiteStorageClass Class;
        const char *Stored;
    };
    // The cases run in order on the same cell, so each starts from what the one before stored; the
    // last one writes 2.5 over a NULL. The same text 12 ends as three different values, and the
    // space in 4865 6C is skipped, giving the three bytes 48 65 6C.
    const TCase cases[] = {
        {"12", TSQLiteStorageClass::scInteger, "integer:12"},
        {"12", TSQLiteStorageClass::scReal, "real:12.0"},
        {"12", TSQLiteStorageClass::scText, "text:'12'"},
        {"4865 6C", TSQLiteStorageClass::scBlob, "blob:X'48656C'"},
        {"anything", TSQLiteStorageClass::scNull, "null:NULL"},
        {"2.5", TSQLiteStorageClass::scReal, "real:2.5"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Stored);
        Open(QStringLiteral("select * from t order by id"));
        TValueInspectorController controller(Field(QStringLiteral("v")), &FDatabase);
        ASSERT_TRUE(controller.CanWrite()) << controller.WhyReadOnly().toStdString();
        const QString text = QString::fromUtf8(c.Text);
        controller.RefreshOptions(text, -1);
        const int option = OptionStoring(controller, c.Class);
        ASSERT_GE(option, 0);
        EXPECT_TRUE(controller.Refusal(text, option).isEmpty());
        EXPECT_TRUE(controller.ApplyEnabled(text, option));
        controller.Apply(text, option);
        EXPECT_EQ(Stored(QStringLiteral("v"), 1), QString::fromUtf8(c.Stored));
        // Stored() has already checked the table; this looks at the open dataset, which must show
        // the new value without another Open().
        EXPECT_EQ(FData->FieldByName(QStringLiteral("v"))->IsNull(), c.Class == TSQLiteStorageClass::scNull)
            << "the grid's row is read again";
    }
}

TEST_F(TValueInspectorTest, ARealKeepsItsExactTextAndBits)
{
    Open(QStringLiteral("select * from t order by id"));
    FData->Next();
    TValueInspectorController controller(Field(QStringLiteral("v")), &FDatabase);
    EXPECT_EQ(controller.Storage(), TSQLiteStorageClass::scReal);
    // Seventeen digits are needed here: the shorter 0.3 reads back as a different double from 0.1
    // + 0.2.
    EXPECT_EQ(controller.OriginalText(), QStringLiteral("0.30000000000000004"));
    EXPECT_TRUE(controller.BuildReport().contains(QStringLiteral("  Exact value        0.30000000000000004")));
    // Written back unchanged but bound as REAL: the very same double.
    const int real = OptionStoring(controller, TSQLiteStorageClass::scReal);
    controller.Apply(controller.OriginalText(), real);
    // SQLite computes the sum again and compares it exactly, so a change in the last bit would
    // give 0.
    EXPECT_EQ(FDatabase.QuerySingleValue(QStringLiteral("select v = 0.1 + 0.2 from t where id = 2")),
              QStringLiteral("1"));
}

TEST_F(TValueInspectorTest, WritesTheColumnByItsExactName)
{
    // Before: the column named [x] was written as x, the other column.
    Open(QStringLiteral("select * from t order by id"));
    TValueInspectorController controller(Field(QStringLiteral("[x]")), &FDatabase);
    ASSERT_TRUE(controller.CanWrite()) << controller.WhyReadOnly().toStdString();
    const int text = OptionStoring(controller, TSQLiteStorageClass::scText);
    controller.RefreshOptions(QStringLiteral("changed"), text);
    controller.Apply(QStringLiteral("changed"), OptionStoring(controller, TSQLiteStorageClass::scText));
    // The name carries its own double quotes because a bare [x] in SQL is just another way to
    // write x, and the check would then read the wrong column.
    EXPECT_EQ(Stored(QStringLiteral("\"[x]\""), 1), QStringLiteral("text:'changed'"));
    EXPECT_EQ(Stored(QStringLiteral("x"), 1), QStringLiteral("text:'plain'"));
}

TEST_F(TValueInspectorTest, ABlobsHexStopsAtTheGridsBlobSize)
{
    // The spaces between pairs keep zeros of neighbouring bytes from matching as an extra 00, so
    // the count below equals the byte count.
    FDatabase.Execute(QStringLiteral("update t set v = zeroblob(40) where id = 1"));
    Open(QStringLiteral("select * from t order by id"));
    {
        TValueInspectorController controller(Field(QStringLiteral("v")), &FDatabase);
        EXPECT_EQ(controller.OriginalText().count(QStringLiteral("00")), 40) << "all 40 pairs";
        EXPECT_TRUE(controller.BuildReport().contains(QStringLiteral("First bytes        ") +
                                                      QStringList(32, QStringLiteral("00")).join(u' ') +
                                                      QStringLiteral(" ...")));
        EXPECT_TRUE(controller.CanWrite());
    }
    // The limit is lowered on the open dataset, and a new controller then sees 16 of the 40 bytes.
    // Writing that text back would lose the other 24, which is why the cut makes the value
    // read-only.
    FData->SetMaxBlobSize(16);
    TValueInspectorController capped(Field(QStringLiteral("v")), &FDatabase);
    EXPECT_EQ(capped.OriginalText(), QStringList(16, QStringLiteral("00")).join(u' ') + QStringLiteral(" ..."));
    EXPECT_FALSE(capped.CanWrite()) << "a cut value is never written back";
    EXPECT_TRUE(capped.WhyReadOnly().contains(QStringLiteral("16 bytes")));
}

TEST_F(TValueInspectorTest, SaysWhyAValueCannotBeWritten)
{
    Open(QStringLiteral("select * from t order by id"));
    // No field is assigned: being in edit state is enough to block writing.
    FData->Edit();
    {
        TValueInspectorController controller(Field(QStringLiteral("v")), &FDatabase);
        EXPECT_FALSE(controller.CanWrite());
        EXPECT_TRUE(
            controller.WhyReadOnly().startsWith(QStringLiteral("This row has changes that have not been posted")));
        EXPECT_EQ(controller.StorageLabel(), QStringLiteral("Storage class"));
        EXPECT_FALSE(controller.StorageBoxEnabled());
        EXPECT_TRUE(controller.BuildReport().contains(QStringLiteral("  Access             Read-only")));
    }
    FData->Cancel();
    // Both sides of the join are the same table t, and v still cannot be written.
    Open(QStringLiteral("select a.v, b.n from t a join t b on a.id = b.id"));
    TValueInspectorController joined(Field(QStringLiteral("v")), &FDatabase);
    EXPECT_FALSE(joined.CanWrite());
    // A dataset that cannot be modified at all may give another reason, so the wording is checked
    // just when it can; the refusal itself holds either way.
    if (FData->CanModify()) {
        EXPECT_TRUE(joined.WhyReadOnly().startsWith(QStringLiteral("The query draws on more than one table")));
    }
}

TEST_F(TValueInspectorTest, OffersTheClassesAColumnCanHold)
{
    Open(QStringLiteral("select * from t order by id"));
    TValueInspectorController controller(Field(QStringLiteral("n")), &FDatabase);
    EXPECT_EQ(controller.Storage(), TSQLiteStorageClass::scText) << "abc in a column declared INTEGER";
    EXPECT_TRUE(controller.BuildReport().contains(QStringLiteral("Stored as TEXT, in a column declared INTEGER.")));
    const int selected = controller.RefreshOptions(QStringLiteral("12"), -1);
    ASSERT_GE(controller.Options().size(), 2);
    EXPECT_EQ(controller.Options().first().Stored, TSQLiteStorageClass::scInteger);
    EXPECT_EQ(controller.Options().last().Stored, TSQLiteStorageClass::scNull);
    // INTEGER affinity would convert the text 12 on its way in, so offering TEXT would promise a
    // class the cell could not end up with.
    EXPECT_LT(OptionStoring(controller, TSQLiteStorageClass::scText), 0) << "12 there is never TEXT";
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(controller.StorageLabel(), QStringLiteral("Store as"));
    EXPECT_TRUE(controller.Confirmation(QStringLiteral("12"), selected)
                    .contains(QStringLiteral("The table will hold:  12\r\n\r\nupdate [t] set [n] = ? where ")));
    controller.Apply(QStringLiteral("12"), selected);
    EXPECT_EQ(Stored(QStringLiteral("n"), 1), QStringLiteral("integer:12"));

    // The cell now holds the integer 12, yet the offers follow the typed text: abc has no integer
    // form, so TEXT comes first and INTEGER drops out.
    TValueInspectorController again(Field(QStringLiteral("n")), &FDatabase);
    again.RefreshOptions(QStringLiteral("abc"), -1);
    EXPECT_EQ(again.Options().first().Stored, TSQLiteStorageClass::scText);
    EXPECT_LT(OptionStoring(again, TSQLiteStorageClass::scInteger), 0);
    EXPECT_EQ(again.Refusal(QStringLiteral("abc"), 0), QString());

    // A text the chosen class cannot read is refused before anything runs.
    Open(QStringLiteral("select * from t order by id"));
    TValueInspectorController bytes(Field(QStringLiteral("v")), &FDatabase);
    // The options are built from 4142, which v can hold as BLOB or INTEGER. Refusal() is then
    // asked about other texts with the same indexes, so it has to judge the text it is handed: Z
    // is no hex digit, and one is no number.
    bytes.RefreshOptions(QStringLiteral("4142"), -1);
    const int blob = OptionStoring(bytes, TSQLiteStorageClass::scBlob);
    ASSERT_GE(blob, 0);
    EXPECT_TRUE(
        bytes.Refusal(QStringLiteral("4Z"), blob).startsWith(QStringLiteral("This value cannot be stored as a BLOB.")));
    const int integer = OptionStoring(bytes, TSQLiteStorageClass::scInteger);
    ASSERT_GE(integer, 0);
    EXPECT_TRUE(bytes.Refusal(QStringLiteral("one"), integer)
                    .startsWith(QStringLiteral("\"one\" cannot be stored as INTEGER -- there is no INTEGER equal")));
}

TEST_F(TValueInspectorTest, TheFormReportsRefusesConfirmsAndWrites)
{
    // Without JSONB support the cell keeps 'start', and the JSON panel is expected to stay hidden.
    if (SQLiteJson::SupportsJsonb(&FDatabase)) {
        FDatabase.Execute(QStringLiteral("update t set v = jsonb('{\"a\":[1,2]}') where id = 1"));
    }
    Open(QStringLiteral("select * from t order by id"));
    const bool json = SQLiteJson::SupportsJsonb(&FDatabase);
    QString confirmation;
    TModalScript script;
    // The steps answer the modal dialogs in the order they open: first the inspector, then its
    // confirmation. A failed ASSERT in a step leaves that lambda alone, not the whole test.
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmValueInspector *>(&ADialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Value Inspector: v"));
        EXPECT_TRUE(form->Report()->toPlainText().contains(QStringLiteral("  Affinity           BLOB")));
        EXPECT_EQ(form->JsonPanel()->isVisible(), json);
        if (json) {
            EXPECT_TRUE(form->JsonMemo()->text().contains(QStringLiteral("\"a\"")));
        }
        EXPECT_FALSE(form->ApplyButton()->isEnabled()) << "nothing changed yet";
        const QImage shot = Screenshots::Save(ADialog, QStringLiteral("ValueInspector"));
        // The report's first lines carry readable text.
        const QRect lines = PixelSamples::InImage(shot, *form->Report()->viewport(), ADialog,
                                                  QRect(0, 0, form->Report()->viewport()->width(), 40));
        const QColor ground = PixelSamples::Ground(shot, lines);
        EXPECT_GT(PixelSamples::Contrast(PixelSamples::Ink(shot, lines, ground), ground), 3.0);
        // The text is set before the class is picked, because the classes on offer depend on it.
        form->ValueMemo()->SetText(QStringLiteral("41 42"));
        form->StorageCombo()->setCurrentIndex(form->StorageCombo()->findText(QStringLiteral("BLOB")));
        EXPECT_TRUE(form->ApplyButton()->isEnabled());
        // Queued: the confirmation comes up once this step has returned.
        QMetaObject::invokeMethod(form->ApplyButton(), "click", Qt::QueuedConnection);
    });
    script.Then([&](QWidget &AMessage) {
        confirmation = AMessage.findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
        qobject_cast<TMessageForm *>(&AMessage)->SetModalResult(mrYes);
    });
    // Inspect() returns once the dialogs are closed, so the locals captured by reference outlive
    // both steps. No steps left means the confirmation really appeared.
    TfrmValueInspector::Inspect(Field(QStringLiteral("v")), &FDatabase);
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(confirmation.startsWith(QStringLiteral("Store this value as BLOB?")));
    EXPECT_EQ(Stored(QStringLiteral("v"), 1), QStringLiteral("blob:X'4142'"));
}
