// SPDX-License-Identifier: GPL-3.0-or-later
// Expression productions of the grammar parser. Operator chains are parsed in a
// loop that builds the same nested expressions that a right-recursive grammar
// would: each operator takes the whole rest of the chain as its right operand.
#include "sql/Korrin.SQLite3.BaseParser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"

void TSQLiteBaseParser::Take(TSQLList &AList, TSQLToken AKind)
{
    AList.Add(AKind, LookAheadString());
    Get();
}

void TSQLiteBaseParser::ExpectItem(TSQLList &AList, int ATerminal, TSQLToken AKind)
{
    if (CurrentInputSymbol == ATerminal) {
        Take(AList, AKind);
    } else {
        SynError(ATerminal);
    }
}

// One loop over a chain of operands. Each operand's expression becomes the
// current one; an operator is appended to it and the next operand's expression
// is nested in it. LIKE patterns wait on a stack for a trailing ESCAPE.
std::unique_ptr<TExpr> TSQLiteBaseParser::Expr()
{
    auto root = std::make_unique<TExpr>();
    TDepthGuard guard(*this);
    if (!guard) {
        return root;
    }
    // The lookahead is the expression's first token; the token consumed last is its last.
    const int start = FNextSymbol.Pos;
    TExpr *current = root.get();
    std::vector<TExpr *> pendingEscapes;
    auto nest = [&current]() {
        auto next = std::make_unique<TExpr>();
        TExpr *raw = next.get();
        current->Add(std::move(next));
        current = raw;
    };
    for (;;) {
        OperandStart(*current);
        TOperandTail tail = OperandTail(*current);
        if (tail == TOperandTail::Like) {
            pendingEscapes.push_back(current);
        }
        if (tail != TOperandTail::Done) {
            nest();
            continue;
        }
        const int symbol = CurrentInputSymbol;
        if (symbol == syOr || (symbol == syAnd && FBetweenCount == 0)) {
            Take(*current, TSQLToken::stKeyword);
            nest();
            continue;
        }
        if (symbol == syPlus || symbol == syMinus) {
            Take(*current, TSQLToken::stOperator);
            nest();
            continue;
        }
        if (CurrentInputSymbol == syEscape && !pendingEscapes.empty()) {
            current = pendingEscapes.back();
            pendingEscapes.pop_back();
            Take(*current, TSQLToken::stKeyword);
            nest();
            continue;
        }
        if (FCurrentSymbol.Pos >= start) {
            root->SetSourcePos(start);
            root->SetSourceLen(FCurrentSymbol.Pos + FCurrentSymbol.Len - start);
        }
        return root;
    }
}

// Prefix operators, the primary, the continuations that need no right operand,
// and a trailing COLLATE.
void TSQLiteBaseParser::OperandStart(TExpr &AExpr)
{
    for (;;) {
        const int symbol = CurrentInputSymbol;
        if (symbol == syPlus || symbol == syMinus || symbol == syTilde) {
            Take(AExpr, TSQLToken::stOperator);
        } else if (symbol == syNot) {
            Take(AExpr, TSQLToken::stKeyword);
        } else {
            break;
        }
    }
    Primary(AExpr);
}

// The continuation of an operand after its primary. Answers whether a right
// operand follows (its operator items appended already).
TSQLiteBaseParser::TOperandTail TSQLiteBaseParser::OperandTail(TExpr &AExpr)
{
    for (;;) {
        const int position = FNextSymbol.Pos;
        if (IsOperandContinuation()) {
            const TOperandTail tail = Continuation(AExpr);
            if (tail != TOperandTail::Done) {
                return tail;
            }
        } else if (CurrentInputSymbol == syCollate && FAcceptCollation) {
            Take(AExpr, TSQLToken::stKeyword);
            AExpr.Add(TSQLToken::stCollateOption, PlainName());
        } else {
            return TOperandTail::Done;
        }
        // Another continuation may follow, as SQLite reads a COLLATE nocase = b,
        // x IN (1, 2) = y or x ISNULL = 0.
        if (FNextSymbol.Pos == position) {
            return TOperandTail::Done;
        }
    }
}

