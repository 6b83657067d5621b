// SPDX-License-Identifier: GPL-3.0-or-later
// The query model's SELECT: written through the statement model, read back from
// it. Expressions are read from their printed text with the hand-written
// tokenizer, so a condition is split where SQLite would split it.
#include "editing/QueryModel.h"

#include "sql/Korrin.SQLite3.Keywords.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "dataset/Korrin.Data.Identifier.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace {

struct TTok {
    TTokenType Type;
    QString Value;
    int Start = 0; // 0-based
    bool Ident = false;
};

std::vector<TTok> Tokens(const QString &AText)
{
    TTokenizer tokenizer;
    tokenizer.SetText(AText);
    std::vector<TTok> result;
    for (int i = 0; i < tokenizer.TokenCount(); ++i) {
        const TToken *token = tokenizer.Tokens(i);
        result.push_back({token->FTokenType, token->FValue, token->FStartPos - 1, token->FIsIdent});
    }
    return result;
}

bool IsWord(const TTok &AToken, const char *AWord)
{
    return AToken.Type == TTokenType::ttUnknown && !AToken.Ident &&
           AToken.Value.compare(QLatin1String(AWord), Qt::CaseInsensitive) == 0;
}

// A token that can name a table or column.
bool IsName(const TTok &AToken)
{
    if (AToken.Type == TTokenType::ttLiteral && AToken.Ident && !AToken.Value.startsWith(u'\'')) {
        return true;
    }
    if (AToken.Type != TTokenType::ttUnknown || AToken.Value.isEmpty()) {
        return false;
    }
    return AToken.Ident || !IsSQLiteKeyword(AToken.Value);
}

// What a row stands for, as read from SQL.
struct TTerm {
    int Source = -1;
    QString Column;
    QString Expression;
    QString Aggregate;
    bool Same(const TQueryColumn &AColumn) const
    {
        return AColumn.Source == Source && Identifiers::SameText(AColumn.Column, Column) &&
               AColumn.Expression == Expression && AColumn.Aggregate == Aggregate;
    }
};

// Reads names and terms against the sources of a model.
class TTermReader {
public:
    explicit TTermReader(const TQueryModel &AModel) : FSources(AModel) {}

    // Reads "name", "q.name" or "s.q.name" at AAt; the index after it, or -1.
    int ColumnRef(const std::vector<TTok> &ATokens, int AAt, int &ASource, QString &AColumn) const
    {
        QStringList parts;
        int at = AAt;
        while (at < int(ATokens.size()) && IsName(ATokens[size_t(at)]) && parts.size() < 3) {
            parts.append(UnquoteIdentifier(ATokens[size_t(at)].Value));
            ++at;
            if (at < int(ATokens.size()) && ATokens[size_t(at)].Type == TTokenType::ttDot) {
                ++at;
                continue;
            }
            break;
        }
        if (parts.isEmpty() || (at > 0 && ATokens[size_t(at - 1)].Type == TTokenType::ttDot)) {
            return -1;
        }
        AColumn = parts.takeLast();
        ASource = Resolve(parts, AColumn);
        return ASource >= 0 ? at : -1;
    }

    int Resolve(const QStringList &AQualifier, const QString &AColumn) const
    {
        const std::vector<TQuerySource> &sources = FSources.Sources;
        int found = -1;
        for (int i = 0; i < int(sources.size()); ++i) {
            const TQuerySource &source = sources[size_t(i)];
            bool match = false;
            if (AQualifier.isEmpty()) {
                match = std::any_of(source.Columns.begin(), source.Columns.end(),
                                    [&](const QString &C) { return Identifiers::SameText(C, AColumn); });
            } else if (AQualifier.size() == 1) {
                match = Identifiers::SameText(source.Alias.isEmpty() ? source.Table : source.Alias, AQualifier[0]);
            } else {
                match = source.Alias.isEmpty() && Identifiers::SameText(source.Table, AQualifier[1]) &&
                        Identifiers::SameText(source.Schema.isEmpty() ? QStringLiteral("main") : source.Schema,
                                              AQualifier[0]);
            }
            if (match) {
                if (found >= 0) {
                    return -1;
                }
                found = i;
            }
        }
        return found;
    }

