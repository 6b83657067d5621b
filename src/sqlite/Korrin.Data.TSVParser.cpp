// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.TSVParser.h"

TTSVParser::TTSVParser(QIODevice *AStream, const TEncoding *AEncoding) : TTextParser(AStream, AEncoding)
{
    FDelimiter = QLatin1Char('\t');
}

TVariantArray TTSVParser::ReadValues()
{
    TVariantArray values;
    if (FEof) {
        return values;
    }
    ReserveValues(values);
    const char16_t stops[] = {u'\t', u'\r', u'\n'};
    FValue.Clear();
    // A value has been started (a character or a TAB seen on this line).
    bool started = false;
    QChar c;
    for (;;) {
        if (!NextChar(c)) {
            if (started) {
                values.append(Variant(FValue.ToString()));
            }
            FEof = true;
            return values;
        }
        switch (c.unicode()) {
        case '\t':
            values.append(Variant(FValue.ToString()));
            FValue.Clear();
            started = true;
            break;
        case '\n':
            if (started) {
                values.append(Variant(FValue.ToString()));
                FValue.Clear();
            }
            if (!values.isEmpty()) {
                FFieldCount = int(values.size());
                return values;
            }
            break;
        case '\r':
            // A CR ends its line, alone or before a LF; the empty line gives one empty value.
            values.append(Variant(FValue.ToString()));
            FSkipLF = true;
            FFieldCount = int(values.size());
            return values;
        default:
            FValue.AppendChar(c);
            TakeRun(stops);
            started = true;
            break;
        }
    }
}
