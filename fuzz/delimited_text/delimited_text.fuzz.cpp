// SPDX-License-Identifier: GPL-3.0-or-later
// The text formats: delimited text (CSV with any delimiter, TSV) in the encoding
// and with the decimal separator the first byte picks. The readers row by row,
// the guesses of delimiter and decimal separator, and the import into the
// in-memory datasets a paste loads, whose every value is then read back.
#include "FuzzSupport.h"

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
        while (!reader->Eof()) {
            reader->ReadValues();
            reader->LastError();
        }

        stream.seek(0);
        TDLStoredMemDataSet stored;
        TTextImporter::LoadTextIntoMemDataSet(&stored, stream, encoding.get(), decimal, delimiter);
        ReadAll(stored);
        stream.seek(0);
        TDLMemDataSet typed;
        TTextImporter::LoadTextIntoMemDataSet(&typed, stream, encoding.get(), decimal, delimiter);
        ReadAll(typed);
    } catch (const ECustomException &) {
    }
    return 0;
}
