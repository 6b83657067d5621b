// SPDX-License-Identifier: GPL-3.0-or-later
// SELECT and WITH productions of the grammar parser.
#include "sql/Korrin.SQLite3.BaseParser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"

// Turns the tokens of a query into a tree of owned statement nodes by recursive descent: each
// production tests the current symbol, consumes what it recognises and hands its node up through a
// unique_ptr. A query goes from here to an optional WITH prefix, then to a SELECT built from
// cores, whose FROM part is a join chain over tables, functions and parenthesised sources that can
// lead back here. The parser's current symbol is the shared state, so a token's text has to be
// read before Get() moves on. Errors are reported through SynError or SemError, and the
// productions still return a node, possibly a partly filled one.
std::unique_ptr<TSQLStmt> TSQLiteBaseParser::Subquery()
{
    if (CurrentInputSymbol == syWith) {
        return WithStmt(true);
    }
    return SelectStmt();
}

// Builds a flat, left-to-right list: A UNION B EXCEPT C becomes core A plus the pairs (UNION, B)
// and (EXCEPT, C). If the depth guard refuses, the statement comes back with no core set and no
// token consumed here.
std::unique_ptr<TSelectStmt> TSQLiteBaseParser::SelectStmt()
{
    auto select = std::make_unique<TSelectStmt>();
    TDepthGuard guard(*this);
    if (!guard) {
        return select;
    }
    select->SetSelectCore(SelectCore());
    // A VALUES core holds at least one row, as CommaList runs its body for each, while a SELECT
    // core leaves Values() empty, so this tells the two apart for the first core.
    bool lastIsValues = !select->SelectCore()->Values().empty();
    while (CurrentInputSymbol == syUnion || CurrentInputSymbol == syIntersect || CurrentInputSymbol == syExcept) {
        QString op = CompoundOperator();
        // Has to be read between the operator and SelectCore(), while the symbol that opens the
        // next core is still current. SELECT 1 UNION VALUES (2) ORDER BY 1 ends with true here and
        // is reported below.
        lastIsValues = CurrentInputSymbol == syValues;
        select->CompoundSelectCores().push_back(std::make_unique<TCompoundSelectCore>(op, SelectCore()));
    }
    // ORDER BY and LIMIT belong to a last SELECT; after VALUES there is none.
    if (lastIsValues && (CurrentInputSymbol == syOrder || CurrentInputSymbol == syLimit)) {
        SynError(200);
    }
    OrderByLimit(*select);
    return select;
}

// [ ORDER BY terms ] [ LIMIT expr [ ( OFFSET | "," ) expr ] ], shared by SELECT, UPDATE and DELETE.
template <class TStmt> void TSQLiteBaseParser::OrderByLimit(TStmt &AStmt)
{
    if (CurrentInputSymbol == syOrder) {
        Get();
        Expect(syBy);
        CommaList([&] { AStmt.OrderingTerms().push_back(OrderingTerm()); });
    }
    if (CurrentInputSymbol == syLimit) {
        // The keyword's own text is stored beside the expression, and must be taken before Get()
        // replaces the current token.
        AStmt.SetLimit(LookAheadString());
        Get();
        AStmt.SetLimitExpr(Expr());
        // Expressions are stored in source order, whichever separator is used. LIMIT 5, 10 puts 5
        // in the limit expression and 10 in the offset expression, though SQLite reads the comma
        // form as skip 5, return 10. The separator text kept by SetOffset is what tells the two
        // forms apart.
        if (CurrentInputSymbol == syOffset || CurrentInputSymbol == syComma) {
            AStmt.SetOffset(LookAheadString());
            Get();
            AStmt.SetOffsetExpr(Expr());
        }
    }
}

// The template body lives in this source file, so the UPDATE and DELETE versions are instantiated
// explicitly for callers in other translation units. The SELECT version is instantiated by the
// call in SelectStmt.
template void TSQLiteBaseParser::OrderByLimit<TUpdateStmt>(TUpdateStmt &);
template void TSQLiteBaseParser::OrderByLimit<TDeleteStmt>(TDeleteStmt &);

