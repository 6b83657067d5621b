// SPDX-License-Identifier: GPL-3.0-or-later
// The columns the completion offers: those of the table named before the caret,
// where that name may be an alias of the statement's FROM lists, a table of a
// WITH clause or a subquery's alias.
#include "browser/Tessaly.CompletionProposal.h"

#include "sql/Korrin.SQLite3.Keywords.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Exceptions.h"

#include <optional>

namespace {

using enum TSQLTokenType;

// The names a statement reads from, found in its tokens without a grammar, so
// that an unfinished statement answers too. Every FROM and JOIN list counts,
// at every depth; the first item of a name wins.
class TStatementSources {
public:
    // What Resolve found out about a name. Table fills Schema and Table, With fills Columns and
    // Query, Query fills Query alone; None leaves the rest empty, and the caller then looks the
    // name up as it was written.
    struct TSource {
        enum class TKind { None, Table, With, Query } Kind = TKind::None;
        QString Schema;
        QString Table;
        // A WITH table: its column list as written (may be empty) and the SQL
        // that reads it; a subquery: the SQL that reads it.
        QStringList Columns;
        QString Query;
    };

    explicit TStatementSources(const QString &AStatement);
    TSource Resolve(const QString &AName) const;

private:
    struct TWord {
        QString Value;
        TTokenType Type;
        bool Quoted;
        int Start;
        int End;
    };
    struct TWithTable {
        QString Name;
        QStringList Columns;
        // The WITH clause it belongs to, as text.
        QString Clause;
    };
    struct TFromItem {
        QString Alias;
        QString Schema;
        QString Table;
        // Token indexes of the parentheses around a subquery, not text offsets; -1 marks an item
        // that is a table or a table-valued function.
        int QueryOpen = -1;
        int QueryClose = -1;
    };

    bool IsWord(int AIndex, const char *AWord) const;
    bool IsPunctuation(int AIndex, TTokenType AType) const;
    // A word or a quoted name.
    bool IsName(int AIndex) const;
    // A name that can stand as an alias: quoted, or a word that is no keyword.
    bool IsAlias(int AIndex) const;
    int MatchingParen(int AOpen) const;
    QString TextBetween(int AFirst, int ALast) const;
    QString AliasAt(int AIndex) const;
    void ReadWithClause(int AWith);
    void ReadFromLists();
    std::optional<TWithTable> FindWithTable(const QString &AName) const;
    QString WithClauseBefore(int ATokenIndex) const;

    QString FText;
    std::vector<TWord> FTokens;
    std::vector<TWithTable> FWithTables;
    // Token ranges of the WITH clauses, for the queries that may read their tables.
    std::vector<std::pair<int, int>> FWithClauses;
    std::vector<TFromItem> FItems;
};

TStatementSources::TStatementSources(const QString &AStatement) : FText(AStatement)
{
    TTokenizer tokenizer;
    tokenizer.SetText(AStatement);
    const int count = tokenizer.TokenCount();
    FTokens.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const TToken *raw = tokenizer.Tokens(i);
        // The tokenizer's positions count from 1 and those in FText from 0: a token of size 4 at
        // position 1 gets Start 0 and End 4, one past its last character.
        FTokens.push_back(
            {raw->FValue, raw->FTokenType, raw->FIsIdent, raw->FStartPos - 1, raw->FStartPos - 1 + raw->FSize});
    }
    for (int i = 0; i < int(FTokens.size()); ++i) {
        if (IsWord(i, "WITH")) {
            ReadWithClause(i);
        }
    }
    ReadFromLists();
}

bool TStatementSources::IsWord(int AIndex, const char *AWord) const
{
    // An index outside the tokens gives false, so the readers can look ahead, as in AliasAt(close
    // + 1), without checking for the end of an unfinished statement. A quoted token never matches,
    // as it is a name even when it spells a keyword.
    return AIndex >= 0 && AIndex < int(FTokens.size()) && !FTokens[std::size_t(AIndex)].Quoted &&
           FTokens[std::size_t(AIndex)].Value.compare(QLatin1String(AWord), Qt::CaseInsensitive) == 0;
}

bool TStatementSources::IsPunctuation(int AIndex, TTokenType AType) const
{
    return AIndex >= 0 && AIndex < int(FTokens.size()) && FTokens[std::size_t(AIndex)].Type == AType;
}

