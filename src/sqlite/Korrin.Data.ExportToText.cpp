// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.ExportToText.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Fields.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// QString::number(AValue, 'g', APrecision), the float fields' text, without a
// QString: the end of the text in ABuffer (64 bytes), or nullptr where only that
// function gives the same text: infinities, NaN, precisions above 15, and values
// exactly halfway between two texts of APrecision digits (it rounds those away
// from zero, the C library to even).
char *GeneralFloatChars(double AValue, int APrecision, char *ABuffer)
{
    constexpr int BufferSize = 64;
    if (!std::isfinite(AValue) || APrecision < 1 || APrecision > 15) {
        return nullptr;
    }
    if (AValue == 0) {
        // Without the sign of -0, as the field writes it.
        *ABuffer = '0';
        return ABuffer + 1;
    }
    char *const end = ABuffer + BufferSize;
    // Up to 15 digits a double's shortest text is its rounding at that precision;
    // only a value needing more digits can be a tie.
    char *shortestEnd = std::to_chars(ABuffer, end, AValue, std::chars_format::scientific).ptr;
    const int digits =
        int(std::count_if(ABuffer, std::find(ABuffer, shortestEnd, 'e'), [](char c) { return c >= '0' && c <= '9'; }));
    if (digits > APrecision) {
        // A tie's exact digits are a 5 after the kept ones, then zeros only.
        const char *exactEnd = std::to_chars(ABuffer, end, AValue, std::chars_format::scientific, 40).ptr;
        const char *digit = ABuffer + (*ABuffer == '-' ? 1 : 0);
        int seen = 0;
        bool tie = false;
        for (; digit < exactEnd && *digit != 'e'; ++digit) {
            if (*digit < '0' || *digit > '9') {
                continue;
            }
            if (seen == APrecision) {
                tie = *digit == '5';
            } else if (seen > APrecision && *digit != '0') {
                tie = false;
                break;
            }
            ++seen;
        }
        if (tie) {
            return nullptr;
        }
    }
    // Subnormals hold fewer digits than their shortest text shows.
    if (digits > APrecision || std::fabs(AValue) < std::numeric_limits<double>::min()) {
        return std::to_chars(ABuffer, end, AValue, std::chars_format::general, APrecision).ptr;
    }
    // The shortest digits, placed as the general form places them: plain between
    // 1e-4 and 10^APrecision, else with an exponent of at least two digits.
    char mantissa[24];
    int count = 0;
    const char *at = ABuffer;
    const bool negative = *at == '-';
    at += negative ? 1 : 0;
    for (; *at != 'e'; ++at) {
        if (*at != '.') {
            mantissa[count++] = *at;
        }
    }
    int exponent = 0;
    std::from_chars(at + (at[1] == '+' ? 2 : 1), shortestEnd, exponent);
    char *out = ABuffer;
    if (negative) {
        *out++ = '-';
    }
    if (exponent < -4 || exponent >= APrecision) {
        *out++ = mantissa[0];
        if (count > 1) {
            *out++ = '.';
            out = std::copy(mantissa + 1, mantissa + count, out);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) {
            *out++ = '0';
        }
        return std::to_chars(out, end, magnitude).ptr;
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -exponent - 1, '0');
        return std::copy(mantissa, mantissa + count, out);
    }
    for (int i = 0; i < count || i <= exponent; ++i) {
        if (i == exponent + 1) {
            *out++ = '.';
        }
        *out++ = i < count ? mantissa[i] : '0';
    }
    return out;
}

} // namespace

void TTextExporter::BeginExport(QIODevice &AStream)
{
    TDataSetExporter::BeginExport(AStream);
    if (!FEncoding) {
        throw ECustomException(QStringLiteral("No encoding set for the text export"));
    }
    FPending.clear();
}

void TTextExporter::EndExport(QIODevice &AStream)
{
    Flush(AStream);
    TDataSetExporter::EndExport(AStream);
}

void TTextExporter::WritePreamble(QIODevice &AStream)
{
    Flush(AStream);
    const QByteArray preamble = FEncoding->GetPreamble();
    if (!preamble.isEmpty() && AStream.write(preamble) != preamble.size()) {
        throw EInOutError(QStringLiteral("Write error: %1").arg(AStream.errorString()));
    }
}

void TTextExporter::WriteQuoted(QIODevice &AStream, QStringView AText)
{
    FPending += QLatin1Char('"');
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == QLatin1Char('"')) {
            FPending += AText.mid(start, i + 1 - start);
            FPending += QLatin1Char('"');
            start = i + 1;
        }
    }
    FPending += AText.mid(start);
    FPending += QLatin1Char('"');
    FlushWhenFull(AStream);
}

bool TTextExporter::IsPlainNumberField(const TField *AField)
{
    const QMetaObject *meta = AField->metaObject();
    return meta == &TLargeintField::staticMetaObject || meta == &TIntegerField::staticMetaObject ||
           meta == &TFloatField::staticMetaObject || meta == &TDLFloatField::staticMetaObject ||
           meta == &TCurrencyField::staticMetaObject || meta == &TDLCurrencyField::staticMetaObject;
}

bool TTextExporter::WriteNumber(QIODevice &AStream, TField *AField, bool AQuoteDelimiter)
{
    if (!IsPlainNumberField(AField)) {
        return false;
    }
    char buffer[64];
    char *end = nullptr;
    if (auto *floatField = qobject_cast<TFloatField *>(AField)) {
        end = GeneralFloatChars(floatField->AsFloat(), floatField->Precision(), buffer);
    } else {
        end = std::to_chars(buffer, buffer + sizeof buffer, AField->AsLargeInt()).ptr;
    }
    if (!end) {
        return false;
    }
    const QLatin1String text(buffer, end - buffer);
    const ushort delimiter = FDelimiter.unicode();
    if (AQuoteDelimiter && delimiter != 0 && delimiter < 128 &&
        std::memchr(buffer, char(delimiter), size_t(end - buffer))) {
        FPending += QLatin1Char('"');
        FPending += text;
        FPending += QLatin1Char('"');
    } else {
        FPending += text;
    }
    FlushWhenFull(AStream);
    return true;
}

void TTextExporter::Flush(QIODevice &AStream)
{
    if (FPending.isEmpty()) {
        return;
    }
    const QByteArray bytes = FEncoding->GetBytes(FPending);
    FPending.clear();
    if (AStream.write(bytes) != bytes.size()) {
        throw EInOutError(QStringLiteral("Write error: %1").arg(AStream.errorString()));
    }
}
