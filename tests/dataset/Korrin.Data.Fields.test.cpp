// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Fields.h"

#include "dataset/Korrin.Data.DateTimeFields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "system/DateTime.h"

#include "support/QtPrinters.h"
#include "dataset/DataSetFields.h"
#include "support/CaughtErrors.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One open in-memory dataset with a row being inserted, in a known display locale.
class TDLFieldsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // The locale and the storage settings are shared by the whole process. One case below switches
    // the numeric time form, which would otherwise stay in force for later tests.
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        ResetSQLiteStorageSettings();
    }

    // Called once the fields have been added and configured: it opens the dataset over them and
    // leaves an appended, unposted row, so the tests can write values at once.
    void Begin()
    {
        FData.Open();
        FData.Append();
    }

    TDLMemDataSet FData;
};

// One field with the step that fills it and the results expected afterwards. Set runs only when
// the loop reaches the case, not when the table is built, so anything it changes outside its field
// also affects the cases after it.
struct TTextCase {
    const char *Name;
    TField *Field;
    std::function<void()> Set;
    bool IsNull;
    QString DisplayText;
    QString EditText;
};

TEST_F(TDLFieldsTest, DisplayAndEditTexts)
{
    // The cases share a single row, so each needs a field of its own. A reused field would lose
    // the earlier value before the checks that follow Post().
    auto *wide = AddField<TDLWideStringField>(FData, QStringLiteral("Wide"));
    auto *emptyWide = AddField<TDLWideStringField>(FData, QStringLiteral("EmptyWide"));
    auto *narrow = AddField<TDLStringField>(FData, QStringLiteral("Narrow"));
    auto *memo = AddField<TDLMemoField>(FData, QStringLiteral("Memo"));
    auto *wideMemo = AddField<TDLWideMemoField>(FData, QStringLiteral("WideMemo"));
    auto *nullMemo = AddField<TDLWideMemoField>(FData, QStringLiteral("NullMemo"));
    auto *emptyMemo = AddField<TDLWideMemoField>(FData, QStringLiteral("EmptyMemo"));
    auto *general = AddField<TDLFloatField>(FData, QStringLiteral("General"));
    auto *formatted = AddField<TDLFloatField>(FData, QStringLiteral("Formatted"));
    auto *nullFloat = AddField<TDLFloatField>(FData, QStringLiteral("NullFloat"));
    auto *money = AddField<TDLCurrencyField>(FData, QStringLiteral("Money"));
    auto *moneyDefault = AddField<TDLCurrencyField>(FData, QStringLiteral("MoneyDefault"));
    auto *moment = AddField<TDLDateTimeField>(FData, QStringLiteral("Moment"));
    auto *julian = AddField<TDLDateTimeField>(FData, QStringLiteral("Julian"));
    auto *unix = AddField<TDLDateTimeField>(FData, QStringLiteral("Unix"));
    auto *day = AddField<TDLDateField>(FData, QStringLiteral("Day"));
    auto *time = AddField<TDLTimeField>(FData, QStringLiteral("Time"));
    // Display and edit formats are set apart on purpose: 2.5 has to come out as "2.50" for display
    // and "2.500" for editing, which shows that neither text borrows the other's format.
    formatted->SetDisplayFormat(QStringLiteral("0.00"));
    formatted->SetEditFormat(QStringLiteral("0.000"));
    money->SetScale(2);
    Begin();

    // Some inputs hold more or less than the field shows. Julian days start at noon, so 2460000.5
    // falls on midnight of 2023-02-25. The date field drops the time part of 20240115T10:20:30,
    // and the time field takes the last three digits of 10:20:30123 as milliseconds. The narrow
    // text holds a euro sign, which an 8-bit Latin-1 store could not keep.
    const TTextCase cases[] = {
        {"wide null", wide, [] {}, true, QString(), QString()},
        {"wide", wide, [&] { wide->SetAsString(QStringLiteral("abc")); }, false, QStringLiteral("abc"),
         QStringLiteral("abc")},
        {"wide empty is a value", emptyWide, [&] { emptyWide->SetAsString(QString()); }, false, QString(), QString()},
        {"8-bit type keeps every character", narrow,
         [&] { narrow->SetAsString(QString::fromUtf8("Zo\xC3\xAB \xE2\x82\xAC")); }, false,
         QString::fromUtf8("Zo\xC3\xAB \xE2\x82\xAC"), QString::fromUtf8("Zo\xC3\xAB \xE2\x82\xAC")},
        // Memos show their text, not a placeholder.
        {"memo", memo, [&] { memo->SetAsString(QStringLiteral("line 1\nline 2")); }, false,
         QStringLiteral("line 1\nline 2"), QStringLiteral("line 1\nline 2")},
        {"wide memo", wideMemo, [&] { wideMemo->SetAsString(QString::fromUtf8("\xE2\x82\xAC 5")); }, false,
         QString::fromUtf8("\xE2\x82\xAC 5"), QString::fromUtf8("\xE2\x82\xAC 5")},
        {"wide memo null", nullMemo, [] {}, true, QString(), QString()},
        {"wide memo empty is a value", emptyMemo, [&] { emptyMemo->SetAsString(QString()); }, false, QString(),
         QString()},
        {"float general", general, [&] { general->SetAsFloat(0.1); }, false, QStringLiteral("0.1"),
         QStringLiteral("0.1")},
        {"float formats", formatted, [&] { formatted->SetAsFloat(2.5); }, false, QStringLiteral("2.50"),
         QStringLiteral("2.500")},
        {"float null", nullFloat, [] {}, true, QString(), QString()},
        // Currency: the currency form for display, the fixed form for editing, with the scale.
        {"currency scale 2", money, [&] { money->SetAsFloat(3); }, false, QStringLiteral("$3.00"),
         QStringLiteral("3.00")},
        {"currency without scale", moneyDefault, [&] { moneyDefault->SetAsFloat(1234.5); }, false,
         QStringLiteral("$1,234.50"), QStringLiteral("1234.50")},
        {"date-time", moment, [&] { moment->SetAsDateTime(DateTime::EncodeDateTime(2024, 1, 15, 10, 20, 30, 0)); },
         false, QStringLiteral("2024-01-15 10:20:30.000"), QStringLiteral("2024-01-15 10:20:30.000")},
        // Text in a numeric storage form reads under the configured form.
        {"julian day text", julian, [&] { julian->SetAsString(QStringLiteral("2460000.5")); }, false,
         QStringLiteral("2023-02-25 00:00:00.000"), QStringLiteral("2023-02-25 00:00:00.000")},
        {"unix seconds text", unix,
         [&] {
             // This setting stays on until TearDown(), so the julian case, which relies on the
             // default numeric form, has to come earlier in the table. The date and time cases
             // after it use text with separators or a T and still read the same.
             SetStorageNumTimeType(TNumTimeType::ntUnixTimeSec);
             unix->SetAsString(QStringLiteral("1705314030"));
         },
         false, QStringLiteral("2024-01-15 10:20:30.000"), QStringLiteral("2024-01-15 10:20:30.000")},
        {"date", day, [&] { day->SetAsString(QStringLiteral("20240115T10:20:30")); }, false,
         QStringLiteral("2024-01-15"), QStringLiteral("2024-01-15")},
        {"time", time, [&] { time->SetAsString(QStringLiteral("10:20:30123")); }, false, QStringLiteral("10:20:30.123"),
         QStringLiteral("10:20:30.123")},
    };
    for (const TTextCase &c : cases) {
        SCOPED_TRACE(c.Name);
        c.Set();
        EXPECT_EQ(c.Field->IsNull(), c.IsNull);
        // Null has to agree between the field and its variant. An empty string is a value in both,
        // which is why the cases that set QString() expect false here.
        EXPECT_EQ(c.Field->AsVariant().IsNull(), c.IsNull);
        EXPECT_EQ(c.Field->DisplayText(), c.DisplayText);
        EXPECT_EQ(c.Field->Text(), c.EditText);
    }
    // The same texts after the row went through the store.
    FData.Post();
    EXPECT_TRUE(wide->IsNull() == false && emptyWide->IsNull() == false && nullMemo->IsNull());
    EXPECT_EQ(money->DisplayText(), QStringLiteral("$3.00"));
    EXPECT_EQ(memo->DisplayText(), QStringLiteral("line 1\nline 2"));
}