    // A column reference or an aggregate over one (or over *) at the start of the
    // tokens; the index after it, or -1.
    int Term(const std::vector<TTok> &ATokens, TTerm &ATerm) const
    {
        if (ATokens.size() >= 3 && ATokens[0].Type == TTokenType::ttUnknown && !ATokens[0].Ident &&
            ATokens[1].Type == TTokenType::ttOpenParen &&
            QueryModel::AggregateNames().contains(ATokens[0].Value.toUpper())) {
            TTerm inner;
            int at = 2;
            if (ATokens[2].Type == TTokenType::ttPredicate && ATokens[2].Value == u"*") {
                inner.Expression = QStringLiteral("*");
                at = 3;
            } else {
                at = ColumnRef(ATokens, 2, inner.Source, inner.Column);
            }
            if (at < 0 || at >= int(ATokens.size()) || ATokens[size_t(at)].Type != TTokenType::ttCloseParen) {
                return -1;
            }
            ATerm = inner;
            ATerm.Aggregate = ATokens[0].Value.toUpper();
            return at + 1;
        }
        return ColumnRef(ATokens, 0, ATerm.Source, ATerm.Column);
    }

    // The whole text as a term: a reference, an aggregate, else a free expression.
    TTerm WholeTerm(const QString &AText) const
    {
        const std::vector<TTok> tokens = Tokens(AText);
        TTerm term;
        if (Term(tokens, term) == int(tokens.size()) && !tokens.empty()) {
            return term;
        }
        term = TTerm();
        term.Expression = AText.trimmed();
        return term;
    }

private:
    const TQueryModel &FSources;
};

// Reads a statement's parts into a model.
class TImport : public TTermReader {
public:
    explicit TImport(TQueryModel &AModel) : TTermReader(AModel), FModel(AModel) {}

    TQueryColumn &AddRow(const TTerm &ATerm, bool AOutput)
    {
        TQueryColumn column;
        column.Source = ATerm.Source;
        column.Column = ATerm.Column;
        column.Expression = ATerm.Expression;
        column.Aggregate = ATerm.Aggregate;
        column.Output = AOutput;
        FModel.Columns.push_back(column);
        return FModel.Columns.back();
    }

    static QString &Slot(TQueryColumn &AColumn, int ASlot)
    {
        if (ASlot == 0) {
            return AColumn.Criteria;
        }
        while (AColumn.OrCriteria.size() < ASlot) {
            AColumn.OrCriteria.append(QString());
        }
        return AColumn.OrCriteria[ASlot - 1];
    }

    // One conjunct of WHERE or HAVING into the criteria column ASlot.
    void Condition(const QString &AText, int ASlot, bool AGroups)
    {
        const std::vector<TTok> tokens = Tokens(AText);
        TTerm term;
        QString criteria = AText.trimmed();
        const int end = Term(tokens, term);
        if (end > 0 && end < int(tokens.size())) {
            criteria = AText.mid(tokens[size_t(end)].Start).trimmed();
        } else {
            term = TTerm();
        }
        const bool groups = AGroups || !term.Aggregate.isEmpty();
        const auto kind = groups ? TQueryColumn::TCriteriaFor::cfGroups : TQueryColumn::TCriteriaFor::cfValues;
        for (TQueryColumn &column : FModel.Columns) {
            const bool columnGroups =
                column.CriteriaFor == TQueryColumn::TCriteriaFor::cfGroups || !column.Aggregate.isEmpty();
            if (term.Same(column) && columnGroups == groups && Slot(column, ASlot).isEmpty() &&
                (!term.Expression.isEmpty() || term.Source >= 0)) {
                Slot(column, ASlot) = criteria;
                return;
            }
        }
        TQueryColumn &added = AddRow(term, false);
        added.CriteriaFor = kind;
        Slot(added, ASlot) = criteria;
    }

