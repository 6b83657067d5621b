// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON rows document: columns and types, values by type, NULLs left out,
// BLOBs in Base64, embedded JSON, the compact and the indented form.
#include "sqlite/Korrin.Data.ExportToJSON.h"

#include "RowFormatData.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace {

// Attaches the data set anew on each call but leaves the exporter's other settings alone, so a
// test can change one setting and export again with the same object. The result is parsed back,
// which makes comparisons blind to white space and escape style; parse throws on malformed JSON
// and so fails the test. ordered_json keeps key order, so swapped keys do count as a difference.
// Pass AText where the layout itself matters.
nlohmann::ordered_json ExportJson(TJSONExporter &AExporter, TDataSet &ADataSet, QByteArray *AText = nullptr)
{
    AExporter.SetDataSet(&ADataSet);
    QByteArray bytes;
    AExporter.Export(bytes);
    if (AText) {
        *AText = bytes;
    }
    return nlohmann::ordered_json::parse(bytes.toStdString());
}

} // namespace

TEST(TJSONExporter, WritesTypedValuesAndLeavesNullsOut)
{
    TDLMemDataSet data;
    FillAllTypes(data);
    TJSONExporter exporter;
    QByteArray text;
    const nlohmann::ordered_json document = ExportJson(exporter, data, &text);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it matches only if integers
    // never pass through floating point. The second row is all NULL and becomes {}. The third
    // leaves out d, t and dt but keeps "" for s, m and blob, because empty is not NULL. "AAr/" is
    // Base64 for the bytes 00 0A FF.
    const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(R"({
      "columns": [
        {"name": "i", "type": "integer", "size": 0}, {"name": "f", "type": "float", "size": 0},
        {"name": "b", "type": "boolean", "size": 0}, {"name": "s", "type": "text", "size": 40},
        {"name": "m", "type": "text", "size": 0}, {"name": "d", "type": "date", "size": 0},
        {"name": "t", "type": "time", "size": 0}, {"name": "dt", "type": "datetime", "size": 0},
        {"name": "blob", "type": "blob", "size": 0}],
      "rows": [
        {"i": 9007199254740993, "f": 1234.5, "b": true, "s": "a,\"q\"; café", "m": "line 1\r\nline 2\ttab",
         "d": "2024-02-29", "t": "13:45:30.250", "dt": "1999-12-31 23:59:58.007", "blob": "AAr/"},
        {},
        {"i": -5, "f": -0.125, "b": false, "s": "", "m": "", "blob": ""}]})");
    EXPECT_EQ(document, expected);
    // Indented by 2, in key order.
    EXPECT_TRUE(text.startsWith("{\n  \"columns\": [\n    {\n      \"name\": \"i\",")) << text.left(80).constData();
    // The closing brace is the last byte: no line break follows the document.
    EXPECT_TRUE(text.endsWith("\n  ]\n}"));
    // Compact: ASCII only, every other character escaped.
    exporter.SetIndented(false);
    // Reusing the same expected document shows that the compact form changes only the spelling,
    // and that a second export starts again from the first row.
    EXPECT_EQ(ExportJson(exporter, data, &text), expected);
    EXPECT_TRUE(text.startsWith("{\"columns\":[{\"name\":\"i\",\"type\":\"integer\",\"size\":0},"));
    EXPECT_TRUE(text.contains("caf\\u00e9"));
    // This covers line breaks as well as non-ASCII bytes. Where char is signed, a byte from 0x80
    // up is negative and fails the lower bound; where it is unsigned, it fails the upper one.
    for (const char c : text) {
        EXPECT_TRUE(c >= 32 && c < 127) << int(c);
    }
    // Without BLOBs the column disappears from both arrays.
    exporter.SetIncludeBlobs(false);
    const nlohmann::ordered_json noBlobs = ExportJson(exporter, data);
    // Nine columns less the BLOB. Row 0 is the one to look at, since it had a BLOB value that must
    // now be missing.
    EXPECT_EQ(noBlobs["columns"].size(), 8u);
    EXPECT_FALSE(noBlobs["rows"][0].contains("blob"));
}

