// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Expr.h"

#include "dataset/Korrin.Data.Expr.Parser.h"
#include "dataset/Korrin.Data.Like.h"
#include "system/DateTime.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>

using ExprParser::TNode;
using ExprParser::TNodeKind;

namespace FilterDates {

namespace {

// Evaluates a filter text against values that its owner supplies through callbacks. TDLExpr keeps
// the parsed tree until the text changes; Execute parses and resolves names if that is still to be
// done, then has TEvaluator walk the tree and stores the result in FValue. Comparisons take short
// paths for numbers and texts and leave the rest to VariantOps, while a text compared with a
// date-time first goes through StrToDateTimeFmt, which throws if it does not fit the formats.
[[noreturn]] void InvalidDateTime(const QString &AText)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(AText));
}

// Blanks around the number are allowed. On failure AValue is 0, so the result has to be checked to
// tell it from a real 0.
bool ToInt(const QString &AText, int &AValue)
{
    bool ok = false;
    AValue = AText.trimmed().toInt(&ok);
    return ok && !AText.trimmed().isEmpty();
}

} // namespace

TDateTime StrToDateTimeFmt(const QString &AText, const QString &ADateFormat, QChar ADateSeparator, QChar ATimeSeparator,
                           QChar ADecimalSeparator)
{
    const QString text = AText.trimmed();
    QString datePart = text;
    QString timePart;
    // The first blank parts date from time. Without one, the text is a time if it holds the time
    // separator and not the date separator, and a date otherwise; the half that is not given stays
    // 0.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        datePart = text.left(blank);
        timePart = text.mid(blank + 1).trimmed();
    } else if (text.contains(ATimeSeparator) && !text.contains(ADateSeparator)) {
        datePart.clear();
        timePart = text;
    }
    TDateTime date = 0;
    if (!datePart.isEmpty()) {
        const QStringList parts = datePart.split(ADateSeparator);
        if (parts.size() != 3) {
            InvalidDateTime(AText);
        }
        // The order of the parts is the order of y, m and d in the format.
        const QString lower = ADateFormat.toLower();
        struct TPart {
            qsizetype Pos;
            char Kind;
        };
        TPart order[3] = {{lower.indexOf(u'y'), 'y'}, {lower.indexOf(u'm'), 'm'}, {lower.indexOf(u'd'), 'd'}};
        // Sorting by position gives the order in which the parts are read: in "dd/mm/yyyy" d
        // stands at 0, m at 3 and y at 6, so "24/12/2020" is day 24, month 12, year 2020.
        std::sort(std::begin(order), std::end(order), [](const TPart &A, const TPart &B) { return A.Pos < B.Pos; });
        int year = 0;
        int month = 0;
        int day = 0;
        for (int i = 0; i < 3; ++i) {
            int value = 0;
            if (!ToInt(parts[i], value)) {
                InvalidDateTime(AText);
            }
            (order[i].Kind == 'y' ? year : order[i].Kind == 'm' ? month : day) = value;
        }
        // The year goes in as written; no century is added to a short one.
        if (!DateTime::TryEncodeDate(year, month, day, date)) {
            InvalidDateTime(AText);
        }
    }
    TDateTime time = 0;
    if (!timePart.isEmpty()) {
        const QStringList parts = timePart.split(ATimeSeparator);
        // Hour and minute are required, seconds are optional.
        if (parts.size() < 2 || parts.size() > 3) {
            InvalidDateTime(AText);
        }
        int hour = 0;
        int minute = 0;
        int second = 0;
        int msec = 0;
        if (!ToInt(parts[0], hour) || !ToInt(parts[1], minute)) {
            InvalidDateTime(AText);
        }
        if (parts.size() == 3) {
            const QStringList secondParts = parts[2].split(ADecimalSeparator);
            if (secondParts.size() > 2 || !ToInt(secondParts[0], second)) {
                InvalidDateTime(AText);
            }
            if (secondParts.size() == 2) {
                // The fraction is of a second: ".5" is 500 ms.
                const QString digits = (secondParts[1] + QStringLiteral("000")).left(3);
                if (!ToInt(digits, msec)) {
                    InvalidDateTime(AText);
                }
            }
        }
        if (!DateTime::TryEncodeTime(hour, minute, second, msec, time)) {
            InvalidDateTime(AText);
        }
    }
    // Reached with an empty or blank text, which would otherwise pass as the value 0.
    if (datePart.isEmpty() && timePart.isEmpty()) {
        InvalidDateTime(AText);
    }
    return DateTime::ComposeDateTime(date, time);
}

} // namespace FilterDates