    // "a = b" between columns of two different sources.
    bool Equality(const QString &AText, int &ALeft, QString &ALeftColumn, int &ARight, QString &ARightColumn) const
    {
        const std::vector<TTok> tokens = Tokens(AText);
        const int at = ColumnRef(tokens, 0, ALeft, ALeftColumn);
        if (at < 0 || at + 1 >= int(tokens.size()) || tokens[size_t(at)].Type != TTokenType::ttPredicate ||
            (tokens[size_t(at)].Value != u"=" && tokens[size_t(at)].Value != u"==")) {
            return false;
        }
        return ColumnRef(tokens, at + 1, ARight, ARightColumn) == int(tokens.size()) && ALeft != ARight;
    }

private:
    TQueryModel &FModel;
};

QString ExprText(const TSQLBase *AObject)
{
    return AObject ? AObject->Text(TSQLFormatSettings()) : QString();
}

std::unique_ptr<TExpr> MakeExpr(const QString &AText)
{
    auto expr = std::make_unique<TExpr>();
    expr->SetText(AText);
    return expr;
}

// The condition of a row in criteria column ASlot; parenthesized when it is not one term of an AND chain.
QString RowCondition(const TQueryModel &AModel, const TQueryColumn &AColumn, int ASlot)
{
    const QString criteria = (ASlot == 0                           ? AColumn.Criteria
                              : ASlot <= AColumn.OrCriteria.size() ? AColumn.OrCriteria[ASlot - 1]
                                                                   : QString())
                                 .trimmed();
    if (criteria.isEmpty()) {
        return QString();
    }
    const QString expression = AModel.ColumnExpression(AColumn);
    const QString condition = expression.isEmpty() ? criteria : expression + u' ' + criteria;
    if (QueryModel::SplitCondition(condition, QStringLiteral("OR")).size() > 1 ||
        QueryModel::SplitCondition(condition, QStringLiteral("AND")).size() > 1) {
        return u'(' + condition + u')';
    }
    return condition;
}

// The text an expression was read from, else its printed form.
QString SourceText(const TExpr *AExpr, const QString &AParsedText)
{
    if (AExpr && AExpr->SourceLen() > 0) {
        return AParsedText.mid(AExpr->SourcePos(), AExpr->SourceLen());
    }
    return ExprText(AExpr);
}

std::unique_ptr<TSingleSourceTable> SourceTable(const TQuerySource &ASource, const QString &AQuoteChars)
{
    auto table = std::make_unique<TSingleSourceTable>();
    if (!ASource.Schema.isEmpty()) {
        table->SetDatabaseName(QuoteIdentifierAlways(ASource.Schema, AQuoteChars));
    }
    table->SetTableName(QuoteIdentifierAlways(ASource.Table, AQuoteChars));
    if (!ASource.Alias.isEmpty()) {
        table->SetTableAlias(QuoteIdentifierAlways(ASource.Alias, AQuoteChars));
        table->SetUseAs(true);
    }
    return table;
}

} // namespace

// ---- writing

