// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON dataset document read back: fields from "columns", typed rows, the
// errors of a bad document, members taken by their JSON kind where stored values
// are kept, the round trip of every odd value a table can hold, and the one-pass
// reader agreeing with the tree reader.
#include "sqlite/JsonDataSetDocument.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.Data.ExportToJSON.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/StoredMemDataSet.h"

#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "system/DateTime.h"
#include "system/Korrin.System.Rtti.h"
#include "system/Utf8Bytes.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QBuffer>
#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

namespace {

// The document is read from memory, and whatever LoadJsonDataSet throws passes through to the
// caller. With AConverter left out the reader gets an empty converter, and JSON embedded in a BLOB
// member then stays text.
void Load(TDataSet &ADataSet, const QByteArray &ADocument, const TJsonbConverter &AConverter = {})
{
    // QBuffer works on a QByteArray it is pointed at and needs a non-const one, hence the copy. It
    // must be declared before the buffer so that it is destroyed after it.
    QByteArray bytes = ADocument;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadJsonDataSet(&ADataSet, buffer, AConverter);
}

// The message of what loading ADocument into ADataSet raised; empty when nothing did.
template <class E> QString LoadError(TDataSet &ADataSet, const QByteArray &ADocument)
{
    // Only E is caught. An error of another class leaves this function and fails the test, so each
    // use checks the class of the error as well as its message.
    try {
        Load(ADataSet, ADocument);
    } catch (const E &error) {
        return error.Message();
    }
    return QString();
}

// A stored value for messages: its class and its value.
std::string Describe(const Variant &AValue)
{
    // The class is put in front of the value so that integer 5, real 5 and text '5' compare as
    // different. The two integer widths share one name because a difference in width alone is not
    // a difference in the stored value.
    switch (AValue.Type()) {
    case TVarType::vtEmpty:
    case TVarType::vtNull:
        return "null";
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return "integer " + std::to_string(AValue.AsInt64());
    case TVarType::vtDouble:
        // Seventeen significant digits are enough to tell any two finite doubles apart, so equal
        // text means an equal number. Infinities come out as "inf" and "-inf", which the infinity
        // test compares with.
        return "real " + QString::number(AValue.AsDouble(), 'g', 17).toStdString();
    case TVarType::vtBytes:
        return "blob " + AValue.AsBytes().toHex().toStdString();
    default:
        return "text '" + AValue.AsString().toStdString() + "'";
    }
}

// Reads the current row, so the caller has to move the data set first. The data set must be a
// TDLDataSet: for another class the cast gives null and the call through it is invalid. A false
// result is recorded as a failure but does not stop the test.
Variant StoredOf(TDataSet &ADataSet, const char *AField)
{
    Variant value;
    EXPECT_TRUE(qobject_cast<TDLDataSet *>(&ADataSet)->StoredValue(ADataSet.FieldByName(QLatin1String(AField)), value));
    return value;
}

} // namespace

// All the cases go into one document, a column each, named c0, c1 and so on by position. That
// checks the order of the fields together with their types.
TEST(LoadJsonDataSet, ColumnsBecomeTypedFields)
{
    struct TCase {
        const char *Type;
        long long Size;
        TFieldType Expected;
        int ExpectedSize;
    };
    // Type names are given in mixed case on purpose. For text the size chooses the field: 100
    // gives a wide string of 100, while 0, or 3000000000, which no 32-bit int can hold, gives a
    // memo of size 0. The size 2 of smallint is dropped, but the 38 of guid is kept.
    const TCase cases[] = {
        {"INTEGER", 0, TFieldType::ftLargeint, 0},
        {"smallint", 2, TFieldType::ftLargeint, 0},
        {"text", 0, TFieldType::ftWideMemo, 0},
        {"text", 100, TFieldType::ftWideString, 100},
        {"WideString", 3000000000, TFieldType::ftWideMemo, 0},
        {"Currency", 0, TFieldType::ftCurrency, 0},
        {"Single", 0, TFieldType::ftFloat, 0},
        {"date", 0, TFieldType::ftDate, 0},
        {"time", 0, TFieldType::ftTime, 0},
        {"DateTime", 0, TFieldType::ftDateTime, 0},
        {"boolean", 0, TFieldType::ftBoolean, 0},
        {"blob", 0, TFieldType::ftBlob, 0},
        {"graphic", 0, TFieldType::ftGraphic, 0},
        {"guid", 38, TFieldType::ftGuid, 38},
    };
    nlohmann::json columns = nlohmann::json::array();
    for (size_t i = 0; i < std::size(cases); ++i) {
        columns.push_back({{"name", "c" + std::to_string(i)}, {"type", cases[i].Type}, {"size", cases[i].Size}});
    }
    // Elements that are not column descriptions are passed over.
    columns.push_back(1);
    columns.push_back({{"name", "no type"}, {"size", 0}});
    TDLMemDataSet data;
    Load(data, QByteArray::fromStdString(nlohmann::json{{"columns", columns}, {"rows", {}}}.dump()));
    // This has to be an ASSERT: the loop below indexes the fields by case and would go past the
    // end if one were missing. It also proves that the two odd elements made no field.
    ASSERT_EQ(data.Fields().Count(), int(std::size(cases)));
    EXPECT_TRUE(data.Active());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Type);
        const TField *field = data.Fields().Field(int(i));
        EXPECT_EQ(field->FieldName(), QStringLiteral("c%1").arg(i));
        EXPECT_EQ(field->DataType(), cases[i].Expected);
        EXPECT_EQ(field->Size(), cases[i].ExpectedSize);
    }
}