// Returns the operator as written in the source, with UNION ALL joined by one space whatever stood
// between the words. On any other symbol it reports an error, consumes nothing and returns a null
// string.
QString TSQLiteBaseParser::CompoundOperator()
{
    QString text = LookAheadString();
    switch (CurrentInputSymbol) {
    case syUnion:
        Get();
        if (CurrentInputSymbol == syAll) {
            text += QLatin1Char(' ') + LookAheadString();
            Get();
        }
        return text;
    case syIntersect:
    case syExcept:
        Get();
        return text;
    default:
        SynError(213);
        return QString();
    }
}

// Reads one VALUES list or one SELECT up to its WINDOW clause. ORDER BY and LIMIT are left unread
// because they apply to the whole compound, and SelectStmt takes them after the last core. The
// clauses are tested once each in grammar order, so a misplaced one stays unread for the caller.
std::unique_ptr<TSelectCore> TSQLiteBaseParser::SelectCore()
{
    auto core = std::make_unique<TSelectCore>();
    if (CurrentInputSymbol == syValues) {
        Get();
        // The outer list walks the rows and the inner one the expressions of a row: VALUES (1, 2),
        // (3, 4) gives two rows of two. Row lengths are not compared here.
        CommaList([&] {
            TNestedScope scope(*this);
            std::vector<std::unique_ptr<TExpr>> row;
            Expect(syOpenParen);
            CommaList([&] { row.push_back(Expr()); });
            Expect(syCloseParen);
            core->Values().push_back(std::move(row));
        });
        return core;
    }
    if (CurrentInputSymbol != sySelect) {
        SynError(196);
        return core;
    }
    Get();
    if (CurrentInputSymbol == syDistinct) {
        core->SetDistinct(true);
        Get();
    } else if (CurrentInputSymbol == syAll) {
        core->SetAll(true);
        Get();
    }
    CommaList([&] { core->Columns().push_back(ResultColumn()); });
    if (CurrentInputSymbol == syFrom) {
        Get();
        core->SetJoinSource(JoinClause());
    }
    if (CurrentInputSymbol == syWhere) {
        Get();
        core->SetWhere(Expr());
    }
    if (CurrentInputSymbol == syGroup) {
        Get();
        Expect(syBy);
        CommaList([&] { core->GroupByTerms().push_back(Expr()); });
    }
    // HAVING without GROUP BY is valid SQL; it is kept, never dropped.
    if (CurrentInputSymbol == syHaving) {
        Get();
        core->SetHaving(Expr());
    }
    // WINDOW can also be an ordinary name in SQLite, so a predicate decides whether a clause
    // starts here instead of a plain symbol test.
    if (IsWindowClauseStart()) {
        Get();
        CommaList([&] {
            // The name stands before AS and the definition after it, so it is held here until
            // there is a node to put it on.
            const QString name = Name();
            Expect(syAs);
            std::unique_ptr<TWindowDefn> defn = WindowDefn();
            defn->SetName(name);
            core->WindowDefns().push_back(std::move(defn));
        });
    }
    return core;
}

std::unique_ptr<TResultColumn> TSQLiteBaseParser::ResultColumn()
{
    auto column = std::make_unique<TResultColumn>();
    if (CurrentInputSymbol == syStar) {
        column->SetAll(true);
        Get();
        return column;
    }
    // Must be tested before Expr(), which would otherwise start on the table name as a column
    // reference. For t.* the name is read by Name() and the two Get() calls step over the dot and
    // the star.
    if (IsTableStar()) {
        column->SetTableName(Name());
        Get();
        Get();
        column->SetAll(true);
        return column;
    } else {
        // Catches a missing column, as in SELECT FROM t or SELECT a, FROM t, and reports it as a
        // missing identifier before the expression is parsed.
        if (CurrentInputSymbol == syFrom) {
            SynError(syIdent);
        }
        column->SetExpr(Expr());
    }
    if (CurrentInputSymbol == syAs) {
        Get();
        column->SetUseAs(true);
        column->SetColumnAlias(Name());
    } else if (IsNameNotIn({syFrom, syLimit, syJoin, syLeft, syRight, syFull, syCross, syInner, syNatural, syOuter,
                            syWhere, syGroup, syOrder, syOn, syUnion, syExcept, syIntersect, syIndexed}) &&
               !IsWindowClauseStart() && !IsOverClauseStart()) {
        column->SetColumnAlias(Name());
    }
    return column;
}

