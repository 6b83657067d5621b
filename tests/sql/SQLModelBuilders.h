// SPDX-License-Identifier: GPL-3.0-or-later
// Builders the statement model's tests share: format settings, expressions from
// blank-separated items, result columns, FROM sources, ordering terms, a small
// SELECT, and expected texts written line by line.
#pragma once

#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>

// Tests assemble statement model objects here without running a parser. E turns short text into
// typed tokens, and ExprColumn, Term and SelectAB pass their expression text through it, so its
// token rules decide what those objects hold. Objects come back in unique_ptr, and the caller or
// the enclosing object takes them over. Settings applies its one case value to keywords and
// function names alike.
inline TSQLFormatSettings Settings(int AKeywordCase = 0, int AIndent = 2)
{
    TSQLFormatSettings settings;
    settings.KeywordCase = AKeywordCase;
    settings.FunctionCase = AKeywordCase;
    settings.IndentWidth = AIndent;
    return settings;
}

// An expression from blank-separated items: punctuation, 'literals', numbers,
// the operator words, fn:name for a function, and names for the rest.
inline std::unique_ptr<TExpr> E(const QString &AText)
{
    auto expr = std::make_unique<TExpr>();
    const QStringList keywords = {"AND",  "OR",   "NOT",  "BETWEEN", "IS",   "NULL", "IN",
                                  "LIKE", "CASE", "WHEN", "THEN",    "ELSE", "END",  "EXISTS"};
    // Skipping empty parts makes item.front() below valid and turns empty text into an expression
    // without tokens. The split ignores quotes, so a literal must not contain a blank: 'a b' would
    // become two items.
    for (const QString &item : AText.split(u' ', Qt::SkipEmptyParts)) {
        TSQLToken token = TSQLToken::stIdentifier;
        QString value = item;
        if (item == u"(") {
            token = TSQLToken::stOpenParen;
        } else if (item == u")") {
            token = TSQLToken::stCloseParen;
        } else if (item == u",") {
            token = TSQLToken::stComma;
        } else if (item == u".") {
            token = TSQLToken::stDot;
        } else if (item == u"*") {
            token = TSQLToken::stAll;
        } else if (item.startsWith(u'\'')) {
            token = TSQLToken::stStringLiteral;
        } else if (item.front().isDigit()) {
            // Only the first character is tested, so 1.5 also becomes an integer literal, while -1
            // falls through to the operator branch.
            token = TSQLToken::stIntegerLiteral;
        } else if (keywords.contains(item, Qt::CaseInsensitive)) {
            // The match ignores case but the value keeps its spelling: "and" becomes a keyword
            // token with the text "and".
            token = TSQLToken::stKeyword;
        } else if (item.startsWith(QLatin1String("fn:"))) {
            token = TSQLToken::stFunction;
            value = item.mid(3);
        } else if (!item.front().isLetter() && item.front() != u'_') {
            // This comes last because it takes whatever starts with neither a letter nor an
            // underscore. In "x = 1", x stays an identifier, = lands here and 1 was caught above.
            token = TSQLToken::stOperator;
        }
        expr->Add(token, value);
    }
    return expr;
}

inline std::unique_ptr<TResultColumn> Column(const QString &AName, const QString &AAlias = QString(),
                                             bool AUseAs = false)
{
    auto column = std::make_unique<TResultColumn>();
    column->SetColumnName(AName);
    column->SetColumnAlias(AAlias);
    column->SetUseAs(AUseAs);
    return column;
}

inline std::unique_ptr<TResultColumn> ExprColumn(const QString &AExpr)
{
    auto column = std::make_unique<TResultColumn>();
    column->SetExpr(E(AExpr));
    return column;
}

inline std::unique_ptr<TJoinSource> From(const QString &ATable, const QString &AAlias = QString())
{
    auto table = std::make_unique<TSingleSourceTable>();
    table->SetTableName(ATable);
    table->SetTableAlias(AAlias);
    auto source = std::make_unique<TJoinSource>();
    source->SetSingleSource(std::move(table));
    return source;
}

inline std::unique_ptr<TOrderingTerm> Term(const QString &AExpr, const QString &ADir = QString())
{
    auto term = std::make_unique<TOrderingTerm>();
    term->SetExpr(E(AExpr));
    term->SetOrderDir(ADir);
    return term;
}

// Gives select a, b from t where x = 1, with the columns in the order they are pushed.
inline std::unique_ptr<TSelectStmt> SelectAB()
{
    auto select = std::make_unique<TSelectStmt>();
    select->SelectCore()->Columns().push_back(Column("a"));
    select->SelectCore()->Columns().push_back(Column("b"));
    select->SelectCore()->SetJoinSource(From("t"));
    select->SelectCore()->SetWhere(E("x = 1"));
    return select;
}

// Lines joined with CR LF, so expected texts read as the layout they describe.
inline QString Lines(std::initializer_list<const char *> ALines)
{
    // The break goes between lines and not after the last: {"a", "b"} gives a, CR LF, b. A closing
    // "" is needed for text that ends in a break.
    QStringList lines;
    for (const char *line : ALines) {
        lines << QString::fromUtf8(line);
    }
    return lines.join(QStringLiteral("\r\n"));
}
