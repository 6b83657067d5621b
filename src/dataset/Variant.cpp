// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Variant.h"

#include "dataset/Korrin.Data.Bytes.h"

#include "system/NumberFormat.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>
#include <limits>

namespace {

using Int128 = __int128;
// A currency is a 64-bit count of ten-thousandths: 12.34 is held as 123400. CurrencyToText pads to
// four digits and must change along with this scale.
constexpr std::int64_t CurrencyScale = 10000;

// Being noreturn, it can end a branch of a function that returns a value without a return
// statement after it.
[[noreturn]] void CastError(TVarType AFrom, const QString &ATo)
{
    throw EVariantTypeCastError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                                    .arg(VariantOps::VarTypeName(AFrom), ATo));
}

[[noreturn]] void InvalidOp()
{
    throw EVariantInvalidOpError(QStringLiteral("Invalid variant operation"));
}

[[noreturn]] void Overflow()
{
    throw EVariantOverflowError(QStringLiteral("Variant overflow"));
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t RoundToInt64(double AValue)
{
    const double rounded = std::round(AValue);
    // The test is written as a negation so that NaN, for which every comparison is false, also
    // ends in Overflow. The upper bound is exclusive because 2^63 itself does not fit, and casting
    // a value outside the range is undefined.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
        Overflow();
    }
    return static_cast<std::int64_t>(rounded);
}

// Accepts true and false in any case, or a number: "0" is false, "2.5" is true, "yes" fails. The
// word lists of the storage settings play no part here.
bool TextToBoolean(const QString &AText, bool &AValue)
{
    const QString text = AText.trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        AValue = true;
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        AValue = false;
        return true;
    }
    double number = 0;
    if (NumberFormat::TryStrToFloat(text, number)) {
        AValue = number != 0;
        return true;
    }
    return false;
}

// A text read as the narrowest numeric kind that holds it.
Variant TextToNumber(const QString &AText)
{
    std::int64_t integer = 0;
    // Integers are tried first because a double would lose digits beyond 2^53. "7" becomes an
    // Int32, "3000000000" an Int64 and "1.5" a Double.
    if (NumberFormat::TryStrToInt64(AText.trimmed(), integer)) {
        if (integer >= std::numeric_limits<std::int32_t>::min() &&
            integer <= std::numeric_limits<std::int32_t>::max()) {
            return Variant(static_cast<std::int32_t>(integer));
        }
        return Variant(integer);
    }
    double number = 0;
    if (NumberFormat::TryStrToFloat(AText, number)) {
        return Variant(number);
    }
    CastError(TVarType::vtString, VariantOps::VarTypeName(TVarType::vtDouble));
}

QString CurrencyToText(std::int64_t AScaled)
{
    const bool negative = AScaled < 0;
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose magnitude
    // does not fit a signed one.
    const auto magnitude = negative ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(AScaled)
                                    : static_cast<std::uint64_t>(AScaled);
    QString text = QString::number(magnitude / CurrencyScale);
    // The padding keeps leading zeros: 10500 splits into 1 and 500, which becomes "0500", then
    // "05" without its trailing zeros, and the text is "1.05".
    QString fraction = QString::number(magnitude % CurrencyScale).rightJustified(4, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0'))) {
        fraction.chop(1);
    }
    // A whole amount has lost all four zeros by now and is written without a point: 20000 gives
    // "2".
    if (!fraction.isEmpty()) {
        text += QLatin1Char('.') + fraction;
    }
    // The sign is added last because a whole part of 0 cannot carry it: -5 gives "-0.0005".
    return negative ? QLatin1Char('-') + text : text;
}

// Ranks of the numeric ladder; DateTime is handled apart.
int Rank(TVarType AType)
{
    // Arithmetic works in the higher rank of its two operands and relies on these numbers: up to 2
    // is integer, 3 is currency, 4 is floating point. The -1 is what IsNumeric tests for.
    switch (AType) {
    case TVarType::vtBoolean:
        return 0;
    case TVarType::vtInt32:
        return 1;
    case TVarType::vtInt64:
        return 2;
    case TVarType::vtCurrency:
        return 3;
    case TVarType::vtDouble:
    case TVarType::vtDateTime:
        return 4;
    default:
        return -1;
    }
}

