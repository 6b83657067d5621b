// SPDX-License-Identifier: GPL-3.0-or-later
// The text importer (field detection, loading rows, INSERT statements, errors)
// and the delimiter and decimal-separator guesses made before a paste.
#include "sqlite/Korrin.Data.TextDetection.h"
#include "sqlite/Korrin.Data.TextImport.h"
#include "sqlite/StoredMemDataSet.h"

#include "RowFormatData.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "support/QtPrinters.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// Presents a QString as a byte stream together with the encoding that produced it, the pair the
// importer and the detection functions take. Reading moves the stream on, so the tests build a new
// object for each read.
class TTextStream {
public:
    explicit TTextStream(const QString &AText, int ACodePage = TEncoding::CP_UTF8)
        : FEncoding(TEncoding::Create(ACodePage)), FBytes(FEncoding->GetBytes(AText)), FBuffer(&FBytes)
    {
        FBuffer.open(QIODevice::ReadOnly);
    }
    QIODevice &Stream() { return FBuffer; }
    const TEncoding *Encoding() const { return FEncoding.get(); }

private:
    // The declaration order matters: FBytes is made with FEncoding, and FBuffer keeps a pointer to
    // FBytes. Members are destroyed in reverse, so the buffer goes before the bytes it reads.
    std::unique_ptr<TEncoding> FEncoding;
    QByteArray FBytes;
    QBuffer FBuffer;
};

// "name:type:size" of every field.
QStringList Describe(TDataSet &ADataSet)
{
    QStringList fields;
    for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
        TField *field = ADataSet.Fields().Field(i);
        fields.append(
            QStringLiteral("%1:%2:%3").arg(field->FieldName(), FieldTypeName(field->DataType())).arg(field->Size()));
    }
    return fields;
}

// Collects one column as text from first row to last, with NULL shown as <null> so that it differs
// from an empty string. It leaves the cursor at the end, so callers go back with First before they
// read a field.
QStringList Column(TDataSet &ADataSet, const QString &AName)
{
    QStringList values;
    ADataSet.First();
    while (!ADataSet.Eof()) {
        TField *field = ADataSet.FieldByName(AName);
        values.append(field->IsNull() ? QStringLiteral("<null>") : field->AsString());
        ADataSet.Next();
    }
    return values;
}

void Load(TDataSet &ADataSet, const QString &AText, QChar ADelimiter = QLatin1Char(','),
          QChar ADecimal = QLatin1Char('.'))
{
    TTextStream text(AText);
    // The decimal separator comes before the delimiter here, the reverse of this helper's own
    // parameters and of the LoadDataSet calls below. Both are QChar, so swapping them would still
    // compile.
    TTextImporter::LoadTextIntoMemDataSet(&ADataSet, text.Stream(), text.Encoding(), ADecimal, ADelimiter);
}

} // namespace

