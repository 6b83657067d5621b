// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.CSVParser.h"

namespace {

enum class TState { LineStart, AfterDelimiter, Quoted, Unquoted, AfterQuote };

} // namespace

TVariantArray TCSVParser::ReadValues()
{
    TVariantArray values;
    FLastError.clear();
    if (FEof) {
        return values;
    }
    values.reserve(64);
    FValue.Clear();
    TState state = TState::LineStart;
    bool quoted = false;
    const QChar delimiter = FDelimiter;

    // Ends the value collected so far: unquoted and empty is Null.
    auto addValue = [&] {
        if (!quoted && FValue.Length() == 0) {
            values.append(Variant::Null());
        } else {
            values.append(Variant(FValue.ToString()));
        }
        FValue.Clear();
        quoted = false;
    };
    // A misplaced quote: the rest of the row is read and dropped.
    auto skipRow = [&] {
        FLastError = QString::fromLatin1(QuoteError);
        values.clear();
        QChar c;
        for (;;) {
            if (!NextChar(c)) {
                FEof = true;
                return;
            }
            if (c == QLatin1Char('\n')) {
                return;
            }
            if (c == QLatin1Char('\r')) {
                FSkipLF = true;
                return;
            }
        }
    };

    QChar c;
    for (;;) {
        const bool more = NextChar(c);
        if (!more) {
            if (state != TState::LineStart) {
                addValue();
            }
            FEof = true;
            return values;
        }
        if (state == TState::Quoted) {
            if (c == QLatin1Char('"')) {
                state = TState::AfterQuote;
            } else {
                FValue.AppendChar(c);
            }
            continue;
        }
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            addValue();
            if (c == QLatin1Char('\r')) {
                FSkipLF = true;
            }
            return values;
        }
        if (c == delimiter) {
            addValue();
            state = TState::AfterDelimiter;
            continue;
        }
        switch (state) {
        case TState::LineStart:
        case TState::AfterDelimiter:
            if (c == QLatin1Char('"')) {
                quoted = true;
                state = TState::Quoted;
            } else {
                FValue.AppendChar(c);
                state = TState::Unquoted;
            }
            break;
        case TState::Unquoted:
            if (c == QLatin1Char('"')) {
                skipRow();
                return values;
            }
            FValue.AppendChar(c);
            break;
        case TState::AfterQuote:
            if (c == QLatin1Char('"')) {
                FValue.AppendChar(c);
                state = TState::Quoted;
            }
            break;
        case TState::Quoted:
            break;
        }
    }
}