QString TQueryModel::BuildSQL() const
{
    if (IsEmpty()) {
        return QString();
    }
    auto select = std::make_unique<TSelectStmt>();
    auto core = std::make_unique<TSelectCore>();
    core->SetDistinct(Distinct);
    for (const TQueryColumn &column : Columns) {
        if (!column.Output) {
            continue;
        }
        auto result = std::make_unique<TResultColumn>();
        const bool valid = column.Source >= 0 && column.Source < int(Sources.size());
        if (column.Aggregate.isEmpty() && valid && column.Column == u"*") {
            const TQuerySource &source = Sources[size_t(column.Source)];
            if (source.Alias.isEmpty()) {
                if (!source.Schema.isEmpty()) {
                    result->SetDatabaseName(QuoteIdentifierAlways(source.Schema, QuoteChars));
                }
                result->SetTableName(QuoteIdentifierAlways(source.Table, QuoteChars));
            } else {
                result->SetTableName(QuoteIdentifierAlways(source.Alias, QuoteChars));
            }
            result->SetAll(true);
        } else if (column.Aggregate.isEmpty() && !valid && column.Expression.trimmed() == u"*") {
            result->SetAll(true);
        } else {
            const QString expression = OutputExpression(column);
            if (expression.isEmpty()) {
                continue;
            }
            // Written as it stands: an unaliased column is headed by this text.
            auto expr = std::make_unique<TExpr>();
            expr->SetRawText(expression);
            result->SetExpr(std::move(expr));
        }
        if (!column.Alias.isEmpty() && !result->All()) {
            result->SetColumnAlias(QuoteIdentifierAlways(column.Alias, QuoteChars));
            result->SetUseAs(true);
        }
        core->Columns().push_back(std::move(result));
    }
    if (core->Columns().empty()) {
        auto all = std::make_unique<TResultColumn>();
        all->SetAll(true);
        core->Columns().push_back(std::move(all));
    }

    // FROM: each source joins the ones placed before it through all its links to
    // them, in the order JoinOrder gives.
    if (!Sources.empty()) {
        const int count = int(Sources.size());
        std::vector<int> order;
        QString error;
        if (!JoinOrder(order, error)) {
            return QString();
        }
        std::vector<bool> placed(size_t(count), false);
        auto from = std::make_unique<TJoinSource>();
        from->SetSingleSource(SourceTable(Sources[size_t(order[0])], QuoteChars));
        placed[size_t(order[0])] = true;
        for (size_t at = 1; at < order.size(); ++at) {
            const int next = order[at];
            QStringList conditions;
            bool left = false;
            for (const TQueryLink &link : Links) {
                const int other = link.Left == next ? link.Right : link.Right == next ? link.Left : -1;
                if (other < 0 || other >= count || other == next || !placed[size_t(other)]) {
                    continue;
                }
                conditions.append(SourceQualifier(link.Left) + u'.' +
                                  QuoteIdentifierAlways(link.LeftColumn, QuoteChars) + QStringLiteral(" = ") +
                                  SourceQualifier(link.Right) + u'.' +
                                  QuoteIdentifierAlways(link.RightColumn, QuoteChars));
                left = left || (link.Kind == TQueryLink::TJoinKind::jkLeft && link.Right == next);
            }
            std::unique_ptr<TJoinConstraint> constraint;
            QString op = QStringLiteral(",");
            if (!conditions.isEmpty()) {
                op = left ? QStringLiteral("LEFT JOIN") : QStringLiteral("INNER JOIN");
                constraint = std::make_unique<TJoinConstraint>();
                constraint->SetKind(QStringLiteral("ON"));
                constraint->SetExpr(MakeExpr(conditions.join(QStringLiteral(" AND "))));
            }
            placed[size_t(next)] = true;
            from->Joins().push_back(
                std::make_unique<TJoinItem>(op, std::move(constraint), SourceTable(Sources[size_t(next)], QuoteChars)));
        }
        core->SetJoinSource(std::move(from));
    }

    // WHERE and HAVING: criteria column k of every row is one alternative.
    int slotCount = 1;
    for (const TQueryColumn &column : Columns) {
        slotCount = std::max(slotCount, int(column.OrCriteria.size()) + 1);
    }
    QStringList whereGroups;
    QStringList havingGroups;
    for (int slot = 0; slot < slotCount; ++slot) {
        QStringList where;
        QStringList having;
        for (const TQueryColumn &column : Columns) {
            const QString condition = RowCondition(*this, column, slot);
            if (condition.isEmpty()) {
                continue;
            }
            const bool groups =
                column.CriteriaFor == TQueryColumn::TCriteriaFor::cfGroups || !column.Aggregate.isEmpty();
            (groups ? having : where).append(condition);
        }
        if (!where.isEmpty()) {
            whereGroups.append(where.join(QStringLiteral(" AND ")));
        }
        if (!having.isEmpty()) {
            havingGroups.append(having.join(QStringLiteral(" AND ")));
        }
    }
    if (!whereGroups.isEmpty()) {
        core->SetWhere(MakeExpr(whereGroups.join(QStringLiteral(" OR "))));
    }
    for (const TQueryColumn &column : Columns) {
        if (column.Grouping && column.Aggregate.isEmpty()) {
            const QString expression = ColumnExpression(column);
            if (!expression.isEmpty()) {
                core->GroupByTerms().push_back(MakeExpr(expression));
            }
        }
    }
    if (!havingGroups.isEmpty()) {
        core->SetHaving(MakeExpr(havingGroups.join(QStringLiteral(" OR "))));
    }

    std::vector<const TQueryColumn *> sorted;
    for (const TQueryColumn &column : Columns) {
        if (column.SortType != TQueryColumn::TSortType::stNone && !ColumnExpression(column).isEmpty()) {
            sorted.push_back(&column);
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TQueryColumn *A, const TQueryColumn *B) { return A->SortOrder < B->SortOrder; });
    for (const TQueryColumn *column : sorted) {
        auto term = std::make_unique<TOrderingTerm>();
        term->SetExpr(MakeExpr(ColumnExpression(*column)));
        term->SetOrderDir(column->SortType == TQueryColumn::TSortType::stDescending ? QStringLiteral("DESC")
                                                                                    : QStringLiteral("ASC"));
        select->OrderingTerms().push_back(std::move(term));
    }
    select->SetSelectCore(std::move(core));
    return select->Text();
}

