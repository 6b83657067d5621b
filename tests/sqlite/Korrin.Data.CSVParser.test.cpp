// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV and TSV readers: the row tables of the format, csv-spectrum as an
// outside oracle, and the readers' agreement with the writers on NUL and CR.
#include "sqlite/Korrin.Data.CSVParser.h"
#include "sqlite/Korrin.Data.TSVParser.h"

#include "support/QtPrinters.h"
#include "SQLiteTestPaths.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// A row as text: values joined by "|", Null shown as "<null>".
QString Show(const TVariantArray &AValues)
{
    QStringList parts;
    for (const Variant &value : AValues) {
        parts.append(value.IsNull() ? QStringLiteral("<null>") : value.AsString());
    }
    return parts.join(QLatin1Char('|'));
}

// Every row of AText; a row with an error shows as "!" and the error.
QStringList ReadAll(const QString &AText, QChar ADelimiter, const char *AEncoding = "UTF-8")
{
    std::unique_ptr<TEncoding> encoding = TEncoding::Create(TEncoding::CodePageOfCharset(AEncoding));
    QByteArray bytes = encoding->GetBytes(AText);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    std::unique_ptr<TTextParser> parser = TextParsers::CreateTextParser(ADelimiter, &stream, encoding.get());
    QStringList rows;
    while (!parser->Eof()) {
        const TVariantArray values = parser->ReadValues();
        if (!parser->LastError().isEmpty()) {
            rows.append(QStringLiteral("!") + parser->LastError());
        } else if (!values.isEmpty() || !parser->Eof()) {
            rows.append(Show(values));
        }
    }
    EXPECT_TRUE(parser->ReadValues().isEmpty()) << "rows after the end";
    return rows;
}

struct TRowCase {
    const char *Name;
    QString Text;
    QStringList Rows;
};

} // namespace

TEST(TCSVParser, ReadsTheRowsOfTheFormat)
{
    const QString quoteError = QStringLiteral("!CSV parser error: unexpected double-quote character.");
    const TRowCase cases[] = {
        {"plain", QStringLiteral("a,b\r\n1,x\r\n"), {QStringLiteral("a|b"), QStringLiteral("1|x")}},
        {"null versus empty", QStringLiteral(",\"\",x\n"), {QStringLiteral("<null>||x")}},
        {"quoted delimiter and quotes", QStringLiteral("\"a,\"\"b\"\"\",c"), {QStringLiteral("a,\"b\"|c")}},
        {"quoted line break",
         QStringLiteral("\"l1\r\nl2\",z\r\nnext"),
         {QStringLiteral("l1\r\nl2|z"), QStringLiteral("next")}},
        {"empty lines are one null",
         QStringLiteral("a\n\n\r\nb"),
         {QStringLiteral("a"), QStringLiteral("<null>"), QStringLiteral("<null>"), QStringLiteral("b")}},
        {"final delimiter", QStringLiteral("a,"), {QStringLiteral("a|<null>")}},
        {"misplaced quote skips its row only",
         QStringLiteral("1,a\"b,c\r\n2,d\r\n"),
         {quoteError, QStringLiteral("2|d")}},
        {"misplaced quote on the last line", QStringLiteral("1,x\na\"b"), {QStringLiteral("1|x"), quoteError}},
        {"characters after a closing quote are dropped", QStringLiteral("\"ab\"cd,e"), {QStringLiteral("ab|e")}},
        // Nothing after a stray NUL is dropped.
        {"NUL outside quotes is text",
         QStringLiteral("a,b\n") + QChar(0) + QStringLiteral("c,d"),
         {QStringLiteral("a|b"), QChar(0) + QStringLiteral("c|d")}},
        // A NUL inside quotes is text: what the writer quotes reads back whole.
        {"NUL inside quotes",
         QStringLiteral("\"x") + QChar(0) + QStringLiteral("y\",z"),
         {QStringLiteral("x") + QChar(0) + QStringLiteral("y|z")}},
        // A lone CR ends its line as CR LF does.
        {"lone CR",
         QStringLiteral("a,b\rc,d\r\ne"),
         {QStringLiteral("a|b"), QStringLiteral("c|d"), QStringLiteral("e")}},
        {"byte-order mark", QStringLiteral("\uFEFFa,b"), {QStringLiteral("a|b")}},
    };
    for (const TRowCase &item : cases) {
        SCOPED_TRACE(item.Name);
        EXPECT_EQ(ReadAll(item.Text, QLatin1Char(',')), item.Rows);
    }
    EXPECT_EQ(ReadAll(QStringLiteral("1;\"2;3\"\r\n"), QLatin1Char(';')), QStringList{QStringLiteral("1|2;3")});
    EXPECT_EQ(ReadAll(QStringLiteral("\u00E9,\u20AC\r\n"), QLatin1Char(','), "UTF-16LE"),
              QStringList{QStringLiteral("\u00E9|\u20AC")});
}

