// SPDX-License-Identifier: GPL-3.0-or-later
// The text formats: delimited text (CSV with any delimiter, TSV) in the encoding
// and with the decimal separator the first byte picks. The readers row by row,
// the guesses of delimiter and decimal separator, and the import into the
// in-memory datasets a paste loads, whose every value is then read back. The
// import keeps every row the reader gives (the first as the names when there
// are more), and a CSV export of what it read reads back to the same values.
// The same bytes also give known values (rows cut at RS, 0x1E, values at US,
// 0x1F), written out by the harness as a file of those values is written; the
// reader gives back every value as it was.
#include "FuzzSupport.h"
#include "TextRoundTrip.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "sqlite/Korrin.Data.TextDetection.h"
#include "sqlite/Korrin.Data.TextImport.h"
#include "sqlite/Korrin.Data.TextParser.h"
#include "sqlite/StoredMemDataSet.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"

#include <QBuffer>

#include <iterator>

namespace {

bool IsBlank(const TVariantArray &AValues)
{
    return AValues.size() == 1 && (AValues.first().IsNoValue() || AValues.first().AsString().trimmed().isEmpty());
}

void ReadAll(TDataSet &ADataSet)
{
    ADataSet.First();
    while (!ADataSet.Eof()) {
        for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
            ADataSet.Fields().Field(i)->AsString();
            ADataSet.Fields().Field(i)->Value();
        }
        ADataSet.Next();
    }
}

// The rows of known values the input gives, at most 64 of at most 64 values.
QList<QStringList> KnownRows(const QString &AText, bool ATsv)
{
    QList<QStringList> rows;
    for (const QString &line : AText.split(QChar(0x1E)).mid(0, 64)) {
        QStringList values = line.split(QChar(0x1F)).mid(0, 64);
        if (ATsv) {
            // TSV has no quoting: a value holds no TAB and no line end.
            for (QString &value : values) {
                value.remove(u'\t').remove(u'\r').remove(u'\n');
            }
        }
        rows << values;
    }
    return rows;
}

// The rows as a delimited file holds them: every CSV value quoted, its quotes doubled.
QString KnownFile(const QList<QStringList> &ARows, QChar ADelimiter, bool ATsv)
{
    QString text;
    for (const QStringList &row : ARows) {
        QStringList cells;
        for (const QString &value : row) {
            cells << (ATsv ? value : u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"');
        }
        text += cells.join(ADelimiter) + QStringLiteral("\r\n");
    }
    return text;
}

// A file written from known values reads back to those values, row by row.
void CheckKnownValues(const QString &AText, QChar ADelimiter, const TEncoding &AEncoding)
{
    const bool tsv = ADelimiter == u'\t';
    const QList<QStringList> rows = KnownRows(AText, tsv);
    const QString text = KnownFile(rows, ADelimiter, tsv);
    QByteArray bytes = AEncoding.GetBytes(text);
    if (AEncoding.GetString(bytes) != text) {
        return; // the code page has no form for a character of it
    }
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    const std::unique_ptr<TTextParser> reader = TextParsers::CreateTextParser(ADelimiter, &stream, &AEncoding);
    for (const QStringList &row : rows) {
        FuzzSupport::Check(!reader->Eof(), "the reader gives every row written");
        const TVariantArray values = reader->ReadValues();
        QStringList read;
        for (const Variant &value : values) {
            read << value.AsString();
        }
        if (read != row) {
            std::fprintf(stderr, "fuzz: written %s\nfuzz: read    %s\n", qPrintable(row.join(u'|')),
                         qPrintable(read.join(u'|')));
        }
        FuzzSupport::Check(read == row, "the reader gives back the values written");
    }
    FuzzSupport::Check(reader->ReadValues().isEmpty() && reader->Eof(), "the reader gives no row past those written");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    const std::uint8_t mode = AData[0];
    QBuffer stream;
    stream.setData(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1));
    stream.open(QIODevice::ReadOnly);

    static const char16_t delimiters[] = {u',', u'\t', u';', u'|', u' ', u':', u'#', u'~'};
    static const int codePages[] = {TEncoding::CP_UTF8, TEncoding::CP_UTF16LE, TEncoding::CP_UTF16BE,
                                    TEncoding::CP_ANSI};
    const std::unique_ptr<TEncoding> encoding = TEncoding::Create(codePages[(mode >> 3) % std::size(codePages)]);
    QChar delimiter(delimiters[mode % std::size(delimiters)]);
    const QChar decimal = (mode & 0x20) ? QLatin1Char(',') : QLatin1Char('.');
    CheckKnownValues(FuzzSupport::Utf8Text(AData + 1, ASize - 1), delimiter, *encoding);
    try {
        const QChar detected = TextDetection::DetectDelimiter(stream, encoding.get());
        stream.seek(0);
        TextDetection::DetectDecimalSeparator(stream, encoding.get(), detected.isNull() ? delimiter : detected,
                                              (mode & 0x40) != 0);
        if ((mode & 0x80) && !detected.isNull()) {
            delimiter = detected;
        }

        stream.seek(0);
        const std::unique_ptr<TTextParser> reader = TextParsers::CreateTextParser(delimiter, &stream, encoding.get());
        // Rows of data as the import counts them: none empty (a misplaced quote)
        // or blank; the first row names the fields when another row follows.
        int rows = 0;
        bool first = true;
        bool firstIsData = false;
        while (!reader->Eof()) {
            const TVariantArray values = reader->ReadValues();
            reader->LastError();
            const bool data = !values.isEmpty() && !IsBlank(values);
            if (first) {
                firstIsData = data;
                first = false;
            } else if (data) {
                ++rows;
            }
        }
        const int wanted = rows > 0 ? rows : (firstIsData ? 1 : 0);

        stream.seek(0);
        TDLStoredMemDataSet stored;
        TTextImporter::LoadTextIntoMemDataSet(&stored, stream, encoding.get(), decimal, delimiter);
        ReadAll(stored);
        FuzzSupport::Check(stored.RecordCount() == wanted, "the import keeps every row the reader gives");
        FuzzText::CheckCsvRoundTrip(stored);
        stream.seek(0);
        TDLMemDataSet typed;
        TTextImporter::LoadTextIntoMemDataSet(&typed, stream, encoding.get(), decimal, delimiter);
        ReadAll(typed);
        FuzzSupport::Check(typed.RecordCount() == wanted, "the typed import keeps every row the reader gives");
    } catch (const ECustomException &) {
    }
    return 0;
}
