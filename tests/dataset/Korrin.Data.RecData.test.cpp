// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.RecData.h"

#include "MallocCount.h"
#include "VectorDataSet.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "support/QtPrinters.h"

#include <QBuffer>

#include <thread>

#include <gtest/gtest.h>

namespace {

// A dataset with one field of several kinds and the record-number field, and a
// list store over it.
class RecDataFixture : public ::testing::Test {
protected:
    RecDataFixture()
    {
        TFieldDefs &defs = FData.FieldDefs();
        defs.Add(QStringLiteral("i"), TFieldType::ftInteger);
        defs.Add(QStringLiteral("w"), TFieldType::ftWideString, 9);
        defs.Add(QStringLiteral("f"), TFieldType::ftFloat);
        defs.Add(QStringLiteral("blob"), TFieldType::ftBlob);
        defs.Add(QString::fromUtf16(RecNoFieldName), TFieldType::ftLargeint);
        FData.Open();
        FStore = std::make_unique<TDLMemDataSetData>(&FData);
    }

    ~RecDataFixture() override { BlobCache().SetLimit(TBlobCache::DefaultLimit); }

    std::unique_ptr<TDLRecData> NewRow() { return FStore->CreateRecData(&TDLRecData::Create); }
    TField *F(const char *AName) const { return FData.FieldByName(QString::fromLatin1(AName)); }
    TField *RecNo() const { return FData.FieldByName(QString::fromUtf16(RecNoFieldName)); }

    TVectorDataSet FData;
    std::unique_ptr<TDLMemDataSetData> FStore;
};

TValueBuffer IntBuffer(qint32 AValue)
{
    return Int32ToBytes(AValue);
}

} // namespace

TEST_F(RecDataFixture, AssignMarksEveryFieldModified)
{
    auto source = NewRow();
    const TValueBuffer seven = IntBuffer(7);
    source->SetField(F("i"), &seven);
    source->ClearModifiedFlag();
    auto copy = NewRow();
    copy->Assign(source.get());
    for (const char *name : {"i", "w", "f", "blob"}) {
        EXPECT_TRUE(copy->GetModified(F(name))) << name;
    }
    EXPECT_TRUE(copy->GetHasData(F("i")));
    EXPECT_FALSE(copy->GetHasData(F("w")));
    EXPECT_EQ(BytesToInt32(copy->GetRawData(F("i"))), 7);
    copy->ClearModifiedFlag();
    EXPECT_FALSE(copy->GetModified(F("i")));
}

TEST_F(RecDataFixture, SetFieldAndGetFieldByType)
{
    auto row = NewRow();
    // No buffer: null, modified, no bytes; reading leaves the caller's buffer alone.
    row->SetField(F("i"), nullptr);
    EXPECT_FALSE(row->GetHasData(F("i")));
    EXPECT_TRUE(row->GetModified(F("i")));
    TValueBuffer untouched("\x11\x22\x33\x44", 4);
    EXPECT_FALSE(row->GetField(F("i"), untouched));
    EXPECT_EQ(untouched, QByteArray("\x11\x22\x33\x44", 4));

    // A buffer of 20 bytes grows to take the whole text of a wide string field and its terminator.
    const QString text = QStringLiteral("abcdefghijkl");
    TValueBuffer wide(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    wide.append(2, '\0');
    row->SetField(F("w"), &wide);
    EXPECT_EQ(row->GetAsString(F("w")), text);
    TValueBuffer out(20, '\x7f');
    ASSERT_TRUE(row->GetField(F("w"), out));
    EXPECT_EQ(out.size(), (text.size() + 1) * 2);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(out.constData())), text);

    const TValueBuffer pi = DoubleToBytes(3.25);
    row->SetField(F("f"), &pi);
    TValueBuffer number(8, '\0');
    ASSERT_TRUE(row->GetField(F("f"), number));
    EXPECT_EQ(BytesToDouble(number), 3.25);

    // A field of a type buffers do not hold is an internal error, in every build.
    TField unknown;
    unknown.SetFieldName(QStringLiteral("i"));
    const TValueBuffer one = IntBuffer(1);
    row->SetField(F("i"), &one);
    EXPECT_THROW(row->GetField(&unknown, number), EAssertionFailed);
    TField stranger;
    stranger.SetFieldName(QStringLiteral("nope"));
    EXPECT_THROW(row->GetHasData(&stranger), ERangeError);
}

