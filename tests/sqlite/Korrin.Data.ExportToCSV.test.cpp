// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV and TSV writers: their text for every value type, NULL against the
// empty text, BLOBs, quoting, markers and the error log, the user's locale left
// out of numbers, and round trips through the importer back into a dataset.
#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.Data.ExportToTSV.h"
#include "sqlite/Korrin.Data.TextImport.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "dataset/Korrin.Data.FieldLiterals.h"

#include "RowFormatData.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QBuffer>
#include <QLocale>

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <limits>

namespace {

// A user locale with a decimal comma, for the length of a test.
class TGermanLocale {
public:
    // FOld is set before the body changes the default, so it holds the locale to return to.
    TGermanLocale() : FOld(QLocale())
    {
        // Qt's default locale and the C library's are separate, and number formatting can depend
        // on either, so both are changed.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // With nullptr, setlocale only reports the current locale. Its result may be overwritten
        // by the next call, so it is copied into a std::string before that.
        FOldC = std::setlocale(LC_ALL, nullptr);
        // On a system without this locale the call returns null and changes nothing; Qt's default
        // is German all the same.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
    // Both locales apply to the whole process, so leaving them changed would affect the tests that
    // run later.
    ~TGermanLocale()
    {
        QLocale::setDefault(FOld);
        std::setlocale(LC_ALL, FOldC.c_str());
    }

private:
    QLocale FOld;
    std::string FOldC;
};

// Sets the dataset, encoding and log anew for each call; other settings of the exporter stay as
// the caller left them. Without ALog a log from an earlier call is taken away. The text is decoded
// with the encoding it was written in, and a byte-order mark stays in it as U+FEFF.
QString ExportText(TTextExporter &AExporter, TDataSet &ADataSet, const TEncoding &AEncoding,
                   QStringList *ALog = nullptr)
{
    AExporter.SetDataSet(&ADataSet);
    AExporter.SetEncoding(&AEncoding);
    AExporter.SetErrorLog(ALog);
    QByteArray bytes;
    AExporter.Export(bytes);
    return AEncoding.GetString(bytes);
}

// Every value of every row, as text, Null shown as "<null>".
QStringList Rows(TDataSet &ADataSet)
{
    QStringList rows;
    // The walk moves the dataset and leaves it at its end, so a caller that needs a certain row
    // has to go there again.
    ADataSet.First();
    while (!ADataSet.Eof()) {
        QStringList values;
        for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
            TField *field = ADataSet.Fields().Field(i);
            // Null is tested first, because as text it could not be told from an empty value. The
            // data type is tested along with IsBlob so that just ftBlob is shown as hex, in lower
            // case: the bytes 00 0A FF give "000aff".
            values.append(field->IsNull() ? QStringLiteral("<null>")
                          : field->IsBlob() && field->DataType() == TFieldType::ftBlob
                              ? QString::fromLatin1(field->AsBytes().toHex())
                              : field->AsString());
        }
        rows.append(values.join(QLatin1Char('|')));
        ADataSet.Next();
    }
    return rows;
}

// Imports AText the way the grid's paste does.
void Import(TDataSet &ATarget, const QByteArray &ABytes, const TEncoding &AEncoding, QChar ADelimiter)
{
    // QBuffer needs a pointer to an array it may change, so the constant argument is copied. The
    // copy is declared before the stream and so outlives it.
    QByteArray bytes = ABytes;
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TTextImporter::LoadTextIntoMemDataSet(&ATarget, stream, &AEncoding, QLatin1Char('.'), ADelimiter);
}

// The first row of the test data up to its BLOB, ending in the delimiter before it. The text
// a,"q"; café is quoted for its comma and quotes, and each quote inside it is doubled; the memo is
// quoted for its line break.
const QString Row1 = QStringLiteral("9007199254740993,1234.5,True,\"a,\"\"q\"\"; caf\u00E9\",\"line 1\r\nline 2\ttab\","
                                    "2024-02-29,13:45:30.250,1999-12-31 23:59:58.007,");

} // namespace