TEST(LoadJsonDataSet, RowsFillTypedFields)
{
    TDLMemDataSet data;
    // Each row tests a different departure from its column's type. The member "unknown" has no
    // field and must be ignored without an error, and members left out of a row must read as NULL.
    Load(data, R"({"columns":[{"name":"i","type":"integer","size":0},{"name":"s","type":"text","size":0},
        {"name":"b","type":"blob","size":0},{"name":"d","type":"datetime","size":0},
        {"name":"f","type":"currency","size":0},{"name":"x","type":"boolean","size":0}],
      "rows":[{"i":9007199254740993,"s":{"k":[1]},"b":"QUJD\r\nREVG","d":"2024-02-29 13:45:30.250","f":1.23455,
               "x":true,"unknown":1},
              {"I":5,"b":""},
              {"s":12,"b":"not base64!"},
              {"i":null,"b":{"j":2}}]})");
    EXPECT_EQ(data.RecordCount(), 4);
    // Loading ends on the first row, so the checks start reading without a call to First.
    EXPECT_EQ(data.RecNo(), 1);
    // This is 2^53 + 1, the first positive integer a double cannot hold. Had the value gone
    // through a double, it would come back as 9007199254740992.
    EXPECT_EQ(data.FieldByName(QStringLiteral("i"))->AsLargeInt(), 9007199254740993LL);
    EXPECT_EQ(data.FieldByName(QStringLiteral("s"))->AsString(), QStringLiteral("{\"k\":[1]}"));
    // The Base64 text has a line break between its two groups, as wrapped Base64 does. QUJD
    // decodes to ABC and REVG to DEF, so the break must be skipped and not make the text count as
    // bad Base64.
    EXPECT_EQ(data.FieldByName(QStringLiteral("b"))->AsBytes(), QByteArray("ABCDEF"));
    EXPECT_EQ(data.FieldByName(QStringLiteral("d"))->AsDateTime(),
              DateTime::EncodeDateTime(2024, 2, 29, 13, 45, 30, 250));
    // Four decimals, a half to the even neighbour.
    EXPECT_DOUBLE_EQ(data.FieldByName(QStringLiteral("f"))->AsFloat(), 1.2346);
    EXPECT_TRUE(data.FieldByName(QStringLiteral("x"))->AsBoolean());
    data.Next();
    // Names match exactly: "I" is not "i". An empty string is an empty BLOB, not NULL.
    EXPECT_TRUE(data.FieldByName(QStringLiteral("i"))->IsNull());
    EXPECT_FALSE(data.FieldByName(QStringLiteral("b"))->IsNull());
    EXPECT_TRUE(data.FieldByName(QStringLiteral("b"))->AsBytes().isEmpty());
    data.Next();
    EXPECT_EQ(data.FieldByName(QStringLiteral("s"))->AsString(), QStringLiteral("12"));
    // Text that is not Base64 used to give no bytes, losing the value: it is kept as its bytes.
    EXPECT_EQ(data.FieldByName(QStringLiteral("b"))->AsBytes(), QByteArray("not base64!"));
    data.Next();
    EXPECT_TRUE(data.FieldByName(QStringLiteral("i"))->IsNull());
    // An object in a BLOB column is kept as the bytes of its compact JSON text, without the spaces
    // a formatted document might have.
    EXPECT_EQ(data.FieldByName(QStringLiteral("b"))->AsBytes(), QByteArray("{\"j\":2}"));
}

