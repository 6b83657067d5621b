// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/TextFormat.h"

#include "system/Korrin.System.Exceptions.h"

#include <cmath>
#include <cstdio>

namespace {

// The largest index, width or precision a directive may give.
constexpr int MaxFormatNumber = 4096;

// Quotes the whole format text, not just the failing directive. It never returns, so the code
// after each check may rely on what was checked.
[[noreturn]] void InvalidFormat(const QString &AFormat)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(AFormat));
}

bool IsIntegral(const QVariant &AValue)
{
    switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Integers count as floats too, so "%f" with 3 gives "3.00"; a text argument is refused even when
// it holds a number.
bool IsFloat(const QVariant &AValue)
{
    return AValue.typeId() == QMetaType::Double || AValue.typeId() == QMetaType::Float || IsIntegral(AValue);
}

// Works on the finished text of FormatFloatDirective; the sign and the fraction are copied
// unchanged.
QString GroupThousands(const QString &ADigits)
{
    // ADigits: optional sign, integer digits, optional fraction.
    qsizetype start = (ADigits.startsWith(QLatin1Char('-'))) ? 1 : 0;
    qsizetype dot = ADigits.indexOf(QLatin1Char('.'));
    qsizetype end = dot < 0 ? ADigits.size() : dot;
    QString out = ADigits.left(start);
    for (qsizetype i = start; i < end; ++i) {
        // A comma goes before a digit when the integer digits left, this one included, are a
        // multiple of three: 1234567.89 gets them before 2 and 5, giving 1,234,567.89. The first
        // test keeps 123456 from starting with a comma.
        if (i > start && (end - i) % 3 == 0) {
            out += QLatin1Char(',');
        }
        out += ADigits[i];
    }
    out += ADigits.mid(end);
    return out;
}

// Expects AType in lower case. A negative APrecision means the directive gave none and selects the
// default of the type.
QString FormatFloatDirective(QChar AType, double AValue, int APrecision)
{
    // The longest text is the largest double under "%.18f": a sign, 309 integer digits, the point
    // and 18 decimals, 329 characters in all.
    char buffer[512];
    switch (AType.toLatin1()) {
    case 'e': {
        int digits = APrecision < 0 ? 15 : qBound(1, APrecision, 18);
        // The directive's precision counts all significant digits, printf's only those after the
        // point, hence one less: precision 3 turns 1234 into "1.23E+03", and the padding below
        // makes it "1.23E+003".
        std::snprintf(buffer, sizeof buffer, "%.*E", digits - 1, AValue);
        // Three exponent digits, as the texts expect ("1.0E+003").
        QString text = QString::fromLatin1(buffer);
        qsizetype e = text.indexOf(QLatin1Char('E'));
        // Infinity and NaN print without an "E" and pass through unchanged.
        if (e >= 0 && e + 2 <= text.size()) {
            QString exp = text.mid(e + 2);
            while (exp.size() < 3) {
                exp.prepend(QLatin1Char('0'));
            }
            text = text.left(e + 2) + exp;
        }
        return text;
    }
    case 'f':
    case 'n':
    case 'm': {
        int digits = APrecision < 0 ? 2 : qBound(0, APrecision, 18);
        std::snprintf(buffer, sizeof buffer, "%.*f", digits, AValue);
        QString text = QString::fromLatin1(buffer);
        return AType == QLatin1Char('f') ? text : GroupThousands(text);
    }
    default: { // 'g'
        int digits = APrecision < 0 ? 15 : qBound(1, APrecision, 18);
        std::snprintf(buffer, sizeof buffer, "%.*G", digits, AValue);
        return QString::fromLatin1(buffer);
    }
    }
}

} // namespace