TEST(TCSVExporter, WritesEveryTypeNullAndEmptyApart)
{
    // With a decimal comma 1234.5 would turn into 1234,5 and split into two values at this
    // delimiter.
    TGermanLocale locale;
    TDLMemDataSet data;
    FillAllTypes(data);
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TCSVExporter exporter;
    exporter.SetDelimiter(QLatin1Char(','));
    // The nine NULLs of the second row leave nothing but eight delimiters. In the third row the
    // empty texts are written as "" and the empty BLOB as x'', so each can be told from the NULL
    // dates between them.
    EXPECT_EQ(ExportText(exporter, data, *utf8), QStringLiteral("i,f,b,s,m,d,t,dt,blob\r\n") + Row1 +
                                                     QStringLiteral("x'000AFF'\r\n,,,,,,,,\r\n") +
                                                     QStringLiteral("-5,-0.125,False,\"\",\"\",,,,x''\r\n"));
    // Without BLOBs, a value that is not NULL becomes (BLOB), even an empty one, while NULL still
    // writes nothing. Quoting all text covers the column names but not the number or the (BLOB)
    // marker.
    exporter.SetIncludeBlobs(false);
    exporter.SetAlwaysQuoteTextValues(true);
    exporter.SetFieldNames({QStringLiteral("i"), QStringLiteral("s"), QStringLiteral("blob")});
    EXPECT_EQ(ExportText(exporter, data, *utf8),
              QStringLiteral("\"i\",\"s\",\"blob\"\r\n9007199254740993,\"a,\"\"q\"\"; caf\u00E9\",(BLOB)\r\n,,\r\n"
                             "-5,\"\",(BLOB)\r\n"));
    // The grid's clipboard form: UTF-16LE with its mark, a NUL in a value quoted.
    data.First();
    data.Edit();
    data.FieldByName(QStringLiteral("s"))->SetAsString(QStringLiteral("x") + QChar(0) + QStringLiteral("y"));
    data.Post();
    std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    // The field list and the setting for BLOBs still hold from above, hence three columns and
    // (BLOB) in the expected text.
    exporter.SetWriteEncodingPreamble(true);
    exporter.SetAlwaysQuoteTextValues(false);
    // Limits the export to the row just edited.
    exporter.SetRecordNumbers({1});
    const QString text = ExportText(exporter, data, *utf16);
    EXPECT_EQ(text,
              QStringLiteral("\uFEFFi,s,blob\r\n9007199254740993,\"x") + QChar(0) + QStringLiteral("y\",(BLOB)\r\n"));
}

TEST(TTSVExporter, WritesMarkersAndLogsThemOncePerExport)
{
    TDLMemDataSet data;
    FillAllTypes(data);
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TTSVExporter exporter;
    QStringList log;
    // The quotes in the text column stay as they are, since TSV has no quoting, but the memo holds
    // a tab and a line break and becomes a marker. NULL and the empty text both write nothing,
    // whereas the empty BLOB of the last row still gets its marker.
    EXPECT_EQ(ExportText(exporter, data, *utf8, &log),
              QStringLiteral("i\tf\tb\ts\tm\td\tt\tdt\tblob\r\n"
                             "9007199254740993\t1234.5\tTrue\ta,\"q\"; caf\u00E9\t[INVALID_DATA]\t2024-02-29\t"
                             "13:45:30.250\t1999-12-31 23:59:58.007\t[BLOB_DATA]\r\n"
                             "\t\t\t\t\t\t\t\t\r\n"
                             "-5\t-0.125\tFalse\t\t\t\t\t\t[BLOB_DATA]\r\n"));
    // Two rows had a BLOB, yet its message is there once.
    EXPECT_EQ(log, (QStringList{
                       QStringLiteral("Columns containing TAB, CR or LF characters have been saved as [INVALID_DATA]"),
                       QStringLiteral("Columns containing BLOB data have been saved as [BLOB_DATA]")}));
    // The log is the caller's list, so it is emptied here to show what the second export adds.
    // Column i needs no marker, and nothing may be left over from the first export.
    log.clear();
    exporter.SetFieldNames({QStringLiteral("i")});
    ExportText(exporter, data, *utf8, &log);
    EXPECT_TRUE(log.isEmpty());
}