bool TStatementSources::IsName(int AIndex) const
{
    if (AIndex < 0 || AIndex >= int(FTokens.size())) {
        return false;
    }
    const TWord &token = FTokens[std::size_t(AIndex)];
    if (token.Type != TTokenType::ttUnknown || token.Value.isEmpty()) {
        return false;
    }
    const QChar first = token.Value.at(0);
    return token.Quoted || first.isLetter() || first == u'_';
}

bool TStatementSources::IsAlias(int AIndex) const
{
    // Without the keyword test, FROM a LEFT JOIN b would give a the alias LEFT, and a could no
    // longer be found among the items by its name.
    return IsName(AIndex) &&
           (FTokens[std::size_t(AIndex)].Quoted || !IsSQLiteKeyword(FTokens[std::size_t(AIndex)].Value));
}

int TStatementSources::MatchingParen(int AOpen) const
{
    int depth = 0;
    for (int i = AOpen; i < int(FTokens.size()); ++i) {
        if (FTokens[std::size_t(i)].Type == TTokenType::ttOpenParen) {
            ++depth;
        } else if (FTokens[std::size_t(i)].Type == TTokenType::ttCloseParen && --depth == 0) {
            return i;
        }
    }
    return -1;
}

QString TStatementSources::TextBetween(int AFirst, int ALast) const
{
    if (AFirst > ALast) {
        return QString();
    }
    const int start = FTokens[std::size_t(AFirst)].Start;
    return FText.mid(start, FTokens[std::size_t(ALast)].End - start);
}

// "AS name" or a bare name at AIndex: the alias an item gets.
QString TStatementSources::AliasAt(int AIndex) const
{
    if (IsWord(AIndex, "AS")) {
        // After AS even a bare keyword is taken, since AS leaves no doubt that a name follows;
        // without it, only IsAlias can tell an alias from the next clause.
        return IsName(AIndex + 1) ? FTokens[std::size_t(AIndex) + 1].Value : QString();
    }
    return IsAlias(AIndex) ? FTokens[std::size_t(AIndex)].Value : QString();
}

// WITH [RECURSIVE] name [(columns)] AS [NOT] [MATERIALIZED] (query), ...
void TStatementSources::ReadWithClause(int AWith)
{
    int i = AWith + 1;
    if (IsWord(i, "RECURSIVE")) {
        ++i;
    }
    int clauseEnd = -1;
    std::vector<TWithTable> tables;
    // Each pass reads one table and counts it only when its query is closed. For WITH a AS (SELECT
    // 1), b AS (SELECT the second pass breaks off, leaving a usable and the clause ending after
    // its parenthesis.
    while (IsName(i)) {
        TWithTable table;
        table.Name = FTokens[std::size_t(i)].Value;
        ++i;
        if (IsPunctuation(i, TTokenType::ttOpenParen)) {
            const int close = MatchingParen(i);
            if (close < 0) {
                break;
            }
            for (int k = i + 1; k < close; ++k) {
                if (IsName(k)) {
                    table.Columns.append(UnquoteIdentifier(FTokens[std::size_t(k)].Value));
                }
            }
            i = close + 1;
        }
        if (!IsWord(i, "AS")) {
            break;
        }
        ++i;
        if (IsWord(i, "NOT")) {
            ++i;
        }
        if (IsWord(i, "MATERIALIZED")) {
            ++i;
        }
        const int close = IsPunctuation(i, TTokenType::ttOpenParen) ? MatchingParen(i) : -1;
        if (close < 0) {
            break;
        }
        tables.push_back(table);
        // Moves together with tables: the text cut at this token holds just the finished tables,
        // without a trailing comma, and can stand before a SELECT.
        clauseEnd = close;
        i = close + 1;
        if (!IsPunctuation(i, TTokenType::ttComma)) {
            break;
        }
        ++i;
    }
    if (clauseEnd < 0) {
        return;
    }
    const QString clause = TextBetween(AWith, clauseEnd);
    // Each table carries the text of the whole clause, not just its own part, because its query
    // may read from the other tables of the same clause.
    for (TWithTable &table : tables) {
        table.Clause = clause;
        FWithTables.push_back(table);
    }
    FWithClauses.emplace_back(AWith, clauseEnd);
}

