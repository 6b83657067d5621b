// SPDX-License-Identifier: GPL-3.0-or-later
// The lookahead tests of the grammar parser: where the grammar is not LL(1),
// these decide by the lookahead and a few tokens after it, as SQLite's own
// parser and tokenizer decide (which words stand as names where, and when
// WINDOW, OVER and FILTER are words of their clauses).
#include "sql/Korrin.SQLite3.BaseParser.h"

namespace {

// The name test of the statement model, except that a doubled quote inside a
// quoted name stands for one quote character and a line break may stand inside
// one, as SQLite reads them.
bool IsValidGrammarName(QStringView AText)
{
    if (AText.size() < 2) {
        return IsValidSQLName(AText.toString());
    }
    const QChar quote = AText.front();
    const QStringView inner = AText.mid(1, AText.size() - 2);
    if (quote == u'[' && AText.back() == u']') {
        return !inner.contains(u'[') && !inner.contains(u']');
    }
    if ((quote != u'"' && quote != u'`' && quote != u'\'') || AText.back() != quote) {
        return IsValidSQLName(AText.toString());
    }
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == quote) {
            if (i + 1 >= inner.size() || inner[i + 1] != quote) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

} // namespace

bool TSQLiteBaseParser::IsNameToken(int ATerminal, QStringView AText) const
{
    if (ATerminal == syIdent) {
        const QChar first = AText.isEmpty() ? QChar() : AText.front();
        if (first == u'"' || first == u'`' || first == u'[') {
            return IsValidGrammarName(AText);
        }
        return true;
    }
    if (ATerminal == syStringLiteral) {
        return IsValidGrammarName(AText);
    }
    return IsUnreservedKeyword(ATerminal);
}

bool TSQLiteBaseParser::IsName() const
{
    return IsNameToken(CurrentInputSymbol, FScanner.TokenText(FNextSymbol));
}

bool TSQLiteBaseParser::IsNameNotIn(std::initializer_list<int> AStopList) const
{
    for (int terminal : AStopList) {
        if (CurrentInputSymbol == terminal) {
            return false;
        }
    }
    return IsName();
}

// A string names no function, as in SQLite: 'a'(1) is no call; nor does a
// join word in older libraries.
bool TSQLiteBaseParser::IsFunctionCall()
{
    if (CurrentInputSymbol == syStringLiteral || !IsName() || PeekSymbol(1) != syOpenParen) {
        return false;
    }
    if (CurrentInputSymbol == syCurrentTime || CurrentInputSymbol == syCurrentDate ||
        CurrentInputSymbol == syCurrentTimestamp) {
        return false;
    }
    return FDialect.JoinWordFunctions || IsNameNotIn({syNatural, syCross, syInner, syLeft, syRight, syFull, syOuter});
}

bool TSQLiteBaseParser::IsSchemaFunctionCall()
{
    if (!IsName() || PeekSymbol(1) != syPoint) {
        return false;
    }
    QString text;
    const int third = PeekSymbol(2, &text);
    return IsNameToken(third, text) && PeekSymbol(3) == syOpenParen;
}

// CAST, RAISE and the current-time words start expressions, never name a table.
bool TSQLiteBaseParser::IsTableStar()
{
    return IsNameNotIn({syCast, syRaise, syCurrentTime, syCurrentDate, syCurrentTimestamp}) &&
           PeekSymbol(1) == syPoint && PeekSymbol(2) == syStar;
}

// SQLite's test of a word after WINDOW or OVER: a name, where FILTER and
// INDEXED are none.
bool TSQLiteBaseParser::IsClauseName(int AAhead)
{
    QString text;
    const int terminal = PeekSymbol(AAhead, &text);
    return terminal != syFilter && terminal != syIndexed && IsNameToken(terminal, text);
}

bool TSQLiteBaseParser::IsWindowClauseStart()
{
    return CurrentInputSymbol == syWindow && IsClauseName(1) && PeekSymbol(2) == syAs;
}

bool TSQLiteBaseParser::IsOverClauseStart()
{
    return CurrentInputSymbol == syOver && FScanner.TokenText(FCurrentSymbol) == u")" &&
           (PeekSymbol(1) == syOpenParen || IsClauseName(1));
}

bool TSQLiteBaseParser::IsFilterClauseStart()
{
    return CurrentInputSymbol == syFilter && FScanner.TokenText(FCurrentSymbol) == u")" && PeekSymbol(1) == syOpenParen;
}

// A name alone, or with one COLLATE, before what ends an indexed column.
// CAST, RAISE and the current-time words start expressions; TRUE and FALSE
// alone are values.
bool TSQLiteBaseParser::IsPlainIndexedColumn()
{
    if (!IsNameNotIn({syCast, syRaise, syCurrentTime, syCurrentDate, syCurrentTimestamp, syTrue, syFalse})) {
        return false;
    }
    int after = PeekSymbol(1);
    if (after == syCollate) {
        after = PeekSymbol(3);
    }
    switch (after) {
    case syAsc:
    case syDesc:
    case syNulls:
    case syAutoincrement:
    case syCloseParen:
    case syComma:
        return true;
    default:
        return false;
    }
}

bool TSQLiteBaseParser::IsSeparatedNumber() const
{
    return (CurrentInputSymbol == syIntegerLiteral || CurrentInputSymbol == syFloatingPointLiteral) &&
           FScanner.TokenText(FNextSymbol).contains(u'_');
}

bool TSQLiteBaseParser::IsPlainName() const
{
    return IsNameNotIn({syNatural, syCross, syInner, syLeft, syRight, syFull, syOuter, syIndexed});
}

bool TSQLiteBaseParser::IsSubqueryStart() const
{
    return CurrentInputSymbol == sySelect || CurrentInputSymbol == syValues || CurrentInputSymbol == syWith;
}

bool TSQLiteBaseParser::IsTableConstraintStart() const
{
    switch (CurrentInputSymbol) {
    case syConstraint:
    case syPrimary:
    case syUnique:
    case syCheck:
    case syForeign:
        return true;
    default:
        return false;
    }
}

bool TSQLiteBaseParser::IsDeferrableStart()
{
    return CurrentInputSymbol == syDeferrable || (CurrentInputSymbol == syNot && PeekSymbol(1) == syDeferrable);
}

// GENERATED and ALWAYS are words of a type too, except where GENERATED ALWAYS AS
// starts a generated column; SQLite drops them from the end of the stored type.
bool TSQLiteBaseParser::IsTypeWord()
{
    if (CurrentInputSymbol == syGenerated && PeekSymbol(1) == syAlways && PeekSymbol(2) == syAs) {
        return false;
    }
    // Join words and INDEXED name columns and tables, never types.
    return IsPlainName() && IsNameNotIn({syConstraint, syReferences, syUnique, syNot, syNull, syPrimary, syCheck,
                                         syDefault, syCollate, syAs});
}

bool TSQLiteBaseParser::IsOperandContinuation() const
{
    switch (CurrentInputSymbol) {
    case syNot:
    case syStar:
    case syEqual:
    case syMatch:
    case syIsnull:
    case syNotnull:
    case syIs:
    case syEqualEqual:
    case syNotEqual:
    case syLessGreater:
    case syLike:
    case syGlob:
    case syRegexp:
    case syBetween:
    case syIn:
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
        return true;
    default:
        return false;
    }
}

bool TSQLiteBaseParser::IsJoinKeyword() const
{
    switch (CurrentInputSymbol) {
    case syNatural:
    case syCross:
    case syInner:
    case syLeft:
    case syRight:
    case syFull:
    case syOuter:
    case syJoin:
        return true;
    default:
        return false;
    }
}

bool TSQLiteBaseParser::IsStatementStart() const
{
    switch (CurrentInputSymbol) {
    case syExplain:
    case syAlter:
    case syDrop:
    case syAnalyze:
    case syAttach:
    case syBegin:
    case syCommit:
    case syEnd:
    case syRollback:
    case syReplace:
    case syCreate:
    case syWith:
    case syDelete:
    case syInsert:
    case syUpdate:
    case syValues:
    case syDetach:
    case syPragma:
    case syReindex:
    case syRelease:
    case sySavepoint:
    case sySelect:
    case syVacuum:
        return true;
    default:
        return false;
    }
}

bool TSQLiteBaseParser::IsTriggerBodyStart() const
{
    switch (CurrentInputSymbol) {
    case syReplace:
    case syWith:
    case syDelete:
    case syInsert:
    case syUpdate:
    case syValues:
    case sySelect:
        return true;
    default:
        return false;
    }
}

bool TSQLiteBaseParser::IsRegisterParam() const
{
    const QStringView text = FScanner.TokenText(FNextSymbol);
    return CurrentInputSymbol == syBindParam && text.size() > 1 && text[0] == u'#' && text[1] >= u'0' &&
           text[1] <= u'9';
}

bool TSQLiteBaseParser::IsColumnConstraintStart()
{
    if (IsDeferrableStart()) {
        return true;
    }
    switch (CurrentInputSymbol) {
    case syConstraint:
    case syCheck:
    case syAs:
    case syPrimary:
    case syNot:
    case syNull:
    case syUnique:
    case syDefault:
    case syCollate:
    case syGenerated:
    case syReferences:
        return true;
    default:
        return false;
    }
}