namespace {

// Takes the first character that is not a small letter as the separator: "dd.mm.yyyy" gives '.'. A
// format without such a character keeps ACurrent.
QChar FormatSeparator(const QString &AFormat, QChar ACurrent)
{
    for (QChar c : AFormat) {
        if (!(c >= u'a' && c <= u'z')) {
            return c;
        }
    }
    return ACurrent;
}

Variant Bool(bool AValue)
{
    return Variant(AValue);
}

} // namespace

// Made for a single run. It holds just a reference to the expression, so it must not outlive it.
struct TDLExpr::TEvaluator {
    const TDLExpr &Owner;

    Variant Eval(const TNode &ANode) const
    {
        switch (ANode.Kind) {
        case TNodeKind::Missing:
        case TNodeKind::Null:
            return Variant::Null();
        case TNodeKind::Integer:
            // A literal takes the smaller integer type where it fits: 2147483647 is still 32-bit,
            // 2147483648 becomes a long long.
            if (ANode.Int >= INT32_MIN && ANode.Int <= INT32_MAX) {
                return Variant(std::int32_t(ANode.Int));
            }
            return Variant(static_cast<long long>(ANode.Int));
        case TNodeKind::Float:
            return Variant(ANode.Float);
        case TNodeKind::String:
            return Variant(ANode.Text);
        case TNodeKind::Boolean:
            return Bool(ANode.Int != 0);
        case TNodeKind::Identifier: {
            Variant value = Variant::Null();
            // A handle from Resolve goes first; without one the owner is asked by name, and
            // without that callback the name is null.
            if (ANode.Resolved >= 0) {
                Owner.OnGetResolvedIdentifier(ANode.Resolved, value);
            } else if (Owner.OnGetIdentifier) {
                Owner.OnGetIdentifier(ANode.Text, value);
            }
            return value;
        }
        case TNodeKind::IsNull:
            // The != turns the answer round when Op is 1: for a null value, IS NOT NULL computes
            // true != true, which is false.
            return Bool(Eval(*ANode.Args[0]).IsNoValue() != (ANode.Op != 0));
        case TNodeKind::Between: {
            // The tested value is computed once and compared twice. Both bounds belong to the
            // range, so 1 BETWEEN 1 AND 3 is true.
            const Variant v = Eval(*ANode.Args[0]);
            const Variant low = Eval(*ANode.Args[1]);
            const Variant high = Eval(*ANode.Args[2]);
            return VariantOps::And(Bool(Compare(ExprParser::symGreaterEqual, v, low)),
                                   Bool(Compare(ExprParser::symLessEqual, v, high)));
        }
        case TNodeKind::In: {
            const Variant v = Eval(*ANode.Args[0]);
            Variant result = Bool(false);
            // Args[0] is the tested value and the items start at 1. Every item is computed, even
            // after a match.
            for (std::size_t i = 1; i < ANode.Args.size(); ++i) {
                result = VariantOps::Or(result, Bool(Compare(ExprParser::symEqual, v, Eval(*ANode.Args[i]))));
            }
            return result;
        }
        case TNodeKind::Compare:
        case TNodeKind::And:
        case TNodeKind::Or:
        case TNodeKind::Like:
        case TNodeKind::Add:
        case TNodeKind::Subtract:
        case TNodeKind::Multiply:
        case TNodeKind::Divide:
            return Binary(ANode);
        case TNodeKind::Not:
            return VariantOps::Not(Eval(*ANode.Args[0]));
        case TNodeKind::Negate:
            return VariantOps::Negate(Eval(*ANode.Args[0]));
        case TNodeKind::Plus:
            return Eval(*ANode.Args[0]);
        }
        return Variant::Null();
    }