TEST(LoadJsonDataSet, ErrorsNameWhatIsWrong)
{
    struct TCase {
        const char *Document;
        const char *Message;
    };
    // The cases go from the outside in: text that is no JSON object, then column descriptions with
    // a bad type, size or name, then row values of the wrong kind. Nothing is converted to fit: 1
    // is no boolean and "1" is no integer.
    const TCase cases[] = {
        {"[1, 2]", "The file does not contain a JSON object"},
        {"{\"columns\": [", "The file does not contain a JSON object"},
        {R"({"columns":[{"name":"a","type":"decimal","size":0}]})", "Unsupported data type decimal"},
        {R"({"columns":[{"name":"a","type":"text","size":"10"}]})",
         "Conversion from string to integer is not supported"},
        {R"({"columns":[{"name":7,"type":"text","size":0}]})", "Conversion from number to string is not supported"},
        {R"({"columns":[{"name":"a","type":"boolean","size":0}],"rows":[{"a":1}]})", "Invalid class typecast"},
        {R"({"columns":[{"name":"a","type":"integer","size":0}],"rows":[{"a":"1"}]})", "Invalid class typecast"},
        {R"({"columns":[{"name":"a","type":"integer","size":0}],"rows":[1]})", "Invalid class typecast"},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Document);
        TDLMemDataSet data;
        EXPECT_EQ(LoadError<ECustomException>(data, item.Document), QString::fromLatin1(item.Message));
        // The row cases fail while a record is being filled. The data set must be out of its edit
        // state afterwards, even though the load ended in an exception.
        EXPECT_FALSE(DataSetStates::IsEditMode(data.State()));
    }
    // Into fields of its own: a 32-bit field refuses what a large-integer field holds.
    TDLMemDataSet own;
    // The documents below have no "columns" member, so the rows go into the fields the data set
    // already has. Members are matched by name: "large" comes first in the document but second
    // among the fields.
    AddField<TIntegerField>(own, QStringLiteral("small"));
    AddField<TLargeintField>(own, QStringLiteral("large"));
    EXPECT_EQ(LoadError<ERangeError>(own, R"({"rows":[{"large":3000000000,"small":3000000000}]})"),
              QStringLiteral("Range check error"));
    // The same data set is loaded again after the refused load, so a range error must leave it
    // usable.
    Load(own, R"({"rows":[{"large":3000000000,"small":-7}]})");
    EXPECT_EQ(own.FieldByName(QStringLiteral("large"))->AsLargeInt(), 3000000000LL);
    EXPECT_EQ(own.FieldByName(QStringLiteral("small"))->AsInteger(), -7);
}

