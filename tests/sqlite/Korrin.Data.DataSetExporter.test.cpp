// SPDX-License-Identifier: GPL-3.0-or-later
// The walk every row writer shares: field list, row selection, progress, and the
// failure path; checked through the TSV writer, the simplest format.
#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.Data.ExportToJSON.h"
#include "sqlite/Korrin.Data.ExportToTSV.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "RowFormatData.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Exports small in-memory datasets and SQLite results to byte arrays and files, then compares the
// exact text. The tests on this fixture share its open dataset and one TSV exporter whose settings
// last from one export to the next, so a test clears one selection before it tries another. The
// tests on SQLite build a database in a temporary folder. One writes each query twice over the
// same open dataset, with a plain exporter and with its TThroughFields twin, and wants equal bytes
// and equal logs; the other checks where a large export leaves the dataset and what a failing row
// does.
class TDataSetExporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fields are added before Open, and their order is the column order of the expected
        // texts.
        FId = AddField<TLargeintField>(FData, QStringLiteral("id"));
        FName = AddField<TDLWideStringField>(FData, QStringLiteral("name"), 20);
        auto *hidden = AddField<TDLWideStringField>(FData, QStringLiteral("hidden"), 5);
        // An invisible field must stay out of an export whose field list is empty.
        hidden->SetVisible(false);
        FData.Open();
        // The id equals the record number, so the output itself shows which rows were chosen:
        // record 3 gives "3\tn3".
        for (int i = 1; i <= 6; ++i) {
            FData.Append();
            FId->SetAsLargeInt(i);
            FName->SetAsString(QStringLiteral("n%1").arg(i));
            FData.Post();
        }
        FExporter.SetDataSet(&FData);
        FExporter.SetEncoding(FEncoding.get());
    }
    // Each call writes into a new byte array, but FExporter keeps its field list and row
    // selection. Decoding as UTF-8 matches the encoding set in SetUp.
    QString Export()
    {
        QByteArray bytes;
        FExporter.Export(bytes);
        return QString::fromUtf8(bytes);
    }

    // Members are destroyed in reverse order, so the exporter goes first, before the encoding and
    // the dataset it holds pointers to. Keep it declared last.
    TDLMemDataSet FData;
    TLargeintField *FId = nullptr;
    TDLWideStringField *FName = nullptr;
    std::unique_ptr<TEncoding> FEncoding = TEncoding::UTF8();
    TTSVExporter FExporter;
};

} // namespace