TEST(TCSVExporter, RoundTripsThroughTheImporter)
{
    TGermanLocale locale;
    TDLMemDataSet data;
    FillAllTypes(data);
    // All three encodings can hold é, the one character of the data outside ASCII.
    for (const int codePage : {TEncoding::CP_UTF8, TEncoding::CP_UTF16LE, 1252}) {
        SCOPED_TRACE(codePage);
        std::unique_ptr<TEncoding> encoding = TEncoding::Create(codePage);
        TCSVExporter exporter;
        // The text a,"q"; café contains a semicolon, so the delimiter occurs inside a value here
        // too.
        exporter.SetDelimiter(QLatin1Char(';'));
        // The importer has to remove the mark again: left in, it would become part of the first
        // column name, and the comparison of the names would fail.
        exporter.SetWriteEncodingPreamble(true);
        exporter.SetDataSet(&data);
        exporter.SetEncoding(encoding.get());
        QByteArray bytes;
        exporter.Export(bytes);
        TDLMemDataSet copy;
        // The copy starts without fields. The importer creates them from the header and chooses
        // their types from the text of the values, which the checks below pin.
        Import(copy, bytes, *encoding, QLatin1Char(';'));
        const QStringList names = copy.GetFieldNames();
        EXPECT_EQ(names, data.GetFieldNames());
        EXPECT_EQ(copy.FieldByName(QStringLiteral("i"))->DataType(), TFieldType::ftLargeint);
        EXPECT_EQ(copy.FieldByName(QStringLiteral("f"))->DataType(), TFieldType::ftFloat);
        EXPECT_EQ(copy.FieldByName(QStringLiteral("b"))->DataType(), TFieldType::ftBoolean);
        EXPECT_EQ(copy.FieldByName(QStringLiteral("m"))->DataType(), TFieldType::ftWideMemo);
        EXPECT_EQ(copy.FieldByName(QStringLiteral("blob"))->DataType(), TFieldType::ftBlob);
        // Dates come back as their ISO text; NULL stays NULL and the empty text stays empty.
        EXPECT_EQ(Rows(copy),
                  (QStringList{QStringLiteral("9007199254740993|1234.5|True|a,\"q\"; caf\u00E9|line 1\r\nline "
                                              "2\ttab|2024-02-29|13:45:30.250|1999-12-31 23:59:58.007|000aff"),
                               QStringLiteral("<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>"),
                               QStringLiteral("-5|-0.125|False|||<null>|<null>|<null>|")}));
    }
}

TEST(TTSVExporter, RoundTripsWhatTheFormatCanHold)
{
    TDLMemDataSet data;
    FillAllTypes(data);
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TTSVExporter exporter;
    // The memo and the BLOB are left out because TSV would replace them with markers, which cannot
    // be read back.
    exporter.SetFieldNames({QStringLiteral("i"), QStringLiteral("f"), QStringLiteral("b"), QStringLiteral("s")});
    exporter.SetDataSet(&data);
    exporter.SetEncoding(utf8.get());
    QByteArray bytes;
    exporter.Export(bytes);
    TDLMemDataSet copy;
    Import(copy, bytes, *utf8, QLatin1Char('\t'));
    // TSV has no NULL: the row of NULLs comes back as empty texts and empty numbers.
    EXPECT_EQ(Rows(copy), (QStringList{QStringLiteral("9007199254740993|1234.5|True|a,\"q\"; caf\u00E9"),
                                       QStringLiteral("<null>|<null>|<null>|"), QStringLiteral("-5|-0.125|False|")}));
}