// Produces one first source and a list of joins, each with its operator, right-hand source and
// constraint. Parenthesised joins come back here through TableOrSubquery, which is why the depth
// guard is taken. A refused guard returns an empty source.
std::unique_ptr<TJoinSource> TSQLiteBaseParser::JoinClause()
{
    auto source = std::make_unique<TJoinSource>();
    TDepthGuard guard(*this);
    if (!guard) {
        return source;
    }
    source->SetSingleSource(TableOrSubquery());
    // ON or USING needs a join before it. Refusing it here also keeps an upsert
    // after INSERT ... SELECT ... FROM t ambiguous, as SQLite has it (the SELECT
    // then needs a WHERE).
    if (CurrentInputSymbol == syOn || CurrentInputSymbol == syUsing) {
        SynError(200);
        // Parsed only to move past the clause; the returned constraint is dropped.
        JoinConstraint();
    }
    while (CurrentInputSymbol == syComma || IsJoinKeyword()) {
        QString op = JoinOp();
        std::unique_ptr<TSingleSource> single = TableOrSubquery();
        // Stays null when the join has neither ON nor USING, and the join item is then built with
        // that null pointer.
        std::unique_ptr<TJoinConstraint> constraint;
        if (CurrentInputSymbol == syOn || CurrentInputSymbol == syUsing) {
            // A NATURAL join finds its columns itself.
            if (op.contains(QLatin1String("NATURAL"), Qt::CaseInsensitive)) {
                SynError(198);
            }
            constraint = JoinConstraint();
        }
        source->Joins().push_back(std::make_unique<TJoinItem>(op, std::move(constraint), std::move(single)));
    }
    return source;
}

// "," or JOIN after up to three join words, which SQLite takes in any order
// as long as they make one join type: NATURAL with any, LEFT, RIGHT or FULL
// with OUTER, INNER, CROSS; never INNER with an outer join, nor OUTER alone.
QString TSQLiteBaseParser::JoinOp()
{
    if (CurrentInputSymbol == syComma) {
        Get();
        return QStringLiteral(",");
    }
    if (!IsJoinKeyword()) {
        SynError(200);
        return QString();
    }
    enum : unsigned { Natural = 1, Left = 2, Right = 4, Outer = 8, Inner = 16 };
    QStringList words;
    unsigned type = 0;
    // Three words are enough for NATURAL LEFT OUTER. A fourth word ends the loop with JOIN not yet
    // reached, which is reported below.
    while (CurrentInputSymbol != syJoin && IsJoinKeyword() && words.size() < 3) {
        switch (CurrentInputSymbol) {
        case syNatural:
            type |= Natural;
            break;
        case syLeft:
            type |= Left | Outer;
            break;
        case syRight:
            type |= Right | Outer;
            break;
        // FULL is the union of LEFT and RIGHT, so LEFT RIGHT JOIN gives the same bits, 2 + 4 + 8 =
        // 14, and is accepted too.
        case syFull:
            type |= Left | Right | Outer;
            break;
        case syOuter:
            type |= Outer;
            break;
        // INNER and CROSS share one bit, so CROSS is refused beside an outer join just as INNER
        // is.
        default:
            type |= Inner;
            break;
        }
        words.append(LookAheadString());
        Get();
    }
    // LEFT OUTER gives 2 | 8 = 10 and passes both tests. INNER LEFT gives 16 | 10 = 26, which has
    // both the Inner and Outer bits and fails the first. NATURAL OUTER gives 1 | 8 = 9; masked
    // with 14 that leaves 8, Outer without a side, and fails the second.
    if ((type & (Inner | Outer)) == (Inner | Outer) || (type & (Outer | Left | Right)) == Outer) {
        SemError(199);
    }
    if (CurrentInputSymbol == syJoin) {
        words.append(LookAheadString());
        Get();
    } else {
        SynError(199);
    }
    return words.join(QLatin1Char(' '));
}

