// SPDX-License-Identifier: GPL-3.0-or-later
// The one value type that carries field values, key values, parameters and the
// results of filter expressions. Its conversions, comparisons and arithmetic
// follow the rule table below, which the filter language and the datasets rely
// on; any change to the table is a change of those languages too.
#pragma once

#include "system/DateTime.h"
#include "system/Guid.h"
#include "system/Korrin.System.Exceptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <variant>

/*
 * Kinds: Empty (unassigned), Null, Boolean, Int32, Int64, Double, Currency
 * (int64 scaled by 10000), DateTime (a TDateTime), String, Bytes, Guid, Array.
 * Numeric kinds: Boolean (false 0, true 1), Int32, Int64, Currency, Double, DateTime.
 *
 * Conversions (As...):
 *   Empty           -> 0, 0.0, false, "", no bytes, the zero GUID, no items.
 *   Null            -> throws EVariantTypeCastError (strict: a null has no value).
 *   numeric -> text -> decimal text with "." (FloatToStr for Double, up to four
 *                      decimals for Currency, DateTimeToDisplayISO for DateTime,
 *                      "True"/"False" for Boolean).
 *   text -> number  -> strict C-locale parse; failure throws EVariantTypeCastError.
 *   text -> Boolean -> "true"/"false" (any case) or a number (non-zero is true).
 *   text -> DateTime-> TryISOTextToDateTime, else a number of days; else throws.
 *   text <-> Guid   -> the braced form; a text that is no GUID throws EConvertError.
 *   Double -> integer kinds round half away from zero; out of range throws EVariantOverflowError.
 *   Bytes, Guid and Array convert to nothing else (EVariantTypeCastError).
 *
 * Comparison (Compare, Equals):
 *   Empty and Null are both "no value": equal to each other, less than every value.
 *   Two numerics compare by value, exactly (an Int64 against a Double without rounding).
 *   NaN equals NaN and sorts after every other number: a strict weak order.
 *   Two texts compare by UTF-16 code unit, case-sensitively.
 *   Text against a numeric: the text is converted to the other side's kind (Boolean,
 *   DateTime or number) first; when it does not convert, EVariantTypeCastError.
 *   Bytes: CompareBytes (unsigned, a proper prefix first, an empty array last). Guid:
 *   its 16 memory bytes, unsigned; a text against a Guid is parsed first. Arrays: item by item,
 *   the shorter first. Any other mix throws EVariantInvalidOpError.
 *
 * Arithmetic (Add, Subtract, Multiply, Divide, Negate):
 *   A no-value operand gives Null.
 *   Text + Text concatenates; a text against a numeric is converted to a number first.
 *   Result kinds: the wider of the two on the ladder Boolean < Int32 < Int64 <
 *   Currency < Double; Int32 that overflows widens to Int64, Int64 and Currency to Double.
 *   DateTime + or - a number is a DateTime; DateTime - DateTime is a Double (both
 *   counted in days on a linear line, also before 1899-12-30); any other use of a
 *   DateTime computes as a Double.
 *   Divide always gives a Double; a zero divisor throws EZeroDivide.
 *   Bytes, Guid and Array in arithmetic throw EVariantInvalidOpError.
 *
 * Logic (And, Or, Not):
 *   When either side is a Boolean (or text), both are read as Booleans (a number is
 *   true when non-zero) and the logic is three-valued: Null AND false is false,
 *   Null OR true is true, every other mix with Null is Null, NOT Null is Null.
 *   Two integer kinds combine bitwise (Int64 when either is Int64); NOT of an
 *   integer is its bitwise complement. Other kinds throw EVariantInvalidOpError.
 */

enum class TVarType : std::uint8_t {
    vtEmpty,
    vtNull,
    vtBoolean,
    vtInt32,
    vtInt64,
    vtDouble,
    vtCurrency,
    vtDateTime,
    vtString,
    vtBytes,
    vtGuid,
    vtArray,
};

// Relationship of two values, as Compare reports it.
enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class EVariantError : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EVariantError"; }
};

// "Could not convert variant of type (%s) into type (%s)".
class EVariantTypeCastError : public EVariantError {
public:
    using EVariantError::EVariantError;
    const char *ClassName() const noexcept override { return "EVariantTypeCastError"; }
};

// "Invalid variant operation".
class EVariantInvalidOpError : public EVariantError {
public:
    using EVariantError::EVariantError;
    const char *ClassName() const noexcept override { return "EVariantInvalidOpError"; }
};

// "Variant overflow".
class EVariantOverflowError : public EVariantError {
public:
    using EVariantError::EVariantError;
    const char *ClassName() const noexcept override { return "EVariantOverflowError"; }
};