// Where stored values are kept, a member is what its JSON kind says it is: nothing
// is cast to the field's type, and only the document turns text into bytes.
TEST(LoadJsonDataSet, StoredRowsTakeEachMemberAsItsKind)
{
    // An entry of "stored" gives row, column, class and value, with row and column counted from 0.
    // The entry [3,0,"text","QUJD"] keeps b of the fourth row as text, where the same member in
    // the first row is decoded to the bytes ABC. Text that is not valid UTF-8 is given as Base64
    // under "bytes": Yf9i is the bytes 61 FF 62.
    const QByteArray document = R"({"columns":[{"name":"b","type":"blob","size":0},
        {"name":"t","type":"text","size":0},{"name":"i","type":"integer","size":0}],
      "rows":[{"b":"QUJD","t":"QUJD","i":"twelve"},
              {"b":7,"t":1.5,"i":true},
              {"b":{"a":1},"t":{"a":1},"i":18446744073709551615},
              {"b":"QUJD","t":"","i":1},
              {"b":"ab="}],
      "stored":[[3,0,"text","QUJD"],[3,1,"blob","AAE="],[3,2,"real",2.5],[4,1,"text",{"bytes":"Yf9i"}]]})";
    struct TExpected {
        const char *Field;
        Variant Value;
    };
    // In the second row the number 7 stays an integer in a BLOB column, and true becomes 1. In the
    // third, 18446744073709551615 is past the signed 64-bit range and becomes a real. In the last,
    // "ab=" is not valid Base64 and stays text, and the absent i is NULL.
    const std::vector<std::vector<TExpected>> rows = {
        {{"b", Variant(QByteArray("ABC"))},
         {"t", Variant(QStringLiteral("QUJD"))},
         {"i", Variant(QStringLiteral("twelve"))}},
        {{"b", Variant(std::int64_t(7))}, {"t", Variant(1.5)}, {"i", Variant(std::int64_t(1))}},
        {{"b", Variant(QByteArray("JSONB"))},
         {"t", Variant(QStringLiteral("{\"a\":1}"))},
         {"i", Variant(18446744073709551615.0)}},
        {{"b", Variant(QStringLiteral("QUJD"))}, {"t", Variant(QByteArray("\x00\x01", 2))}, {"i", Variant(2.5)}},
        // A text of no valid UTF-8 keeps its bytes through its entry.
        {{"b", Variant(QStringLiteral("ab="))},
         {"t", Variant(Utf8Bytes::Decode(QByteArray("a\xFF"
                                                    "b")))},
         {"i", Variant::Null()}},
    };
    TDLStoredMemDataSet data;
    // The converter answers only to the compact text {"a":1} and returns no bytes for anything
    // else. The result JSONB therefore shows that it was called with exactly that text.
    Load(data, document,
         [](const QString &AText) { return AText == QLatin1String("{\"a\":1}") ? QByteArray("JSONB") : QByteArray(); });
    ASSERT_EQ(data.RecordCount(), int(rows.size()));
    for (const std::vector<TExpected> &row : rows) {
        for (const TExpected &expected : row) {
            SCOPED_TRACE(std::to_string(data.RecNo()) + " " + expected.Field);
            EXPECT_EQ(Describe(StoredOf(data, expected.Field)), Describe(expected.Value));
        }
        data.Next();
    }
    // Without JSONB the embedded JSON stays its text.
    TDLStoredMemDataSet plain;
    Load(plain, document);
    // The load leaves the data set on its first row, so two steps reach the third, the one with
    // the embedded object.
    plain.MoveBy(2);
    EXPECT_EQ(Describe(StoredOf(plain, "b")), "text '{\"a\":1}'");
    // A "stored" entry that does not say a value is refused, not guessed at.
    TDLStoredMemDataSet refused;
    // Bad Base64 in a row member falls back to text, but an entry has named its class, so here it
    // is an error. The message counts entries from 1, unlike the row and column numbers inside an
    // entry.
    EXPECT_EQ(LoadError<ECustomException>(refused, R"({"columns":[{"name":"b","type":"blob","size":0}],
        "rows":[{}],"stored":[[0,0,"blob","not base64"]]})"),
              QStringLiteral("Invalid entry 1 of the \"stored\" member"));
    EXPECT_EQ(LoadError<ECustomException>(refused, R"({"columns":[{"name":"t","type":"text","size":0}],
        "rows":[{}],"stored":[[0,0,"text",{"bytes":"not base64"}]]})"),
              QStringLiteral("Invalid entry 1 of the \"stored\" member"));
}

namespace {

// Every kind of value a table can hold, of every declared type the document knows.
class TJsonRoundTrip : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("values.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        // The first row has ordinary values and the largest integer, the second has text that
        // could pass for Base64, the third puts values in columns of another type, and the fourth
        // has empty values and NULLs. SQLite keeps 'twelve' as text in an integer column, since it
        // cannot be converted, and reads 9e999 as infinity.
        FDatabase.Execute(QStringLiteral(
            "create table v(id integer primary key, i integer, r real, n numeric, t text, b blob, d date, "
            "dt datetime, bo boolean, g guid, c currency);"
            "insert into v values "
            "(1, 9223372036854775807, 0.1, 5, 'tab\there', x'00ff', '2024-02-29', '1999-12-31 23:59:58.007', 1, "
            " x'00112233445566778899aabbccddeeff', 12.5),"
            "(2, -9223372036854775808, 1e308, 2.5, 'QUJD', 'QUJD', 2460000.25, '2024-01-01 10:00', 'true', "
            " '{11111111-2222-3333-4444-555555555555}', 1.23456),"
            "(3, 'twelve', 9e999, 7, x'41', '{\"a\":1}', 'not a date', 45, 2, 'x', 3),"
            "(4, 1.5, -9e999, null, '', x'', '', '', 0, null, null)"));
    }
    void TearDown() override
    {
        // Background counts are stopped and the events they may have posted are delivered while
        // FDatabase still exists. The members are destroyed only after TearDown returns.
        BackgroundRecordCount::StopAll();
        QCoreApplication::processEvents();
    }

    // Declared before the database so that it is destroyed after it: the folder must not go while
    // the database object still refers to a file in it.
    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
};

} // namespace