TEST(TJSONExporter, EmptyDataSetGivesColumnsAndNoRows)
{
    TDLMemDataSet data;
    AddField<TLargeintField>(data, QStringLiteral("a"));
    data.Open();
    TJSONExporter exporter;
    QByteArray text;
    EXPECT_EQ(ExportJson(exporter, data, &text),
              nlohmann::ordered_json::parse(R"({"columns":[{"name":"a","type":"integer","size":0}],"rows":[]})"));
    // Even in the indented form an empty rows array stays on one line, without a break between its
    // brackets.
    EXPECT_TRUE(text.endsWith("\"rows\": []\n}"));
    data.Append();
    data.FieldByName(QStringLiteral("a"))->SetAsLargeInt(5);
    data.Post();
    exporter.SetIndented(false);
    // The parsed result is dropped, but the call still proves that the text is valid JSON before
    // the exact bytes are compared.
    ExportJson(exporter, data, &text);
    EXPECT_EQ(text, QByteArray(R"({"columns":[{"name":"a","type":"integer","size":0}],"rows":[{"a":5}]})"));
}

TEST(TJSONExporter, EmbedsJsonTextOnlyWhenAsked)
{
    TDLMemDataSet data;
    AddField<TDLWideStringField>(data, QStringLiteral("s"), 100);
    AddField<TDLBlobField>(data, QStringLiteral("blob"));
    data.Open();
    // One text for each decision: an object with blanks around it, an array cut short, a bare
    // number and braces around something that is not JSON. Only the first is embedded; 42 is valid
    // JSON too, yet a scalar stays a string.
    const QString values[] = {QStringLiteral(" {\"k\": [1, 2]} "), QStringLiteral("[1, 2"), QStringLiteral("42"),
                              QStringLiteral("{not json}")};
    for (const QString &value : values) {
        data.Append();
        data.FieldByName(QStringLiteral("s"))->SetAsString(value);
        data.Post();
    }
    // Appending left the cursor on the last row, so it has to go back before the BLOB is added to
    // row 0.
    data.First();
    data.Edit();
    data.FieldByName(QStringLiteral("blob"))->SetAsBytes(QByteArray(100, 'x'));
    data.Post();
    TJSONExporter exporter;
    nlohmann::ordered_json document = ExportJson(exporter, data);
    EXPECT_EQ(document["rows"][0]["s"], nlohmann::ordered_json::parse(R"({"k":[1,2]})"));
    EXPECT_EQ(document["rows"][1]["s"], "[1, 2");
    EXPECT_EQ(document["rows"][2]["s"], "42");
    EXPECT_EQ(document["rows"][3]["s"], "{not json}");
    // 100 bytes are 136 Base64 characters: one CR LF after the 76th.
    const std::string base64 = document["rows"][0]["blob"];
    EXPECT_EQ(base64.size(), 138u);
    EXPECT_EQ(base64.find("\r\n"), 76u);
    // fromBase64 skips characters outside the alphabet by default, so the CR LF need not be
    // removed first.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(base64)), QByteArray(100, 'x'));
    exporter.SetJsonValues(TKorrinJsonValueFormat::jvfSource);
    document = ExportJson(exporter, data);
    // With jvfSource the text comes through as a string, including the outer blanks that embedding
    // dropped.
    EXPECT_EQ(document["rows"][0]["s"], " {\"k\": [1, 2]} ");
}