TSQLiteBaseParser::TOperandTail TSQLiteBaseParser::Continuation(TExpr &AExpr)
{
    switch (CurrentInputSymbol) {
    case syIsnull:
    case syNotnull:
        Take(AExpr, TSQLToken::stKeyword);
        return TOperandTail::Done;
    case syIs:
        Take(AExpr, TSQLToken::stKeyword);
        if (CurrentInputSymbol == syNot) {
            Take(AExpr, TSQLToken::stKeyword);
        }
        if (CurrentInputSymbol == syDistinct) {
            Take(AExpr, TSQLToken::stKeyword);
            ExpectItem(AExpr, syFrom, TSQLToken::stKeyword);
        }
        return TOperandTail::Right;
    case syStar:
    case syLess:
    case syLessEqual:
    case syGreater:
    case syGreaterEqual:
    case syShiftLeft:
    case syShiftRight:
    case syAmpersand:
    case syBar:
    case sySlash:
    case syPercent:
    case syConcat:
    case syArrow:
    case syDoubleArrow:
    case syEqual:
    case syEqualEqual:
    case syNotEqual:
    case syLessGreater:
        Take(AExpr, TSQLToken::stOperator);
        return TOperandTail::Right;
    default:
        break;
    }
    if (CurrentInputSymbol == syNot) {
        Take(AExpr, TSQLToken::stKeyword);
        switch (CurrentInputSymbol) {
        case syNull:
            Take(AExpr, TSQLToken::stKeyword);
            return TOperandTail::Done;
        case syLike:
        case syGlob:
        case syMatch:
        case syRegexp:
        case syBetween:
        case syIn:
            break;
        default:
            SynError(193);
            return TOperandTail::Done;
        }
    }
    switch (CurrentInputSymbol) {
    case syLike:
    case syGlob:
    case syMatch:
    case syRegexp:
        Take(AExpr, TSQLToken::stKeyword);
        return TOperandTail::Like;
    case syBetween: {
        Take(AExpr, TSQLToken::stKeyword);
        // The lower bound never takes an AND: that one belongs to BETWEEN.
        const int savedBetween = FBetweenCount;
        FBetweenCount = 1;
        AExpr.Add(Expr());
        FBetweenCount = savedBetween;
        ExpectItem(AExpr, syAnd, TSQLToken::stKeyword);
        return TOperandTail::Right;
    }
    case syIn:
        Take(AExpr, TSQLToken::stKeyword);
        InTarget(AExpr);
        return TOperandTail::Done;
    default:
        SynError(192);
        return TOperandTail::Done;
    }
}

void TSQLiteBaseParser::Primary(TExpr &AExpr)
{
    // SQLite reads a string in an expression as a string, and as a name only
    // before "." ('t'.'a'). Kept as a name, it would print as a bare or
    // bracketed name when names are quoted only where needed.
    // TRUE and FALSE are names to SQLite, standing for the values only alone:
    // false.false is a column, true() a function.
    const bool namedValue = (CurrentInputSymbol == syTrue || CurrentInputSymbol == syFalse) &&
                            (PeekSymbol(1) == syPoint || PeekSymbol(1) == syOpenParen);
    if (CurrentInputSymbol == syStringLiteral && PeekSymbol(1) != syPoint) {
        LiteralValue(AExpr);
    } else if (!namedValue && !IsNameNotIn({sySelect, syValues, syAll, syCast, syCase, syDistinct, syExists, syNot,
                                            syNull, syRaise, syTrue, syFalse})) {
        OperandInner(AExpr);
    } else if (IsFunctionCall()) {
        FunctionCall(AExpr);
    } else if (CurrentInputSymbol == syCurrentTimestamp || CurrentInputSymbol == syCurrentDate ||
               CurrentInputSymbol == syCurrentTime) {
        Take(AExpr, TSQLToken::stKeyword);
    } else {
        AExpr.Add(TSQLToken::stIdentifier, Name());
        for (int part = 0; part < 2 && CurrentInputSymbol == syPoint; ++part) {
            Take(AExpr, TSQLToken::stDot);
            AExpr.Add(TSQLToken::stIdentifier, Name());
        }
    }
}

