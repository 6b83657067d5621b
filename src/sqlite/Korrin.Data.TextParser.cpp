// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.TextParser.h"

#include "sqlite/Korrin.Data.CSVParser.h"
#include "sqlite/Korrin.Data.TSVParser.h"

// Chooses and builds the row reader for a delimiter: a tab gives the TSV reader, while another
// character, say ';', gives the CSV reader with that delimiter set before the caller, who then
// owns it, reads a row.
TTextParser::TTextParser(QIODevice *AStream, const TEncoding *AEncoding) : FBuffer(AStream, AEncoding) {}

TTextParser::~TTextParser() = default;

std::unique_ptr<TTextParser> TextParsers::CreateTextParser(QChar ADelimiter, QIODevice *AStream,
                                                           const TEncoding *AEncoding)
{
    if (ADelimiter == QLatin1Char('\t')) {
        return std::make_unique<TTSVParser>(AStream, AEncoding);
    }
    auto parser = std::make_unique<TCSVParser>(AStream, AEncoding);
    parser->SetDelimiter(ADelimiter);
    return parser;
}