namespace TextFormat {

// Walks AFormat once, copying plain characters and parsing each directive in the fixed order
// index, "-", width, precision, type. argIndex is the running position in AArgs, shared by "*"
// numbers and values, so "%*d" takes its width first and its value next. Arguments left over at
// the end are ignored.
QString Format(const QString &AFormat, const QVariantList &AArgs)
{
    QString out;
    out.reserve(AFormat.size() + 16 * AArgs.size());
    qsizetype argIndex = 0;
    const qsizetype n = AFormat.size();
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = AFormat[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (++i >= n) {
            InvalidFormat(AFormat);
        }
        if (AFormat[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        // Texts come from language files too: a number past the bound is refused
        // before it can overflow or ask for megabytes of padding. A negative "*"
        // argument comes back as is; callers read it as no width or precision.
        auto readNumber = [&](int &AValue) -> bool {
            if (i < n && AFormat[i] == QLatin1Char('*')) {
                if (argIndex >= AArgs.size() || !IsIntegral(AArgs[argIndex])) {
                    InvalidFormat(AFormat);
                }
                const QVariant &arg = AArgs[argIndex++];
                const bool isUnsigned = arg.typeId() == QMetaType::ULongLong || arg.typeId() == QMetaType::ULong ||
                                        arg.typeId() == QMetaType::UInt;
                // Unsigned arguments are compared as unsigned; read as signed, a huge one would
                // look negative and slip past the bound.
                if (isUnsigned ? arg.toULongLong() > quint64(MaxFormatNumber) : arg.toLongLong() > MaxFormatNumber) {
                    InvalidFormat(AFormat);
                }
                // Negative values become -1 before the narrowing to int; -4294967291 would
                // otherwise turn into 5.
                AValue = isUnsigned ? int(arg.toULongLong()) : int(qMax(arg.toLongLong(), qint64(-1)));
                ++i;
                return true;
            }
            bool any = false;
            AValue = 0;
            while (i < n && AFormat[i].isDigit()) {
                AValue = AValue * 10 + AFormat[i].digitValue();
                // Checked after each digit, so AValue never grows beyond 40,969 before it is
                // refused.
                if (AValue > MaxFormatNumber) {
                    InvalidFormat(AFormat);
                }
                ++i;
                any = true;
            }
            return any;
        };
        int number = 0;
        // The first number may be an index or a width, and only a following colon tells which:
        // "%1:8d" selects argument 1 and then reads width 8, while "%8d" keeps 8 as the width.
        bool hasNumber = readNumber(number);
        if (hasNumber && i < n && AFormat[i] == QLatin1Char(':')) {
            if (number < 0) {
                InvalidFormat(AFormat);
            }
            // Indexes count from zero and move the running position, so in "%0:s %s" the second
            // directive takes argument 1.
            argIndex = number;
            ++i;
            hasNumber = false;
        }
        bool leftAlign = false;
        if (i < n && AFormat[i] == QLatin1Char('-')) {
            leftAlign = true;
            ++i;
        }
        int width = -1;
        if (!hasNumber) {
            if (readNumber(number)) {
                width = number;
            }
        } else {
            width = number;
        }
        int precision = -1;
        if (i < n && AFormat[i] == QLatin1Char('.')) {
            ++i;
            // A dot without digits means precision 0, because readNumber clears the value before
            // looking for digits: "%.f" prints no decimals.
            readNumber(precision);
        }
        // Catches both a directive that ends before its type letter and an index or running
        // position past the last argument.
        if (i >= n || argIndex >= AArgs.size()) {
            InvalidFormat(AFormat);
        }
        const QVariant &arg = AArgs[argIndex++];
        QString text;
        switch (AFormat[i].toLower().toLatin1()) {
        case 'd':
        case 'u': {
            if (!IsIntegral(arg)) {
                InvalidFormat(AFormat);
            }
            bool negative = false;
            QString digits;
            if (arg.typeId() == QMetaType::ULongLong || arg.typeId() == QMetaType::ULong ||
                arg.typeId() == QMetaType::UInt) {
                digits = QString::number(arg.toULongLong());
            } else {
                qint64 v = arg.toLongLong();
                if (AFormat[i].toLower() == QLatin1Char('u')) {
                    // A signed argument under "u" prints as its low 32 bits: -1 gives 4294967295.
                    digits = QString::number(static_cast<quint32>(v));
                } else {
                    negative = v < 0;
                    // The sign is removed from the text rather than by negating v, which would
                    // overflow for the smallest qint64. It returns after the zero padding, so
                    // "%.4d" of -5 gives "-0005".
                    digits = QString::number(v).remove(QLatin1Char('-'));
                }
            }
            while (precision > 0 && digits.size() < precision) {
                digits.prepend(QLatin1Char('0'));
            }
            text = negative ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'x': {
            if (!IsIntegral(arg)) {
                InvalidFormat(AFormat);
            }
            text = QString::number(arg.toULongLong(), 16).toUpper();
            // A negative int is widened to 64 bits above; going through quint32 instead makes -1
            // print as FFFFFFFF, not as sixteen Fs.
            if (arg.typeId() == QMetaType::Int && arg.toInt() < 0) {
                text = QString::number(static_cast<quint32>(arg.toInt()), 16).toUpper();
            }
            while (precision > 0 && text.size() < precision) {
                text.prepend(QLatin1Char('0'));
            }
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm':
            if (!IsFloat(arg)) {
                InvalidFormat(AFormat);
            }
            text = FormatFloatDirective(AFormat[i].toLower(), arg.toDouble(), precision);
            break;
        case 'p':
            // Padded to 16 digits whatever the precision: 255 gives 00000000000000FF.
            text = QString::number(arg.toULongLong(), 16).toUpper().rightJustified(16, QLatin1Char('0'));
            break;
        case 's':
            if (!arg.canConvert<QString>()) {
                InvalidFormat(AFormat);
            }
            text = arg.toString();
            // For text the precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            if (precision >= 0 && text.size() > precision) {
                text.truncate(precision);
            }
            break;
        default:
            InvalidFormat(AFormat);
        }
        // Width is a minimum: longer text is not cut, and the -1 of a missing width never pads.
        if (width > text.size()) {
            text = leftAlign ? text.leftJustified(width) : text.rightJustified(width);
        }
        out += text;
    }
    return out;
}

} // namespace TextFormat