// Fault pinned: a wide memo's text lost a leading U+FEFF (and was swapped after a
// leading U+FFFE) on its way out, and a first column name starting with U+FEFF was
// written unquoted, where a reader takes it for the file's byte-order mark.
TEST(TCSVExporter, RoundTripsLeadingByteOrderMarkCharacters)
{
    TDLMemDataSet data;
    const QString name = QStringLiteral("\uFEFFname");
    auto *memo = AddField<TDLWideMemoField>(data, name);
    // This column stays NULL in every row, which shows as "<null>" after the import.
    AddField<TLargeintField>(data, QStringLiteral("n"));
    data.Open();
    // U+FFFE is U+FEFF with its two bytes swapped, so code that looks for a mark could take it for
    // text in the other byte order.
    const QStringList values = {QStringLiteral("\uFEFFab"), QStringLiteral("\uFFFEab")};
    for (const QString &value : values) {
        data.Append();
        memo->SetAsString(value);
        data.Post();
    }
    // Without a mark the file would begin with the U+FEFF of the column name itself. With one, two
    // such characters follow each other, and the reader may drop just the first.
    struct TCase {
        int CodePage;
        bool Mark;
    } cases[] = {{TEncoding::CP_UTF8, false}, {TEncoding::CP_UTF8, true}, {TEncoding::CP_UTF16LE, true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.CodePage << (c.Mark ? " with mark" : ""));
        std::unique_ptr<TEncoding> encoding = TEncoding::Create(c.CodePage);
        TCSVExporter exporter;
        exporter.SetDelimiter(QLatin1Char(','));
        exporter.SetWriteEncodingPreamble(c.Mark);
        exporter.SetDataSet(&data);
        exporter.SetEncoding(encoding.get());
        QByteArray bytes;
        exporter.Export(bytes);
        TDLMemDataSet copy;
        Import(copy, bytes, *encoding, QLatin1Char(','));
        EXPECT_EQ(copy.GetFieldNames(), data.GetFieldNames());
        EXPECT_EQ(Rows(copy),
                  (QStringList{values[0] + QStringLiteral("|<null>"), values[1] + QStringLiteral("|<null>")}));
    }
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TTSVExporter tsv;
    // With n in front, the U+FEFF of the name is not at the start of the text. The NULL in n is
    // the empty value before the tab of each row.
    tsv.SetFieldNames({QStringLiteral("n"), name});
    EXPECT_EQ(ExportText(tsv, data, *utf8), QStringLiteral("n\t") + name + QStringLiteral("\r\n\t") + values[0] +
                                                QStringLiteral("\r\n\t") + values[1] + QStringLiteral("\r\n"));
}