// Booleans belong here because AsInt64 reads them as 1 and 0.
bool IsIntegerKind(TVarType AType)
{
    return AType == TVarType::vtBoolean || AType == TVarType::vtInt32 || AType == TVarType::vtInt64;
}

// NaN would come out as equal, so the caller must sort it out first.
int Sign(long double ALeft, long double ARight)
{
    return ALeft < ARight ? -1 : (ALeft > ARight ? 1 : 0);
}

// Picks the most exact common form: 64-bit integers, then scaled 128-bit integers once a currency
// is involved, and long double only when a Double or a date-time takes part.
int CompareNumerics(const Variant &ALeft, const Variant &ARight)
{
    const TVarType left = ALeft.Type();
    const TVarType right = ARight.Type();
    if (IsIntegerKind(left) && IsIntegerKind(right)) {
        const std::int64_t a = ALeft.AsInt64();
        const std::int64_t b = ARight.AsInt64();
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    if ((left == TVarType::vtCurrency || IsIntegerKind(left)) &&
        (right == TVarType::vtCurrency || IsIntegerKind(right))) {
        // The integer side is raised to the currency scale, which may need more than 64 bits; the
        // currency side already has it.
        const Int128 a =
            left == TVarType::vtCurrency ? Int128(ALeft.AsCurrency()) : Int128(ALeft.AsInt64()) * CurrencyScale;
        const Int128 b =
            right == TVarType::vtCurrency ? Int128(ARight.AsCurrency()) : Int128(ARight.AsInt64()) * CurrencyScale;
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    const double a = ALeft.AsDouble();
    const double b = ARight.AsDouble();
    if (std::isnan(a) || std::isnan(b)) {
        return CompareDoubles(a, b);
    }
    // Exact against 64-bit integers: long double holds every int64 and every double.
    auto exact = [](const Variant &AValue) -> long double {
        // Going through AsDouble would make 9007199254740993 equal to the Double 9007199254740992,
        // since a double cannot hold the odd number.
        if (IsIntegerKind(AValue.Type())) {
            return static_cast<long double>(AValue.AsInt64());
        }
        if (AValue.Type() == TVarType::vtCurrency) {
            return static_cast<long double>(AValue.AsCurrency()) / CurrencyScale;
        }
        return static_cast<long double>(AValue.AsDouble());
    };
    return Sign(exact(ALeft), exact(ARight));
}

// The text side converted to the kind of the numeric side.
Variant ConvertTextFor(const Variant &AText, TVarType AOther)
{
    // Boolean and date-time partners let the text use their own notations, such as "true" or an
    // ISO date. For other kinds the text chooses its own numeric type: "1.5" against an Int32 of 1
    // stays 1.5 and is greater, not rounded first.
    switch (AOther) {
    case TVarType::vtBoolean:
        return Variant(AText.AsBoolean());
    case TVarType::vtDateTime:
        return Variant::FromDateTime(AText.AsDateTime());
    default:
        return TextToNumber(AText.AsString());
    }
}

// The single ordering behind Compare, CompareOrder and Equals. The tests build on each other:
// values without content are settled first, and text paired with text must return before the GUID
// branch, which also admits strings.
int CompareValues(const Variant &ALeft, const Variant &ARight)
{
    const TVarType left = ALeft.Type();
    const TVarType right = ARight.Type();
    // Empty and Null equal each other and sort before everything else.
    if (ALeft.IsNoValue() || ARight.IsNoValue()) {
        return ALeft.IsNoValue() == ARight.IsNoValue() ? 0 : (ALeft.IsNoValue() ? -1 : 1);
    }
    if (ALeft.IsNumeric() && ARight.IsNumeric()) {
        return CompareNumerics(ALeft, ARight);
    }
    if (left == TVarType::vtString && right == TVarType::vtString) {
        // Reduces the result to -1, 0 or 1; the comparison minds case and follows character codes,
        // not the language.
        const int c = QStringView(ALeft.AsString()).compare(ARight.AsString(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (left == TVarType::vtString && ARight.IsNumeric()) {
        // Text that cannot be read as the other side's kind throws here instead of counting as
        // unequal.
        return CompareNumerics(ConvertTextFor(ALeft, right), ARight);
    }
    if (ALeft.IsNumeric() && right == TVarType::vtString) {
        return CompareNumerics(ALeft, ConvertTextFor(ARight, left));
    }
    if (left == TVarType::vtBytes && right == TVarType::vtBytes) {
        return CompareBytes(ALeft.AsBytes(), ARight.AsBytes());
    }
    // At least one side is a GUID by now; text on the other side is parsed, and text that is no
    // GUID throws.
    if ((left == TVarType::vtGuid || left == TVarType::vtString) &&
        (right == TVarType::vtGuid || right == TVarType::vtString)) {
        return CompareBytes(Guid::GuidToBytes(ALeft.AsGuid()), Guid::GuidToBytes(ARight.AsGuid()));
    }
    if (left == TVarType::vtArray && right == TVarType::vtArray) {
        const QList<Variant> a = ALeft.AsArray();
        const QList<Variant> b = ARight.AsArray();
        // The first differing pair decides; if there is none, the shorter array comes first, so
        // [1,2] is less than [1,2,0].
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (const int c = CompareValues(a[i], b[i]); c != 0) {
                return c;
            }
        }
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    // Reached by pairs with no common order, such as Bytes with a number.
    InvalidOp();
}

// An operand of arithmetic, reduced to a numeric kind.
Variant Numeric(const Variant &AValue)
{
    // Empty and Null are not numeric and would be refused below, so callers deal with them
    // beforehand.
    if (AValue.Type() == TVarType::vtString) {
        return TextToNumber(AValue.AsString());
    }
    if (!AValue.IsNumeric()) {
        InvalidOp();
    }
    return AValue;
}

// Division is not among them because it always yields a Double and needs none of the promotion in
// Arithmetic.
enum class TOp { Add, Subtract, Multiply };

Variant Arithmetic(const Variant &ALeft, const Variant &ARight, TOp AOp)
{
    // One operand without a value makes the whole result Null, before its partner is even checked.
    if (ALeft.IsNoValue() || ARight.IsNoValue()) {
        return Variant::Null();
    }
    // Only two texts under Add are joined: "2" + "3" is "23", while "2" + 3 and "2" * "3" go on as
    // numbers and give 5 and 6.
    if (AOp == TOp::Add && ALeft.Type() == TVarType::vtString && ARight.Type() == TVarType::vtString) {
        return Variant(ALeft.AsString() + ARight.AsString());
    }
    const Variant a = Numeric(ALeft);
    const Variant b = Numeric(ARight);
    const bool leftDate = a.Type() == TVarType::vtDateTime;
    const bool rightDate = b.Type() == TVarType::vtDateTime;
    // The shared way out for floating-point operands and for exact results that do not fit.
    auto asDouble = [&]() {
        const double x = a.AsDouble();
        const double y = b.AsDouble();
        return AOp == TOp::Add ? x + y : (AOp == TOp::Subtract ? x - y : x * y);
    };
    if (leftDate || rightDate) {
        // Before 1899-12-30 a date-time is not a linear count (-1.25 is 06:00 of the day
        // before, later than -1.0): sums and differences are taken on the linear days.
        const double x = leftDate ? DateTime::DateTimeToLinearDays(a.AsDouble()) : a.AsDouble();
        // Adding 1 to -1.25 shows the need: its linear value is -0.75, the sum 0.25, which is
        // 06:00 on 1899-12-30. Adding to the raw number would give -0.25.
        const double y = rightDate ? DateTime::DateTimeToLinearDays(b.AsDouble()) : b.AsDouble();
        if (AOp == TOp::Add && leftDate != rightDate) {
            return Variant::FromDateTime(DateTime::LinearDaysToDateTime(x + y));
        }
        if (AOp == TOp::Subtract && leftDate && !rightDate) {
            return Variant::FromDateTime(DateTime::LinearDaysToDateTime(x - y));
        }
        // The distance between two dates is a number of days, hence a plain Double and not a
        // date-time.
        if (AOp == TOp::Subtract && leftDate && rightDate) {
            return Variant(x - y);
        }
        // Two dates added, a date taken from a number, and products have no meaning as a date, so
        // the raw numbers are used.
        return Variant(asDouble());
    }
    const int rank = std::max(Rank(a.Type()), Rank(b.Type()));
    if (rank <= 2) {
        const std::int64_t x = a.AsInt64();
        const std::int64_t y = b.AsInt64();
        std::int64_t result = 0;
        const bool overflow = AOp == TOp::Add        ? __builtin_add_overflow(x, y, &result)
                              : AOp == TOp::Subtract ? __builtin_sub_overflow(x, y, &result)
                                                     : __builtin_mul_overflow(x, y, &result);
        // An overflow turns into a Double, trading precision for range instead of throwing.
        if (overflow) {
            return Variant(asDouble());
        }
        // Operands up to Int32 keep an Int32 result while it fits: 2147483647 + 1 becomes the
        // Int64 2147483648. One Int64 operand keeps the result an Int64 however small it is. Two
        // Booleans add up to an Int32.
        if (rank <= 1 && result >= std::numeric_limits<std::int32_t>::min() &&
            result <= std::numeric_limits<std::int32_t>::max()) {
            return Variant(static_cast<std::int32_t>(result));
        }
        return Variant(result);
    }
    if (rank == 3) {
        const Int128 x =
            a.Type() == TVarType::vtCurrency ? Int128(a.AsCurrency()) : Int128(a.AsInt64()) * CurrencyScale;
        const Int128 y =
            b.Type() == TVarType::vtCurrency ? Int128(b.AsCurrency()) : Int128(b.AsInt64()) * CurrencyScale;
        Int128 result = 0;
        if (AOp == TOp::Add) {
            result = x + y;
        } else if (AOp == TOp::Subtract) {
            result = x - y;
        } else {
            // Both factors carry the scale, so it has to be divided out once: 1.5 * 2.25 is 15000
            // * 22500 = 337500000, which gives 33750, that is 3.375.
            const Int128 product = x * y;
            const Int128 half = CurrencyScale / 2;
            // Integer division cuts toward zero, so the half takes the sign of the product to
            // round halves away from zero on both sides.
            result = (product >= 0 ? product + half : product - half) / CurrencyScale;
        }
        if (result < std::numeric_limits<std::int64_t>::min() || result > std::numeric_limits<std::int64_t>::max()) {
            return Variant(asDouble());
        }
        return Variant::FromCurrency(static_cast<std::int64_t>(result));
    }
    return Variant(asDouble());
}

// Three-valued: 0 false, 1 true, -1 no value.
int Truth(const Variant &AValue)
{
    return AValue.IsNoValue() ? -1 : (AValue.AsBoolean() ? 1 : 0);
}

bool IsBitwise(const Variant &ALeft, const Variant &ARight)
{
    // Booleans are left out, so And and Or on them stay logical and return a Boolean.
    auto integer = [](TVarType AType) { return AType == TVarType::vtInt32 || AType == TVarType::vtInt64; };
    return integer(ALeft.Type()) && integer(ARight.Type());
}

void CheckLogical(const Variant &AValue)
{
    const TVarType type = AValue.Type();
    // Refuses Bytes, GUIDs and arrays. Text passes here, but AsBoolean may still reject its
    // content.
    if (!AValue.IsNoValue() && !AValue.IsNumeric() && type != TVarType::vtString) {
        InvalidOp();
    }
}

// With two Int32 operands, And and Or cannot set bits beyond the sign-extended 32, so the
// narrowing loses nothing.
Variant IntegerResult(std::int64_t AValue, const Variant &ALeft, const Variant &ARight)
{
    if (ALeft.Type() == TVarType::vtInt64 || ARight.Type() == TVarType::vtInt64) {
        return Variant(AValue);
    }
    return Variant(static_cast<std::int32_t>(AValue));
}

} // namespace

// The list is shared and constant: copies of the variant point to the same items, and none of them
// can change it for the others.
Variant::Variant(const QList<Variant> &AItems) : FValue(std::make_shared<const QList<Variant>>(AItems)) {}

// Not the same as Empty: the As methods read Empty as zero, false or an empty value but throw a
// cast error for Null.
Variant Variant::Null()
{
    Variant value;
    value.FValue = TNull{};
    return value;
}

// Takes the scaled count, not the amount: pass 123400 for 12.34.
Variant Variant::FromCurrency(std::int64_t AScaled)
{
    Variant value;
    value.FValue = TCurrency{AScaled};
    return value;
}

// The wrapper type marks the number as a date-time; a bare double would be stored as the Double
// kind.
Variant Variant::FromDateTime(TDateTime AValue)
{
    Variant value;
    value.FValue = TDate{AValue};
    return value;
}

Variant Variant::FromQVariant(const QVariant &AValue)
{
    // An empty text is a value, not a null, even when it is a null QString.
    if (AValue.typeId() == QMetaType::QString) {
        return Variant(AValue.toString());
    }
    if (!AValue.isValid() || AValue.isNull()) {
        return Null();
    }
    switch (AValue.typeId()) {
    case QMetaType::Bool:
        return Variant(AValue.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Variant(static_cast<std::int32_t>(AValue.toInt()));
    // An unsigned 32-bit value can exceed the Int32 range, so it goes straight to Int64.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return Variant(static_cast<std::int64_t>(AValue.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong value = AValue.toULongLong();
        // Values above 9223372036854775807 do not fit an Int64; as a Double they keep their size
        // but may lose their last digits.
        if (value > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) {
            return Variant(static_cast<double>(value));
        }
        return Variant(static_cast<std::int64_t>(value));
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return Variant(AValue.toDouble());
    case QMetaType::QByteArray:
        return Variant(AValue.toByteArray());
    case QMetaType::QUuid:
        return Variant(AValue.toUuid());
    case QMetaType::QDateTime: {
        // Takes the date and clock time as the QDateTime shows them, down to the millisecond,
        // without converting between time zones.
        const QDateTime dt = AValue.toDateTime();
        const QDate date = dt.date();
        const QTime time = dt.time();
        return FromDateTime(DateTime::EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                                                     time.second(), time.msec()));
    }
    case QMetaType::QVariantList: {
        QList<Variant> items;
        // Converts each item by the same rules, so nested lists work and a null item becomes Null.
        for (const QVariant &item : AValue.toList()) {
            items.append(FromQVariant(item));
        }
        return Variant(items);
    }
    default:
        // Types without a case of their own, such as QDate, are stored as whatever text Qt makes
        // of them.
        return Variant(AValue.toString());
    }
}

// Booleans and date-times count as numeric; text does not, even when it holds a number, and
// neither do Empty and Null.
bool Variant::IsNumeric() const
{
    return Rank(Type()) >= 0;
}

bool Variant::AsBoolean() const
{
    switch (Type()) {
    case TVarType::vtEmpty:
        return false;
    case TVarType::vtBoolean:
        return std::get<bool>(FValue);
    case TVarType::vtString: {
        bool value = false;
        if (!TextToBoolean(std::get<QString>(FValue), value)) {
            CastError(Type(), VariantOps::VarTypeName(TVarType::vtBoolean));
        }
        return value;
    }
    case TVarType::vtDouble:
    case TVarType::vtDateTime:
        return AsDouble() != 0;
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return AsInt64() != 0;
    case TVarType::vtCurrency:
        // Tests the scaled count, so 0.0001 is true although it would round to 0 as an integer.
        return std::get<TCurrency>(FValue).Scaled != 0;
    default:
        CastError(Type(), VariantOps::VarTypeName(TVarType::vtBoolean));
    }
}

// Converts through AsInt64 and so shares its rounding; a result outside 32 bits throws rather than
// being cut.
std::int32_t Variant::AsInteger() const
{
    const std::int64_t value = AsInt64();
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        Overflow();
    }
    return static_cast<std::int32_t>(value);
}

std::int64_t Variant::AsInt64() const
{
    switch (Type()) {
    case TVarType::vtEmpty:
        return 0;
    case TVarType::vtBoolean:
        return std::get<bool>(FValue) ? 1 : 0;
    case TVarType::vtInt32:
        return std::get<std::int32_t>(FValue);
    case TVarType::vtInt64:
        return std::get<std::int64_t>(FValue);
    case TVarType::vtCurrency: {
        const std::int64_t scaled = std::get<TCurrency>(FValue).Scaled;
        const std::int64_t whole = scaled / CurrencyScale;
        const std::int64_t rest = scaled % CurrencyScale;
        // The remainder has the sign of the amount, hence two tests: 25000 splits into 2 and 5000
        // and gives 3, while -25000 gives -3. This matches the rounding of Doubles.
        return whole + (rest >= CurrencyScale / 2 ? 1 : (rest <= -CurrencyScale / 2 ? -1 : 0));
    }
    case TVarType::vtDouble:
    case TVarType::vtDateTime:
        return RoundToInt64(AsDouble());
    case TVarType::vtString:
        // TextToNumber returns a numeric kind or throws, so the second call cannot come back here.
        // "3.7" passes through a Double and gives 4.
        return TextToNumber(std::get<QString>(FValue)).AsInt64();
    default:
        CastError(Type(), VariantOps::VarTypeName(TVarType::vtInt64));
    }
}

double Variant::AsDouble() const
{
    switch (Type()) {
    case TVarType::vtDouble:
        return std::get<double>(FValue);
    case TVarType::vtDateTime:
        // A date-time gives its raw day number, which before 1899-12-30 is not a linear count.
        return std::get<TDate>(FValue).Value;
    case TVarType::vtCurrency:
        return static_cast<double>(std::get<TCurrency>(FValue).Scaled) / CurrencyScale;
    case TVarType::vtString: {
        double value = 0;
        if (!NumberFormat::TryStrToFloat(std::get<QString>(FValue), value)) {
            CastError(Type(), VariantOps::VarTypeName(TVarType::vtDouble));
        }
        return value;
    }
    case TVarType::vtEmpty:
    case TVarType::vtBoolean:
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        // Integers beyond 2^53 may lose their last digits here, which is why comparisons and
        // integer arithmetic avoid this path.
        return static_cast<double>(AsInt64());
    default:
        CastError(Type(), VariantOps::VarTypeName(TVarType::vtDouble));
    }
}

// Returns the scaled count, the counterpart of FromCurrency.
std::int64_t Variant::AsCurrency() const
{
    switch (Type()) {
    case TVarType::vtCurrency:
        return std::get<TCurrency>(FValue).Scaled;
    case TVarType::vtEmpty:
    case TVarType::vtBoolean:
    case TVarType::vtInt32:
    case TVarType::vtInt64: {
        std::int64_t result = 0;
        // Multiplying as integers keeps every digit; an amount too large for the scale throws.
        if (__builtin_mul_overflow(AsInt64(), CurrencyScale, &result)) {
            Overflow();
        }
        return result;
    }
    default:
        // Doubles, date-times and text are rounded to four decimals: 1.23456 becomes 12345.6, then
        // 12346, that is 1.2346.
        return RoundToInt64(AsDouble() * CurrencyScale);
    }
}

TDateTime Variant::AsDateTime() const
{
    if (Type() == TVarType::vtString) {
        const QString text = std::get<QString>(FValue).trimmed();
        TDateTime value = 0;
        // ISO text is tried first, then a plain number taken as a day count, so "1.5" is noon of
        // 1899-12-31.
        if (DateTime::TryISOTextToDateTime(text, value) || NumberFormat::TryStrToFloat(text, value)) {
            return value;
        }
        CastError(Type(), VariantOps::VarTypeName(TVarType::vtDateTime));
    }
    // Any numeric kind is read as a day number, and Empty gives day 0.
    if (IsNumeric() || IsEmpty()) {
        return AsDouble();
    }
    CastError(Type(), VariantOps::VarTypeName(TVarType::vtDateTime));
}

// Null, Bytes and arrays have no text form and throw. The words for Booleans can be read back by
// TextToBoolean, which ignores case.
QString Variant::AsString() const
{
    switch (Type()) {
    case TVarType::vtEmpty:
        return QString();
    case TVarType::vtBoolean:
        return std::get<bool>(FValue) ? QStringLiteral("True") : QStringLiteral("False");
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return QString::number(AsInt64());
    case TVarType::vtDouble:
        return NumberFormat::FloatToStr(std::get<double>(FValue));
    case TVarType::vtCurrency:
        return CurrencyToText(std::get<TCurrency>(FValue).Scaled);
    case TVarType::vtDateTime:
        return DateTime::DateTimeToDisplayISO(std::get<TDate>(FValue).Value);
    case TVarType::vtString:
        return std::get<QString>(FValue);
    case TVarType::vtGuid:
        return Guid::GuidToString(std::get<TGUID>(FValue));
    default:
        CastError(Type(), VariantOps::VarTypeName(TVarType::vtString));
    }
}

// Text is not converted to bytes; apart from Bytes itself, only Empty is accepted.
QByteArray Variant::AsBytes() const
{
    if (Type() == TVarType::vtBytes) {
        return std::get<QByteArray>(FValue);
    }
    if (Type() == TVarType::vtEmpty) {
        return QByteArray();
    }
    CastError(Type(), VariantOps::VarTypeName(TVarType::vtBytes));
}

TGUID Variant::AsGuid() const
{
    switch (Type()) {
    case TVarType::vtGuid:
        return std::get<TGUID>(FValue);
    case TVarType::vtEmpty:
        return TGUID();
    case TVarType::vtString: {
        TGUID guid;
        if (!Guid::TryStringToGuid(std::get<QString>(FValue).trimmed(), guid)) {
            // Malformed text raises EConvertError, unlike the cast error for a wrong kind, so
            // callers that catch one will not necessarily see the other. The message quotes the
            // text untrimmed.
            throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(std::get<QString>(FValue)));
        }
        return guid;
    }
    default:
        CastError(Type(), VariantOps::VarTypeName(TVarType::vtGuid));
    }
}

// Returns a list of its own; changing it leaves the variant as it was.
QList<Variant> Variant::AsArray() const
{
    if (Type() == TVarType::vtArray) {
        return *std::get<TItems>(FValue);
    }
    if (Type() == TVarType::vtEmpty) {
        return {};
    }
    CastError(Type(), VariantOps::VarTypeName(TVarType::vtArray));
}

// Not fully reversible: currencies and date-times leave as plain doubles, so FromQVariant brings
// them back as Double.
QVariant Variant::ToQVariant() const
{
    switch (Type()) {
    case TVarType::vtEmpty:
        return QVariant();
    case TVarType::vtNull:
        // A QVariant holding nullptr is valid but null, which keeps Null apart from the invalid
        // QVariant for Empty. FromQVariant turns both into Null.
        return QVariant::fromValue(nullptr);
    case TVarType::vtBoolean:
        return QVariant(std::get<bool>(FValue));
    case TVarType::vtInt32:
        return QVariant(static_cast<int>(std::get<std::int32_t>(FValue)));
    case TVarType::vtInt64:
        return QVariant(static_cast<qlonglong>(std::get<std::int64_t>(FValue)));
    case TVarType::vtDouble:
    case TVarType::vtDateTime:
        return QVariant(AsDouble());
    case TVarType::vtCurrency:
        return QVariant(AsDouble());
    case TVarType::vtString:
        return QVariant(std::get<QString>(FValue));
    case TVarType::vtBytes:
        return QVariant(std::get<QByteArray>(FValue));
    case TVarType::vtGuid:
        return QVariant(std::get<TGUID>(FValue));
    case TVarType::vtArray: {
        QVariantList items;
        for (const Variant &item : *std::get<TItems>(FValue)) {
            items.append(item.ToQVariant());
        }
        return items;
    }
    }
    return QVariant();
}

// Stricter than VariantOps::Equals: the kinds must match, so an Int32 of 1 and an Int64 of 1
// differ here but are equal there.
bool Variant::operator==(const Variant &AOther) const
{
    if (Type() != AOther.Type()) {
        return false;
    }
    switch (Type()) {
    case TVarType::vtDouble:
    case TVarType::vtDateTime:
        // Goes through CompareDoubles because the built-in == finds NaN unequal even to itself.
        return CompareDoubles(AsDouble(), AOther.AsDouble()) == 0;
    case TVarType::vtArray:
        // Compares the items; comparing FValue directly would only tell whether both share the
        // same list.
        return *std::get<TItems>(FValue) == *std::get<TItems>(AOther.FValue);
    default:
        return FValue == AOther.FValue;
    }
}

QString VariantOps::VarTypeName(TVarType AType)
{
    static const char *const Names[] = {"Empty",    "Null", "Boolean", "Integer", "Int64", "Double",
                                        "Currency", "Date", "String",  "Bytes",   "Guid",  "Array"};
    // The enum value is the index, so the names must stay in the order of TVarType, and a new kind
    // needs its name at the matching place.
    return QString::fromLatin1(Names[static_cast<int>(AType)]);
}

namespace VariantOps {

TVariantRelationship Compare(const Variant &ALeft, const Variant &ARight)
{
    // Any pair gets one of three answers or an exception; there is no "not comparable" result.
    const int c = CompareValues(ALeft, ARight);
    return c == 0 ? TVariantRelationship::vrEqual
                  : (c < 0 ? TVariantRelationship::vrLessThan : TVariantRelationship::vrGreaterThan);
}

int CompareOrder(const Variant &ALeft, const Variant &ARight)
{
    return CompareValues(ALeft, ARight);
}

// Null equals Null here, unlike in SQL, and operands that cannot be compared throw instead of
// giving false.
bool Equals(const Variant &ALeft, const Variant &ARight)
{
    return CompareValues(ALeft, ARight) == 0;
}

Variant Add(const Variant &ALeft, const Variant &ARight)
{
    return Arithmetic(ALeft, ARight, TOp::Add);
}

Variant Subtract(const Variant &ALeft, const Variant &ARight)
{
    return Arithmetic(ALeft, ARight, TOp::Subtract);
}

Variant Multiply(const Variant &ALeft, const Variant &ARight)
{
    return Arithmetic(ALeft, ARight, TOp::Multiply);
}

// The result is a Double even for two integers: 7 / 2 is 3.5.
Variant Divide(const Variant &ALeft, const Variant &ARight)
{
    if (ALeft.IsNoValue() || ARight.IsNoValue()) {
        return Variant::Null();
    }
    const double divisor = Numeric(ARight).AsDouble();
    const double dividend = Numeric(ALeft).AsDouble();
    // Checked after both operands are converted, so unreadable text on the left is reported before
    // a zero divisor.
    if (divisor == 0) {
        throw EZeroDivide();
    }
    return Variant(dividend / divisor);
}

Variant Negate(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        return Variant::Null();
    }
    const Variant value = Numeric(AValue);
    switch (value.Type()) {
    case TVarType::vtBoolean:
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        // Subtracting from 0 reuses the widening in Arithmetic: negating the Int32 -2147483648
        // gives an Int64, and the smallest Int64 gives a Double. True becomes -1.
        return Arithmetic(Variant(static_cast<std::int32_t>(0)), value, TOp::Subtract);
    case TVarType::vtCurrency:
        // The smallest count has no positive counterpart in 64 bits, so this one value becomes a
        // Double.
        if (value.AsCurrency() == std::numeric_limits<std::int64_t>::min()) {
            return Variant(-value.AsDouble());
        }
        return Variant::FromCurrency(-value.AsCurrency());
    case TVarType::vtDateTime:
        return Variant::FromDateTime(-value.AsDouble());
    default:
        return Variant(-value.AsDouble());
    }
}

Variant And(const Variant &ALeft, const Variant &ARight)
{
    // Both operands are checked up front, so an unsuitable kind throws whatever the other side
    // holds.
    CheckLogical(ALeft);
    CheckLogical(ARight);
    // Two integers are combined bit by bit: 6 And 3 is 2. With a Boolean on either side the result
    // is logical: 6 And True is True.
    if (IsBitwise(ALeft, ARight)) {
        return IntegerResult(ALeft.AsInt64() & ARight.AsInt64(), ALeft, ARight);
    }
    const int a = Truth(ALeft);
    const int b = Truth(ARight);
    // A false side decides even when the other has no value; True And Null remains Null. Both
    // sides have been evaluated by now, so unreadable text throws even beside a false.
    if (a == 0 || b == 0) {
        return Variant(false);
    }
    return a < 0 || b < 0 ? Variant::Null() : Variant(true);
}

Variant Or(const Variant &ALeft, const Variant &ARight)
{
    CheckLogical(ALeft);
    CheckLogical(ARight);
    if (IsBitwise(ALeft, ARight)) {
        return IntegerResult(ALeft.AsInt64() | ARight.AsInt64(), ALeft, ARight);
    }
    const int a = Truth(ALeft);
    const int b = Truth(ARight);
    // The mirror image of And: a true side decides even beside Null, while False Or Null is Null.
    if (a == 1 || b == 1) {
        return Variant(true);
    }
    return a < 0 || b < 0 ? Variant::Null() : Variant(false);
}

Variant Not(const Variant &AValue)
{
    CheckLogical(AValue);
    if (AValue.IsNoValue()) {
        return Variant::Null();
    }
    // Integers are inverted bit by bit and keep their width: Not 5 is -6. Everything else is
    // negated as a truth value, so Not 2.5 is False.
    if (AValue.Type() == TVarType::vtInt32) {
        return Variant(~AValue.AsInteger());
    }
    if (AValue.Type() == TVarType::vtInt64) {
        return Variant(~AValue.AsInt64());
    }
    return Variant(!AValue.AsBoolean());
}

} // namespace VariantOps