TEST_F(RecDataFixture, RecordNumberFieldIsReadOnlyAndFollowsIndex)
{
    auto row = NewRow();
    EXPECT_TRUE(IsRecNoField(RecNo()));
    EXPECT_TRUE(RecNoFields::IsRecNoFieldName(QStringLiteral("{57b7525e-9944-428e-a7b5-2c932f2035e7}")));
    EXPECT_TRUE(row->GetHasData(RecNo()));
    const TValueBuffer nine = Int64ToBytes(9);
    row->SetField(RecNo(), &nine);
    row->SetData(RecNo(), nine.constData(), 8);
    row->SetAsString(RecNo(), QStringLiteral("x"));
    row->SetBlobData(RecNo(), nine);
    row->SetNativeData(RecNo(), nine);
    EXPECT_TRUE(row->GetRawData(RecNo()).isEmpty());
    EXPECT_FALSE(row->GetModified(RecNo()));
    row->SetIndex(5);
    EXPECT_EQ(BytesToInt64(row->GetRawData(RecNo())), 5);
}

TEST_F(RecDataFixture, StreamFormRoundTrips)
{
    auto row = NewRow();
    const TValueBuffer seven = IntBuffer(7);
    row->SetField(F("i"), &seven);
    row->SetField(F("f"), nullptr);
    row->SetRawData(F("blob"), QByteArray("xyz"));
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    row->SaveToStream(stream);
    const QByteArray bytes = stream.data();
    // i: flags 7 (data, full, modified), 4 bytes.
    EXPECT_EQ(bytes.left(9), QByteArray("\x07\x04\x00\x00\x00\x07\x00\x00\x00", 9));
    // f, set to null: flags 6 (full and modified, no data), count 0.
    EXPECT_EQ(bytes.mid(14, 5), QByteArray("\x06\x00\x00\x00\x00", 5));

    auto copy = NewRow();
    stream.seek(0);
    copy->LoadFromStream(stream);
    for (const char *name : {"i", "w", "f", "blob"}) {
        EXPECT_EQ(copy->GetFlags(F(name)), row->GetFlags(F(name))) << name;
        EXPECT_EQ(copy->GetRawData(F(name)), row->GetRawData(F(name))) << name;
    }

    // A cut stream, or a count larger than the stream, fails cleanly.
    QBuffer cut;
    cut.setData(bytes.left(bytes.size() - 2));
    cut.open(QIODevice::ReadOnly);
    EXPECT_THROW(copy->LoadFromStream(cut), ECustomException);
    QBuffer huge;
    huge.setData(QByteArray("\x01\xff\xff\xff\x7f", 5));
    huge.open(QIODevice::ReadOnly);
    EXPECT_THROW(copy->LoadFromStream(huge), ECustomException);
}

TEST_F(RecDataFixture, ComparesNullsFirstThenByType)
{
    auto a = NewRow();
    auto b = NewRow();
    EXPECT_EQ(a->CompareTo(b.get(), F("i")), 0) << "two nulls are equal";
    const TValueBuffer minus = IntBuffer(-5);
    const TValueBuffer plus = IntBuffer(3);
    b->SetField(F("i"), &minus);
    EXPECT_EQ(a->CompareTo(b.get(), F("i")), -1) << "null sorts first";
    a->SetField(F("i"), &plus);
    EXPECT_EQ(a->CompareTo(b.get(), F("i")), 1) << "signed, not by bytes";
    a->SetRawData(F("blob"), QByteArray("\x01\x02", 2));
    b->SetRawData(F("blob"), QByteArray("\x01\x02\x03", 3));
    a->SetHasData(F("blob"), true);
    b->SetHasData(F("blob"), true);
    EXPECT_EQ(a->CompareTo(b.get(), F("blob")), -1);
}