bool TQueryModel::JoinOrder(std::vector<int> &AOrder, QString &AError) const
{
    // A source on the optional side of a left link waits until the source kept
    // whole is placed, so it joins as LEFT JOIN after it: no left link then ever
    // needs a RIGHT JOIN, which would drop the rows of the sources before it.
    const int count = int(Sources.size());
    std::vector<bool> placed(size_t(count), false);
    const auto valid = [count](int AIndex) { return AIndex >= 0 && AIndex < count; };
    const auto waiting = [&](int AIndex) {
        return std::any_of(Links.begin(), Links.end(), [&](const TQueryLink &L) {
            return L.Kind == TQueryLink::TJoinKind::jkLeft && L.Right == AIndex && L.Left != AIndex && valid(L.Left) &&
                   !placed[size_t(L.Left)];
        });
    };
    const auto linkedToPlaced = [&](int AIndex) {
        return std::any_of(Links.begin(), Links.end(), [&](const TQueryLink &L) {
            const int other = L.Left == AIndex ? L.Right : L.Right == AIndex ? L.Left : -1;
            return other != AIndex && valid(other) && placed[size_t(other)];
        });
    };
    AOrder.clear();
    while (int(AOrder.size()) < count) {
        int next = -1;
        int unlinked = -1;
        for (int i = 0; i < count && next < 0; ++i) {
            if (placed[size_t(i)] || waiting(i)) {
                continue;
            }
            if (linkedToPlaced(i)) {
                next = i;
            } else if (unlinked < 0) {
                unlinked = i;
            }
        }
        next = next >= 0 ? next : unlinked;
        if (next < 0) {
            AError = QStringLiteral("The left joins of the diagram form a circle: each of its tables would have to "
                                    "come before another. Make one of these links an inner join or remove it.");
            AOrder.clear();
            return false;
        }
        placed[size_t(next)] = true;
        AOrder.push_back(next);
    }
    AError.clear();
    return true;
}