// Fault pinned: REALs were written with the field's 15 significant digits, so most
// doubles came back changed after an export and an import. A REAL is written as the
// shortest text that reads back as the same double, in the C locale, and a number
// holding the delimiter is quoted.
TEST(TCSVExporter, NumbersAreWrittenAsTheirShortestExactText)
{
    TGermanLocale locale;
    TDLMemDataSet data;
    auto *integer = AddField<TLargeintField>(data, QStringLiteral("i"));
    auto *number = AddField<TDLFloatField>(data, QStringLiteral("f"));
    auto *shortNumber = AddField<TFloatField>(data, QStringLiteral("g"));
    // Four digits apply to the field's own text. The export must ignore them, so columns f and g
    // are expected to be the same.
    shortNumber->SetPrecision(4);
    auto *small = AddField<TIntegerField>(data, QStringLiteral("n"));
    data.Open();
    // The finite values are in fixed notation for decimal exponents from -4 to 14 and in exponent
    // notation beyond: 0.00012345 stays fixed but 0.0000125 becomes 1.25e-05, and 12000000 stays
    // whole but 1e15 becomes 1e+15. Negative zero loses its sign. The text for
    // 7.20654977365969e-310 has fewer digits than the literal, as doubles lie far apart in that
    // range.
    const struct {
        double Value;
        const char *Text; // nullptr: the field's own text
    } floats[] = {{0.0, "0"},
                  {-0.0, "0"},
                  {0.25, "0.25"},
                  {-1234.5, "-1234.5"},
                  {0.1 + 0.2, "0.30000000000000004"},
                  {1.0 / 3, "0.3333333333333333"},
                  {123456.78901234567, "123456.78901234567"},
                  {12000000, "12000000"},
                  {1e15, "1e+15"},
                  {1e16, "1e+16"},
                  {123456789012345.6, "123456789012345.6"},
                  {763287067388048.5, "763287067388048.5"},
                  {-4259866475529305.0, "-4.259866475529305e+15"},
                  {0.00012345, "0.00012345"},
                  {0.0000125, "1.25e-05"},
                  {1e-300, "1e-300"},
                  {5e-324, "5e-324"},
                  {7.20654977365969e-310, "7.2065497736597e-310"},
                  {1.7976931348623157e308, "1.7976931348623157e+308"},
                  {std::numeric_limits<double>::infinity(), nullptr},
                  {-std::numeric_limits<double>::infinity(), nullptr},
                  {std::numeric_limits<double>::quiet_NaN(), nullptr}};
    const std::int64_t integers[] = {0, -1, INT64_MIN, INT64_MAX, 42};
    int row = 0;
    for (const auto &item : floats) {
        data.Append();
        number->SetAsFloat(item.Value);
        shortNumber->SetAsFloat(item.Value);
        integer->SetAsLargeInt(integers[row % 5]);
        // Even rows hold their own index and odd rows the smallest 32-bit integer, so the column
        // has both plain and negative numbers.
        small->SetAsInteger(row % 2 ? INT32_MIN : row);
        data.Post();
        ++row;
    }
    // Checks the table before the writer is measured by it: each text must be read to its last
    // character and give the same double. std::from_chars takes no notice of the locale. Negative
    // zero passes because it compares equal to 0.
    for (const auto &item : floats) {
        if (item.Text) {
            double back = 0;
            const char *end = item.Text + std::strlen(item.Text);
            ASSERT_EQ(std::from_chars(item.Text, end, back).ptr, end) << item.Text;
            EXPECT_EQ(back, item.Value) << item.Text << " does not read back as the value";
        }
    }
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    // The point occurs in fractions and the minus in negative numbers and exponents, so these two
    // force quoting: with the minus, 1.25e-05 is written in quotes.
    for (const QChar delimiter : {QLatin1Char(','), QLatin1Char('.'), QLatin1Char('-')}) {
        QString expected =
            QStringList{QStringLiteral("i"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("n")}.join(
                delimiter) +
            QStringLiteral("\r\n");
        // The dataset has to move in step with the table, because the integers and the values
        // without a text are read from its current row. Next at the end of the inner loop keeps
        // the two together.
        data.First();
        for (const auto &item : floats) {
            const QString real = item.Text ? QString::fromLatin1(item.Text) : number->AsString();
            QStringList values;
            for (const QString &text : {integer->AsString(), real, real, small->AsString()}) {
                // The rule expected of the writer: a number is quoted exactly when it contains the
                // delimiter.
                values.append(text.contains(delimiter) ? QLatin1Char('"') + text + QLatin1Char('"') : text);
            }
            expected += values.join(delimiter) + QStringLiteral("\r\n");
            data.Next();
        }
        TCSVExporter exporter;
        exporter.SetDelimiter(delimiter);
        EXPECT_EQ(ExportText(exporter, data, *utf8).toStdString(), expected.toStdString()) << delimiter.toLatin1();
        // No value here contains a comma, so none is quoted and swapping commas for tabs gives the
        // TSV text. With the other delimiters the quotes would remain.
        if (delimiter == QLatin1Char(',')) {
            TTSVExporter tsv;
            QString tabbed = expected;
            tabbed.replace(QLatin1Char(','), QLatin1Char('\t'));
            EXPECT_EQ(ExportText(tsv, data, *utf8).toStdString(), tabbed.toStdString());
        }
    }
}

// REALs in columns of another type, or of none, which the dataset shows by their
// storage class, a query's computed REAL, and a REAL column: each written as its
// shortest exact text and read back by the importer as the same double.
class TTextExportOverSQLite : public SQLiteLibraryTest {};

TEST_P(TTextExportOverSQLite, RealsReadBackAsTheSameDouble)
{
    TempFolder folder;
    TDLSQLiteDatabase database;
    database.SetFileName(folder.FilePath(QStringLiteral("reals.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    database.SetConnected(true);
    // SQLite keeps 0.1 and 2.5e-7 as REALs in the integer column, since no integer equals them.
    // The column x has no type and keeps what it is given.
    database.Execute(QStringLiteral("create table r(id integer primary key, f real, i integer, x);"
                                    "insert into r values (1, 123456.78901234567, 0.1, 0.30000000000000004),"
                                    "(2, 1.2345678901234567e300, 2.5e-7, -1e16)"));
    TDLSQLDataSet data;
    data.SetDatabase(&database);
    data.SetSQLStr(QStringLiteral("select f, i, x, f / 3 as q from r order by id"));
    data.Open();
    std::vector<double> values;
    for (data.First(); !data.Eof(); data.Next()) {
        for (const char *name : {"f", "i", "x", "q"}) {
            Variant value;
            TField *field = data.FieldByName(QString::fromLatin1(name));
            // The Variant is used where the helper returns one, and the field's own number
            // elsewhere. The values are collected row by row in the order of the columns, as they
            // are from the copy below.
            values.push_back(TrySuspiciousValueAsVariant(field, value) ? value.AsDouble() : field->AsFloat());
        }
    }
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TCSVExporter csv;
    csv.SetDelimiter(QLatin1Char(','));
    const QString text = ExportText(csv, data, *utf8);
    // The check stops before the computed column q, whose digits are covered by the comparison of
    // doubles at the end.
    EXPECT_TRUE(text.startsWith(QStringLiteral("f,i,x,q\r\n123456.78901234567,0.1,0.30000000000000004,")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\r\n1.2345678901234567e+300,2.5e-07,-1e+16,"))) << text.toStdString();
    TTSVExporter tsv;
    QString tabbed = text;
    // None of these numbers contains a comma, so each comma in the text is a delimiter.
    tabbed.replace(QLatin1Char(','), QLatin1Char('\t'));
    EXPECT_EQ(ExportText(tsv, data, *utf8), tabbed);

    TDLMemDataSet copy;
    Import(copy, utf8->GetBytes(text), *utf8, QLatin1Char(','));
    std::vector<double> back;
    for (copy.First(); !copy.Eof(); copy.Next()) {
        for (int i = 0; i < copy.Fields().Count(); ++i) {
            back.push_back(copy.Fields().Field(i)->AsFloat());
        }
    }
    // Compared without a tolerance, because a difference in the last bit is what this test is
    // meant to find.
    EXPECT_EQ(back, values);
}

// Also applies to the test below, which belongs to the same suite.
INSTANTIATE_SQLITE_LIBRARY_TEST(TTextExportOverSQLite);

// A column whose rows each hold another storage class: every value is written
// by its own row's class, never by the row before it.
TEST_P(TTextExportOverSQLite, EachRowsValueIsWrittenByItsOwnStorageClass)
{
    TempFolder folder;
    TDLSQLiteDatabase database;
    database.SetFileName(folder.FilePath(QStringLiteral("mixed.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    database.SetConnected(true);
    // 'x,y' cannot become an integer and stays text, and 2.5 stays a REAL. In the text column 2
    // and 3.25 are stored as text, while the BLOB stays a BLOB. Column i thus goes through
    // integer, text, REAL, integer and NULL.
    database.Execute(QStringLiteral("create table m(id integer primary key, i integer, t text);"
                                    "insert into m values (1, 1, 'a'), (2, 'x,y', 2), (3, 2.5, x'00ff'),"
                                    "(4, 7, 'b'), (5, null, 3.25)"));
    TDLSQLDataSet data;
    data.SetDatabase(&database);
    data.SetSQLStr(QStringLiteral("select i, t from m order by id"));
    data.Open();
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TCSVExporter csv;
    csv.SetDelimiter(QLatin1Char(','));
    // The 7 after 2.5 and the b after the BLOB show that a row does not take over the class of the
    // row before it.
    EXPECT_EQ(ExportText(csv, data, *utf8).toStdString(), "i,t\r\n1,a\r\n\"x,y\",2\r\n2.5,x'00FF'\r\n7,b\r\n,3.25\r\n");
    // The same column on its own, where the NULL of the last row leaves an empty line. The CSV
    // reader takes such a line as one Null.
    TDLSQLDataSet single;
    single.SetDatabase(&database);
    single.SetSQLStr(QStringLiteral("select i from m order by id"));
    single.Open();
    TCSVExporter alone;
    alone.SetDelimiter(QLatin1Char(','));
    EXPECT_EQ(ExportText(alone, single, *utf8).toStdString(), "i\r\n1\r\n\"x,y\"\r\n2.5\r\n7\r\n\r\n");
}