    // A name read as a number, or a number literal; false for anything else
    // (null, a NaN included, which the general rules order).
    bool NumberOf(const TNode &ANode, long double &ANumber) const
    {
        switch (ANode.Kind) {
        case TNodeKind::Integer:
            ANumber = static_cast<long double>(ANode.Int);
            return true;
        case TNodeKind::Float:
            ANumber = ANode.Float;
            return !std::isnan(ANode.Float);
        case TNodeKind::Identifier: {
            std::int64_t integer = 0;
            double floating = 0;
            // Without a handle there is no quick way to read the name, so Binary goes on to the
            // general path.
            if (ANode.Resolved < 0) {
                return false;
            }
            // The callback is not tested here; Binary does that before it calls NumberOf.
            switch (Owner.OnGetResolvedNumber(ANode.Resolved, integer, floating)) {
            case TResolvedNumber::rnInteger:
                ANumber = static_cast<long double>(integer);
                return true;
            case TResolvedNumber::rnFloat:
                ANumber = floating;
                return !std::isnan(floating);
            case TResolvedNumber::rnOther:
                return false;
            }
            return false;
        }
        default:
            return false;
        }
    }

    // Operands are computed left to right: the owner sees field names in the order written.
    Variant Binary(const TNode &ANode) const
    {
        // Numbers compared with numbers, the usual filter, skip the Variants: the
        // exact comparison below is the one the general rules make.
        long double x = 0;
        long double y = 0;
        // If only the left side proves to be a number, it is read a second time by Eval below.
        if (ANode.Kind == TNodeKind::Compare && Owner.OnGetResolvedNumber && NumberOf(*ANode.Args[0], x) &&
            NumberOf(*ANode.Args[1], y)) {
            return Bool(CompareResult(ANode.Op, Relationship(x < y ? -1 : x > y ? 1 : 0)));
        }
        // Two statements fix the order, which C++ leaves open for the arguments of one call. Both
        // sides are computed before the operator is looked at, so AND and OR do not stop early.
        const Variant v = Eval(*ANode.Args[0]);
        const Variant w = Eval(*ANode.Args[1]);
        switch (ANode.Kind) {
        case TNodeKind::Compare:
            return Bool(Compare(ANode.Op, v, w));
        case TNodeKind::And:
            // Two real booleans are settled here; if either pointer is null, the operands go to
            // VariantOps, which has its own rules for other types.
            if (const bool *a = v.BooleanIf(), *b = w.BooleanIf(); a && b) {
                return Bool(*a && *b);
            }
            return VariantOps::And(v, w);
        case TNodeKind::Or:
            if (const bool *a = v.BooleanIf(), *b = w.BooleanIf(); a && b) {
                return Bool(*a || *b);
            }
            return VariantOps::Or(v, w);
        case TNodeKind::Like:
            // Like is false for a missing value, so with Op 1 the result for it is true: NOT LIKE
            // accepts rows without a value.
            return Bool(Like(v, w, ANode.Pattern.get()) != (ANode.Op != 0));
        case TNodeKind::Add:
            return VariantOps::Add(v, w);
        case TNodeKind::Subtract:
            return VariantOps::Subtract(v, w);
        case TNodeKind::Multiply:
            return VariantOps::Multiply(v, w);
        // Stands for Divide alone, since Eval sends just the eight binary kinds here.
        default:
            return Divide(v, w);
        }
    }

    // A text compared with a date-time is read with the expression's formats.
    bool IsDateOperand(const Variant &AValue, const Variant &AOther) const
    {
        // Both formats must be set; otherwise the text is compared with the date-time under the
        // general rules.
        return AValue.Type() == TVarType::vtString && AOther.Type() == TVarType::vtDateTime &&
               !Owner.FDateFormat.isEmpty() && !Owner.FTimeFormat.isEmpty();
    }