// Fault pinned: a wide memo's text was read as UTF-16 with a byte-order mark, so a
// leading U+FEFF was dropped and a leading U+FFFE swapped every character.
TEST_F(TDLFieldsTest, WideTextKeepsALeadingByteOrderMarkCharacter)
{
    const QList<TField *> fields = {AddField<TWideStringField>(FData, QStringLiteral("Wide"), 20),
                                    AddField<TWideMemoField>(FData, QStringLiteral("WideMemo")),
                                    AddField<TDLWideStringField>(FData, QStringLiteral("DLWide"), 20),
                                    AddField<TDLWideMemoField>(FData, QStringLiteral("DLWideMemo"))};
    // The mark stands first, alone and last. Alone is the sharpest case: dropping it would leave
    // an empty text, while the trailing one shows that the position does not matter.
    const QString values[] = {QStringLiteral("\uFEFFab"), QStringLiteral("\uFFFEab"), QStringLiteral("\uFEFF"),
                              QStringLiteral("a\uFEFF")};
    FData.Open();
    for (const QString &value : values) {
        // Each value gets its own row and is read back only after Post(), so the comparison covers
        // the stored text and not just the edit buffer.
        FData.Append();
        for (TField *field : fields) {
            field->SetAsString(value);
        }
        FData.Post();
        for (TField *field : fields) {
            // The marks are invisible in test output, so the trace names the first character in
            // hex: feff, fffe, or 61 for the value that starts with a.
            SCOPED_TRACE(field->FieldName().toStdString() + " " +
                         QString::number(value[0].unicode(), 16).toStdString());
            EXPECT_EQ(field->AsString(), value);
            EXPECT_EQ(field->AsVariant().AsString(), value);
        }
    }
}

