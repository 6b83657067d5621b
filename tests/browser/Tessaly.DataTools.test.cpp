// SPDX-License-Identifier: GPL-3.0-or-later
// Datasets as text over real files: BLOB summaries by kind and size, the table
// and record layouts with BLOBs, JSONB and JSONB look-alikes, a cell whose
// JSONB reading fails, the memory limit, and the presenter writing the text
// again only when the rows changed.
#include "browser/Tessaly.DataTools.h"
#include "BrowserTesting.h"

#include "editing/Korrin.RichEdit.h"
#include "dataset/Fields.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "sqlite/Korrin.SQLite3.Query.h"

using BrowserTests::Pump;

namespace {

// The JSONB value the test's check accepts, and the value it fails on.
QByteArray GJsonb;
// An object's type in its first byte, so the library is asked about it.
const QByteArray Broken = QByteArrayLiteral("\xCC\xEE broken");

// json_valid(x, flags) in place of the library's: an error on the broken value, as a
// failing library gives one; true for the one JSONB value, false for every other BLOB.
void FailingJsonValid(sqlite3_context *AContext, int, sqlite3_value **AValues)
{
    // Runs inside SQLite on a value the library owns, so the bytes are copied into a QByteArray
    // before they are compared. The length is asked for after the blob pointer, the order SQLite
    // recommends, since fetching the value may convert it.
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    const auto *data = static_cast<const char *>(driver.sqlite3_value_blob(AValues[0]));
    const QByteArray bytes(data, driver.sqlite3_value_bytes(AValues[0]));
    if (bytes == Broken) {
        // The length of -1 makes SQLite read the message up to its terminating zero. The statement
        // that called json_valid then fails with this text instead of getting a result.
        driver.sqlite3_result_error(AContext, "the check failed", -1);
    } else {
        // A value that is not a BLOB passes without a comparison, so text and numbers count as
        // valid here; a BLOB has to equal GJsonb byte for byte. GJsonb must therefore be filled
        // before a query relies on this function.
        driver.sqlite3_result_int(AContext, bytes == GJsonb || driver.sqlite3_value_type(AValues[0]) != SQLITE_BLOB);
    }
}

// Fixture with one file database and one query. OpenDatabase comes first in a test, then Lines as
// often as needed, each call reusing the same query.
class TDataToolsTest : public BrowserTests::TBrowserTest {
protected:
    void OpenDatabase(const QString &AScript)
    {
        FDatabase.SetFileName(MakeFile(QStringLiteral("text.db"), AScript));
        FDatabase.Open();
    }
    // Runs the SQL and returns the lines RecordsAsText makes of its rows. The query is left open
    // afterwards, so a test can still look at its position. ALimit defaults to 1 MiB, far above
    // what the small tables here hold.
    QStringList Lines(const QString &ASQL, int ALayout, qint64 ALimit = 1 << 20, bool AJsonb = true,
                      QStringList *AProgress = nullptr)
    {
        // A second call in the same test finds the query still open from the first, so it is
        // closed before it gets new SQL.
        FQuery.Close();
        FQuery.SetDatabase(&FDatabase);
        FQuery.SetSQL(ASQL);
        FQuery.Open();
        QStringList lines;
        DataTools::TProgress progress;
        if (AProgress) {
            progress = [AProgress](const QString &AText) { *AProgress << AText; };
        }
        DataTools::RecordsAsText(&FQuery, lines, ALayout, progress, ALimit, {AJsonb});
        return lines;
    }

    // Declared before the query, so it is destroyed after the query that points to it.
    TDLSQLiteDatabase FDatabase;
    TDLQuery FQuery;
};

} // namespace