// Items after FROM and JOIN and after the commas of a FROM list, at every depth.
void TStatementSources::ReadFromLists()
{
    static const char *const Enders[] = {"WHERE",  "GROUP",  "HAVING", "ORDER",     "LIMIT",
                                         "WINDOW", "UNION",  "EXCEPT", "INTERSECT", "ON",
                                         "USING",  "SELECT", "VALUES", "SET",       "RETURNING"};
    // Per depth: inside a FROM list, and whether an item is due next.
    std::vector<std::pair<bool, bool>> state{{false, false}};
    for (int i = 0; i < int(FTokens.size()); ++i) {
        // Bound anew on each pass, since the push and pop below change which entry is last. The
        // flags must be written before state.push_back, which may move the entries and leave these
        // references dangling.
        auto &[inFrom, itemDue] = state.back();
        if (IsPunctuation(i, TTokenType::ttOpenParen)) {
            // A parenthesis where an item is due is read as a subquery. The tokens inside are
            // still walked afterwards on their own level, so its FROM lists add items too, even
            // when it is not closed yet.
            if (itemDue) {
                itemDue = false;
                const int close = MatchingParen(i);
                if (close > i) {
                    TFromItem item;
                    item.Alias = AliasAt(close + 1);
                    item.QueryOpen = i;
                    item.QueryClose = close;
                    FItems.push_back(item);
                }
            }
            state.push_back({false, false});
            continue;
        }
        if (IsPunctuation(i, TTokenType::ttCloseParen)) {
            if (state.size() > 1) {
                state.pop_back();
            }
            continue;
        }
        if (IsWord(i, "FROM") || IsWord(i, "JOIN")) {
            inFrom = true;
            itemDue = true;
            continue;
        }
        if (IsPunctuation(i, TTokenType::ttComma)) {
            // In SELECT a, b FROM t, u the first comma comes before FROM and makes nothing due,
            // while the second makes u the next item.
            itemDue = inFrom;
            continue;
        }
        // These words end the list at their own depth, so the commas of ORDER BY x, y are not
        // taken for further tables. A JOIN after ON opens it again.
        if (std::any_of(std::begin(Enders), std::end(Enders), [&](const char *AWord) { return IsWord(i, AWord); })) {
            inFrom = false;
            itemDue = false;
            continue;
        }
        if (!itemDue || !IsName(i)) {
            continue;
        }
        itemDue = false;
        TFromItem item;
        int next = i + 1;
        if (IsPunctuation(next, TTokenType::ttDot) && IsName(next + 1)) {
            item.Schema = FTokens[std::size_t(i)].Value;
            item.Table = FTokens[std::size_t(next) + 1].Value;
            next += 2;
        } else {
            item.Table = FTokens[std::size_t(i)].Value;
        }
        if (IsPunctuation(next, TTokenType::ttOpenParen)) {
            // A table-valued function: its arguments are no item.
            const int close = MatchingParen(next);
            // With the parenthesis still open, next goes past the last token and AliasAt finds
            // nothing. The cleared Table keeps the function's name from becoming the alias below,
            // and Resolve skips an item without one.
            next = close < 0 ? int(FTokens.size()) : close + 1;
            item.Table.clear();
        }
        item.Alias = AliasAt(next);
        if (item.Alias.isEmpty()) {
            item.Alias = item.Table;
        }
        FItems.push_back(item);
    }
}

std::optional<TStatementSources::TWithTable> TStatementSources::FindWithTable(const QString &AName) const
{
    for (const TWithTable &table : FWithTables) {
        if (SameIdentifier(table.Name, AName)) {
            return table;
        }
    }
    return std::nullopt;
}

QString TStatementSources::WithClauseBefore(int ATokenIndex) const
{
    QString clause;
    for (const auto &[with, end] : FWithClauses) {
        // A clause counts only when it ended before the query; for a subquery inside the clause,
        // the text would contain the subquery itself. Of several, the last one read wins.
        if (end < ATokenIndex && with < ATokenIndex) {
            clause = TextBetween(with, end);
        }
    }
    return clause;
}

