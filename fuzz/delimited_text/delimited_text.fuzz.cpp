// SPDX-License-Identifier: GPL-3.0-or-later
// The text formats: delimited text (CSV with any delimiter, TSV) in the encoding
// and with the decimal separator the first byte picks. The readers row by row,
// the guesses of delimiter and decimal separator, and the import into the
// in-memory datasets a paste loads, whose every value is then read back. The
// import keeps every row the reader gives (the first as the names when there
// are more), and a CSV export of what it read reads back to the same values.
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
