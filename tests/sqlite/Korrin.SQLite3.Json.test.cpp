// SPDX-License-Identifier: GPL-3.0-or-later
// JSON and JSONB through the loaded library (bundled with JSONB, system without),
// the pretty-printer, the verdict cache, JSONB BLOBs in the three row writers, and
// JSONTestSuite as an outside oracle of every JSON path.
#include "sqlite/Korrin.SQLite3.Json.h"

#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.Data.ExportToJSON.h"
#include "sqlite/Korrin.Data.ExportToTSV.h"
#include "sqlite/Korrin.SQLite3.Database.h"

#include "RowFormatData.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "SQLiteTestPaths.h"

#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Checks how JSON text and JSONB BLOBs are judged, converted, cached, exported and pretty-printed,
// mostly against a freshly opened in-memory database. The tests of the fixture run per library
// build, and Library().JSONB decides which expectations hold: without JSONB a BLOB is expected to
// stay a plain BLOB rather than raise an error. TextToJsonb supplies the input for most JSONB
// checks, so a fault there shows up in several tests at once. The last test feeds an outside suite
// first through the judge and the pretty-printer, then through the JSON exporter.
class TJsonHelpersTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, before the connection is opened. The in-memory database
        // starts empty for each test and leaves no file behind.
        SQLiteLibraryTest::SetUp();
        FDatabase.SetFileName(QStringLiteral(":memory:"));
        FDatabase.SetConnected(true);
    }

    TDLSQLiteDatabase FDatabase;
};

// The first letter of Name carries the expected verdict, and Input is the document to judge, byte
// for byte.
struct TSuiteCase {
    std::string Name;
    std::string Input;
};

// The parsing cases of json-test-suite: y_ must be accepted, n_ rejected, i_ either.
const std::vector<TSuiteCase> &SuiteCases()
{
    // Read once, at the first call, and kept for the rest of the process. An unreadable file gives
    // an empty list that is kept as well; the caller's size check turns that into a failure.
    static const std::vector<TSuiteCase> cases = [] {
        std::vector<TSuiteCase> result;
        QFile file(SQLiteTestPaths::OraclesDir() + QStringLiteral("/json-test-suite/parsing.js"));
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        const QByteArray text = file.readAll();
        // The file is a script, so whatever stands before the first bracket is cut off. The rest
        // must be one JSON array, because the parser throws on text after the closing bracket.
        const qsizetype start = text.indexOf('[');
        const nlohmann::json list = nlohmann::json::parse(text.mid(start).toStdString());
        for (const nlohmann::json &item : list) {
            result.push_back({item["name"].get<std::string>(), item["input"].get<std::string>()});
        }
        return result;
    }();
    return cases;
}

} // namespace

TEST_P(TJsonHelpersTest, JudgesAndConvertsThroughTheLibrary)
{
    // Empty text is not JSON, unbalanced brackets are not, and a null database gives false instead
    // of an exception.
    EXPECT_FALSE(IsJsonText(&FDatabase, QString()));
    EXPECT_TRUE(IsJsonText(&FDatabase, QStringLiteral("[1, {\"a\": null}]")));
    EXPECT_FALSE(IsJsonText(&FDatabase, QStringLiteral("[1, {\"a\": null}")));
    EXPECT_FALSE(IsJsonText(nullptr, QStringLiteral("[]")));
    EXPECT_EQ(SQLiteJson::SupportsJsonb(&FDatabase), Library().JSONB);
    EXPECT_FALSE(IsJsonbBlob(&FDatabase, QByteArray()));
    EXPECT_FALSE(IsJsonbBlob(&FDatabase, QByteArray("\x01\x02\x03", 3)));
    if (!Library().JSONB) {
        // No JSONB: no BLOB is JSONB, instead of an error for every BLOB.
        EXPECT_FALSE(IsJsonbBlob(&FDatabase, QByteArray("\x13", 1)));
        return;
    }
    // The round trip goes through the library, so the text comes back in its compact form: the
    // spaces after the colon and the commas are gone.
    const QByteArray jsonb = TextToJsonb(&FDatabase, QStringLiteral("{\"a\": [1, 2.5, true]}"));
    ASSERT_FALSE(jsonb.isEmpty());
    EXPECT_TRUE(IsJsonbBlob(&FDatabase, jsonb));
    EXPECT_EQ(JsonbToText(&FDatabase, jsonb), QStringLiteral("{\"a\":[1,2.5,true]}"));
    // IsJsonText answers false for malformed text, while the conversion throws, so its callers
    // must be ready for the exception.
    EXPECT_THROW(TextToJsonb(&FDatabase, QStringLiteral("{bad")), ESQLiteException);
}