    Variant DateOperand(const Variant &AValue) const
    {
        // A text that does not fit the formats throws EConvertError, which passes through Compare
        // and ends Execute.
        return Variant::FromDateTime(FilterDates::StrToDateTimeFmt(
            AValue.AsString(), Owner.FDateFormat, Owner.FDateSeparator, Owner.FTimeSeparator, Owner.FDecimalSeparator));
    }

    bool Compare(int AOp, const Variant &ALeft, const Variant &ARight) const
    {
        // Most comparisons convert nothing: the operands are compared as they are,
        // two integers or two texts without the general rules' dispatch.
        std::int64_t a = 0;
        std::int64_t b = 0;
        const QString *leftText = nullptr;
        const QString *rightText = nullptr;
        TVariantRelationship rel = TVariantRelationship::vrEqual;
        long double x = 0;
        long double y = 0;
        if (ALeft.IntegerIf(a) && ARight.IntegerIf(b)) {
            rel = Relationship(a < b ? -1 : a > b ? 1 : 0);
        } else if (PlainNumber(ALeft, x) && PlainNumber(ARight, y) && !std::isnan(x) && !std::isnan(y)) {
            // Exact, as the general rules compare a double with a 64-bit integer.
            rel = Relationship(x < y ? -1 : x > y ? 1 : 0);
        } else if ((leftText = ALeft.TextIf()) && (rightText = ARight.TextIf())) {
            // Case counts here whatever FCaseInsensitive says; that setting is applied in Like.
            rel = Relationship(QStringView(*leftText).compare(*rightText, Qt::CaseSensitive));
        } else {
            // Tried both ways round, so the text may stand on either side of the operator.
            rel = IsDateOperand(ALeft, ARight)   ? VariantOps::Compare(DateOperand(ALeft), ARight)
                  : IsDateOperand(ARight, ALeft) ? VariantOps::Compare(ALeft, DateOperand(ARight))
                                                 : VariantOps::Compare(ALeft, ARight);
        }
        return CompareResult(AOp, rel);
    }

    static bool CompareResult(int AOp, TVariantRelationship rel)
    {
        switch (AOp) {
        case ExprParser::symEqual:
            return rel == TVariantRelationship::vrEqual;
        case ExprParser::symNotEqual:
            // True for any relationship but vrEqual. Operands found neither less, greater nor
            // equal are thus "<>", while the other five operators give false.
            return rel != TVariantRelationship::vrEqual;
        case ExprParser::symGreater:
            return rel == TVariantRelationship::vrGreaterThan;
        case ExprParser::symLess:
            return rel == TVariantRelationship::vrLessThan;
        case ExprParser::symGreaterEqual:
            return rel == TVariantRelationship::vrGreaterThan || rel == TVariantRelationship::vrEqual;
        case ExprParser::symLessEqual:
            return rel == TVariantRelationship::vrLessThan || rel == TVariantRelationship::vrEqual;
        default:
            return false;
        }
    }

    // A double or an integer, as a long double (which holds every value of both).
    static bool PlainNumber(const Variant &AValue, long double &ANumber)
    {
        std::int64_t integer = 0;
        if (const double *value = AValue.DoubleIf()) {
            ANumber = *value;
            return true;
        }
        if (AValue.IntegerIf(integer)) {
            ANumber = static_cast<long double>(integer);
            return true;
        }
        return false;
    }

    static TVariantRelationship Relationship(int AOrder)
    {
        // Goes by the sign alone, because a text comparison may return numbers other than -1, 0
        // and 1.
        return AOrder < 0   ? TVariantRelationship::vrLessThan
               : AOrder > 0 ? TVariantRelationship::vrGreaterThan
                            : TVariantRelationship::vrEqual;
    }