std::unique_ptr<TJoinConstraint> TSQLiteBaseParser::JoinConstraint()
{
    auto constraint = std::make_unique<TJoinConstraint>();
    if (CurrentInputSymbol == syOn) {
        constraint->SetKind(LookAheadString());
        Get();
        constraint->SetExpr(Expr());
    } else if (CurrentInputSymbol == syUsing) {
        constraint->SetKind(LookAheadString());
        Get();
        NameList(constraint->Columns());
    } else {
        SynError(198);
    }
    return constraint;
}

// Chooses the source kind by lookahead: a parenthesis first, then a function call, then a
// schema-qualified one, and a plain table last. The function tests have to precede the table
// branch, since both forms begin with a name.
std::unique_ptr<TSingleSource> TSQLiteBaseParser::TableOrSubquery()
{
    if (CurrentInputSymbol == syOpenParen) {
        auto source = std::make_unique<TSingleSourceSelect>();
        TNestedScope scope(*this);
        QString nextText;
        // Looks past the parenthesis without consuming it. A second parenthesis goes to
        // JoinClause, so ((SELECT 1)) becomes a join source whose single source holds the SELECT.
        const int next = PeekSymbol(1, &nextText);
        if (next == syOpenParen || next == syWith || next == syValues || next == sySelect) {
            Get();
            if (CurrentInputSymbol == syOpenParen) {
                source->SetJoinSource(JoinClause());
            } else {
                source->SetSelectStmt(Subquery());
            }
        } else if (IsNameToken(next, nextText) && next != syJoin && next != syLeft && next != syRight &&
                   next != syCross && next != syInner && next != syNatural && next != syFull && next != syOuter) {
            Get();
            source->SetJoinSource(JoinClause());
        } else {
            Get();
            SynError(syIdent);
        }
        Expect(syCloseParen);
        if (CurrentInputSymbol == syAs) {
            Get();
            source->SetUseAs(true);
            source->SetSelectAlias(Name());
        } else if (IsNameNotIn({syLimit, syJoin, syLeft, syRight, syFull, syCross, syInner, syNatural, syOuter, syWhere,
                                syGroup, syOrder, syOn, syUnion, syUsing, syExcept, syIntersect, syIndexed}) &&
                   !IsWindowClauseStart() && !IsOverClauseStart()) {
            source->SetSelectAlias(Name());
        }
        return source;
    }
    // Shared by tables and functions, whose alias setters differ, so the setter is passed as a
    // member pointer. ASource deduces to a reference type, and the reference must be removed
    // before a member pointer type can be formed. NOT and INDEXED are on the stop list so that NOT
    // INDEXED and INDEXED BY remain for the table branch.
    auto alias = [this](auto &ASource, void (std::remove_reference_t<decltype(ASource)>::*ASetAlias)(const QString &)) {
        if (CurrentInputSymbol == syAs) {
            Get();
            ASource.SetUseAs(true);
            (ASource.*ASetAlias)(Name());
        } else if (IsNameNotIn({syNot, syIndexed, syLimit, syJoin, syLeft, syRight, syFull, syCross, syInner, syNatural,
                                syOuter, syWhere, syGroup, syOrder, syOn, syUnion, syUsing, syExcept, syIntersect}) &&
                   !IsWindowClauseStart() && !IsOverClauseStart()) {
            (ASource.*ASetAlias)(Name());
        }
    };
    // A table-valued function takes plain arguments: no DISTINCT, FILTER or OVER.
    if (IsFunctionCall()) {
        auto source = std::make_unique<TSingleSourceFunction>();
        auto call = std::make_unique<TExpr>();
        InFunction(*call);
        source->SetExpr(std::move(call));
        alias(*source, &TSingleSourceFunction::SetFunctionAlias);
        return source;
    }
    if (IsSchemaFunctionCall()) {
        auto source = std::make_unique<TSingleSourceFunction>();
        source->SetDatabaseName(Name());
        // Steps over the dot between the schema name and the function name.
        Get();
        auto call = std::make_unique<TExpr>();
        InFunction(*call);
        source->SetExpr(std::move(call));
        alias(*source, &TSingleSourceFunction::SetFunctionAlias);
        return source;
    }
    auto source = std::make_unique<TSingleSourceTable>();
    if (!IsName()) {
        SynError(syIdent);
        return source;
    }
    QString database;
    QString table;
    QualifiedName(database, table);
    source->SetDatabaseName(database);
    source->SetTableName(table);
    alias(*source, &TSingleSourceTable::SetTableAlias);
    // The index hint follows the alias, as in t AS x INDEXED BY i, so this test has to come after
    // the alias call.
    if (CurrentInputSymbol == syIndexed) {
        Get();
        Expect(syBy);
        source->SetIndexedBy(Name());
    } else if (CurrentInputSymbol == syNot) {
        Get();
        Expect(syIndexed);
        source->SetNotIndexed(true);
    }
    return source;
}