// Follows one cache through a verdict alone, then plain text, then formatted text for the same
// BLOB. The count must stay at 1 throughout, since these are forms of one entry and not entries of
// their own.
TEST_P(TJsonHelpersTest, VerdictCacheKeepsSmallValuesAndForgetsOnReload)
{
    if (!Library().JSONB) {
        GTEST_SKIP() << "the library has no JSONB";
    }
    TJsonbVerdictCache cache;
    const QByteArray jsonb = TextToJsonb(&FDatabase, QStringLiteral("[1,[]]"));
    QString text;
    // The first flag asks for the text and the second for its formatted form. With both off only
    // the verdict is returned and the text stays empty.
    EXPECT_TRUE(cache.Lookup(&FDatabase, jsonb, false, false, text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(cache.Count(), 1);
    // The entry made without text must not answer this call with an empty string; the text is
    // filled in on demand.
    EXPECT_TRUE(cache.Lookup(&FDatabase, jsonb, true, false, text));
    EXPECT_EQ(text, QStringLiteral("[1,[]]"));
    // The formatted form is made anew and replaces the plain one.
    EXPECT_TRUE(cache.Lookup(&FDatabase, jsonb, true, true, text));
    EXPECT_EQ(text, QStringLiteral("[\r\n  1,\r\n  []\r\n]"));
    EXPECT_EQ(cache.Count(), 1);
    // A value of two million bytes gets its verdict but leaves no entry, so the count stays at 1.
    const QByteArray large(2000000, 'x');
    EXPECT_FALSE(cache.Lookup(&FDatabase, large, true, false, text));
    EXPECT_EQ(cache.Count(), 1);
    // Even a BLOB with a cached positive verdict gives false without a database.
    EXPECT_FALSE(cache.Lookup(nullptr, jsonb, false, false, text));
    // FNV-1a of "a" with its length folded in.
    EXPECT_EQ(TJsonbVerdictCache::Key(QByteArray("a")), (0xaf63dc4c8601ec8cULL ^ 1ULL) * 1099511628211ULL);
    // Another load of the library empties the cache at the next lookup.
    FDatabase.SetConnected(false);
    Driver().sqlite3drv_unload_library();
    ASSERT_TRUE(Driver().sqlite3drv_load_library(QString::fromUtf8(Library().Path)));
    FDatabase.SetConnected(true);
    // A different BLOB is looked up on purpose: had the old entry survived, the count would now be
    // 2.
    EXPECT_TRUE(cache.Lookup(&FDatabase, TextToJsonb(&FDatabase, QStringLiteral("[2]")), false, false, text));
    EXPECT_EQ(cache.Count(), 1);
}

TEST_P(TJsonHelpersTest, RowWritersGiveJsonbBlobsAsJsonText)
{
    // The exporters below are handed only the dataset, so it is built with the database that can
    // judge its BLOBs.
    TConnectedMemDataSet data(&FDatabase);
    AddField<TDLBlobField>(data, QStringLiteral("v"));
    data.Open();
    const QByteArray jsonb = Library().JSONB ? TextToJsonb(&FDatabase, QStringLiteral("{\"k\":[1,2]}"))
                                             : QByteArray("\x8c\x17k\xb3\x13\x31\x13\x32", 8);
    // The BLOBs x'00', x'01' and x'02' pass as the JSONB of null, true and false:
    // they were written as those bare words, so x'00' read back as a NULL.
    for (const QByteArray &bytes :
         {jsonb, QByteArray("\x01\x02", 2), QByteArray(1, '\0'), QByteArray(1, '\1'), QByteArray(1, '\2')}) {
        data.Append();
        data.FieldByName(QStringLiteral("v"))->SetAsBytes(bytes);
        data.Post();
    }
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    QByteArray bytes;
    TTSVExporter tsv;
    tsv.SetDataSet(&data);
    tsv.SetEncoding(utf8.get());
    tsv.Export(bytes);
    // The three one-byte BLOBs give the placeholder with either kind of library, so only the first
    // row's expectation depends on JSONB.
    const QByteArray tinyTsv = "[BLOB_DATA]\r\n[BLOB_DATA]\r\n[BLOB_DATA]\r\n";
    EXPECT_EQ(bytes, Library().JSONB ? "v\r\n{\"k\":[1,2]}\r\n[BLOB_DATA]\r\n" + tinyTsv
                                     : "v\r\n[BLOB_DATA]\r\n[BLOB_DATA]\r\n" + tinyTsv);
    TCSVExporter csv;
    csv.SetDataSet(&data);
    csv.SetEncoding(utf8.get());
    csv.SetDelimiter(QLatin1Char(','));
    // Leaving BLOBs out does not drop JSONB: it is still written as text, quoted with its inner
    // quotes doubled because it holds quotes and a comma.
    csv.SetIncludeBlobs(false);
    csv.Export(bytes);
    const QByteArray tinyCsv = "(BLOB)\r\n(BLOB)\r\n(BLOB)\r\n";
    EXPECT_EQ(bytes, Library().JSONB ? "v\r\n\"{\"\"k\"\":[1,2]}\"\r\n(BLOB)\r\n" + tinyCsv
                                     : "v\r\n(BLOB)\r\n(BLOB)\r\n" + tinyCsv);
    TJSONExporter json;
    json.SetDataSet(&data);
    json.SetIndented(false);
    json.Export(bytes);
    // The rows are parsed out of the first export. The second export below overwrites the bytes
    // but not this copy, so the checks at the end still look at the first one.
    nlohmann::json rows = nlohmann::json::parse(bytes.toStdString())["rows"];
    if (Library().JSONB) {
        // By default the JSONB value is embedded as a real object; with jvfText the same value
        // becomes a string that holds the JSON.
        EXPECT_EQ(rows[0]["v"], nlohmann::json::parse(R"({"k":[1,2]})"));
        json.SetJsonValues(TKorrinJsonValueFormat::jvfText);
        json.Export(bytes);
        EXPECT_EQ(nlohmann::json::parse(bytes.toStdString())["rows"][0]["v"], "{\"k\":[1,2]}");
    } else {
        EXPECT_EQ(rows[0]["v"], jsonb.toBase64().toStdString());
    }
    // Other BLOBs are written as Base64: the bytes 01 02 give AQI=, and a single zero byte gives
    // AA==, which is distinct from a NULL.
    EXPECT_EQ(rows[1]["v"], "AQI=");
    EXPECT_EQ(rows[2]["v"], "AA==");
    EXPECT_EQ(rows[3]["v"], "AQ==");
    EXPECT_EQ(rows[4]["v"], "Ag==");
}

TEST_P(TJsonHelpersTest, OnlyAnArrayOrAnObjectReadsAsJsonb)
{
    if (!Library().JSONB) {
        GTEST_SKIP() << "the library has no JSONB";
    }
    const struct {
        QString Json;
        bool Taken;
    } cases[] = {
        {QStringLiteral("null"), false}, {QStringLiteral("true"), false},     {QStringLiteral("false"), false},
        {QStringLiteral("7"), false},    {QStringLiteral("2.5"), false},      {QStringLiteral("\"a\""), false},
        {QStringLiteral("[]"), true},    {QStringLiteral("{\"a\":1}"), true}, {QStringLiteral("[null]"), true},
    };
    for (const auto &c : cases) {
        const QByteArray jsonb = TextToJsonb(&FDatabase, c.Json);
        // Flag 8 makes json_valid check strictly for JSONB. The library must accept all nine
        // values first, so a false from IsJsonbBlob is its own narrower rule and not a bad BLOB.
        ASSERT_EQ(FDatabase.QuerySingleValue(
                      QStringLiteral("select json_valid(x'%1', 8)").arg(QString::fromLatin1(jsonb.toHex()))),
                  QStringLiteral("1"))
            << "the library takes it for JSONB: " << c.Json.toStdString();
        EXPECT_EQ(IsJsonbBlob(&FDatabase, jsonb), c.Taken) << c.Json.toStdString();
    }
}

// A TEST_P runs only when its suite is instantiated. The suite test further down belongs to this
// fixture too and needs no second instantiation.
INSTANTIATE_SQLITE_LIBRARY_TEST(TJsonHelpersTest);

TEST(FormatJsonText, IndentsWithoutParsing)
{
    // The third case shows the depth at work: the items of b stand at depth two and get four
    // spaces, while the braces of c collapse to {} despite the space between them. The stray
    // brackets of the last case must not push the depth below zero, so both lines come out without
    // an indent.
    struct TCase {
        QString Input;
        QString Output;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("[]"), QStringLiteral("[]")},
        {QStringLiteral("{\"a\":1,\"b\":[2,3],\"c\":{ }}"),
         QStringLiteral("{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    2,\r\n    3\r\n  ],\r\n  \"c\": {}\r\n}")},
        // White space inside strings stays, and so does an escaped quote.
        {QStringLiteral(" [ \"a  b\\\" ,c\" , true ] "), QStringLiteral("[\r\n  \"a  b\\\" ,c\",\r\n  true\r\n]")},
        {QStringLiteral("]]"), QStringLiteral("\r\n]\r\n]")},
    };
    for (const TCase &item : cases) {
        // The second argument is the number of spaces per level.
        EXPECT_EQ(FormatJsonText(item.Input, 2), item.Output);
    }
}

// JSONTestSuite: the library judges every case as the suite says (its y_ and n_
// cases), the pretty-printer keeps every accepted document's value, and the rows
// document embeds exactly the accepted objects and arrays.
TEST_P(TJsonHelpersTest, AgreesWithJsonTestSuite)
{
    const std::vector<TSuiteCase> &cases = SuiteCases();
    // Guards against a missing or cut-off suite file, with which the loop below would pass without
    // testing anything.
    ASSERT_GT(cases.size(), 300u) << "run scripts/setup";
    TDLMemDataSet data;
    AddField<TDLWideMemoField>(data, QStringLiteral("v"));
    data.Open();
    // Row i of the export belongs to entry i here. The index into the cases would not do, as some
    // are skipped. The pointers stay valid because the case list is static and never changes.
    std::vector<const TSuiteCase *> embedded;
    for (const TSuiteCase &item : cases) {
        SCOPED_TRACE(item.Name);
        const QString input = QString::fromStdString(item.Input);
        if (input.contains(QChar(0))) {
            // SQLite's JSON functions read text up to its first NUL: "123\0" is 123 to them.
            continue;
        }
        const bool accepted = IsJsonText(&FDatabase, input);
        if (item.Name[0] == 'y') {
            EXPECT_TRUE(accepted);
            const nlohmann::json original = nlohmann::json::parse(item.Input);
            // The formatted text may differ from the input only in white space, so both must parse
            // to the same value.
            EXPECT_EQ(nlohmann::json::parse(FormatJsonText(input, 2).toStdString()), original);
        } else if (item.Name[0] == 'n') {
            EXPECT_FALSE(accepted);
        }
        // Rejected and undecided documents get a row as well, since the export must cope with them
        // and still give a document that parses.
        data.Append();
        data.FieldByName(QStringLiteral("v"))->SetAsString(input);
        data.Post();
        embedded.push_back(&item);
    }
    TJSONExporter exporter;
    exporter.SetDataSet(&data);
    exporter.SetIndented(false);
    QByteArray bytes;
    exporter.Export(bytes);
    const nlohmann::json rows = nlohmann::json::parse(bytes.toStdString())["rows"];
    ASSERT_EQ(rows.size(), embedded.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const TSuiteCase &item = *embedded[i];
        SCOPED_TRACE(item.Name);
        const nlohmann::json &value = rows[i]["v"];
        const QString trimmed = QString::fromStdString(item.Input).trimmed();
        const bool container = trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['));
        // An embedded value parses as an object or an array, while text that was not embedded
        // parses as a string. Accepted scalars and i_ cases are left unchecked here.
        if (item.Name[0] == 'y' && container) {
            EXPECT_FALSE(value.is_string());
        } else if (item.Name[0] == 'n') {
            EXPECT_TRUE(value.is_string());
        }
    }
}