// A value of one of the kinds above. Cheap to copy (texts, bytes and arrays are shared).
class Variant {
public:
    Variant() = default;
    Variant(bool AValue) : FValue(AValue) {}
    Variant(std::int32_t AValue) : FValue(AValue) {}
    Variant(long AValue) : FValue(static_cast<std::int64_t>(AValue)) {}
    Variant(long long AValue) : FValue(static_cast<std::int64_t>(AValue)) {}
    Variant(double AValue) : FValue(AValue) {}
    Variant(const QString &AValue) : FValue(AValue) {}
    Variant(const QByteArray &AValue) : FValue(AValue) {}
    Variant(const TGUID &AValue) : FValue(AValue) {}
    Variant(const QList<Variant> &AItems);
    // No implicit conversion from pointers: a const char * would otherwise become a Boolean.
    Variant(const char *) = delete;

    static Variant Null();
    static Variant FromCurrency(std::int64_t AScaled);
    static Variant FromDateTime(TDateTime AValue);
    // QVariant of a basic type (bool, integers, double, QString, QByteArray, QUuid,
    // QDateTime as local time, QVariantList); an invalid or null QVariant gives
    // Null, except a QString, which is always text (a null QString is "").
    static Variant FromQVariant(const QVariant &AValue);

    TVarType Type() const { return static_cast<TVarType>(FValue.index()); }
    bool IsEmpty() const { return Type() == TVarType::vtEmpty; }
    bool IsNull() const { return Type() == TVarType::vtNull; }
    // Empty or Null: the kinds the rules treat as "no value".
    bool IsNoValue() const { return IsEmpty() || IsNull(); }
    bool IsNumeric() const;

    // The value as it is held, for callers that skip the conversions of the rules
    // when the kind needs none: nullptr (false) for any other kind.
    const bool *BooleanIf() const { return std::get_if<bool>(&FValue); }
    const QString *TextIf() const { return std::get_if<QString>(&FValue); }
    const double *DoubleIf() const { return std::get_if<double>(&FValue); }
    // An Int32 or Int64 widened to 64 bits.
    bool IntegerIf(std::int64_t &AValue) const
    {
        if (const auto *value = std::get_if<std::int64_t>(&FValue)) {
            AValue = *value;
            return true;
        }
        if (const auto *value = std::get_if<std::int32_t>(&FValue)) {
            AValue = *value;
            return true;
        }
        return false;
    }

    bool AsBoolean() const;
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsDouble() const;
    std::int64_t AsCurrency() const;
    TDateTime AsDateTime() const;
    QString AsString() const;
    QByteArray AsBytes() const;
    TGUID AsGuid() const;
    QList<Variant> AsArray() const;
    QVariant ToQVariant() const;

    // Same kind and same value (NaN is identical to NaN); no conversions. For tests and caches.
    bool operator==(const Variant &AOther) const;
    bool operator!=(const Variant &AOther) const { return !(*this == AOther); }

private:
    struct TNull {
        bool operator==(const TNull &) const { return true; }
    };
    struct TCurrency {
        std::int64_t Scaled;
        bool operator==(const TCurrency &) const = default;
    };
    struct TDate {
        double Value;
        bool operator==(const TDate &) const = default;
    };
    using TItems = std::shared_ptr<const QList<Variant>>;
    using TStore = std::variant<std::monostate, TNull, bool, std::int32_t, std::int64_t, double, TCurrency, TDate,
                                QString, QByteArray, TGUID, TItems>;

    TStore FValue;
};

namespace VariantOps {
// "Empty", "Null", "Boolean", "Integer", "Int64", "Double", "Currency", "Date",
// "String", "Bytes", "Guid", "Array": the kind names that error texts print.
QString VarTypeName(TVarType AType);

TVariantRelationship Compare(const Variant &ALeft, const Variant &ARight);
// -1, 0 or 1 under the same rules, for sorting.
int CompareOrder(const Variant &ALeft, const Variant &ARight);
bool Equals(const Variant &ALeft, const Variant &ARight);

Variant Add(const Variant &ALeft, const Variant &ARight);
Variant Subtract(const Variant &ALeft, const Variant &ARight);
Variant Multiply(const Variant &ALeft, const Variant &ARight);
Variant Divide(const Variant &ALeft, const Variant &ARight);
Variant Negate(const Variant &AValue);
Variant And(const Variant &ALeft, const Variant &ARight);
Variant Or(const Variant &ALeft, const Variant &ARight);
Variant Not(const Variant &AValue);

} // namespace VariantOps