    // A zero divisor gives null instead of an error.
    static Variant Divide(const Variant &ALeft, const Variant &ARight)
    {
        // A divisor without a value skips this test and is left to VariantOps::Divide.
        if (!ARight.IsNoValue() && ARight.AsDouble() == 0) {
            return Variant::Null();
        }
        // A division by zero that VariantOps reports itself ends as null too; other exceptions
        // pass through.
        try {
            return VariantOps::Divide(ALeft, ARight);
        } catch (const EZeroDivide &) {
            return Variant::Null();
        } catch (const EDivByZero &) {
            return Variant::Null();
        }
    }

    // ACompiled: the pattern read at compile time, when it is a literal.
    bool Like(const Variant &AValue, const Variant &APattern, const TLikePattern *ACompiled) const
    {
        // Comes before the custom handler, which therefore never sees a missing value.
        if (AValue.IsNoValue()) {
            return false;
        }
        // A handler replaces the matching altogether: neither the prepared pattern nor the case
        // setting is used.
        if (Owner.OnCustomLike) {
            bool result = false;
            Owner.OnCustomLike(AValue, APattern, result);
            return result;
        }
        // The prepared pattern keeps the literal's own case, so it cannot serve when case is to be
        // ignored.
        if (ACompiled && !Owner.FCaseInsensitive) {
            const QString *text = AValue.TextIf();
            return text ? ACompiled->Matches(*text) : ACompiled->Matches(AValue.AsString());
        }
        QString value = AValue.AsString();
        QString pattern = APattern.AsString();
        // Raising both sides lets 'ab%' match "ABC". If either one is not a text, both stay as
        // they are.
        if (Owner.FCaseInsensitive && AValue.Type() == TVarType::vtString && APattern.Type() == TVarType::vtString) {
            value = value.toUpper();
            pattern = pattern.toUpper();
        }
        // String literals were unquoted by the parser and field values are raw:
        // the pattern is matched as it stands, quotes are not undoubled again.
        return MatchLikePattern(value, pattern, u'%', u'_');
    }
};

TDLExpr::TDLExpr() = default;

// Deleting what FCompiled owns needs the complete TCompiled type, which the parser header provides
// here.
TDLExpr::~TDLExpr() = default;

void TDLExpr::SetExpression(const QString &AValue)
{
    // Setting the same text again keeps the tree and its resolved names.
    if (AValue == FExpression && FCompiled) {
        return;
    }
    FExpression = AValue;
    FCompiled.reset();
    // The handles are stored in the nodes, so they went with the tree and the names must be looked
    // up again.
    FResolved = false;
}

void TDLExpr::SetDateFormat(const QString &AValue)
{
    FDateFormat = AValue;
    FDateSeparator = FormatSeparator(AValue, FDateSeparator);
}

void TDLExpr::SetTimeFormat(const QString &AValue)
{
    FTimeFormat = AValue;
    // From "hh:nn:ss.zzz" this takes ':', the first separator; the decimal separator is not
    // touched.
    FTimeSeparator = FormatSeparator(AValue, FTimeSeparator);
}

void TDLExpr::Compile()
{
    // The root is never null, even for an empty or faulty text, because each parser rule returns a
    // node; Execute and Identifiers rely on it as well.
    FCompiled = std::make_unique<ExprParser::TCompiled>(ExprParser::Compile(FExpression));
    PreparePatterns(*FCompiled->Root);
    FErrors.clear();
    for (const ExprParser::TSyntaxError &error : FCompiled->Errors) {
        // The message is fixed here, so a handler in OnCustomError has to be set before compiling
        // to have a say in it.
        FErrors.append({error.Code, error.Line, error.Col, error.Data, ErrorStr(error.Code, error.Data)});
    }
}

void TDLExpr::PreparePatterns(ExprParser::TNode &ANode)
{
    // Only a literal pattern can be read ahead; one that comes from a name or a computed value may
    // differ from row to row.
    if (ANode.Kind == TNodeKind::Like && ANode.Args.size() == 2 && ANode.Args[1]->Kind == TNodeKind::String) {
        ANode.Pattern = std::make_unique<TLikePattern>(ANode.Args[1]->Text, u'%', u'_');
    }
    for (const std::unique_ptr<TNode> &arg : ANode.Args) {
        PreparePatterns(*arg);
    }
}

