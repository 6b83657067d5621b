// SPDX-License-Identifier: GPL-3.0-or-later
// The walk every row writer shares: field list, row selection, progress, and the
// failure path; checked through the TSV writer, the simplest format.
#include "sqlite/Korrin.Data.ExportToTSV.h"

#include "RowFormatData.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class TDataSetExporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FId = AddField<TLargeintField>(FData, QStringLiteral("id"));
        FName = AddField<TDLWideStringField>(FData, QStringLiteral("name"), 20);
        auto *hidden = AddField<TDLWideStringField>(FData, QStringLiteral("hidden"), 5);
        hidden->SetVisible(false);
        FData.Open();
        for (int i = 1; i <= 6; ++i) {
            FData.Append();
            FId->SetAsLargeInt(i);
            FName->SetAsString(QStringLiteral("n%1").arg(i));
            FData.Post();
        }
        FExporter.SetDataSet(&FData);
        FExporter.SetEncoding(FEncoding.get());
    }
    QString Export()
    {
        QByteArray bytes;
        FExporter.Export(bytes);
        return QString::fromUtf8(bytes);
    }

    TDLMemDataSet FData;
    TLargeintField *FId = nullptr;
    TDLWideStringField *FName = nullptr;
    std::unique_ptr<TEncoding> FEncoding = TEncoding::UTF8();
    TTSVExporter FExporter;
};

} // namespace

TEST_F(TDataSetExporterTest, EmptyFieldListTakesTheVisibleDataFieldsAndKeepsThem)
{
    EXPECT_EQ(Export().section(QStringLiteral("\r\n"), 0, 1), QStringLiteral("id\tname\r\n1\tn1"));
    EXPECT_EQ(FExporter.FieldNames(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    FExporter.SetFieldNames({QStringLiteral("name")});
    EXPECT_TRUE(Export().startsWith(QStringLiteral("name\r\nn1\r\n")));
}

TEST_F(TDataSetExporterTest, RecordNumbersAndBookmarksChooseTheRowsInTheirOrder)
{
    FExporter.SetRecordNumbers({5, 2, 3});
    EXPECT_EQ(Export(), QStringLiteral("id\tname\r\n5\tn5\r\n2\tn2\r\n3\tn3\r\n"));
    FExporter.SetRecordNumbers({});
    QList<TBookmark> marks;
    for (const int recNo : {6, 1}) {
        FData.SetRecNo(recNo);
        marks.append(FData.Bookmark());
    }
    FExporter.SetBookmarks(marks);
    EXPECT_EQ(Export(), QStringLiteral("id\tname\r\n6\tn6\r\n1\tn1\r\n"));
}

TEST_F(TDataSetExporterTest, ProgressEvery673RowsAndOnceAtTheEnd)
{
    FData.Close();
    FData.Open();
    EXPECT_TRUE(FData.IsEmpty());
    std::vector<std::int64_t> calls;
    FExporter.OnProgress = [&](QObject *, std::int64_t ACount) { calls.push_back(ACount); };
    EXPECT_EQ(Export(), QStringLiteral("id\tname\r\n"));
    EXPECT_EQ(calls, std::vector<std::int64_t>{0});
    for (int i = 0; i < 1346; ++i) {
        FData.Append();
        FId->SetAsLargeInt(i);
        FData.Post();
    }
    calls.clear();
    Export();
    EXPECT_EQ(calls, (std::vector<std::int64_t>{673, 1346, 1346}));
    EXPECT_FALSE(FData.ControlsDisabled());
}

TEST_F(TDataSetExporterTest, FailuresReachTheCallerAfterTheEndStepAndNoFileIsReplaced)
{
    TempFolder folder;
    const QString file = folder.WriteFile(QStringLiteral("rows.tsv"), QByteArray("old"));
    FExporter.SetFieldNames({QStringLiteral("id"), QStringLiteral("missing")});
    EXPECT_THROW(FExporter.Export(file), EDatabaseError);
    EXPECT_FALSE(FData.ControlsDisabled());
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("old"));
    read.close();
    FExporter.SetFieldNames({});
    FExporter.Export(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_TRUE(read.readAll().startsWith("id\tname\r\n1\tn1\r\n"));
    // A text export has no default encoding.
    TTSVExporter bare;
    bare.SetDataSet(&FData);
    QByteArray bytes;
    EXPECT_THROW(bare.Export(bytes), ECustomException);
    TTSVExporter noData;
    noData.Export(bytes);
    EXPECT_TRUE(bytes.isEmpty());
}
