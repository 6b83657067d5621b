// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.CSVParser.h"

namespace {

// Reads one CSV row per call of ReadValues, passing characters through a small state machine until
// a line end, the end of the input or a misplaced quote. The text of the current value gathers in
// FValue, and addValue moves it to the result at a delimiter and at the row's end. FEof and
// FSkipLF carry over from one call to the next. An empty result means that the input is used up
// or, when FLastError is set, that a row was dropped.
enum class TState { LineStart, AfterDelimiter, Quoted, Unquoted, AfterQuote };

} // namespace

TVariantArray TCSVParser::ReadValues()
{
    TVariantArray values;
    FLastError.clear();
    if (FEof) {
        return values;
    }
    ReserveValues(values);
    FValue.Clear();
    TState state = TState::LineStart;
    bool quoted = false;
    const QChar delimiter = FDelimiter;
    const char16_t quotedStops[] = {u'"'};
    const char16_t unquotedStops[] = {delimiter.unicode(), u'"', u'\r', u'\n'};

    // Ends the value collected so far: unquoted and empty is Null.
    auto addValue = [&] {
        // The row a,,"" gives a, Null and the empty text. The last two both have no characters, so
        // the flag alone tells them apart, and it is reset for the next value.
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
            // Input that ends right after a line end gives no further row, while a last line "a,"
            // still gives a and Null. A quoted value left open is kept as far as it was read.
            if (state != TState::LineStart) {
                addValue();
            }
            FEof = true;
            FFieldCount = int(values.size());
            return values;
        }
        if (state == TState::Quoted) {
            if (c == QLatin1Char('"')) {
                state = TState::AfterQuote;
            } else {
                FValue.AppendChar(c);
                TakeRun(quotedStops);
            }
            continue;
        }
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // An empty line thus gives a row of one Null, not an empty result.
            addValue();
            if (c == QLatin1Char('\r')) {
                // The LF of a CR LF is still unread here; without the flag the next call would
                // take it for an empty row.
                FSkipLF = true;
            }
            FFieldCount = int(values.size());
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
                TakeRun(unquotedStops);
                state = TState::Unquoted;
            }
            break;
        case TState::Unquoted:
            if (c == QLatin1Char('"')) {
                skipRow();
                return values;
            }
            FValue.AppendChar(c);
            TakeRun(unquotedStops);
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