// The table is exported, loaded into a second data set and compared cell by cell. The comparison
// goes through Describe, so a value that returns equal but in another class, such as 7 as '7',
// fails.
TEST_P(TJsonRoundTrip, EveryStoredValueComesBackAsItWas)
{
    TDLSQLDataSet source;
    source.SetDatabase(&FDatabase);
    source.SetSQLStr(QStringLiteral("select * from v"));
    source.Open();
    TJSONExporter exporter;
    exporter.SetIndented(false);
    exporter.SetJsonValues(TKorrinJsonValueFormat::jvfSource);
    exporter.SetDataSet(&source);
    QByteArray document;
    exporter.Export(document);
    TDLStoredMemDataSet copy;
    Load(copy, document);
    ASSERT_EQ(copy.RecordCount(), 4);
    // The export reads through the source and may leave it on another row. The copy already stands
    // on its first row after loading, and from here both move together.
    source.First();
    for (int row = 1; row <= 4; ++row) {
        for (int i = 0; i < source.Fields().Count(); ++i) {
            TField *field = source.Fields().Field(i);
            SCOPED_TRACE(QStringLiteral("row %1 %2").arg(row).arg(field->FieldName()).toStdString());
            EXPECT_EQ(Describe(StoredOf(copy, field->FieldName().toLatin1().constData())),
                      Describe(source.GetActualValue(field)));
        }
        source.Next();
        copy.Next();
    }
    // Only values whose member does not say them are listed, each once.
    // (This tree reader refuses the infinities' 9.0e+999; they say nothing of what is listed.)
    const auto parsed = nlohmann::json::parse(QByteArray(document).replace("9.0e+999", "0").toStdString());
    // Each pair is a row number counted from 0 and a column name, found by using the second item
    // of the entry as an index into "columns". A set hides duplicates, which is why the number of
    // entries is compared separately below.
    std::set<std::pair<int, std::string>> listed;
    for (const auto &entry : parsed["stored"]) {
        listed.insert({entry[0].get<int>(), parsed["columns"][entry[1].get<size_t>()]["name"].get<std::string>()});
    }
    // (JSON text in the BLOB column is not Base64: the member alone says it is text.)
    // (The infinities of r are numbers that say themselves.)
    const std::set<std::pair<int, std::string>> expected = {{0, "g"}, {1, "d"}, {1, "dt"}, {1, "bo"}, {1, "c"},
                                                            {1, "b"}, {2, "t"}, {2, "dt"}, {2, "bo"}};
    // Two examples: in row 1 the text QUJD of b would be decoded to ABC without an entry, and in
    // row 2 the one-byte BLOB of t would come back as text. The last row, with its empty values
    // and NULLs, needs no entry.
    EXPECT_EQ(listed, expected) << document.constData();
    EXPECT_EQ(parsed["stored"].size(), expected.size());
}