TEST(DataTools, BlobsReadAsTheirKindAndSize)
{
    // Explicit lengths keep zero bytes in the data, as a QByteArray made from a plain literal
    // stops at the first one. The SQLite header shows why it matters: 15 characters, the zero and
    // two more bytes make 18 and are recognised, while the same 15 without the zero stay a plain
    // blob. Prefixes cut short, such as "%PD", do too.
    const struct {
        QByteArray Bytes;
        const char *Text;
    } cases[] = {
        {QByteArray("%PDF-1.4") + QByteArray(5112, 'x'), "(PDF, 5120 bytes)"},
        {QByteArray(), "(blob, 0 bytes)"},
        {QByteArray("\x1F", 1), "(blob, 1 bytes)"},
        {QByteArray("\x1F\x8B\x08", 3), "(GZIP, 3 bytes)"},
        {QByteArray("PK\x03\x04zz", 6), "(ZIP, 6 bytes)"},
        {QByteArray("SQLite format 3\0xx", 18), "(SQLite database, 18 bytes)"},
        {QByteArray("SQLite format 3"), "(blob, 15 bytes)"},
        {QByteArray("{\\rtf1"), "(RTF, 6 bytes)"},
        {QByteArray("ID3\x04", 4), "(MP3, 4 bytes)"},
        {QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "(PNG, 16 bytes)"},
        {QByteArray("%PD"), "(blob, 3 bytes)"},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(DataTools::BlobSummary(item.Bytes, true), QString::fromLatin1(item.Text)) << item.Text;
    }
    // With false as the second argument neither kind nor size is given, even for bytes that begin
    // like a PDF.
    EXPECT_EQ(DataTools::BlobSummary(QByteArray("%PDF-"), false), QStringLiteral("(blob)"));
}

TEST(DataTools, ScannedCellsStayInTheirTable)
{
    TDataSetData data(2);
    // The column comes first, then the row: writing row 2 of a two-column set makes three rows,
    // and the untouched cell beside it reads as empty.
    data.SetValue(1, 2, QStringLiteral("x"));
    EXPECT_EQ(data.RowCount(), 3);
    EXPECT_EQ(data.Value(0, 2), QString());
    EXPECT_EQ(data.Value(1, 2), QStringLiteral("x"));
}

TEST_F(TDataToolsTest, BlobsJsonbAndAFailingCellShowAsText)
{
    OpenDatabase(QStringLiteral("create table t(id integer primary key, name text, data blob)"));
    ASSERT_TRUE(SQLiteJson::SupportsJsonb(&FDatabase));
    FDatabase.Execute(QStringLiteral("insert into t values (1, 'two' || char(10) || 'lines', jsonb('{\"a\":[1,2]}'));"
                                     "insert into t values (2, null, x'%1');"
                                     "insert into t values (3, 'pdf', x'255044462d312e34');"
                                     "insert into t values (4, 'look-alike', x'0c31');")
                          .arg(QString::fromLatin1(Broken.toHex())));
    // The bytes are taken from what the library stored, not written out here, so the test doesn't
    // depend on how jsonb() encodes the object. They travel as hex to pass through a text value
    // unchanged.
    GJsonb = FDatabase.QuerySingleValue(QStringLiteral("select hex(data) from t where id = 1")).toLatin1();
    GJsonb = QByteArray::fromHex(GJsonb);
    // Registering the same name with two arguments replaces the built-in json_valid on this
    // connection alone.
    ASSERT_EQ(SQLite3DriverList().SQLite3Driver()->sqlite3_create_function(
                  FDatabase.Handle(), "json_valid", 2, SQLITE_UTF8, nullptr, FailingJsonValid, nullptr, nullptr),
              SQLITE_OK);
    // Shows that the check really throws for these bytes. Row 2 below then proves that one failing
    // cell falls back to its blob summary and the rows after it are still written.
    ASSERT_THROW(IsJsonbBlob(&FDatabase, Broken), std::exception);
    const QStringList table = Lines(QStringLiteral("select * from t order by id"), DataTools::tlTable);
    const QStringList expected = {
        QStringLiteral("id name       data                "),   QStringLiteral("-- ---------- --------------- "),
        QStringLiteral(" 1 two lines  {\"a\":[1,2]}         "), QStringLiteral(" 2 (null)     (blob, 9 bytes)     "),
        QStringLiteral(" 3 pdf        (PDF, 8 bytes)      "),   QStringLiteral(" 4 look-alike (blob, 2 bytes)      "),
    };
    // Stops here on a different count, because the loop indexes both lists. The loop compares
    // trimmed lines, which leaves the padding to the checks after it.
    ASSERT_EQ(table.size(), expected.size()) << table.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table[i].trimmed(), expected[i].trimmed()) << i;
    }
    // Every line ends with a blank, columns aligned: numbers right, the rest left.
    EXPECT_TRUE(table[2].endsWith(QLatin1Char(' ')));
    EXPECT_EQ(table[2].indexOf(QStringLiteral("two")), table[0].indexOf(QStringLiteral("name")));

    // Without the setting no BLOB is read as JSONB.
    EXPECT_TRUE(Lines(QStringLiteral("select data from t where id = 1"), DataTools::tlTable, 1 << 20, false)
                    .at(2)
                    .startsWith(QStringLiteral("(blob, ")));

    const QStringList records =
        Lines(QStringLiteral("select id, name, data from t where id = 1"), DataTools::tlRecords);
    // Values start at column 6: the longest name, "name" or "data", has four characters and two
    // blanks follow. The second line of a text value is indented by the same six, and the JSON
    // member by two more, which gives its eight blanks.
    const QStringList expectedRecords = {
        QStringLiteral("-[ 1 ]") + QString(54, QLatin1Char('-')),
        QStringLiteral("id    1"),
        QStringLiteral("name  two"),
        QStringLiteral("      lines"),
        QStringLiteral("data  {"),
        QStringLiteral("        \"a\": ["),
    };
    // Only the start of the record is compared; the rest of the indented JSON follows it.
    ASSERT_GE(records.size(), expectedRecords.size());
    for (int i = 0; i < expectedRecords.size(); ++i) {
        EXPECT_EQ(records[i], expectedRecords[i]) << i;
    }
}