TEST_F(RecDataFixture, BlobCacheTrimsOldestBeyondTheLimit)
{
    // 100, 40 and 10 bytes against a limit of 128: the newest two keep theirs.
    BlobCache().SetLimit(128);
    std::vector<TDLRecData *> rows;
    for (int size : {100, 40, 10}) {
        auto row = NewRow();
        row->SetHasData(F("blob"), true);
        rows.push_back(row.get());
        FStore->Append(std::move(row));
        rows.back()->SetRawData(F("blob"), QByteArray(size, 'x'));
    }
    EXPECT_TRUE(rows[0]->GetRawData(F("blob")).isEmpty());
    EXPECT_FALSE(rows[0]->GetFullData(F("blob")));
    EXPECT_TRUE(rows[0]->GetHasData(F("blob"))) << "a trimmed value is still present, only not loaded";
    EXPECT_FALSE(BlobCache().Contains(rows[0]));
    EXPECT_EQ(rows[1]->GetRawData(F("blob")).size(), 40);
    EXPECT_EQ(rows[2]->GetRawData(F("blob")).size(), 10);
    FStore->Clear();
    EXPECT_FALSE(BlobCache().Contains(rows[2])) << "freed buffers leave the cache";
}

// As written, the trim could drop the bytes of a blob being edited or not yet
// posted (also of another thread's dataset): such values are kept.
TEST_F(RecDataFixture, BlobCacheKeepsWhatItsOwnerDoesNotGiveUp)
{
    BlobCache().SetLimit(100);
    auto edited = NewRow();
    edited->SetNativeData(F("blob"), QByteArray(60, 'e')); // modified value of a stored row
    TDLRecData *editedRow = edited.get();
    FStore->Append(std::move(edited));
    auto working = NewRow(); // a working buffer the store does not hold
    working->SetRawData(F("blob"), QByteArray(60, 'w'));

    std::unique_ptr<TDLRecData> foreign;
    // Joined through pthread_join, a hand-over the thread checker sees (QThread::wait is not).
    std::thread([this, &foreign] {
        foreign = NewRow();
        foreign->SetRawData(F("blob"), QByteArray(60, 'f'));
    }).join();

    auto plain = NewRow();
    TDLRecData *plainRow = plain.get();
    FStore->Append(std::move(plain));
    plainRow->SetRawData(F("blob"), QByteArray(60, 'p'));
    auto newest = NewRow();
    TDLRecData *newestRow = newest.get();
    FStore->Append(std::move(newest));
    newestRow->SetRawData(F("blob"), QByteArray(60, 'n'));

    EXPECT_EQ(editedRow->GetRawData(F("blob")).size(), 60);
    EXPECT_EQ(working->GetRawData(F("blob")).size(), 60);
    EXPECT_EQ(foreign->GetRawData(F("blob")).size(), 60);
    EXPECT_TRUE(plainRow->GetRawData(F("blob")).isEmpty()) << "an unmodified stored row of this thread is trimmed";
    EXPECT_EQ(newestRow->GetRawData(F("blob")).size(), 60);
    foreign.reset();
}

TEST_F(RecDataFixture, CopyFromTakesFieldsWithTheSameName)
{
    TVectorDataSet other;
    other.FieldDefs().Add(QStringLiteral("W"), TFieldType::ftWideString, 9);
    other.FieldDefs().Add(QStringLiteral("extra"), TFieldType::ftInteger);
    other.Open();
    TDLMemDataSetData otherStore(&other);
    auto source = otherStore.CreateRecData(&TDLRecData::Create);
    source->SetAsString(other.FieldByName(QStringLiteral("W")), QStringLiteral("hi"));
    source->SetHasData(other.FieldByName(QStringLiteral("W")), true);
    auto row = NewRow();
    row->CopyFrom(source.get());
    EXPECT_EQ(row->GetAsString(F("w")), QStringLiteral("hi"));
    EXPECT_TRUE(row->GetHasData(F("w")));
    EXPECT_TRUE(row->GetModified(F("w")));
    EXPECT_FALSE(row->GetHasData(F("i")));
}