// Regression: infinities were written as null, which no reader takes for a
// number. Written as 9.0e+999 and -9.0e+999 they are infinities to JSON
// readers, to SQLite's and to ours, in a column of any declared type, in
// every value form and in the form a repeated column name takes.
TEST_P(TJsonRoundTrip, InfinitiesAreNumbersThatReadBackAsInfinities)
{
    // The four columns differ in declared type, and u has none. An infinity cannot become an
    // integer, so SQLite stores it as a REAL in i as well.
    FDatabase.Execute(QStringLiteral("create table inf(r real, u, i integer, n numeric);"
                                     "insert into inf values(9e999, 9e999, 9e999, 9e999),"
                                     " (-9e999, -9e999, -9e999, -9e999)"));
    const struct {
        const char *Name;
        const char *Select;
        TKorrinJsonValueFormat Values;
        bool Indented;
    } cases[] = {
        {"source values", "select * from inf", TKorrinJsonValueFormat::jvfSource, false},
        {"embedded values", "select * from inf", TKorrinJsonValueFormat::jvfEmbedded, true},
        {"a repeated column name", "select r, u, i, n, r as u from inf", TKorrinJsonValueFormat::jvfSource, true},
    };
    const char *const columns[] = {"r", "u", "i", "n"};
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        TDLSQLDataSet source;
        source.SetDatabase(&FDatabase);
        source.SetSQLStr(QString::fromLatin1(item.Select));
        source.Open();
        TJSONExporter exporter;
        exporter.SetIndented(item.Indented);
        exporter.SetJsonValues(item.Values);
        exporter.SetDataSet(&source);
        QByteArray document;
        exporter.Export(document);
        // No column is named or holds null, so the word could only come from an infinity written
        // that way. Nor may there be a "stored" member, since the number alone says the whole
        // value.
        EXPECT_FALSE(document.contains("null")) << document.constData();
        EXPECT_FALSE(document.contains("\"stored\"")) << document.constData();
        for (const char *column : columns) {
            SCOPED_TRACE(column);
            // Indented output has a space after the colon, so the text searched for depends on the
            // case. As the number follows the key directly, the search for 9.0e+999 cannot be
            // satisfied by the row holding -9.0e+999.
            const QByteArray key = QByteArray("\"") + column + (item.Indented ? "\": " : "\":");
            EXPECT_TRUE(document.contains(key + "9.0e+999")) << document.constData();
            EXPECT_TRUE(document.contains(key + "-9.0e+999")) << document.constData();
            // SQLite's JSON reader takes them for infinities.
            EXPECT_EQ(FDatabase.QuerySingleValue(
                          QStringLiteral("select json_extract(%1, '$.rows[0].%2') = 9e999 and json_extract(%1, "
                                         "'$.rows[1].%2') = -9e999")
                              .arg(QLatin1Char('\'') + QString::fromUtf8(document).replace(u'\'', QLatin1String("''")) +
                                       QLatin1Char('\''),
                                   QLatin1String(column))),
                      QStringLiteral("1"));
        }
        // And the program's reader gives back the REALs that were stored.
        TDLStoredMemDataSet copy;
        Load(copy, document);
        ASSERT_EQ(copy.RecordCount(), 2);
        for (int row = 0; row < 2; ++row) {
            for (const char *column : columns) {
                SCOPED_TRACE(testing::Message() << row << " " << column);
                // The integer column must give a real too: the class comes from the number in the
                // document and not from the column's type.
                EXPECT_EQ(Describe(StoredOf(copy, column)), row == 0 ? "real inf" : "real -inf");
            }
            copy.Next();
        }
    }
}

// A TEST_P runs only through an instantiation, so the tests of this fixture depend on this line.
INSTANTIATE_SQLITE_LIBRARY_TEST(TJsonRoundTrip);

namespace {

// A cell of the one-pass reader as a stored value, for Describe.
Variant CellValue(const TJsonDataSetRows &ARows, const TJsonDataSetRows::TCell &ACell)
{
    // An integer lies in the cell itself, while reals, text and bytes are fetched from the reader.
    // ARows must therefore be the reader the cell came from. Sizes are passed explicitly because
    // text and BLOBs can contain zero bytes.
    switch (ACell.Kind) {
    case TJsonDataSetRows::TKind::Null:
        return Variant::Null();
    case TJsonDataSetRows::TKind::Integer:
        return Variant(ACell.Value);
    case TJsonDataSetRows::TKind::Real:
        return Variant(ARows.Real(ACell));
    case TJsonDataSetRows::TKind::Text:
        return Variant(QString::fromUtf8(ARows.Bytes(ACell), qsizetype(ACell.Size)));
    case TJsonDataSetRows::TKind::Blob:
        return Variant(QByteArray(ARows.Bytes(ACell), qsizetype(ACell.Size)));
    }
    return Variant::Null();
}

} // namespace

