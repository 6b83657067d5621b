// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/FilterReading.h"

#include "dataset/Korrin.Data.Expr.Parser.h"

#include <algorithm>
#include <optional>

using ExprParser::TNode;
using ExprParser::TNodeKind;

namespace FilterReading {

namespace {

enum class TKind { Null, Bool, Number, Text, Any };

struct TOperand {
    TKind Kind = TKind::Any;
    // A string literal of the text (its ordinal), else -1.
    int String = -1;
};

// How tightly SQL binds what a node's operator writes; higher binds tighter.
int SQLPrecedence(const TNode &ANode)
{
    switch (ANode.Kind) {
    case TNodeKind::Or:
        return 1;
    case TNodeKind::And:
        return 2;
    case TNodeKind::Not:
        return 3;
    case TNodeKind::Compare:
        return ANode.Op == ExprParser::symEqual || ANode.Op == ExprParser::symNotEqual ? 4 : 5;
    case TNodeKind::IsNull:
    case TNodeKind::Like:
    case TNodeKind::Between:
    case TNodeKind::In:
        return 4;
    case TNodeKind::Add:
    case TNodeKind::Subtract:
        return 7;
    case TNodeKind::Multiply:
    case TNodeKind::Divide:
        return 8;
    default:
        return 10;
    }
}

class TReader {
public:
    TReader(const std::function<TFilterValueKind(const QString &)> &AKindOf, TSQLReading &AResult)
        : FKindOf(AKindOf), FResult(AResult)
    {
    }

    std::optional<TOperand> Read(const TNode &ANode)
    {
        switch (ANode.Kind) {
        case TNodeKind::Integer:
        case TNodeKind::Float:
            return TOperand{TKind::Number};
        case TNodeKind::String:
            // SQL orders texts by their UTF-8 bytes: the same order as code units
            // only below the surrogates; and a NUL would end the text there.
            for (const QChar c : ANode.Text) {
                if (c.unicode() == 0 || c.unicode() >= 0xD800) {
                    return std::nullopt;
                }
            }
            return TOperand{TKind::Text, ANode.Ordinal};
        case TNodeKind::Null:
            return TOperand{TKind::Null};
        case TNodeKind::Boolean:
            return TOperand{TKind::Bool};
        case TNodeKind::Identifier:
            return TOperand{KindOfName(ANode.Text)};
        case TNodeKind::Negate:
            // Only a negative number: the language negates a text or a Boolean by rules of its own.
            if (ANode.Args[0]->Kind == TNodeKind::Integer || ANode.Args[0]->Kind == TNodeKind::Float) {
                return TOperand{TKind::Number};
            }
            return std::nullopt;
        case TNodeKind::Not:
            // On a number the language's NOT is bitwise, SQL's logical.
            if (const std::optional<TOperand> operand = Read(*ANode.Args[0]); operand && operand->Kind == TKind::Bool) {
                return TOperand{TKind::Bool};
            }
            return std::nullopt;
        case TNodeKind::Compare:
            return Compare(ANode);
        case TNodeKind::And:
        case TNodeKind::Or:
            if (!Grouped(ANode)) {
                return std::nullopt;
            }
            for (const std::unique_ptr<TNode> &arg : ANode.Args) {
                const std::optional<TOperand> operand = Read(*arg);
                if (!operand || operand->Kind != TKind::Bool) {
                    return std::nullopt;
                }
            }
            return TOperand{TKind::Bool};
        case TNodeKind::IsNull:
            if (!Grouped(ANode) || !Read(*ANode.Args[0])) {
                return std::nullopt;
            }
            return TOperand{TKind::Bool};
        case TNodeKind::Like:
            return Like(ANode);
        case TNodeKind::Between:
            return Between(ANode);
        default:
            // Arithmetic: real division, a text added to a text, infinities
            // whose difference the language keeps as NaN; IN without parentheses.
            return std::nullopt;
        }
    }

private:
    TKind KindOfName(const QString &AName) const
    {
        if (!FKindOf) {
            return TKind::Any;
        }
        switch (FKindOf(AName)) {
        case TFilterValueKind::fvNumber:
            return TKind::Number;
        case TFilterValueKind::fvText:
            return TKind::Text;
        case TFilterValueKind::fvAny:
            break;
        }
        return TKind::Any;
    }