TEST_F(TDataSetExporterTest, EmptyFieldListTakesTheVisibleDataFieldsAndKeepsThem)
{
    // Sections 0 to 1 are the header line and the first row, which is enough to see that "hidden"
    // is left out.
    EXPECT_EQ(Export().section(QStringLiteral("\r\n"), 0, 1), QStringLiteral("id\tname\r\n1\tn1"));
    // The export above filled the empty list with the names it used. A later export therefore goes
    // by these names until SetFieldNames replaces them.
    EXPECT_EQ(FExporter.FieldNames(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    FExporter.SetFieldNames({QStringLiteral("name")});
    EXPECT_TRUE(Export().startsWith(QStringLiteral("name\r\nn1\r\n")));
}

TEST_F(TDataSetExporterTest, RecordNumbersAndBookmarksChooseTheRowsInTheirOrder)
{
    // Record numbers count from 1, and the rows come out in the order of the list, not of the
    // dataset.
    FExporter.SetRecordNumbers({5, 2, 3});
    EXPECT_EQ(Export(), QStringLiteral("id\tname\r\n5\tn5\r\n2\tn2\r\n3\tn3\r\n"));
    // The record numbers are cleared first, so that the bookmarks alone choose the rows below.
    FExporter.SetRecordNumbers({});
    QList<TBookmark> marks;
    for (const int recNo : {6, 1}) {
        // A bookmark is taken from the current row, so the dataset has to move to each row first.
        // Taking 6 before 1 shows that the order of the list is kept.
        FData.SetRecNo(recNo);
        marks.append(FData.Bookmark());
    }
    FExporter.SetBookmarks(marks);
    EXPECT_EQ(Export(), QStringLiteral("id\tname\r\n6\tn6\r\n1\tn1\r\n"));
}

TEST_F(TDataSetExporterTest, ProgressEvery673RowsAndOnceAtTheEnd)
{
    // Closing and reopening the memory dataset drops the six rows of SetUp, which the check below
    // confirms before the empty export.
    FData.Close();
    FData.Open();
    EXPECT_TRUE(FData.IsEmpty());
    std::vector<std::int64_t> calls;
    FExporter.OnProgress = [&](QObject *, std::int64_t ACount) { calls.push_back(ACount); };
    EXPECT_EQ(Export(), QStringLiteral("id\tname\r\n"));
    // With no rows there is still the one call at the end, with a count of 0.
    EXPECT_EQ(calls, std::vector<std::int64_t>{0});
    // 1346 is 2 * 673, so the last row also completes a step. The walk reports 673 and 1346, and
    // the end reports 1346 once more.
    for (int i = 0; i < 1346; ++i) {
        FData.Append();
        FId->SetAsLargeInt(i);
        FData.Post();
    }
    calls.clear();
    Export();
    EXPECT_EQ(calls, (std::vector<std::int64_t>{673, 1346, 1346}));
    // The export has to enable the controls again as often as it disables them; otherwise views of
    // the dataset would stay frozen.
    EXPECT_FALSE(FData.ControlsDisabled());
}

TEST_F(TDataSetExporterTest, FailuresReachTheCallerAfterTheEndStepAndNoFileIsReplaced)
{
    TempFolder folder;
    const QString file = folder.WriteFile(QStringLiteral("rows.tsv"), QByteArray("old"));
    // No field is called "missing", so the export throws. The file's old content then shows that
    // nothing was written over it.
    FExporter.SetFieldNames({QStringLiteral("id"), QStringLiteral("missing")});
    EXPECT_THROW(FExporter.Export(file), EDatabaseError);
    // The end step has to run on the way out of an exception too.
    EXPECT_FALSE(FData.ControlsDisabled());
    QFile read(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("old"));
    // Closed so that the file is not held open while the next export replaces it, and so that the
    // same object can open it again.
    read.close();
    // An empty list stands for the visible fields again, and the same exporter works after its
    // failure.
    FExporter.SetFieldNames({});
    FExporter.Export(file);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_TRUE(read.readAll().startsWith("id\tname\r\n1\tn1\r\n"));
    // A text export has no default encoding.
    TTSVExporter bare;
    // This exporter has a dataset but no encoding, which is an error and not a silent default.
    bare.SetDataSet(&FData);
    QByteArray bytes;
    EXPECT_THROW(bare.Export(bytes), ECustomException);
    TTSVExporter noData;
    // Without a dataset the export does nothing and does not throw. The check on the bytes also
    // covers the failed export above, which used the same array.
    noData.Export(bytes);
    EXPECT_TRUE(bytes.isEmpty());
}

namespace {

// A writer that reads every value through its field and the dataset: what the
// writers' reads straight from the SQLite row must give, byte for byte.
template <class TFormat> class TThroughFields : public TFormat {
public:
    // The member belongs to a base that depends on TFormat, so it is found only through this->.
    // The base is already constructed here, so the value set here stands.
    TThroughFields() { this->FReadRowSlots = false; }
};

// The exporter keeps pointers to the dataset and the log, so both must be alive whenever it
// exports.
template <class TFormat> QByteArray ExportBytes(TFormat &AExporter, TDataSet &AData, QStringList &ALog)
{
    AExporter.SetDataSet(&AData);
    AExporter.SetErrorLog(&ALog);
    QByteArray bytes;
    AExporter.Export(bytes);
    return bytes;
}

class TExportRowReads : public SQLiteLibraryTest {};

} // namespace

// Every storage class in columns of many declared types (and of none), with the
// values that take another way through the writers: NULL, the extreme integers,
// REALs that need every digit, the infinities, BLOBs and JSONB-looking bytes,
// text needing quotes, tabs and line breaks, NUL, non-ASCII and lone surrogates,
// JSON text, dates, Booleans and GUIDs.
TEST_P(TExportRowReads, EveryFormatWritesWhatItsFieldsRead)
{
    TempFolder folder;
    TDLSQLiteDatabase database;
    database.SetFileName(folder.FilePath(QStringLiteral("values.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    database.SetConnected(true);
    // The position in this list is the number in the column name, and a query below picks columns
    // by it: c0 is integer, c3 real, c7 text and c12 blob. Add new types at the end, or change
    // that query too.
    const QStringList types = {QStringLiteral("integer"),
                               QStringLiteral("bigint"),
                               QStringLiteral("int"),
                               QStringLiteral("real"),
                               QStringLiteral("float"),
                               QStringLiteral("numeric"),
                               QStringLiteral("money"),
                               QStringLiteral("text"),
                               QStringLiteral("varchar(3)"),
                               QStringLiteral("clob"),
                               QStringLiteral("json"),
                               QStringLiteral("any"),
                               QStringLiteral("blob"),
                               QStringLiteral("boolean"),
                               QStringLiteral("date"),
                               QStringLiteral("datetime"),
                               QStringLiteral("time"),
                               QStringLiteral("guid"),
                               QString()};
    // These are SQL expressions pasted into the insert as they stand. The affinity of each column
    // may convert them, so '42' is stored as an integer in c0 and as text in c7. 9007199254740993
    // is 2^53 + 1, which no double holds, and 9e999 overflows to infinity. x'41ed' breaks off
    // inside a UTF-8 sequence, and x'eda080' encodes the surrogate U+D800.
    const QStringList values = {QStringLiteral("null"),
                                QStringLiteral("0"),
                                QStringLiteral("-1"),
                                QStringLiteral("9223372036854775807"),
                                QStringLiteral("-9223372036854775808"),
                                QStringLiteral("9007199254740993"),
                                QStringLiteral("0.1"),
                                QStringLiteral("123456.78901234567"),
                                QStringLiteral("1.2345678901234567e300"),
                                QStringLiteral("-2.5e-7"),
                                QStringLiteral("1e16"),
                                QStringLiteral("9e999"),
                                QStringLiteral("-9e999"),
                                QStringLiteral("''"),
                                QStringLiteral("'plain'"),
                                QStringLiteral("'a,b;\"c\"'"),
                                QStringLiteral("'tab' || char(9) || 'and' || char(13, 10) || 'lines'"),
                                QStringLiteral("'nul' || char(0) || 'inside'"),
                                QStringLiteral("'ünïcödé ✓ 😀'"),
                                QStringLiteral("char(65279) || 'mark'"),
                                QStringLiteral("'  12  '"),
                                QStringLiteral("'42'"),
                                QStringLiteral("'{\"a\": [1, 2.5, \"x\"]}'"),
                                QStringLiteral("'[true, null]'"),
                                QStringLiteral("'true'"),
                                QStringLiteral("'2024-01-02'"),
                                QStringLiteral("'2024-01-02 03:04:05.678'"),
                                QStringLiteral("'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'"),
                                QStringLiteral("x''"),
                                QStringLiteral("x'00ff7f80'"),
                                QStringLiteral("x'6f9619ff8b86d011b42d00c04fc964ff'"),
                                QStringLiteral("x'8b0161'"),
                                QStringLiteral("cast(x'41ed' as text)"),
                                QStringLiteral("cast(x'eda080' as text)")};
    QStringList columns;
    for (int i = 0; i < types.size(); ++i) {
        // For i = 8 this gives "c8 varchar(3)". SQLite does not enforce the length, so longer
        // texts are stored whole.
        columns << QStringLiteral("c%1 %2").arg(i).arg(types.at(i));
    }
    database.Execute(QStringLiteral("create table v(id integer primary key, %1)").arg(columns.join(QLatin1Char(','))));
    // More rows than the dataset's windows hold: the writers read such a result from a statement of their own.
    for (const QString &value : values) {
        QStringList row;
        for (int i = 0; i < types.size(); ++i) {
            row << value;
        }
        // The recursive query counts from 1 to 40 and so inserts 40 equal rows, while the null id
        // lets SQLite number them on. The 34 values make 1360 rows, and each value starts at an id
        // of 40 * n + 1, which is why "id % 40 = 1" finds one row of each.
        database.Execute(QStringLiteral("insert into v select null, %1 from (with recursive k(n) as (select 1 union "
                                        "all select n + 1 from k where n < 40) select n from k)")
                             .arg(row.join(QLatin1Char(','))));
    }
    // A query's columns too (computed ones have no declared type), and a result the dataset holds whole.
    const QStringList statements = {QStringLiteral("select * from v order by id"),
                                    QStringLiteral("select c7 || '' as t, c0 + 0 as n, c3 * 1 as r, c12 as b, "
                                                   "id as id from v order by id"),
                                    QStringLiteral("select * from v where id % 40 = 1 order by id")};
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    for (const QString &sql : statements) {
        TDLSQLDataSet data;
        data.SetDatabase(&database);
        data.SetSQLStr(sql);
        data.Open();
        // Both exporters run over the same open dataset, one after the other, so the first must
        // leave it fit for the second.
        const auto compare = [&](auto &AFast, auto &AReference, const char *AName) {
            SCOPED_TRACE(AName);
            SCOPED_TRACE(sql.toStdString());
            QStringList fastLog;
            QStringList referenceLog;
            const QByteArray fast = ExportBytes(AFast, data, fastLog);
            const QByteArray reference = ExportBytes(AReference, data, referenceLog);
            // Two empty results would be equal as well, so this check keeps the comparison from
            // passing on nothing.
            EXPECT_FALSE(reference.isEmpty());
            EXPECT_EQ(fast.toStdString(), reference.toStdString());
            EXPECT_EQ(fastLog, referenceLog);
        };
        for (const TEncoding *encoding : {utf8.get(), utf16.get()}) {
            TTSVExporter tsv;
            TThroughFields<TTSVExporter> tsvReference;
            tsv.SetEncoding(encoding);
            tsvReference.SetEncoding(encoding);
            compare(tsv, tsvReference, "TSV");
            TCSVExporter csv;
            TThroughFields<TCSVExporter> csvReference;
            // The cast gives both pointers one type, which the list needs, and the shared loop
            // makes sure that the two exporters differ in nothing but the way they read.
            for (TCSVExporter *exporter : {&csv, static_cast<TCSVExporter *>(&csvReference)}) {
                exporter->SetEncoding(encoding);
                exporter->SetDelimiter(QLatin1Char(','));
            }
            compare(csv, csvReference, "CSV");
            TCSVExporter quoted;
            TThroughFields<TCSVExporter> quotedReference;
            // The semicolon also occurs inside the value 'a,b;"c"', so quoting for the delimiter
            // is met here as well as with the comma.
            for (TCSVExporter *exporter : {&quoted, static_cast<TCSVExporter *>(&quotedReference)}) {
                exporter->SetEncoding(encoding);
                exporter->SetDelimiter(QLatin1Char(';'));
                exporter->SetIncludeBlobs(false);
                exporter->SetAlwaysQuoteTextValues(true);
            }
            compare(quoted, quotedReference, "CSV quoted, no BLOBs");
        }
        // JSON exporters are given no encoding, unlike the text exporters above. Three formats,
        // each plain and indented, make six pairs for every statement.
        for (const TKorrinJsonValueFormat format :
             {TKorrinJsonValueFormat::jvfEmbedded, TKorrinJsonValueFormat::jvfText,
              TKorrinJsonValueFormat::jvfSource}) {
            for (const bool indented : {false, true}) {
                TJSONExporter json;
                TThroughFields<TJSONExporter> jsonReference;
                for (TJSONExporter *exporter : {&json, static_cast<TJSONExporter *>(&jsonReference)}) {
                    exporter->SetJsonValues(format);
                    exporter->SetIndented(indented);
                }
                compare(json, jsonReference, indented ? "JSON indented" : "JSON");
            }
        }
    }
}

// Googletest applies this to every TEST_P of the suite when the tests are registered, so the test
// below runs with it too.
INSTANTIATE_SQLITE_LIBRARY_TEST(TExportRowReads);

// A result too large for the dataset's windows is written from a statement of the
// writer's own: the dataset stays where it was, and a row that fails ends the
// export with the library's error and no file.
TEST_P(TExportRowReads, AWholeResultIsReadWithoutMovingTheDataSetAndAFailingRowEndsIt)
{
    TempFolder folder;
    TDLSQLiteDatabase database;
    database.SetFileName(folder.FilePath(QStringLiteral("rows.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    database.SetConnected(true);
    database.Execute(QStringLiteral("create table t(id integer primary key, name text);"
                                    "insert into t select n, 'n' || n from (with recursive k(n) as (select 1 union "
                                    "all select n + 1 from k where n < 3000) select n from k)"));
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TDLSQLDataSet data;
    data.SetDatabase(&database);
    // Descending order differs from the order of the key, so the export must follow the query and
    // not the table.
    data.SetSQLStr(QStringLiteral("select id, name from t order by id desc"));
    data.Open();
    // From record 1 this moves to record 10, whose id is 3000 - 9 = 2991. Both are checked after
    // the export.
    data.MoveBy(9);
    TTSVExporter tsv;
    tsv.SetEncoding(utf8.get());
    QStringList log;
    const QString text = QString::fromUtf8(ExportBytes(tsv, data, log));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The header, 3000 rows and the empty piece after the last line break make 3002. Row n is thus
    // at index n.
    ASSERT_EQ(lines.size(), 3002);
    EXPECT_EQ(lines.at(1), QStringLiteral("3000\tn3000"));
    EXPECT_EQ(lines.at(3000), QStringLiteral("1\tn1"));
    EXPECT_EQ(data.RecNo(), 10);
    EXPECT_EQ(data.FieldByName(QStringLiteral("id"))->AsLargeInt(), 2991);

    TDLSQLDataSet failing;
    // In SQLite, abs of the smallest 64-bit integer raises "integer overflow". The case evaluates
    // it for id 2500 alone, so 2499 good rows come before the error.
    failing.SetDatabase(&database);
    failing.SetSQLStr(QStringLiteral("select id, case when id = 2500 then abs(-9223372036854775807 - 1) end as v "
                                     "from t order by id"));
    // Open stands outside the try block, so an error raised here would fail the test: the bad row
    // has to be met by the export.
    failing.Open();
    TCSVExporter csv;
    csv.SetEncoding(utf8.get());
    csv.SetDelimiter(QLatin1Char(','));
    csv.SetDataSet(&failing);
    const QString file = folder.FilePath(QStringLiteral("out.csv"));
    // A plain EXPECT_THROW could not look at the message, which must be the library's own.
    try {
        csv.Export(file);
        ADD_FAILURE() << "the failing row did not end the export";
    } catch (const ECustomException &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("integer overflow"))) << error.what();
    }
    // The rows written before the failure must not stay behind as a partial file.
    EXPECT_FALSE(QFile::exists(file));
}