// The one-pass reader keeps the values the tree reader stores, and leaves it every
// document it does not take whole, so that one reports what is wrong.
TEST(TJsonDataSetRows, ReadsWhatTheTreeReaderStoresOrLeavesItTheDocument)
{
    // This is only the start of a document: each case adds its "rows", and the closing brace is
    // added in the loop. The element without name and type makes no field but still takes up place
    // 3 in "columns", which puts the escaped é at place 4.
    const QByteArray columns = R"({ "columns" : [ {"name":"t","type":"text","size":0},
        {"name":"b","type":"Blob","size":0}, {"name":"n","type":"Float","size":0},
        {"skipped":true}, {"name":"\u00e9","type":"Largeint","size":0} ] , "other": [{"x": [true, null]}], )";
    // No expected values are listed, because the tree reader's result is the standard. The cases
    // cover escapes and surrogate pairs, integers just inside and just outside the signed 64-bit
    // range, a member given twice in one row, a "stored" entry for a row that does not exist, and
    // two entries for the same cell.
    const QByteArray taken[] = {
        R"("rows":[])",
        R"("rows":[{}, {"t":"a\"\\\/\b\f\n\r\t\u0000\u00e9\ud83d\ude00 é 😀", "b":"", "n":-0}])",
        R"("rows":[{"n":0.1,"t":1E2,"b":-9223372036854775808,"é":-9223372036854775809},
                   {"n":9223372036854775807,"t":9223372036854775808,"b":18446744073709551616,"é":1.5e-7}])",
        R"("rows":[{"t":true,"b":false,"n":null,"é":"x"}, {"t":{"a":[1,{"b":null}]},"b":[1,"x"],"zzz":{"q":[]}}])",
        R"("rows":[{"t":"first","t":"last","b":"AAEC/w==","n":"4.5"}, {"t":"x","t":null,"b":"not Base64"}])",
        R"("rows":[{"t":"a"},{"t":"b"}], "stored":[[1,0,"blob","AAE="],[0,4,"real","Infinity"],[0,3,"text","x"],
                   [9,0,"integer",1],[0,1,"integer",5],[0,1,"real",2.5]])",
    };
    // Many rows after many empty ones: the room made for the rows is only room.
    QByteArray many = R"("rows":[)";
    // The first 100 rows are empty and the other 200 have two members each. Row 100, for example,
    // is {"t":"row 100","n":100.5}.
    for (int i = 0; i < 300; ++i) {
        many += i < 100 ? QByteArray("{},")
                        : QByteArray(R"({"t":"row )") + QByteArray::number(i) + R"(","n":)" + QByteArray::number(i) +
                              ".5},";
    }
    // The loop leaves a comma behind, and a comma before the closing bracket is not valid JSON.
    // One more empty row completes the list, 301 rows in all.
    many += "{}]";
    const TJsonbConverter jsonb = [](const QString &AText) {
        return AText == QLatin1String("[1,\"x\"]") ? QByteArray("JSONB") : QByteArray();
    };
    std::vector<QByteArray> documents(std::begin(taken), std::end(taken));
    documents.push_back(many);
    for (const QByteArray &rows : documents) {
        // The line feed after the closing brace is part of the check: white space may follow the
        // document, while other text there, as in the list below, makes the reader decline it.
        const QByteArray document = columns + rows + "}\n";
        SCOPED_TRACE(document.toStdString());
        TDLStoredMemDataSet tree;
        Load(tree, document, jsonb);
        TDLStoredMemDataSet fields;
        TJsonDataSetRows read;
        ASSERT_TRUE(read.Read(document, fields, jsonb));
        ASSERT_EQ(fields.Fields().Count(), tree.Fields().Count());
        ASSERT_EQ(read.ColumnCount(), tree.Fields().Count());
        ASSERT_EQ(read.RowCount(), tree.RecordCount());
        EXPECT_TRUE(fields.Active());
        // Read gives the data set its fields and opens it, but the rows stay in the reader and are
        // fetched by row and column number. The data set itself must remain empty.
        EXPECT_EQ(fields.RecordCount(), 0);
        tree.First();
        for (std::int64_t row = 0; row < read.RowCount(); ++row, tree.Next()) {
            for (int column = 0; column < read.ColumnCount(); ++column) {
                SCOPED_TRACE(std::to_string(row) + " " + tree.Fields().Field(column)->FieldName().toStdString());
                EXPECT_EQ(fields.Fields().Field(column)->FieldName(), tree.Fields().Field(column)->FieldName());
                Variant stored;
                ASSERT_TRUE(tree.StoredValue(tree.Fields().Field(column), stored));
                EXPECT_EQ(Describe(CellValue(read, read.Cell(row, column))), Describe(stored));
            }
        }
    }
    // Not every document here is malformed. The first is valid JSON, but its rows come before the
    // columns, and a single pass must know the fields before it meets a row. The others include
    // bad numbers, lone or reversed surrogates, invalid UTF-8, a raw tab in a string and a second
    // "columns".
    const QByteArray left[] = {
        R"({"rows":[], "columns":[]})",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[1]})",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":1}]} x)",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":01}]})",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":1.}]})",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":1e400}]})",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":"\x"}]})",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":"\ud800"}]})",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":"\udc00\ud800"}]})",
        "{\"columns\":[{\"name\":\"t\",\"type\":\"text\",\"size\":0}], \"rows\":[{\"t\":\"\xff\"}]}",
        "{\"columns\":[{\"name\":\"t\",\"type\":\"text\",\"size\":0}], \"rows\":[{\"t\":\"\xed\xa0\x80\"}]}",
        "{\"columns\":[{\"name\":\"t\",\"type\":\"text\",\"size\":0}], \"rows\":[{\"t\":\"a\tb\"}]}",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":1},]})",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":tru}]})",
        R"({"columns":[{"name":"t","type":"text","size":0}], "rows":[{"t":1})",
        R"({"columns":[], "columns":[], "rows":[]})",
        R"([])",
    };
    for (const QByteArray &document : left) {
        SCOPED_TRACE(document.toStdString());
        TDLStoredMemDataSet fields;
        TJsonDataSetRows read;
        // Declining is a false result, not an exception, so that the caller can turn to the tree
        // reader. No rows may be left over, even where the fault comes after a complete row, as
        // with the x behind the closing brace.
        EXPECT_FALSE(read.Read(document, fields, {}));
        EXPECT_EQ(read.RowCount(), 0);
    }
    // What the tree reader refuses in "columns" and "stored" is refused alike.
    TDLStoredMemDataSet fields;
    TJsonDataSetRows read;
    EXPECT_THROW(read.Read(R"({"columns":[{"name":"t","type":"Variant","size":0}],"rows":[]})", fields, {}),
                 ECustomException);
    TDLStoredMemDataSet more;
    EXPECT_THROW(
        read.Read(R"({"columns":[{"name":"t","type":"text","size":0}],"rows":[{}],"stored":[[0,0,"x",1]]})", more, {}),
        ECustomException);
}