QString TQueryModel::BuildError() const
{
    std::vector<int> order;
    QString error;
    JoinOrder(order, error);
    return error;
}

// ---- reading

void TQueryModel::SetColumnExpression(TQueryColumn &AColumn, const QString &AText)
{
    const TTerm term = TTermReader(*this).WholeTerm(AText);
    AColumn.Source = term.Source;
    AColumn.Column = term.Column;
    AColumn.Expression = term.Expression;
    AColumn.Aggregate = term.Aggregate;
    AColumn.Text = AText.trimmed();
}

QString TQueryModel::OutputExpression(const TQueryColumn &AColumn) const
{
    // A plain column is headed by its name however it is written: that one is quoted as the model quotes.
    const bool plainColumn = AColumn.Aggregate.isEmpty() && AColumn.Source >= 0;
    if (!plainColumn && !AColumn.Text.isEmpty() && TTermReader(*this).WholeTerm(AColumn.Text).Same(AColumn)) {
        return AColumn.Text;
    }
    return ColumnExpression(AColumn);
}

bool TQueryModel::ImportSQL(const QString &ASQL, const TColumnsOf &AColumnsOf, QString &AError)
{
    auto refuse = [&AError](const QString &AText) {
        AError = AText;
        return false;
    };
    QString parseError;
    QString parsed;
    std::unique_ptr<TSQLStmt> statement = ParseSingleSQLStatement(ASQL, parseError, &parsed);
    if (!statement) {
        return refuse(parseError.isEmpty() ? QStringLiteral("The text is not one SQL statement.")
                                           : QStringLiteral("The SQL does not parse:\r\n") + parseError);
    }
    auto *select = dynamic_cast<TSelectStmt *>(statement.get());
    TSelectCore *core = select ? select->SelectCore() : nullptr;
    if (!core) {
        return refuse(QStringLiteral("Only a SELECT statement can be shown in the query builder."));
    }
    if (!select->CompoundSelectCores().empty() || !core->Values().empty()) {
        return refuse(QStringLiteral("Compound SELECT statements and VALUES cannot be shown in the query builder."));
    }
    if (!select->Limit().isEmpty() || select->LimitExpr() || !select->Offset().isEmpty() || select->OffsetExpr()) {
        return refuse(QStringLiteral("LIMIT and OFFSET cannot be shown in the query builder."));
    }
    if (!core->WindowDefns().empty()) {
        return refuse(QStringLiteral("Window definitions cannot be shown in the query builder."));
    }
    TJoinSource *from = core->JoinSource();
    if (!from) {
        return refuse(QStringLiteral("A SELECT without FROM cannot be shown in the query builder."));
    }

    TQueryModel model;
    model.QuoteChars = QuoteChars;
    model.Distinct = core->Distinct();
    TImport import(model);
    auto addSource = [&](TSingleSource *ASource) {
        auto *table = dynamic_cast<TSingleSourceTable *>(ASource);
        if (!table || !table->IndexedBy().isEmpty() || table->NotIndexed()) {
            return false;
        }
        TQuerySource source;
        source.Schema = UnquoteIdentifier(table->DatabaseName());
        source.Table = UnquoteIdentifier(table->TableName());
        source.Alias = UnquoteIdentifier(table->TableAlias());
        source.Columns = AColumnsOf ? AColumnsOf(source.Schema, source.Table) : QStringList();
        model.Sources.push_back(source);
        return true;
    };
    const QString sourceRefused = QStringLiteral("Only tables and views can be sources in the query builder.");
    if (!addSource(from->SingleSource())) {
        return refuse(sourceRefused);
    }
    struct TPendingJoin {
        int Index;
        TQueryLink::TJoinKind Kind;
        QString Condition;
    };
    std::vector<TPendingJoin> joins;
    for (const std::unique_ptr<TJoinItem> &join : from->Joins()) {
        if (!addSource(join->SingleSource())) {
            return refuse(sourceRefused);
        }
        const QString op = join->JoinOp().simplified().toUpper();
        TQueryLink::TJoinKind kind = TQueryLink::TJoinKind::jkInner;
        if (op == u"LEFT JOIN" || op == u"LEFT OUTER JOIN") {
            kind = TQueryLink::TJoinKind::jkLeft;
        } else if (op != u"," && op != u"JOIN" && op != u"INNER JOIN" && op != u"CROSS JOIN") {
            return refuse(QStringLiteral("Only inner and left joins can be shown in the query builder."));
        }
        TJoinConstraint *constraint = join->JoinConstraint();
        if (constraint && constraint->Kind().compare(QLatin1String("ON"), Qt::CaseInsensitive) != 0) {
            return refuse(QStringLiteral("Joins with USING cannot be shown in the query builder."));
        }
        if (!constraint && kind == TQueryLink::TJoinKind::jkLeft) {
            return refuse(QStringLiteral("A left join without ON cannot be shown in the query builder."));
        }
        joins.push_back({int(model.Sources.size()) - 1, kind, constraint ? ExprText(constraint->Expr()) : QString()});
    }
    for (const TPendingJoin &join : joins) {
        if (join.Condition.isEmpty()) {
            continue;
        }
        for (const QString &part : QueryModel::SplitCondition(join.Condition, QStringLiteral("AND"))) {
            int left = -1;
            int right = -1;
            QString leftColumn;
            QString rightColumn;
            if (!import.Equality(part, left, leftColumn, right, rightColumn) ||
                (left != join.Index && right != join.Index) || std::max(left, right) != join.Index) {
                return refuse(QStringLiteral("The join condition cannot be shown as links between columns: ") + part);
            }
            if (left == join.Index) {
                std::swap(left, right);
                std::swap(leftColumn, rightColumn);
            }
            model.AddLink(left, leftColumn, right, rightColumn, join.Kind);
        }
    }

    for (const std::unique_ptr<TResultColumn> &result : core->Columns()) {
        TTerm term;
        QString text;
        if (result->All()) {
            if (result->TableName().isEmpty()) {
                term.Expression = QStringLiteral("*");
            } else {
                QStringList qualifier;
                if (!result->DatabaseName().isEmpty()) {
                    qualifier.append(UnquoteIdentifier(result->DatabaseName()));
                }
                qualifier.append(UnquoteIdentifier(result->TableName()));
                term.Source = import.Resolve(qualifier, QString());
                term.Column = QStringLiteral("*");
                if (term.Source < 0) {
                    return refuse(QStringLiteral("The query names an unknown source: ") + qualifier.join(u'.'));
                }
            }
        } else {
            text = SourceText(result->Expr(), parsed).trimmed();
            term = import.WholeTerm(text);
        }
        TQueryColumn &row = import.AddRow(term, true);
        row.Alias = UnquoteIdentifier(result->ColumnAlias());
        row.Text = text;
    }

    const bool anyLeft = std::any_of(model.Links.begin(), model.Links.end(),
                                     [](const TQueryLink &L) { return L.Kind == TQueryLink::TJoinKind::jkLeft; });
    if (core->Where()) {
        const QStringList groups = QueryModel::SplitCondition(ExprText(core->Where()), QStringLiteral("OR"));
        for (int slot = 0; slot < groups.size(); ++slot) {
            for (const QString &part : QueryModel::SplitCondition(groups[slot], QStringLiteral("AND"))) {
                int left = -1;
                int right = -1;
                QString leftColumn;
                QString rightColumn;
                // Between inner joins an equality in WHERE means what the same link means.
                if (groups.size() == 1 && !anyLeft && import.Equality(part, left, leftColumn, right, rightColumn)) {
                    model.AddLink(left, leftColumn, right, rightColumn);
                    continue;
                }
                import.Condition(part, slot, false);
            }
        }
    }
    for (const std::unique_ptr<TExpr> &groupBy : core->GroupByTerms()) {
        const TTerm term = import.WholeTerm(ExprText(groupBy.get()));
        auto row = std::find_if(model.Columns.begin(), model.Columns.end(),
                                [&](const TQueryColumn &C) { return term.Same(C) && !C.Grouping; });
        if (row != model.Columns.end()) {
            row->Grouping = true;
        } else {
            import.AddRow(term, false).Grouping = true;
        }
    }
    if (core->Having()) {
        const QStringList groups = QueryModel::SplitCondition(ExprText(core->Having()), QStringLiteral("OR"));
        for (int slot = 0; slot < groups.size(); ++slot) {
            for (const QString &part : QueryModel::SplitCondition(groups[slot], QStringLiteral("AND"))) {
                import.Condition(part, slot, true);
            }
        }
    }
    int order = 0;
    for (const std::unique_ptr<TOrderingTerm> &ordering : select->OrderingTerms()) {
        if (!ordering->Collate().isEmpty() || !ordering->NullsOrder().isEmpty()) {
            return refuse(QStringLiteral("COLLATE and NULLS in ORDER BY cannot be shown in the query builder."));
        }
        const QString text = ExprText(ordering->Expr()).trimmed();
        const std::vector<TTok> tokens = Tokens(text);
        if (tokens.size() == 1 && tokens[0].Type == TTokenType::ttNumber) {
            return refuse(QStringLiteral("ORDER BY a column number cannot be shown in the query builder."));
        }
        TQueryColumn *row = nullptr;
        if (tokens.size() == 1 && IsName(tokens[0])) {
            const QString name = UnquoteIdentifier(tokens[0].Value);
            for (TQueryColumn &column : model.Columns) {
                if (column.Output && !column.Alias.isEmpty() && Identifiers::SameText(column.Alias, name) &&
                    column.SortType == TQueryColumn::TSortType::stNone) {
                    row = &column;
                    break;
                }
            }
        }
        if (!row) {
            const TTerm term = import.WholeTerm(text);
            for (TQueryColumn &column : model.Columns) {
                if (term.Same(column) && column.SortType == TQueryColumn::TSortType::stNone) {
                    row = &column;
                    break;
                }
            }
            if (!row) {
                row = &import.AddRow(term, false);
            }
        }
        row->SortType = ordering->OrderDir().compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0
                            ? TQueryColumn::TSortType::stDescending
                            : TQueryColumn::TSortType::stAscending;
        row->SortOrder = ++order;
    }
    model.Rearrange();
    *this = std::move(model);
    return true;
}