std::unique_ptr<TOrderingTerm> TSQLiteBaseParser::OrderingTerm()
{
    auto term = std::make_unique<TOrderingTerm>();
    // The term's own collation is the COLLATE that ends its expression.
    std::unique_ptr<TExpr> expr = Expr();
    // Must run before the move on the next line, which leaves expr null. For name COLLATE NOCASE
    // DESC the term receives NOCASE here and DESC below.
    term->SetCollate(TakeTrailingCollation(*expr));
    term->SetExpr(std::move(expr));
    if (CurrentInputSymbol == syAsc || CurrentInputSymbol == syDesc) {
        term->SetOrderDir(LookAheadString());
        Get();
    }
    if (CurrentInputSymbol == syNulls) {
        Get();
        if (CurrentInputSymbol == syFirst || CurrentInputSymbol == syLast) {
            term->SetNullsOrder(LookAheadString());
            Get();
        } else {
            SynError(208);
        }
    }
    return term;
}

// AQueryOnly is set when the WITH stands where only a query may, as in Subquery(). Otherwise the
// main statement may also be INSERT, REPLACE, UPDATE or DELETE.
std::unique_ptr<TWithStmt> TSQLiteBaseParser::WithStmt(bool AQueryOnly)
{
    auto with = std::make_unique<TWithStmt>();
    TDepthGuard guard(*this);
    if (!guard) {
        return with;
    }
    Expect(syWith);
    if (CurrentInputSymbol == syRecursive) {
        with->SetRecursive(true);
        Get();
    }
    CommaList([&] { with->Ctes().push_back(Cte()); });
    // Only reports: the switch below still parses a DELETE, UPDATE or INSERT found in a query
    // position, so its tokens are consumed.
    if (AQueryOnly && CurrentInputSymbol != sySelect && CurrentInputSymbol != syValues &&
        CurrentInputSymbol != syWith) {
        SynError(221);
    }
    switch (CurrentInputSymbol) {
    case syDelete:
        with->SetMainStmt(DeleteStmt());
        break;
    case syUpdate:
        with->SetMainStmt(UpdateStmt());
        break;
    case syReplace:
    case syInsert:
        with->SetMainStmt(InsertStmt());
        break;
    case syWith:
        // The flag is passed on, so a nested WITH is held to the same limit as the outer one.
        with->SetMainStmt(WithStmt(AQueryOnly));
        break;
    case sySelect:
    case syValues:
        with->SetMainStmt(SelectStmt());
        break;
    default:
        SynError(221);
        break;
    }
    return with;
}

std::unique_ptr<TCte> TSQLiteBaseParser::Cte()
{
    auto cte = std::make_unique<TCte>();
    auto name = std::make_unique<TCteTableName>();
    name->SetTableName(Name());
    if (CurrentInputSymbol == syOpenParen) {
        NameList(name->Columns());
    }
    cte->SetCteTableName(std::move(name));
    Expect(syAs);
    // The hint is kept in two separate flags. With no hint both stay unset, which keeps "not
    // stated" distinct from NOT MATERIALIZED.
    if (CurrentInputSymbol == syMaterialized) {
        cte->SetMaterialized(true);
        Get();
    } else if (CurrentInputSymbol == syNot) {
        Get();
        Expect(syMaterialized);
        cte->SetNotMaterialized(true);
    }
    Expect(syOpenParen);
    {
        // The inner block ends the nested scope before the closing parenthesis is consumed.
        TNestedScope scope(*this);
        cte->SetSelectStmt(Subquery());
    }
    Expect(syCloseParen);
    return cte;
}