// Nesting past the limit is refused with one message by both readers, however deep
// (a document a hundred thousand levels deep once exhausted the stack), and the
// deepest one allowed is read.
TEST(TJsonDataSetRows, RefuseNestingPastTheLimitWithOneMessage)
{
    const QByteArray column = R"({"name":"t","type":"text","size":0})";
    // nested(2) gives [[]], so the text is twice as long as the number of levels.
    auto nested = [](int ALevels) { return QByteArray(ALevels, '[') + QByteArray(ALevels, ']'); };
    struct TCase {
        const char *Where;
        // Containers around the nested value.
        int Around;
        std::function<QByteArray(const QByteArray &)> Document;
    };
    // A value in a row lies inside the root object, the "rows" array and the row object, which
    // makes 3. A member of the root lies inside the root alone, which makes 1. Values that no
    // field takes are listed too, since skipping them must obey the same limit.
    const TCase cases[] = {
        {"in a row's member", 3,
         [&](const QByteArray &AValue) { return "{\"columns\":[" + column + "],\"rows\":[{\"t\":" + AValue + "}]}"; }},
        {"in a member of no field", 3,
         [&](const QByteArray &AValue) { return "{\"columns\":[" + column + "],\"rows\":[{\"x\":" + AValue + "}]}"; }},
        {"in an unknown member", 1,
         [&](const QByteArray &AValue) { return "{\"columns\":[" + column + "],\"x\":" + AValue + ",\"rows\":[]}"; }},
    };
    const int limit = JsonDataSet::MaxDepth;
    for (const TCase &item : cases) {
        // The first count lands exactly on the limit and the second goes one past it. With 3
        // containers around and a limit of 1000, 997 levels are read and 998 refused.
        for (const int levels : {limit - item.Around, limit - item.Around + 1, 100000}) {
            SCOPED_TRACE(std::string(item.Where) + ", " + std::to_string(levels) + " levels");
            const QByteArray document = item.Document(nested(levels));
            const bool refused = item.Around + levels > limit;
            TDLStoredMemDataSet tree;
            // The message is spelled out here, while the one-pass reader is compared with
            // TooDeepMessage below. Together they hold both readers to the same words.
            EXPECT_EQ(LoadError<ECustomException>(tree, document).toStdString(),
                      refused ? "The JSON document is nested deeper than 1000 levels" : "");
            TDLStoredMemDataSet fields;
            TJsonDataSetRows read;
            QString message;
            // Too deep a document must throw and not return false, because false would only pass
            // the same document on to the tree reader. A false result fails the EXPECT_TRUE.
            try {
                EXPECT_TRUE(read.Read(document, fields, {}));
            } catch (const ECustomException &error) {
                message = error.Message();
            }
            EXPECT_EQ(message.toStdString(), refused ? JsonDataSet::TooDeepMessage().toStdString() : "");
            // Only this case has a cell to look at: in the second the nested value belongs to no
            // field, and in the third there are no rows.
            if (!refused && std::strcmp(item.Where, "in a row's member") == 0) {
                // The length shows that the whole nested text was kept. For 997 levels it is the 7
                // characters of text '' plus 1994 brackets, 2001 in all.
                EXPECT_EQ(Describe(CellValue(read, read.Cell(0, 0))).size(),
                          std::string("text ''").size() + levels * 2);
            }
        }
    }
}