void TSQLiteBaseParser::OperandInner(TExpr &AExpr)
{
    switch (CurrentInputSymbol) {
    case syIntegerLiteral:
        Take(AExpr, TSQLToken::stIntegerLiteral);
        return;
    case syFloatingPointLiteral:
        Take(AExpr, TSQLToken::stFloatingPointLiteral);
        return;
    case syStringLiteral:
    case syBlobLiteral:
    case syNull:
    case syCurrentTime:
    case syCurrentDate:
    case syCurrentTimestamp:
        LiteralValue(AExpr);
        return;
    case syBindParam:
        if (IsRegisterParam()) {
            SynError(190);
        }
        Take(AExpr, TSQLToken::stBindParam);
        return;
    case syTrue:
    case syFalse:
        Take(AExpr, TSQLToken::stKeyword);
        return;
    case syOpenParen: {
        // A subquery, or expressions (a row value when there are several).
        TNestedScope scope(*this);
        Take(AExpr, TSQLToken::stOpenParen);
        if (IsSubqueryStart()) {
            AExpr.Add(Subquery());
        } else {
            CommaList([&] { AExpr.Add(Expr()); }, &AExpr);
        }
        ExpectItem(AExpr, syCloseParen, TSQLToken::stCloseParen);
        return;
    }
    case syExists: {
        TNestedScope scope(*this);
        Take(AExpr, TSQLToken::stKeyword);
        ExpectItem(AExpr, syOpenParen, TSQLToken::stOpenParen);
        AExpr.Add(Subquery());
        ExpectItem(AExpr, syCloseParen, TSQLToken::stCloseParen);
        return;
    }
    case syRaise:
        AExpr.Add(RaiseFunction());
        return;
    case syCast:
        CastExpr(AExpr);
        return;
    case syCase:
        CaseExpr(AExpr);
        return;
    default:
        SynError(190);
        return;
    }
}

void TSQLiteBaseParser::LiteralValue(TExpr &AExpr)
{
    switch (CurrentInputSymbol) {
    case syStringLiteral:
        Take(AExpr, TSQLToken::stStringLiteral);
        return;
    case syBlobLiteral:
        Take(AExpr, TSQLToken::stBlobLiteral);
        return;
    case syNull:
    case syCurrentTime:
    case syCurrentDate:
    case syCurrentTimestamp:
        Take(AExpr, TSQLToken::stKeyword);
        return;
    default:
        SynError(214);
        return;
    }
}

QString TSQLiteBaseParser::SignedNumber(bool ASeparators)
{
    QString text;
    if (CurrentInputSymbol == syPlus || CurrentInputSymbol == syMinus) {
        text = LookAheadString();
        Get();
    }
    // A number with "_" separators is SQLite's own kind of token, which only
    // expressions and DEFAULT take.
    if (!ASeparators && IsSeparatedNumber()) {
        SynError(215);
    }
    if (CurrentInputSymbol == syIntegerLiteral || CurrentInputSymbol == syFloatingPointLiteral) {
        text += LookAheadString();
        Get();
    } else {
        SynError(215);
    }
    return text;
}

void TSQLiteBaseParser::CastExpr(TExpr &AExpr)
{
    TNestedScope scope(*this);
    Take(AExpr, TSQLToken::stKeyword);
    ExpectItem(AExpr, syOpenParen, TSQLToken::stOpenParen);
    AExpr.Add(Expr());
    ExpectItem(AExpr, syAs, TSQLToken::stKeyword);
    // SQLite takes an empty type, CAST(x AS).
    // The type is printed as written: SQLite finds the affinity in its text,
    // and quotes added around its words change it.
    if (CurrentInputSymbol != syCloseParen) {
        QString type = PlainName();
        while (IsTypeWord()) {
            type += QLatin1Char(' ') + Name();
        }
        AExpr.Add(TSQLToken::stUnknown, type);
    }
    // The type's size: one or two signed numbers.
    if (CurrentInputSymbol == syOpenParen) {
        Take(AExpr, TSQLToken::stOpenParen);
        AExpr.Add(TSQLToken::stNumber, SignedNumber(false));
        if (CurrentInputSymbol == syComma) {
            Take(AExpr, TSQLToken::stComma);
            AExpr.Add(TSQLToken::stNumber, SignedNumber(false));
        }
        ExpectItem(AExpr, syCloseParen, TSQLToken::stCloseParen);
    }
    ExpectItem(AExpr, syCloseParen, TSQLToken::stCloseParen);
}

void TSQLiteBaseParser::CaseExpr(TExpr &AExpr)
{
    TNestedScope scope(*this);
    Take(AExpr, TSQLToken::stKeyword);
    if (CurrentInputSymbol != syWhen) {
        AExpr.Add(Expr());
    }
    do {
        ExpectItem(AExpr, syWhen, TSQLToken::stKeyword);
        AExpr.Add(Expr());
        ExpectItem(AExpr, syThen, TSQLToken::stKeyword);
        AExpr.Add(Expr());
    } while (CurrentInputSymbol == syWhen);
    if (CurrentInputSymbol == syElse) {
        Take(AExpr, TSQLToken::stKeyword);
        AExpr.Add(Expr());
    }
    ExpectItem(AExpr, syEnd, TSQLToken::stKeyword);
}