TEST_F(TDLFieldsTest, ScalesAreClamped)
{
    auto *real = AddField<TDLFloatField>(FData, QStringLiteral("Real"));
    auto *money = AddField<TDLCurrencyField>(FData, QStringLiteral("Money"));
    // A float field starts at -1, but a negative number passed to SetScale() becomes 0, so the
    // setter does not lead back to the initial state. The currency field below differs: it accepts
    // -1 and keeps it.
    EXPECT_EQ(real->Scale(), -1);
    real->SetScale(-3);
    EXPECT_EQ(real->Scale(), 0);
    real->SetScale(99);
    // The upper bound is the field's own precision, so the check compares with Precision() and
    // holds whatever that number is.
    EXPECT_EQ(real->Scale(), real->Precision());
    money->SetScale(-1);
    EXPECT_EQ(money->Scale(), -1);
    money->SetScale(99);
    EXPECT_EQ(money->Scale(), money->Precision());
}

TEST_F(TDLFieldsTest, BlobsTellNullFromEmptyAndGuardWrites)
{
    auto *blob = AddField<TDLBlobField>(FData, QStringLiteral("Blob"));
    auto *fixed = AddField<TDLBlobField>(FData, QStringLiteral("Fixed"));
    auto *number = AddField<TLargeintField>(FData, QStringLiteral("Number"));
    fixed->SetReadOnly(true);
    Begin();
    EXPECT_TRUE(blob->IsNull());
    blob->SetAsBytes(QByteArray("\x01\x02", 2));
    EXPECT_EQ(blob->AsVariant(), Variant(QByteArray("\x01\x02", 2)));
    blob->Clear();
    EXPECT_TRUE(blob->IsNull());
    EXPECT_TRUE(blob->AsVariant().IsNull());
    {
        // A zero-length value written through a stream is empty, not null.
        std::unique_ptr<QIODevice> stream = FData.CreateBlobStream(blob, TBlobStreamMode::bmWrite);
    }
    // The stream hands its content to the field when it is destroyed, so this check has to follow
    // the closing brace. Nothing was written, and yet the field that Clear() had made null now
    // holds a zero-length value.
    EXPECT_FALSE(blob->IsNull());
    EXPECT_EQ(blob->AsBytes(), QByteArray());
    // The row is still being inserted here, so the refusal can come only from the field's
    // read-only flag. The message names the field.
    try {
        FData.CreateBlobStream(fixed, TBlobStreamMode::bmWrite);
        FAIL() << "wrote to a read-only blob";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field is ReadOnly Fixed"));
    }
    // Posting ends the insert, so the next attempt fails on the state of the dataset, although
    // this blob itself is writable.
    FData.Post();
    try {
        FData.CreateBlobStream(blob, TBlobStreamMode::bmReadWrite);
        FAIL() << "wrote to a blob outside an edit";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not editing "));
    }
    try {
        // Asks for reading only, outside an edit: the field type is checked even where nothing
        // could be changed.
        FData.CreateBlobStream(number, TBlobStreamMode::bmRead);
        FAIL() << "a stream over a number";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not a blob field"));
    }
}

TEST_F(TDLFieldsTest, BlobEditThatCannotBeHandedBackIsReportedAndLogged)
{
    // Regression: a failure while a blob stream handed its bytes back on
    // destruction went only to the warning output; the edit was lost unseen.
    auto *blob = AddField<TDLBlobField>(FData, QStringLiteral("Blob"));
    Begin();
    // Setting the field raises OnChange, so this throws while the stream's destructor is handing
    // back its bytes. An exception that leaves a destructor normally ends the program, so the
    // error has to be caught there and reported by another route.
    blob->OnChange = [](TField *) { throw ECustomException(QStringLiteral("the view refused the change")); };
    // Declared ahead of the block so that it is already collecting when the stream is destroyed at
    // the closing brace.
    TCaughtErrors caught;
    {
        std::unique_ptr<QIODevice> stream = FData.CreateBlobStream(blob, TBlobStreamMode::bmWrite);
        stream->write("\x01\x02", 2);
    }
    // The message has to arrive exactly once and unchanged. The log line checked next adds the
    // place of the failure, including the field name.
    EXPECT_EQ(caught.Messages, QStringList{QStringLiteral("the view refused the change")});
    EXPECT_TRUE(caught.LogLines().contains(
        QStringLiteral("unhandled exception in the blob stream of field Blob: the view refused the change")))
        << caught.LogLines().join(QLatin1Char('\n')).toStdString();
}

} // namespace