    // SQL groups the node's left operand the same: it binds at least as tightly
    // there as the node's own operator. The right operand is a term, which binds
    // tighter in both, but a NOT, whose operand SQL stretches over what follows.
    static bool Grouped(const TNode &ANode)
    {
        const TNode &left = *ANode.Args[0];
        if (!left.Parenthesized && SQLPrecedence(left) < SQLPrecedence(ANode)) {
            return false;
        }
        const bool logic = ANode.Kind == TNodeKind::And || ANode.Kind == TNodeKind::Or;
        for (std::size_t i = 1; i < ANode.Args.size(); ++i) {
            if (ANode.Args[i]->Kind == TNodeKind::Not && !ANode.Args[i]->Parenthesized && !logic) {
                return false;
            }
        }
        return true;
    }

    // Two values both readers compare alike: numbers (a Boolean is 0 or 1 in
    // both) or texts, one of them written in the filter, compared by code unit.
    bool Comparable(const TOperand &ALeft, const TOperand &ARight)
    {
        const auto numeric = [](TKind AKind) { return AKind == TKind::Number || AKind == TKind::Bool; };
        if (numeric(ALeft.Kind) && numeric(ARight.Kind)) {
            return true;
        }
        if (ALeft.Kind != TKind::Text || ARight.Kind != TKind::Text || (ALeft.String < 0 && ARight.String < 0)) {
            return false;
        }
        for (const int string : {ALeft.String, ARight.String}) {
            if (string >= 0 && !FResult.BinaryStrings.contains(string)) {
                FResult.BinaryStrings.append(string);
            }
        }
        return true;
    }

    std::optional<TOperand> Compare(const TNode &ANode)
    {
        if (!Grouped(ANode)) {
            return std::nullopt;
        }
        const std::optional<TOperand> left = Read(*ANode.Args[0]);
        const TNode &right = *ANode.Args[1];
        if (!left || left->Kind == TKind::Null) {
            return std::nullopt;
        }
        // Written as IS and IS NOT in SQL, which answer as the language does.
        if (right.Kind == TNodeKind::Null && !right.Parenthesized &&
            (ANode.Op == ExprParser::symEqual || ANode.Op == ExprParser::symNotEqual)) {
            return TOperand{TKind::Bool};
        }
        const std::optional<TOperand> value = Read(right);
        if (!value || !Comparable(*left, *value)) {
            return std::nullopt;
        }
        return TOperand{TKind::Bool};
    }

    std::optional<TOperand> Like(const TNode &ANode)
    {
        if (!Grouped(ANode)) {
            return std::nullopt;
        }
        const std::optional<TOperand> value = Read(*ANode.Args[0]);
        const TNode &pattern = *ANode.Args[1];
        if (!value || value->Kind != TKind::Text || pattern.Kind != TNodeKind::String) {
            return std::nullopt;
        }
        // Letter case is folded alike only for ASCII letters.
        for (const QChar c : pattern.Text) {
            if (c.unicode() == 0 || c.unicode() >= 0x80) {
                return std::nullopt;
            }
        }
        return TOperand{TKind::Bool};
    }

    std::optional<TOperand> Between(const TNode &ANode)
    {
        if (!Grouped(ANode)) {
            return std::nullopt;
        }
        const std::optional<TOperand> value = Read(*ANode.Args[0]);
        if (!value) {
            return std::nullopt;
        }
        for (std::size_t i = 1; i < ANode.Args.size(); ++i) {
            if (ANode.Args[i]->Kind == TNodeKind::Not && !ANode.Args[i]->Parenthesized) {
                return std::nullopt;
            }
            const std::optional<TOperand> bound = Read(*ANode.Args[i]);
            if (!bound || !Comparable(*value, *bound)) {
                return std::nullopt;
            }
        }
        return TOperand{TKind::Bool};
    }

    const std::function<TFilterValueKind(const QString &)> &FKindOf;
    TSQLReading &FResult;
};

} // namespace

TSQLReading SQLReading(const QString &AText, const std::function<TFilterValueKind(const QString &AName)> &AKindOf)
{
    TSQLReading result;
    const ExprParser::TCompiled compiled = ExprParser::Compile(AText);
    if (!compiled.Errors.isEmpty() || !compiled.ReadWhole || !compiled.Root) {
        return result;
    }
    const std::function<void(const TNode &)> count = [&](const TNode &ANode) {
        result.Strings += ANode.Kind == TNodeKind::String ? 1 : 0;
        for (const std::unique_ptr<TNode> &arg : ANode.Args) {
            count(*arg);
        }
    };
    count(*compiled.Root);
    TReader reader(AKindOf, result);
    const std::optional<TOperand> root = reader.Read(*compiled.Root);
    // Only a condition: SQL takes any value that is not zero, the language only true.
    result.Same = root && root->Kind == TKind::Bool;
    if (!result.Same) {
        result.BinaryStrings.clear();
    }
    std::sort(result.BinaryStrings.begin(), result.BinaryStrings.end());
    return result;
}

} // namespace FilterReading