TStatementSources::TSource TStatementSources::Resolve(const QString &AName) const
{
    TSource source;
    const auto fromWithTable = [&](const TWithTable &ATable) {
        source.Kind = TSource::TKind::With;
        source.Columns = ATable.Columns;
        source.Query =
            ATable.Clause + QStringLiteral(" SELECT * FROM ") + QuoteIdentifierAlways(UnquoteIdentifier(ATable.Name));
    };
    for (const TFromItem &item : FItems) {
        if (item.Alias.isEmpty() || !SameIdentifier(item.Alias, AName)) {
            continue;
        }
        // For (SELECT id FROM t) x the query is SELECT * FROM (SELECT id FROM t), the parentheses
        // being part of the cut text. A WITH clause goes in front because the subquery may read
        // its tables.
        if (item.QueryOpen >= 0) {
            const QString clause = WithClauseBefore(item.QueryOpen);
            source.Kind = TSource::TKind::Query;
            source.Query = (clause.isEmpty() ? QString() : clause + u' ') + QStringLiteral("SELECT * FROM ") +
                           TextBetween(item.QueryOpen, item.QueryClose);
            return source;
        }
        // An aliased table-valued function: returning None here stops a later item or a WITH table
        // of the same name from answering.
        if (item.Table.isEmpty()) {
            return source;
        }
        // A WITH table has no schema, so main.t is a stored table or view even when the clause
        // defines a t.
        if (item.Schema.isEmpty()) {
            if (const auto table = FindWithTable(item.Table)) {
                fromWithTable(*table);
                return source;
            }
        }
        source.Kind = TSource::TKind::Table;
        source.Schema = item.Schema;
        source.Table = item.Table;
        return source;
    }
    // Reached when no FROM item bears the name, for instance while the FROM list is still to be
    // written after the WITH clause.
    if (const auto table = FindWithTable(AName)) {
        fromWithTable(*table);
    }
    return source;
}

} // namespace

QStringList TCompletionProposal::Columns(const QString &AStatement)
{
    if (FTokensBefore.empty()) {
        return {};
    }
    // In CREATE TABLE only the parent table's columns after REFERENCES: the
    // others are the new table's, still to be named.
    if (FTokensBefore.front().FSQLToken == stCreateTable) {
        // Walks back from the caret; depth 1 is the level just outside the innermost open
        // parenthesis. In CREATE TABLE c (a REFERENCES p ( the last parenthesis gives 1 and
        // REFERENCES is met first, so the columns of p are wanted. After UNIQUE ( the search stops
        // at UNIQUE, and nothing is offered.
        int depth = 0;
        TSQLTokenType met = stUnknown;
        for (auto token = FTokensBefore.rbegin(); token != FTokensBefore.rend(); ++token) {
            if (token->FSQLToken == stCloseParen) {
                --depth;
            } else if (token->FSQLToken == stOpenParen) {
                ++depth;
            } else if (depth == 1 && (token->FSQLToken == stConstraint || token->FSQLToken == stCreateTable ||
                                      token->FSQLToken == stReferences || token->FSQLToken == stUnique)) {
                met = token->FSQLToken;
                break;
            }
        }
        if (met != stReferences) {
            return {};
        }
    }
    int at = int(FTokensBefore.size()) - 1;
    while (at >= 0 && FTokensBefore[std::size_t(at)].FSQLToken != stTableName &&
           FTokensBefore[std::size_t(at)].FSQLToken != stParentTableName) {
        --at;
    }
    if (at < 0) {
        return {};
    }
    QString table = FTokensBefore[std::size_t(at)].FValue;
    QString database;
    if (at >= 2 && FTokensBefore[std::size_t(at) - 1].FSQLToken == stDot &&
        FTokensBefore[std::size_t(at) - 2].FSQLToken == stDatabaseName) {
        database = FTokensBefore[std::size_t(at) - 2].FValue;
    }
    QStringList names;
    if (database.isEmpty()) {
        const TStatementSources::TSource source = TStatementSources(AStatement).Resolve(table);
        using TKind = TStatementSources::TSource::TKind;
        // A written column list renames the query's columns, so it is the answer and no query
        // needs preparing: WITH t(a, b) AS (...) offers a and b.
        if (source.Kind == TKind::With && !source.Columns.isEmpty()) {
            return source.Columns;
        }
        if (source.Kind == TKind::With || source.Kind == TKind::Query) {
            if (FProviders.QueryFieldNames) {
                // The statement is still being written: a query that does not
                // prepare yet has no columns to offer, and the rest of the list stays.
                try {
                    FProviders.QueryFieldNames(source.Query, names);
                } catch (const ECustomException &) {
                    // Drops names that may have been appended before the exception was raised.
                    names.clear();
                }
            }
            return names;
        }
        // For FROM main.orders o, the alias o becomes orders in main here. With None both stay as
        // written, so a table missing from the FROM lists can still offer its columns.
        if (source.Kind == TKind::Table) {
            database = source.Schema;
            table = source.Table;
        }
    }
    if (FProviders.FieldNames) {
        FProviders.FieldNames(MakeObjectName(database, table), names);
    }
    return names;
}