// The rows are written straight from the values: byte for byte the dump of each
// row object, in both forms, for escapes, non-ASCII text, surrogates, NUL, NaN
// (null) and the infinities (numbers past a double's range, which read back as such).
TEST(TJSONExporter, RowTextIsTheDumpOfTheRowObject)
{
    TDLMemDataSet data;
    auto *integer = AddField<TLargeintField>(data, QStringLiteral("i"));
    auto *number = AddField<TDLFloatField>(data, QStringLiteral("f"));
    // The name holds a non-ASCII letter and a quote, so keys must be escaped just as values are.
    auto *text = AddField<TDLWideMemoField>(data, QStringLiteral("s\u00E9\""));
    auto *flag = AddField<TBooleanField>(data, QStringLiteral("b"));
    data.Open();
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c) {
        controls += QChar(c);
    }
    // U+007F, U+0080, U+07FF and U+0800 sit on the borders between one, two and three UTF-8 bytes.
    // The emoji is a surrogate pair, and the next two texts each hold half of one. The array text
    // would be embedded if jvfSource were not set below.
    const QString texts[] = {QStringLiteral("plain"),
                             controls,
                             QStringLiteral("q\"b\\s/\u007F\u0080\u07FF\u0800\uFFFD"),
                             QStringLiteral("smile \U0001F600 end"),
                             QString(QChar(0xD83D)) + QStringLiteral("lone"),
                             QStringLiteral("lone") + QChar(0xDE00),
                             QStringLiteral("[1, \"two\"]"),
                             QString()};
    // Values that show up a careless number writer: a negative zero, a sum that needs 17 digits
    // (0.30000000000000004) and the smallest positive double.
    const double numbers[] = {0.25,
                              -0.0,
                              1e20,
                              0.1 + 0.2,
                              5e-324,
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::infinity(),
                              1234.0};
    for (int i = 0; i < 8; ++i) {
        data.Append();
        text->SetAsString(texts[i]);
        // The last row sets no number, integer or flag, so it exercises the leaving out of NULL
        // fields.
        if (i != 7) {
            number->SetAsFloat(numbers[i]);
            // Odd rows take the lowest 64-bit value, even rows one near the highest: row 2 gets
            // 9223372036854775805, which a double would round.
            integer->SetAsLargeInt(i % 2 ? INT64_MIN : INT64_MAX - i);
            flag->SetAsBoolean(i % 3 == 0);
        }
        data.Post();
    }
    for (const bool indented : {false, true}) {
        TJSONExporter exporter;
        exporter.SetIndented(indented);
        exporter.SetJsonValues(TKorrinJsonValueFormat::jvfSource);
        exporter.SetDataSet(&data);
        QByteArray bytes;
        // ExportJson would not do here: nlohmann's parse throws on a number past a double's range,
        // such as -9.0e+999.
        exporter.Export(bytes);
        std::string rows;
        data.First();
        while (!data.Eof()) {
            nlohmann::ordered_json row = nlohmann::ordered_json::object();
            auto key = [](TField *AField) { return AField->FieldName().toStdString(); };
            // The integer and the float are set together above, so one check serves for both.
            if (!integer->IsNull()) {
                row[key(integer)] = std::int64_t(integer->AsLargeInt());
                // The dump writes an infinity as null: the document writes the number that reads back as one.
                if (std::isinf(number->AsFloat())) {
                    row[key(number)] = number->AsFloat() < 0 ? "(minus infinity)" : "(infinity)";
                } else {
                    row[key(number)] = number->AsFloat();
                }
            }
            if (!text->IsNull()) {
                row[key(text)] = text->AsString().toStdString();
            }
            if (!flag->IsNull()) {
                row[key(flag)] = flag->AsBoolean();
            }
            std::string dump;
            // Turns the quoted markers into bare numbers. The search includes the quotes, so the
            // whole JSON string is replaced, and the replacement never contains a marker, so the
            // inner loop ends.
            const auto numbers = [](std::string AText) {
                for (const auto &[marker, number] :
                     {std::pair<std::string, std::string>{"\"(minus infinity)\"", "-9.0e+999"},
                      {"\"(infinity)\"", "9.0e+999"}}) {
                    for (size_t at = AText.find(marker); at != std::string::npos; at = AText.find(marker)) {
                        AText.replace(at, marker.size(), number);
                    }
                }
                return AText;
            };
            if (indented) {
                // dump(2) indents as if the row stood at the left margin, but in the document it
                // sits four blanks in. Line breaks inside strings are escaped, so each raw one
                // belongs to the layout and can safely take the extra blanks.
                for (const char c : numbers(row.dump(2))) {
                    dump += c;
                    if (c == '\n') {
                        dump += "    ";
                    }
                }
                rows += (rows.empty() ? "\n    " : ",\n    ") + dump;
            } else {
                // An indent of -1 gives the one-line form, and true escapes every non-ASCII
                // character.
                rows += (rows.empty() ? "" : ",") + numbers(row.dump(-1, ' ', true));
            }
            data.Next();
        }
        // Cuts out what lies between the brackets of the rows array. The opening text is 9
        // characters with the blank after the colon and 8 without; the tail is 6 bytes when
        // indented (line break, two blanks, bracket, line break, brace) and 2 when compact.
        const qsizetype start = bytes.indexOf(indented ? "\"rows\": [" : "\"rows\":[") + (indented ? 9 : 8);
        const qsizetype end = bytes.size() - (indented ? 6 : 2);
        EXPECT_EQ(bytes.mid(start, end - start).toStdString(), rows) << (indented ? "indented" : "compact");
    }
}