namespace QueryModel {

QStringList SplitCondition(const QString &AText, const QString &AKeyword)
{
    const std::vector<TTok> tokens = Tokens(AText);
    QStringList parts;
    int depth = 0;
    int caseDepth = 0;
    int between = 0;
    int from = 0;
    const QByteArray keyword = AKeyword.toLatin1();
    for (const TTok &token : tokens) {
        if (token.Type == TTokenType::ttOpenParen) {
            ++depth;
        } else if (token.Type == TTokenType::ttCloseParen) {
            depth = std::max(0, depth - 1);
        } else if (depth == 0) {
            if (IsWord(token, "CASE")) {
                ++caseDepth;
            } else if (IsWord(token, "END") && caseDepth > 0) {
                --caseDepth;
            } else if (caseDepth == 0 && IsWord(token, "BETWEEN")) {
                ++between;
            } else if (caseDepth == 0 && IsWord(token, "AND") && between > 0) {
                --between;
            } else if (caseDepth == 0 && IsWord(token, keyword.constData())) {
                parts.append(AText.mid(from, token.Start - from).trimmed());
                from = token.Start + int(token.Value.size());
            }
        }
    }
    parts.append(AText.mid(from).trimmed());
    parts.removeAll(QString());
    return parts;
}

} // namespace QueryModel