// A row's values share one block of the row: filling a row costs the row and one
// block, whatever the number of its fields, and values keep their own arrays
// only when long or blobs.
TEST_F(RecDataFixture, FillingARowAllocatesOneBlockForItsValues)
{
    if (!MallocCountAvailable()) {
        GTEST_SKIP() << "the sanitizer owns allocation";
    }
    const TValueBuffer seven = IntBuffer(7);
    const TValueBuffer text = TextToBytesRaw(QStringLiteral("abcdefgh"));
    const TValueBuffer number = DoubleToBytes(2.5);
    TField *const i = F("i");
    TField *const w = F("w");
    TField *const f = F("f");
    auto fill = [&](TDLRecData &ARow) {
        ARow.SetField(i, &seven);
        ARow.SetField(w, &text);
        ARow.SetField(f, &number);
        ARow.SetIndex(3);
    };
    for (int round = 0; round < 3; ++round) {
        std::int64_t made = 0;
        std::int64_t filled = 0;
        std::unique_ptr<TDLRecData> row;
        {
            TMallocCount count;
            row = NewRow();
            made = count.Count();
        }
        {
            TMallocCount count;
            fill(*row);
            filled = count.Count();
        }
        // The row, its slots and its bookmark; then the block of its values.
        EXPECT_LE(made, 3) << round;
        EXPECT_EQ(filled, 1) << round;
        EXPECT_EQ(row->GetAsString(F("w")), QStringLiteral("abcdefgh"));
        EXPECT_EQ(BytesToDouble(row->GetRawData(F("f"))), 2.5);
        EXPECT_EQ(BytesToInt64(row->GetRawData(RecNo())), 3);
        // Emptied with no value taken out, the row fills its block again.
        row->Init();
        TMallocCount count;
        fill(*row);
        EXPECT_EQ(count.Count(), 0) << round;
    }
}

// Values taken out of a row stay whole when the row changes or goes, and a
// change to such a copy never reaches the row.
TEST_F(RecDataFixture, ValuesTakenOutOutliveTheirRow)
{
    auto row = NewRow();
    const TValueBuffer seven = IntBuffer(7);
    row->SetField(F("i"), &seven);
    row->SetAsString(F("w"), QStringLiteral("first"));
    QByteArray text = row->GetRawData(F("w"));
    const QByteArray integer = row->GetRawData(F("i"));
    text.append("!!");
    EXPECT_EQ(row->GetAsString(F("w")), QStringLiteral("first"));
    EXPECT_EQ(BytesToText(text.left(text.size() - 2)), QStringLiteral("first"));

    // Rewritten many times, the values move to new blocks; the old ones live on
    // while a copy points into them.
    const QByteArray kept = row->GetRawData(F("w"));
    for (int i = 0; i < 200; ++i) {
        row->SetAsString(F("w"), QStringLiteral("value %1").arg(i));
    }
    EXPECT_EQ(row->GetAsString(F("w")), QStringLiteral("value 199"));
    // A long value and a blob keep arrays of their own.
    const QString longText(300, u'x');
    row->SetAsString(F("w"), longText);
    row->SetRawData(F("blob"), QByteArray(10, 'b'));
    auto copy = NewRow();
    copy->Assign(row.get());
    row->Init();
    row.reset();
    EXPECT_EQ(BytesToText(kept), QStringLiteral("first"));
    EXPECT_EQ(BytesToInt32(integer), 7);
    EXPECT_EQ(integer.constData()[integer.size()], '\0');
    EXPECT_EQ(copy->GetAsString(F("w")), longText);
    EXPECT_EQ(copy->GetRawData(F("blob")), QByteArray(10, 'b'));
    EXPECT_EQ(BytesToInt32(copy->GetRawData(F("i"))), 7);
}