TEST_F(TDataToolsTest, TheMemoryLimitCutsAfterTheRecordThatPassedIt)
{
    OpenDatabase(QStringLiteral("create table t(v text);"
                                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000)"
                                " insert into t select 'abcdefghij' from n;"));
    QStringList progress;
    // Ten characters a row: past 10,000 after the 1,001st row.
    const QStringList lines = Lines(QStringLiteral("select v from t"), DataTools::tlTable, 10000, true, &progress);
    // Two heading lines, the rows, then two empty lines and the message. 1,000 rows make exactly
    // 10,000 characters, which doesn't pass the limit; row 1,001 brings 10,010 and is still
    // written.
    ASSERT_EQ(lines.size(), 2 + 1001 + 3);
    EXPECT_EQ(lines.at(lines.size() - 3), QString());
    EXPECT_EQ(lines.at(lines.size() - 2), QString());
    EXPECT_EQ(lines.last(), QStringLiteral("Could not load all records: memory limit of 10000 bytes reached."));
    EXPECT_TRUE(progress.contains(QStringLiteral("Scanning 942 records...")));
    EXPECT_EQ(progress.last(), QStringLiteral("Generated 1001 records..."));
    EXPECT_EQ(FQuery.RecNo(), 1) << "back at the first record";

    // Without rows the heading and its rule remain, as wide as the one-letter column name, and no
    // limit message follows.
    const QStringList empty = Lines(QStringLiteral("select v from t where 0"), DataTools::tlTable);
    EXPECT_EQ(empty, (QStringList{QStringLiteral("v "), QStringLiteral("- ")}));
}

TEST_F(TDataToolsTest, ThePresenterWritesOnlyWhenTheRowsChanged)
{
    OpenDatabase(QStringLiteral("create table t(id integer primary key, v text);"
                                "insert into t values (1, 'a'), (2, 'b');"));
    FQuery.SetDatabase(&FDatabase);
    FQuery.SetSQL(QStringLiteral("select * from t"));
    FQuery.Open();
    TDataSource source;
    source.SetDataSet(&FQuery);
    TKorrinRichEdit edit;
    // Declared after the source and the edit, so it is destroyed before both.
    TDataSetTextPresenter presenter(&edit, nullptr);
    presenter.SetDataSource(&source);
    presenter.SetEnabled(true);
    Pump();
    // Setting the source and enabling the presenter together cost a single write.
    EXPECT_EQ(presenter.Writes(), 1);
    EXPECT_TRUE(edit.Text().contains(QStringLiteral(" 2 b ")));
    // Moving the current row and asking again write nothing.
    FQuery.Next();
    Pump();
    presenter.Update();
    EXPECT_EQ(presenter.Writes(), 1);
    // A posted edit writes once.
    FQuery.Edit();
    // The query stands on row 2 after Next, so this replaces the 'b' seen above.
    FQuery.FieldByName(QStringLiteral("v"))->SetAsVariant(Variant(QStringLiteral("changed")));
    FQuery.Post();
    Pump();
    EXPECT_EQ(presenter.Writes(), 2);
    EXPECT_TRUE(edit.Text().contains(QStringLiteral("changed")));
    // A new layout needs new text although the rows are the same, so it counts as a third write.
    presenter.SetLayout(DataTools::tlRecords);
    Pump();
    EXPECT_EQ(presenter.Writes(), 3);
    EXPECT_TRUE(edit.Text().startsWith(QStringLiteral("-[ 1 ]")));
    presenter.SetDataSource(nullptr);
}