void TSQLiteBaseParser::FunctionCall(TSQLList &AList)
{
    TNestedScope scope(*this);
    AList.Add(TSQLToken::stFunction, Name());
    ExpectItem(AList, syOpenParen, TSQLToken::stOpenParen);
    FunctionArguments(AList);
    ExpectItem(AList, syCloseParen, TSQLToken::stCloseParen);
    if (IsFilterClauseStart()) {
        Take(AList, TSQLToken::stKeyword);
        ExpectItem(AList, syOpenParen, TSQLToken::stOpenParen);
        ExpectItem(AList, syWhere, TSQLToken::stKeyword);
        AList.Add(Expr());
        ExpectItem(AList, syCloseParen, TSQLToken::stCloseParen);
    }
    if (IsOverClauseStart()) {
        Take(AList, TSQLToken::stKeyword);
        if (IsName()) {
            AList.Add(TSQLToken::stIdentifier, Name());
        } else {
            AList.Add(WindowDefn());
        }
    }
}

void TSQLiteBaseParser::FunctionArguments(TSQLList &AList)
{
    if (CurrentInputSymbol == syStar) {
        Take(AList, TSQLToken::stAll);
        return;
    }
    // SQLite takes ALL here too, as the opposite of DISTINCT.
    if (CurrentInputSymbol == syDistinct || CurrentInputSymbol == syAll) {
        Take(AList, TSQLToken::stKeyword);
    }
    if (CurrentInputSymbol == syCloseParen) {
        return;
    }
    // The arguments may be left out before ORDER BY, as in count(ORDER BY a).
    if (CurrentInputSymbol != syOrder || !FDialect.AggregateOrderBy) {
        CommaList([&] { AList.Add(Expr()); }, &AList);
    }
    if (CurrentInputSymbol == syOrder && FDialect.AggregateOrderBy) {
        OrderByItems(AList);
    }
}

// ORDER BY and its terms as items of a list (function arguments, window definitions).
void TSQLiteBaseParser::OrderByItems(TSQLList &AList)
{
    Take(AList, TSQLToken::stKeyword);
    ExpectItem(AList, syBy, TSQLToken::stKeyword);
    CommaList([&] { AList.Add(OrderingTerm()); }, &AList);
}

QString TSQLiteBaseParser::TakeTrailingCollation(TExpr &AExpr)
{
    TSQLBaseItemList &items = AExpr.Items();
    const int count = items.Count();
    if (count < 3) {
        return QString();
    }
    const auto *name = dynamic_cast<const TSQLItem *>(items[count - 1]);
    const auto *keyword = dynamic_cast<const TSQLItem *>(items[count - 2]);
    if (!name || !keyword || name->SQLToken() != TSQLToken::stCollateOption ||
        keyword->SQLToken() != TSQLToken::stKeyword ||
        keyword->Value().compare(QLatin1String("COLLATE"), Qt::CaseInsensitive) != 0) {
        return QString();
    }
    const QString collation = name->Value();
    items.Delete(count - 1);
    items.Delete(count - 2);
    return collation;
}

// The table-valued function of IN: name [ "." name ] "(" [ expr { "," expr } ] ")".
void TSQLiteBaseParser::InFunction(TExpr &AExpr)
{
    TNestedScope scope(*this);
    if (PeekSymbol(1) == syPoint) {
        AExpr.Add(TSQLToken::stIdentifier, Name());
        Take(AExpr, TSQLToken::stDot);
    }
    AExpr.Add(TSQLToken::stFunction, Name());
    ExpectItem(AExpr, syOpenParen, TSQLToken::stOpenParen);
    if (CurrentInputSymbol != syCloseParen) {
        CommaList([&] { AExpr.Add(Expr()); }, &AExpr);
    }
    ExpectItem(AExpr, syCloseParen, TSQLToken::stCloseParen);
}

void TSQLiteBaseParser::InTarget(TExpr &AExpr)
{
    if (IsFunctionCall() || IsSchemaFunctionCall()) {
        InFunction(AExpr);
        return;
    }
    if (IsName()) {
        AExpr.Add(TSQLToken::stIdentifier, Name());
        if (CurrentInputSymbol == syPoint) {
            Take(AExpr, TSQLToken::stDot);
            AExpr.Add(TSQLToken::stIdentifier, Name());
        }
        return;
    }
    TNestedScope scope(*this);
    ExpectItem(AExpr, syOpenParen, TSQLToken::stOpenParen);
    if (IsSubqueryStart()) {
        AExpr.Add(Subquery());
    } else if (CurrentInputSymbol != syCloseParen) {
        CommaList([&] { AExpr.Add(Expr()); }, &AExpr);
    }
    ExpectItem(AExpr, syCloseParen, TSQLToken::stCloseParen);
}