TEST(TTextImporter, DetectsFieldTypesFromTheText)
{
    // Each case pairs a text with the fields it must yield. A text column is as wide as its
    // longest value, so 007 gives 3, and 50 if it has no values at all. One value that does not
    // fit turns the column to text: TRUE followed by 1 is not Boolean, and twenty nines exceed 64
    // bits. x'0' has an odd number of digits and stays text, while x'' is a valid empty BLOB.
    // Names are compared without regard to case, so a,A,a becomes a, A_1, a_2.
    struct TCase {
        const char *Name;
        QString Text;
        QStringList Fields;
    } cases[] = {
        {"integer and text",
         QStringLiteral("a,b\r\n1,x\r\n2,y\r\n"),
         {QStringLiteral("a:ftLargeint:0"), QStringLiteral("b:ftWideString:1")}},
        {"leading zeros stay text", QStringLiteral("a\n007\n12\n"), {QStringLiteral("a:ftWideString:3")}},
        {"Booleans",
         QStringLiteral("a,b\nTRUE,TRUE\nfalse,1\n"),
         {QStringLiteral("a:ftBoolean:0"), QStringLiteral("b:ftWideString:4")}},
        {"line break makes a memo", QStringLiteral("a\n\"x\r\ny\"\nz\n"), {QStringLiteral("a:ftWideMemo:0")}},
        {"blob literal", QStringLiteral("a\nx'0A0B'\n\n"), {QStringLiteral("a:ftBlob:0")}},
        {"blob literal shapes that do not convert are text",
         QStringLiteral("a,b,c\nx'mas',x'0',x''\n"),
         {QStringLiteral("a:ftWideString:6"), QStringLiteral("b:ftWideString:4"), QStringLiteral("c:ftBlob:0")}},
        {"beyond 64 bits stays text",
         QStringLiteral("a\n99999999999999999999\n"),
         {QStringLiteral("a:ftWideString:20")}},
        {"floats", QStringLiteral("a\n1.5\n-2\n"), {QStringLiteral("a:ftFloat:0")}},
        {"no values",
         QStringLiteral("a,b\n,\n"),
         {QStringLiteral("a:ftWideString:50"), QStringLiteral("b:ftWideString:50")}},
        {"quoted empty is text", QStringLiteral("a\n\"\"\n5\n"), {QStringLiteral("a:ftWideString:1")}},
        {"duplicate names",
         QStringLiteral("a,A,a\n1,2,3\n"),
         {QStringLiteral("a:ftLargeint:0"), QStringLiteral("A_1:ftLargeint:0"), QStringLiteral("a_2:ftLargeint:0")}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        // A new data set for each case, since the fields must come from the text and not from an
        // earlier load.
        TDLMemDataSet data;
        Load(data, item.Text);
        EXPECT_EQ(Describe(data), item.Fields);
    }
}

TEST(TTextImporter, LoadsRowsWithTheirValues)
{
    TDLMemDataSet data;
    // With a comma as the decimal separator the point is read as a grouping mark, so 1,5 loads as
    // 1.5 and 1.234,5 as 1234.5. The quotes around 2 do not stop the column from being a float.
    Load(data, QStringLiteral("a;b;c\r\n1,5;x;x'0A0B'\r\n\r\n\"2\";;\r\n1.234,5;\"\";\r\n"), QLatin1Char(';'),
         QLatin1Char(','));
    EXPECT_EQ(Describe(data), (QStringList{QStringLiteral("a:ftFloat:0"), QStringLiteral("b:ftWideString:1"),
                                           QStringLiteral("c:ftBlob:0")}));
    // The blank line is passed over; NULL and the empty text stay apart.
    EXPECT_EQ(Column(data, QStringLiteral("a")),
              (QStringList{QStringLiteral("1.5"), QStringLiteral("2"), QStringLiteral("1234.5")}));
    EXPECT_EQ(Column(data, QStringLiteral("b")),
              (QStringList{QStringLiteral("x"), QStringLiteral("<null>"), QString()}));
    // Column has run to the end, so the cursor must return to the first row before the BLOB is
    // read.
    data.First();
    EXPECT_EQ(data.FieldByName(QStringLiteral("c"))->AsBytes(), QByteArray("\x0A\x0B"));
    EXPECT_EQ(data.RecNo(), 1);
}

// Regression: a paste of one line without a header lost its only row to the names.
TEST(TTextImporter, OneLineIsARowNotAHeader)
{
    TDLMemDataSet data;
    Load(data, QStringLiteral("1,abc,2.5\r\n"));
    // With no header to name them, the fields are numbered from 1, and the types come from the
    // only row.
    EXPECT_EQ(Describe(data),
              (QStringList{QStringLiteral("Field_1:ftLargeint:0"), QStringLiteral("Field_2:ftWideString:3"),
                           QStringLiteral("Field_3:ftFloat:0")}));
    EXPECT_EQ(data.RecordCount(), 1);
    EXPECT_EQ(Column(data, QStringLiteral("Field_2")), QStringList{QStringLiteral("abc")});
}

// Regression: a large paste held every row of the text in memory at once.
TEST(TTextImporter, LoadsByBlocksHoldingOneBlockAtATime)
{
    const QString text = QStringLiteral("a,b\r\n1,x\r\n2,y\r\n3,z\r\n4,w\r\n5,v\r\n");
    struct TCase {
        const char *Name;
        QString Text;
        // Number of blocks after which the callback returns false. 0 never matches, because the
        // list already holds a block when the sizes are compared.
        int StopAfter;
        QList<QStringList> Blocks;
    } cases[] = {
        {"every row, the last block short", text, 0, {{"1", "2"}, {"3", "4"}, {"5"}}},
        {"false stops the load", text, 2, {{"1", "2"}, {"3", "4"}}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        TDLMemDataSet data;
        TTextStream stream(item.Text);
        QList<QStringList> blocks;
        TTextImporter::LoadTextIntoMemDataSet(
            &data, stream.Stream(), stream.Encoding(), QLatin1Char('.'), QLatin1Char(','),
            [&] {
                // Called once for each filled block. Only that block's rows are present, so the
                // second call sees 3 and 4 without 1 and 2. Reading them moves the cursor to the
                // end, which does not disturb the loading of the next block.
                blocks.append(Column(data, QStringLiteral("a")));
                return blocks.size() != item.StopAfter;
            },
            2);
        EXPECT_EQ(blocks, item.Blocks);
        EXPECT_EQ(Describe(data), (QStringList{QStringLiteral("a:ftLargeint:0"), QStringLiteral("b:ftWideString:1")}));
        // Whether it ran through or was stopped, the load leaves the data set open and empty with
        // its fields in place: rows exist only during the callback, which must take what it needs.
        EXPECT_TRUE(data.Active());
        EXPECT_EQ(data.RecordCount(), 0);
    }
}

TEST(TTextImporter, MisplacedQuotesAndFailingRowsAreLoggedOrRaised)
{
    TDLMemDataSet data;
    // The fields exist beforehand here, so values are converted to these types; that is why nope
    // fails in the integer column.
    AddField<TLargeintField>(data, QStringLiteral("a"));
    AddField<TDLWideStringField>(data, QStringLiteral("b"), 10);
    TTextImporter importer;
    importer.SetIgnoreErrors(true);
    std::vector<QString> progress;
    importer.OnProgress = [&](QObject *, const QString &AMsg, bool &) { progress.push_back(AMsg); };
    {
        TTextStream text(QStringLiteral("a,b\n1,x\n2,y\"z\nnope,w\n3,v\n4,u\"t"));
        importer.LoadDataSet(&data, text.Stream(), QLatin1Char(','), QLatin1Char('.'), text.Encoding(), true);
    }
    EXPECT_EQ(Column(data, QStringLiteral("a")), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    ASSERT_EQ(importer.Errors().size(), 3);
    EXPECT_EQ(importer.Errors().at(0), QStringLiteral("Line 3: CSV parser error: unexpected double-quote character."));
    EXPECT_TRUE(importer.Errors().at(1).startsWith(QStringLiteral("Line 4: ")))
        << importer.Errors().at(1).toStdString();
    EXPECT_EQ(importer.Errors().at(2), QStringLiteral("Line 6: CSV parser error: unexpected double-quote character."));
    EXPECT_EQ(progress, std::vector<QString>{QStringLiteral("2 rows imported, 3 rows skipped")});
    // Without IgnoreErrors the first failing row ends the import.
    TTextImporter strict;
    TTextStream text(QStringLiteral("a,b\n5,x\nnope,w\n6,v\n"));
    try {
        strict.LoadDataSet(&data, text.Stream(), QLatin1Char(','), QLatin1Char('.'), text.Encoding(), true);
        FAIL() << "no exception";
    } catch (const ECustomException &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Line 3: "))) << error.Message().toStdString();
    }
    EXPECT_EQ(Column(data, QStringLiteral("a")),
              (QStringList{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5")}));
    // Regression: a first row the reader could not read left no fields, and
    // every later row was kept as a row without a value.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored" : "typed");
        TDLMemDataSet typed;
        TDLStoredMemDataSet kept;
        // The cast gives both branches the common base type; without it the conditional would have
        // two unrelated reference types to choose from.
        TDataSet &target = stored ? static_cast<TDataSet &>(kept) : typed;
        try {
            Load(target, QStringLiteral("a,b\"c,d\n1,2,3\n4,5,6\n"));
            FAIL() << "no exception";
        } catch (const ECustomException &error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Line 1: CSV parser error: unexpected double-quote character."));
        }
    }
}

// Fault pinned: a pasted text shaped like a blob literal (x'mas') made detection
// choose BLOB, and the whole paste failed with "Conversion error hex to string".
TEST(TTextImporter, TextShapedLikeABlobLiteralIsPastedAsText)
{
    TDLMemDataSet data;
    // The two columns differ only in what stands between the quotes: mas is not hexadecimal, so
    // that value keeps all 6 characters as text, while 00FF becomes two bytes.
    Load(data, QStringLiteral("x'mas',x'00FF'\r\n"));
    EXPECT_EQ(Describe(data),
              (QStringList{QStringLiteral("Field_1:ftWideString:6"), QStringLiteral("Field_2:ftBlob:0")}));
    EXPECT_EQ(Column(data, QStringLiteral("Field_1")), QStringList{QStringLiteral("x'mas'")});
    data.First();
    // The length is given because the literal begins with a NUL, at which a plain C string would
    // end.
    EXPECT_EQ(data.FieldByName(QStringLiteral("Field_2"))->AsBytes(), QByteArray("\x00\xFF", 2));

    TTextImporter importer;
    QList<TParams> params;
    importer.OnSQLCallback = [&](const QString &, const TParams &AParams) { params.append(AParams); };
    TTextStream text(QStringLiteral("a\nx'mas'\n"));
    // The INSERT path chooses a type for each parameter, so it has to apply the same rule as the
    // field detection above.
    importer.SQLImport(&data, text.Stream(), QStringLiteral("t"), QLatin1Char(','), QLatin1Char('.'), text.Encoding(),
                       true);
    ASSERT_EQ(params.size(), 1);
    EXPECT_EQ(params.at(0).Items(0).DataType(), TFieldType::ftWideString);
    EXPECT_EQ(params.at(0).Items(0).Value().AsString(), QStringLiteral("x'mas'"));
}

// Fault pinned: a row that failed in a later column stayed appended, half filled,
// and the next navigation posted it, with IgnoreErrors and without.
TEST(TTextImporter, ARowThatFailsInALaterColumnIsNotPosted)
{
    for (const bool ignoreErrors : {true, false}) {
        SCOPED_TRACE(ignoreErrors ? "IgnoreErrors" : "strict");
        TDLMemDataSet data;
        AddField<TDLWideStringField>(data, QStringLiteral("a"), 10);
        AddField<TLargeintField>(data, QStringLiteral("b"));
        TTextImporter importer;
        importer.SetIgnoreErrors(ignoreErrors);
        TTextStream text(QStringLiteral("a,b\nx,1\nhalf,nope\nz,3\n"));
        try {
            importer.LoadDataSet(&data, text.Stream(), QLatin1Char(','), QLatin1Char('.'), text.Encoding(), true);
            // Reached only if nothing was thrown, which is right only when errors are ignored; the
            // handler checks the opposite case.
            EXPECT_TRUE(ignoreErrors) << "no exception";
        } catch (const ECustomException &error) {
            EXPECT_FALSE(ignoreErrors) << error.Message().toStdString();
        }
        // Checked before Column, whose call to First would post a row still being appended and so
        // change the state under test.
        EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
        // Ignoring errors resumes with z after the bad row; the strict import ends there and keeps
        // only x.
        EXPECT_EQ(Column(data, QStringLiteral("a")), ignoreErrors
                                                         ? (QStringList{QStringLiteral("x"), QStringLiteral("z")})
                                                         : QStringList{QStringLiteral("x")});
    }
}

TEST(TTextImporter, SQLImportHandsParameterisedInserts)
{
    TDLMemDataSet data;
    AddField<TLargeintField>(data, QStringLiteral("a"));
    AddField<TDLWideStringField>(data, QStringLiteral("b"), 10);
    TTextImporter importer;
    QStringList statements;
    QList<TParams> params;
    // Receives one statement and its parameters for each row of the text; the importer's values
    // are checked from these copies.
    importer.OnSQLCallback = [&](const QString &ASQL, const TParams &AParams) {
        statements.append(ASQL);
        params.append(AParams);
    };
    // The doubled quote in the header stands for a single one, so the second column's name
    // contains a quote, a bracket and a whole SQL statement. It has to arrive as one quoted
    // identifier, while the row values travel as parameters.
    TTextStream text(QStringLiteral("a,\"x\"\"); drop table t; --\"\n1,x'FF'\n,\"\"\n"));
    importer.SQLImport(&data, text.Stream(), QStringLiteral("main.t"), QLatin1Char(','), QLatin1Char('.'),
                       text.Encoding(), true);
    ASSERT_EQ(statements.size(), 2);
    // Names from the text are always quoted as raw names.
    const QString name = QStringLiteral("x\"); drop table t; --");
    // The table name goes through QuoteObjectName and the column names through
    // QuoteIdentifierAlways, with one placeholder for each column.
    EXPECT_EQ(statements.at(0), QStringLiteral("insert into %1(%2, %3) values(?, ?)")
                                    .arg(QuoteObjectName(QStringLiteral("main.t")),
                                         QuoteIdentifierAlways(QStringLiteral("a")), QuoteIdentifierAlways(name)));
    // Guards the comparison above, which would prove nothing if the quoting function returned the
    // name unchanged.
    EXPECT_NE(QuoteIdentifierAlways(name), name);
    EXPECT_EQ(params.at(0).Items(0).Value().AsString(), QStringLiteral("1"));
    // The literal x'FF' is decoded before it is handed over: the parameter is a BLOB of one byte,
    // not the five characters of the text.
    EXPECT_EQ(params.at(0).Items(1).DataType(), TFieldType::ftBlob);
    EXPECT_EQ(params.at(0).Items(1).Value().AsBytes(), QByteArray("\xFF"));
    // Nothing before the comma means NULL.
    EXPECT_TRUE(params.at(1).Items(0).Value().IsNull());
    EXPECT_EQ(params.at(1).Items(1).Value().AsString(), QString());
}

TEST(TextDetection, GuessesTheDelimiter)
{
    // In the first case each line has two semicolons, while commas appear once in three lines and
    // not in the last, so the steady count wins. Several lines without a delimiter give a comma,
    // but a single line or an empty text gives QChar(0), meaning no guess, which a caller has to
    // handle.
    struct TCase {
        const char *Name;
        QString Text;
        QChar Delimiter;
    } cases[] = {
        {"semicolons beat commas inside values", QStringLiteral("a;b,c;d\r\n1;2,5;3\r\n4;5;6,1\r\n7;8;9\r\n"),
         QLatin1Char(';')},
        {"tabs", QStringLiteral("a\tb\tc\n1\t2\t3\n4\t5\t6\n"), QLatin1Char('\t')},
        {"one column", QStringLiteral("alpha\nbeta\ngamma\n"), QLatin1Char(',')},
        {"one line", QStringLiteral("a;b;c"), QChar(0)},
        {"pipes", QStringLiteral("a|b|c\n1|2|3\n4|5|6\n"), QLatin1Char('|')},
        {"empty", QString(), QChar(0)},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        TTextStream text(item.Text);
        EXPECT_EQ(TextDetection::DetectDelimiter(text.Stream(), text.Encoding()), item.Delimiter);
    }
    TTextStream text(QStringLiteral("a;b\n1;2\n"));
    // Without an encoding the bytes cannot be read as text, so the answer is QChar(0) even though
    // the stream has content.
    EXPECT_EQ(TextDetection::DetectDelimiter(text.Stream(), nullptr), QChar(0));
}

TEST(TextDetection, GuessesTheDecimalSeparator)
{
    // The delimiter is an input because it affects the answer: with a comma as delimiter, 1,5 is
    // two fields and the separator is a point. In 1.234,5 the point groups thousands, so the comma
    // is the decimal sign. A text without numbers gives a comma when the delimiter is a semicolon.
    struct TCase {
        const char *Name;
        QString Text;
        QChar Delimiter;
        QChar Separator;
    } cases[] = {
        {"decimal commas", QStringLiteral("v;w\n1,5;x\n2,25;y\n"), QLatin1Char(';'), QLatin1Char(',')},
        {"decimal points", QStringLiteral("v;w\n1.5;x\n2.25;y\n"), QLatin1Char(';'), QLatin1Char('.')},
        {"grouped both ways", QStringLiteral("1.234,5\t7,5\n"), QLatin1Char('\t'), QLatin1Char(',')},
        {"no numbers", QStringLiteral("a;b\nc;d\n"), QLatin1Char(';'), QLatin1Char(',')},
        {"comma delimiter", QStringLiteral("1,5\n"), QLatin1Char(','), QLatin1Char('.')},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        TTextStream text(item.Text);
        EXPECT_EQ(TextDetection::DetectDecimalSeparator(text.Stream(), text.Encoding(), item.Delimiter, true),
                  item.Separator);
    }
}