TEST(TTSVParser, ReadsTheRowsOfTheFormat)
{
    const TRowCase cases[] = {
        {"plain", QStringLiteral("a\tb\r\n"), {QStringLiteral("a|b")}},
        {"final tab", QStringLiteral("a\t\r\n"), {QStringLiteral("a|")}},
        {"quotes are text", QStringLiteral("\"a\"\tb\"c"), {QStringLiteral("\"a\"|b\"c")}},
        {"LF lines skip empty ones", QStringLiteral("a\tb\n\nc\td\n"), {QStringLiteral("a|b"), QStringLiteral("c|d")}},
        {"CR LF empty line is one empty value",
         QStringLiteral("a\r\n\r\nb"),
         {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"last line without an end", QStringLiteral("a\tb\r\nc\td"), {QStringLiteral("a|b"), QStringLiteral("c|d")}},
        {"lone CR", QStringLiteral("a\rb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {"empty values", QStringLiteral("\t\tx\r\n"), {QStringLiteral("||x")}},
    };
    for (const TRowCase &item : cases) {
        SCOPED_TRACE(item.Name);
        EXPECT_EQ(ReadAll(item.Text, QLatin1Char('\t')), item.Rows);
    }
}

// csv-spectrum: every CSV file against its JSON rendering (objects keyed by the
// header, all values strings). location_coordinates puts double quotes inside an
// unquoted value, which this reader rejects on purpose (the row is skipped).
TEST(TCSVParser, AgreesWithCsvSpectrum)
{
    const QDir csvs(SQLiteTestPaths::OraclesDir() + QStringLiteral("/csv-spectrum/csvs"));
    const QStringList files = csvs.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 12) << "run scripts/setup";
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile csvFile(csvs.filePath(name));
        ASSERT_TRUE(csvFile.open(QIODevice::ReadOnly));
        TCSVParser parser(&csvFile, utf8.get());
        const TVariantArray header = parser.ReadValues();
        nlohmann::json rows = nlohmann::json::array();
        bool rejected = false;
        while (!parser.Eof()) {
            const TVariantArray values = parser.ReadValues();
            if (!parser.LastError().isEmpty()) {
                rejected = true;
                continue;
            }
            if (values.isEmpty()) {
                continue;
            }
            nlohmann::json row = nlohmann::json::object();
            for (qsizetype i = 0; i < values.size() && i < header.size(); ++i) {
                // The oracle has no nulls: an empty unquoted value is the empty string there.
                row[header.at(i).AsString().toStdString()] =
                    values.at(i).IsNull() ? std::string() : values.at(i).AsString().toUtf8().toStdString();
            }
            rows.push_back(row);
        }
        QFile jsonFile(SQLiteTestPaths::OraclesDir() + QStringLiteral("/csv-spectrum/json/") +
                       QString(name).replace(QStringLiteral(".csv"), QStringLiteral(".json")));
        ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
        const nlohmann::json expected = nlohmann::json::parse(jsonFile.readAll().toStdString());
        if (name == QStringLiteral("location_coordinates.csv")) {
            EXPECT_TRUE(rejected);
            EXPECT_TRUE(rows.empty());
            continue;
        }
        EXPECT_FALSE(rejected);
        EXPECT_EQ(rows, expected);
    }
}