std::unique_ptr<TRaise> TSQLiteBaseParser::RaiseFunction()
{
    TNestedScope scope(*this);
    auto raise = std::make_unique<TRaise>();
    Expect(syRaise);
    Expect(syOpenParen);
    switch (CurrentInputSymbol) {
    case syIgnore:
        raise->SetRaiseKind(LookAheadString());
        Get();
        break;
    case syRollback:
    case syAbort:
    case syFail: {
        raise->SetRaiseKind(LookAheadString());
        Get();
        Expect(syComma);
        // Older libraries take a name or a string as the message, no expression.
        if (FDialect.RaiseExpression) {
            raise->SetErrorMessage(Expr()->Text());
        } else {
            raise->SetErrorMessage(Name());
        }
        break;
    }
    default:
        SynError(197);
        break;
    }
    Expect(syCloseParen);
    return raise;
}

std::unique_ptr<TWindowDefn> TSQLiteBaseParser::WindowDefn()
{
    TNestedScope scope(*this);
    auto defn = std::make_unique<TWindowDefn>();
    ExpectItem(*defn, syOpenParen, TSQLToken::stOpenParen);
    if (IsNameNotIn({syPartition, syOrder, syRange, syRows, syGroups})) {
        defn->Add(TSQLToken::stIdentifier, Name());
    }
    if (CurrentInputSymbol == syPartition) {
        Take(*defn, TSQLToken::stKeyword);
        ExpectItem(*defn, syBy, TSQLToken::stKeyword);
        CommaList([&] { defn->Add(Expr()); }, defn.get());
    }
    if (CurrentInputSymbol == syOrder) {
        OrderByItems(*defn);
    }
    if (CurrentInputSymbol == syRange || CurrentInputSymbol == syRows || CurrentInputSymbol == syGroups) {
        Take(*defn, TSQLToken::stKeyword);
        if (CurrentInputSymbol == syBetween) {
            Take(*defn, TSQLToken::stKeyword);
            FrameLimit(*defn, true);
            ExpectItem(*defn, syAnd, TSQLToken::stKeyword);
            FrameLimit(*defn, false);
        } else {
            FrameLimit(*defn, true);
        }
        if (CurrentInputSymbol == syExclude) {
            Take(*defn, TSQLToken::stKeyword);
            switch (CurrentInputSymbol) {
            case syNo:
                Take(*defn, TSQLToken::stKeyword);
                ExpectItem(*defn, syOthers, TSQLToken::stKeyword);
                break;
            case syCurrent:
                Take(*defn, TSQLToken::stKeyword);
                ExpectItem(*defn, syRow, TSQLToken::stKeyword);
                break;
            case syGroup:
            case syTies:
                Take(*defn, TSQLToken::stKeyword);
                break;
            default:
                SynError(195);
                break;
            }
        }
    }
    ExpectItem(*defn, syCloseParen, TSQLToken::stCloseParen);
    return defn;
}

// A frame starts at UNBOUNDED PRECEDING at the earliest and ends at UNBOUNDED
// FOLLOWING at the latest.
void TSQLiteBaseParser::FrameLimit(TWindowDefn &ADefn, bool AStart)
{
    if (CurrentInputSymbol == syUnbounded) {
        Take(ADefn, TSQLToken::stKeyword);
        if (CurrentInputSymbol == (AStart ? syPreceding : syFollowing)) {
            Take(ADefn, TSQLToken::stKeyword);
        } else {
            SynError(188);
        }
    } else if (CurrentInputSymbol == syCurrent) {
        Take(ADefn, TSQLToken::stKeyword);
        ExpectItem(ADefn, syRow, TSQLToken::stKeyword);
    } else {
        // A frame bound's expression must not take the AND of BETWEEN.
        const int savedBetween = FBetweenCount;
        FBetweenCount = 1;
        ADefn.Add(Expr());
        FBetweenCount = savedBetween;
        if (CurrentInputSymbol == syPreceding || CurrentInputSymbol == syFollowing) {
            Take(ADefn, TSQLToken::stKeyword);
        } else {
            SynError(187);
        }
    }
}