void TDLExpr::Resolve(ExprParser::TNode &ANode)
{
    if (ANode.Kind == TNodeKind::Identifier) {
        // A handle is of use only if its value can be fetched, so both callbacks must be set;
        // otherwise -1 sends Eval to the lookup by name.
        ANode.Resolved = OnResolveIdentifier && OnGetResolvedIdentifier ? OnResolveIdentifier(ANode.Text) : -1;
    }
    for (const std::unique_ptr<TNode> &arg : ANode.Args) {
        Resolve(*arg);
    }
}

void TDLExpr::Execute()
{
    if (!FCompiled) {
        Compile();
    }
    // Done on the first run; later runs use the handles kept in the tree.
    if (!FResolved) {
        Resolve(*FCompiled->Root);
        FResolved = true;
    }
    // Cleared before evaluating, so that an exception from a callback or a conversion leaves a
    // null value and an empty Listing, not the previous row's result.
    FEvaluated = false;
    FValue = Variant::Null();
    FValue = TEvaluator{*this}.Eval(*FCompiled->Root);
    FEvaluated = true;
}

bool TDLExpr::ReadsWhole() const
{
    // Also false before the first compile, which this const method does not start.
    return FCompiled && FCompiled->ReadWhole;
}

QStringList TDLExpr::Identifiers()
{
    if (!FCompiled) {
        Compile();
    }
    QStringList names;
    // Visits a node before its arguments and lists each name once. Names differing in case are
    // separate entries, and quotes or brackets are kept as written. A std::function is used
    // because the lambda calls itself.
    const std::function<void(const TNode &)> collect = [&](const TNode &ANode) {
        if (ANode.Kind == TNodeKind::Identifier && !names.contains(ANode.Text)) {
            names.append(ANode.Text);
        }
        for (const std::unique_ptr<TNode> &arg : ANode.Args) {
            collect(*arg);
        }
    };
    collect(*FCompiled->Root);
    return names;
}

QString TDLExpr::Listing() const
{
    if (!FEvaluated) {
        return QString();
    }
    return (FValue.IsNoValue() ? QStringLiteral("(null)") : FValue.AsString()) + QStringLiteral("\r\n");
}

QString TDLExpr::ErrorStr(int ACode, const QString &AData) const
{
    // Indexed by error code, so the order must follow TSymbol from 0 to 28, then ErrInvalidFactor
    // (29) and ErrInvalidTerm (30).
    static const char *const Texts[] = {
        "EOF expected",       "ident expected",    "int expected",    "float expected",  "string expected",
        "\"=\" expected",     "\">\" expected",    "\"<\" expected",  "\"<>\" expected", "\">=\" expected",
        "\"<=\" expected",    "\"AND\" expected",  "\"OR\" expected", "\"IS\" expected", "\"NOT\" expected",
        "\"NULL\" expected",  "\"LIKE\" expected", "\"+\" expected",  "\"-\" expected",  "\"BETWEEN\" expected",
        "\"IN\" expected",    "\",\" expected",    "\"*\" expected",  "\"/\" expected",  "\"TRUE\" expected",
        "\"FALSE\" expected", "\"(\" expected",    "\")\" expected",  "not expected",    "invalid Factor",
        "invalid Term",
    };
    if (ACode >= 0 && ACode < int(std::size(Texts))) {
        return QString::fromLatin1(Texts[ACode]);
    }
    if (ACode == ExprParser::ErrTooDeep) {
        return QStringLiteral("expression nested too deeply");
    }
    // ErrNumberConversion ends up here. Without a handler, a number too large for 64 bits reads
    // like "Error: 201 (99999999999999999999)".
    if (OnCustomError) {
        return OnCustomError(ACode, AData);
    }
    QString text = QStringLiteral("Error: ") + QString::number(ACode);
    if (!AData.trimmed().isEmpty()) {
        text += QStringLiteral(" (") + AData + QLatin1Char(')');
    }
    return text;
}
