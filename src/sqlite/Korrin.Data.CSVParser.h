// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV reader: values split at the delimiter, double quotes around values that
// hold the delimiter, quotes or line breaks, doubled quotes inside them. An
// unquoted empty value reads as Null, a quoted one as the empty string. What the
// grid's paste and the text importer read CSV with.
#pragma once

#include "sqlite/Korrin.Data.TextParser.h"

// Owned by its caller; one thread.
//
// States of ReadValues, one character at a time:
//   line start      nothing of this row read yet
//   after delimiter a delimiter ended the last value
//   quoted          inside a quoted value (delimiters, CR and LF are text)
//   unquoted        inside an unquoted value (a double quote is an error)
//   after quote     a double quote inside a quoted value: "" is one quote, a
//                   delimiter or line end ends the value, other characters are dropped
// A LF, a CR LF or a lone CR ends the row. A NUL is text wherever it stands: ending the
// input there would drop the rest of the file without a word.
class TCSVParser : public TTextParser {
public:
    static constexpr const char *QuoteError = "CSV parser error: unexpected double-quote character.";

    using TTextParser::TTextParser;
    TVariantArray ReadValues() override;
};
