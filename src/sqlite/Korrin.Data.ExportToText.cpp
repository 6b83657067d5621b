// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.ExportToText.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.FieldLiterals.h"
#include "dataset/Korrin.Data.Fields.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Where the general form switches to an exponent: plain from 1e-4 up to 10^15.
constexpr int PlainExponentLimit = 15;

// A finite double as the shortest text that reads back as the same double, its
// digits placed as the general form places them ("0.1", "1234.5", "1e+20",
// "1.2345678901234567e-05"); the end of the text in ABuffer (64 bytes), or nullptr
// for the infinities and NaN, which have no number text.
char *ShortestRealChars(double AValue, char *ABuffer)
{
    // Has to match the buffers of WriteNumber and WriteStoredReal, since the pointer carries no
    // size.
    constexpr int BufferSize = 64;
    if (!std::isfinite(AValue)) {
        return nullptr;
    }
    if (AValue == 0) {
        // Without the sign of -0, as the field writes it.
        *ABuffer = '0';
        return ABuffer + 1;
    }
    char *const end = ABuffer + BufferSize;
    // Without a precision, to_chars gives the fewest digits that read back as the same double, 17
    // at most, so mantissa has room. 1234.5 becomes "1.2345e+03".
    char *const shortestEnd = std::to_chars(ABuffer, end, AValue, std::chars_format::scientific).ptr;
    char mantissa[24];
    int count = 0;
    const char *at = ABuffer;
    const bool negative = *at == '-';
    at += negative ? 1 : 0;
    // Keeps the digits without the point: "1.2345e+03" leaves "12345" and a count of 5.
    for (; *at != 'e'; ++at) {
        if (*at != '.') {
            mantissa[count++] = *at;
        }
    }
    int exponent = 0;
    // from_chars takes a minus but rejects a plus, so a plus is stepped over. Once the exponent is
    // read, ABuffer can be overwritten with the final text.
    std::from_chars(at + (at[1] == '+' ? 2 : 1), shortestEnd, exponent);
    char *out = ABuffer;
    if (negative) {
        *out++ = '-';
    }
    // 1e14 is still written out with its zeros, 1e15 becomes "1e+15"; 0.0001 (exponent -4) stays
    // plain, 0.00001 becomes "1e-05".
    if (exponent < -4 || exponent >= PlainExponentLimit) {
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
        // 0.00012 has the digits "12" and exponent -4, so three zeros follow the point.
        out = std::fill_n(out, -exponent - 1, '0');
        return std::copy(mantissa, mantissa + count, out);
    }
    // Runs to the longer of the digits and the whole part. 1200 has the digits "12" and exponent
    // 3, so two zeros are added and no point; 1234.5 gets its point before index 4.
    for (int i = 0; i < count || i <= exponent; ++i) {
        if (i == exponent + 1) {
            *out++ = '.';
        }
        *out++ = i < count ? mantissa[i] : '0';
    }
    return out;
}

bool IsDateTimeType(TFieldType AType)
{
    return AType == TFieldType::ftDate || AType == TFieldType::ftTime || AType == TFieldType::ftDateTime ||
           AType == TFieldType::ftTimeStamp;
}

} // namespace

void TTextExporter::BeginExport(QIODevice &AStream)
{
    TDataSetExporter::BeginExport(AStream);
    if (!FEncoding) {
        throw ECustomException(QStringLiteral("No encoding set for the text export"));
    }
    // Drops text left behind by an export that ended early, which would otherwise open this one.
    FPending.clear();
}

void TTextExporter::EndExport(QIODevice &AStream)
{
    Flush(AStream);
    TDataSetExporter::EndExport(AStream);
}

void TTextExporter::WritePreamble(QIODevice &AStream)
{
    // The preamble goes straight to the stream, so gathered text has to leave first to keep its
    // place ahead of it.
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
            // Copies the run up to and including the quote, then adds a second one: a"b comes out
            // as "a""b".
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
    // Compares the exact class, so a descendant that may format its value differently is not taken
    // for a plain number.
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
    // Null is not tested here; TTSVExporter asks FieldIsNull before it calls.
    if (qobject_cast<TFloatField *>(AField)) {
        end = ShortestRealChars(AField->AsFloat(), buffer);
    } else {
        end = std::to_chars(buffer, buffer + sizeof buffer, AField->AsLargeInt()).ptr;
    }
    return end && WriteNumberChars(AStream, buffer, end, AQuoteDelimiter);
}

bool TTextExporter::WriteStoredReal(QIODevice &AStream, TField *AField, bool AQuoteDelimiter)
{
    double stored = 0;
    // Date and time types are turned away before the stored value is looked at, so a real held in
    // such a column is not written as a bare number by this path.
    if (!IsTextWritableType(AField->DataType()) || IsDateTimeType(AField->DataType()) ||
        !SuspiciousReal(AField, stored)) {
        return false;
    }
    char buffer[64];
    char *end = ShortestRealChars(stored, buffer);
    return end && WriteNumberChars(AStream, buffer, end, AQuoteDelimiter);
}

bool TTextExporter::WriteNumberChars(QIODevice &AStream, const char *ABegin, const char *AEnd, bool AQuoteDelimiter)
{
    const QLatin1String text(ABegin, AEnd - ABegin);
    const ushort delimiter = FDelimiter.unicode();
    // The text is ASCII, so a delimiter from 128 up cannot occur in it, and the test also keeps
    // the narrowing to char exact. With '.' as delimiter 1.5 is quoted and 15 is not.
    if (AQuoteDelimiter && delimiter != 0 && delimiter < 128 &&
        std::memchr(ABegin, char(delimiter), size_t(AEnd - ABegin))) {
        FPending += QLatin1Char('"');
        FPending += text;
        FPending += QLatin1Char('"');
    } else {
        FPending += text;
    }
    FlushWhenFull(AStream);
    // Reached only with text appended, so callers can pass the result on as "value written".
    return true;
}

void TTextExporter::Flush(QIODevice &AStream)
{
    if (FPending.isEmpty()) {
        return;
    }
    const QByteArray bytes = FEncoding->GetBytes(FPending);
    // Emptied before the write, so text whose write fails is not sent again by a later flush.
    FPending.clear();
    if (AStream.write(bytes) != bytes.size()) {
        throw EInOutError(QStringLiteral("Write error: %1").arg(AStream.errorString()));
    }
}
