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

// Turns the query model into a SELECT and a parsed SELECT back into a model. Writing plans the
// FROM clause first, then fills a statement object clause by clause and prints it. Reading takes
// sources, links, output rows, criteria, grouping and sorting in that order, since the later steps
// look names up in the sources and match rows added before. Both directions use the same condition
// splitter and the same join plan. A statement that the reading refuses ends it with a message,
// and the old model stays.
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
        // FStartPos counts from 1; less 1 it can be passed to QString::mid.
        result.push_back({token->FTokenType, token->FValue, token->FStartPos - 1, token->FIsIdent});
    }
    return result;
}

bool IsWord(const TTok &AToken, const char *AWord)
{
    // A token marked as an identifier does not count, so a name spelled like the keyword is not
    // taken for it.
    return AToken.Type == TTokenType::ttUnknown && !AToken.Ident &&
           AToken.Value.compare(QLatin1String(AWord), Qt::CaseInsensitive) == 0;
}

// A token that can name a table or column.
bool IsName(const TTok &AToken)
{
    // A quoted name can arrive as a literal that is marked as an identifier. One that begins with
    // a single quote is left out, so 'abc' does not pass for a name.
    if (AToken.Type == TTokenType::ttLiteral && AToken.Ident && !AToken.Value.startsWith(u'\'')) {
        return true;
    }
    if (AToken.Type != TTokenType::ttUnknown || AToken.Value.isEmpty()) {
        return false;
    }
    // An unquoted word counts when it is no SQLite keyword, so a word such as WHERE cannot begin a
    // column reference.
    return AToken.Ident || !IsSQLiteKeyword(AToken.Value);
}

// What a row stands for, as read from SQL.
struct TTerm {
    // Index into the model's sources, or -1 when the term is no column of one of them.
    int Source = -1;
    QString Column;
    // Free text or a star; empty when the term is a column reference.
    QString Expression;
    QString Aggregate;
    // Alias, output and criteria play no part. Expressions are compared as exact text, so a+b and
    // a + b are two terms, while column names go through SameText.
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
        // The last part is the column and those before it are the qualifier. For s.q.name the
        // qualifier becomes [s, q]; for a bare name it stays empty.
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
        // A reference that ends in a dot is refused. This also catches a fourth part: a.b.c.d
        // stops after the third dot, because three parts are the limit.
        if (parts.isEmpty() || (at > 0 && ATokens[size_t(at - 1)].Type == TTokenType::ttDot)) {
            return -1;
        }
        AColumn = parts.takeLast();
        ASource = Resolve(parts, AColumn);
        // An unknown or ambiguous source fails the whole reference, though AColumn has been set by
        // then. After -1 the outputs must not be used.
        return ASource >= 0 ? at : -1;
    }

    // Finds the one source that a qualifier or a bare column name points to; -1 when none or more
    // than one fits. A bare name is looked up in the sources' column lists, so it is not found in
    // a source whose list is empty. A qualified name is matched by source alone, without a check
    // that the column exists.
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
                // An alias hides the table name: with orders AS o, the qualifier o matches and
                // orders does not.
                match = Identifiers::SameText(source.Alias.isEmpty() ? source.Table : source.Alias, AQualifier[0]);
            } else {
                // A qualifier with a schema fits only a source without an alias, and a source
                // without a schema counts as one of main: main.orders finds a source stored as
                // just orders.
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
        // Traced for sum(o.total) > 5, given that SUM is among the aggregate names: ColumnRef
        // starts at token 2 and returns 5, token 5 is the closing parenthesis, and the result is
        // 6, the index of the > sign. For count(*) the star is token 2 and the result is 4.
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
            // Anything but the closing parenthesis after the argument, as in sum(a + b), fails the
            // term; the callers then keep the text whole.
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
        // The term must use up the tokens. In a + b it ends after 1 of 3, so the text stays a free
        // expression.
        if (Term(tokens, term) == int(tokens.size()) && !tokens.empty()) {
            return term;
        }
        // Cleared because a failed read may have filled in a column name already.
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

    // The returned reference points into FModel.Columns and is valid until the next row is added.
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

    // Slot 0 is Criteria and slot k is OrCriteria[k - 1]. The list is padded with empty strings as
    // needed: slot 3 of a row without alternatives makes three entries and returns the last. Even
    // a read through this method may therefore lengthen the list.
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
        // A leading term is split off: total > 5 gives the term total and the criteria > 5. A
        // condition that does not start with a term, or is nothing but a term, is kept whole as
        // the criteria of a row without an expression.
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
            // The condition goes to a row of the same term and kind whose slot is still free. For
            // a > 1 AND a < 5 the second part finds the slot of the first one taken and, unless
            // another row fits, gets a row of its own without output. The last test keeps a
            // condition without a term from landing in a blank row.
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
        // The right side must reach the end of the text, so a.x = b.y + 1 fails at the plus sign.
        // An equality within one source is no link either.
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
    // A row with fewer alternatives than others has no condition in the higher slots; the empty
    // result tells the caller to skip it.
    const QString criteria = (ASlot == 0                           ? AColumn.Criteria
                              : ASlot <= AColumn.OrCriteria.size() ? AColumn.OrCriteria[ASlot - 1]
                                                                   : QString())
                                 .trimmed();
    if (criteria.isEmpty()) {
        return QString();
    }
    const QString expression = AModel.ColumnExpression(AColumn);
    const QString condition = expression.isEmpty() ? criteria : expression + u' ' + criteria;
    // Conditions of several rows are joined by AND and slots by OR, so a condition with such a
    // word on its top level needs parentheses: the column a with the criteria > 1 OR a < 0 becomes
    // (a > 1 OR a < 0). BETWEEN 1 AND 5 stays as it is, because SplitCondition counts that AND as
    // part of the BETWEEN.
    if (QueryModel::SplitCondition(condition, QStringLiteral("OR")).size() > 1 ||
        QueryModel::SplitCondition(condition, QStringLiteral("AND")).size() > 1) {
        return u'(' + condition + u')';
    }
    return condition;
}

// The text an expression was read from, else its printed form.
QString SourceText(const TExpr *AExpr, const QString &AParsedText)
{
    // With a positive length the position refers to AParsedText, which must be the text the
    // statement was parsed from.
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

// How the FROM clause reads the diagram. Inner links bind sources into
// groups: a row of a group is a row of each of its sources that meets every
// inner link among them. A left link keeps the rows of its own group whole and
// makes the group of its other source optional: that group joins as one,
// after every group it is optional to, by a LEFT JOIN over all its left links
// to the groups before it (in parentheses when it holds more than one source,
// so that its inner links cannot drop the rows a left link keeps). Groups no
// link relates join as every row with every row. Refused, with the reason:
// left links in a circle (each group would have to come before another), and
// a left link within one group (inner links join its two sources already, so
// it could keep nothing whole).
struct TFromPlan {
    // By group, its sources in join order: each after one it has an inner link to.
    std::vector<std::vector<int>> Members;
    // The groups in join order.
    std::vector<int> Order;
    // Empty when the plan stands; else the reason, and both lists are empty.
    QString Error;
};

QString ShownName(const TQuerySource &ASource)
{
    return ASource.Alias.isEmpty() ? ASource.Table : ASource.Alias;
}

TFromPlan PlanFrom(const TQueryModel &AModel)
{
    TFromPlan plan;
    const int count = int(AModel.Sources.size());
    std::vector<const TQueryLink *> inner;
    std::vector<const TQueryLink *> left;
    for (const TQueryLink &link : AModel.Links) {
        // Links with an index out of range or with both ends on one source are left out of the
        // plan, so the indexes need no further check below.
        if (link.Left >= 0 && link.Left < count && link.Right >= 0 && link.Right < count && link.Left != link.Right) {
            (link.Kind == TQueryLink::TJoinKind::jkLeft ? left : inner).push_back(&link);
        }
    }
    std::vector<int> root(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        root[size_t(i)] = i;
    }
    const auto find = [&root](int AIndex) {
        while (root[size_t(AIndex)] != AIndex) {
            // Halves the path on the way up, which shortens later searches and does not change the
            // root.
            AIndex = root[size_t(AIndex)] = root[size_t(root[size_t(AIndex)])];
        }
        return AIndex;
    };
    for (const TQueryLink *link : inner) {
        const int a = find(link->Left);
        const int b = find(link->Right);
        // The smaller index becomes the root, so a root is the first source of its group. With
        // four sources and inner links 0-2 and 2-3 the roots become 0, 1, 0, 0, which gives the
        // groups {0, 2, 3} and {1}.
        root[size_t(std::max(a, b))] = std::min(a, b);
    }
    // Groups are numbered by their first source, so that an unlinked diagram keeps the sources' order.
    std::vector<int> groupOf(size_t(count), -1);
    std::map<int, int> groupOfRoot;
    for (int i = 0; i < count; ++i) {
        // emplace adds a root only the first time it is met. Its group number is the count of
        // groups so far, taken before the new group is added.
        const auto [at, added] = groupOfRoot.emplace(find(i), int(plan.Members.size()));
        if (added) {
            plan.Members.emplace_back();
        }
        groupOf[size_t(i)] = at->second;
    }
    for (const TQueryLink *link : left) {
        if (groupOf[size_t(link->Left)] == groupOf[size_t(link->Right)]) {
            plan.Error =
                QStringLiteral("The left link from %1 to %2 cannot keep the rows of %1 whole: inner links "
                               "join the two already. Make it an inner join or remove it.")
                    .arg(ShownName(AModel.Sources[size_t(link->Left)]), ShownName(AModel.Sources[size_t(link->Right)]));
            plan.Members.clear();
            return plan;
        }
    }
    for (int g = 0; g < int(plan.Members.size()); ++g) {
        std::vector<int> &members = plan.Members[size_t(g)];
        std::vector<bool> placed(size_t(count), false);
        const auto linkedToPlaced = [&](int AIndex) {
            return std::any_of(inner.begin(), inner.end(), [&](const TQueryLink *L) {
                const int other = L->Left == AIndex ? L->Right : L->Right == AIndex ? L->Left : -1;
                return other >= 0 && placed[size_t(other)];
            });
        };
        for (;;) {
            int next = -1;
            for (int i = 0; i < count && next < 0; ++i) {
                // The lowest source comes first, then the lowest one with an inner link to a
                // source already placed. With the links 0-2 and 1-2 the order is 0, 2, 1: source 1
                // has to wait for 2, or its join would have no ON condition.
                if (groupOf[size_t(i)] == g && !placed[size_t(i)] && (members.empty() || linkedToPlaced(i))) {
                    next = i;
                }
            }
            // Inner links connect the whole group, so the search comes up empty only when the
            // group's sources are all placed.
            if (next < 0) {
                break;
            }
            placed[size_t(next)] = true;
            members.push_back(next);
        }
    }
    const int groups = int(plan.Members.size());
    std::vector<bool> placed(size_t(groups), false);
    // Tells whether a left link leads into AGroup from a group that is placed (APlaced true) or
    // still waiting (APlaced false).
    const auto incoming = [&](int AGroup, bool APlaced) {
        return std::any_of(left.begin(), left.end(), [&](const TQueryLink *L) {
            return groupOf[size_t(L->Right)] == AGroup && placed[size_t(groupOf[size_t(L->Left)])] == APlaced;
        });
    };
    while (int(plan.Order.size()) < groups) {
        int next = -1;
        int unlinked = -1;
        for (int g = 0; g < groups && next < 0; ++g) {
            // A group waits for every group it is optional to.
            if (placed[size_t(g)] || incoming(g, false)) {
                continue;
            }
            // An optional group that is ready goes before an unrelated one. With the sources 0, 1,
            // 2 and one left link from 0 to 2, the order is 0, 2, 1.
            if (incoming(g, true)) {
                next = g;
            } else if (unlinked < 0) {
                unlinked = g;
            }
        }
        next = next >= 0 ? next : unlinked;
        // Groups remain, but each of them waits for another, which takes a circle. Without this
        // exit the loop would not end.
        if (next < 0) {
            plan.Error = QStringLiteral("The left joins of the diagram form a circle: each of its tables would have to "
                                        "come before another. Make one of these links an inner join or remove it.");
            plan.Members.clear();
            plan.Order.clear();
            return plan;
        }
        placed[size_t(next)] = true;
        plan.Order.push_back(next);
    }
    return plan;
}

// "a.x = b.y" for every link between ASource and a source APlaced marks, in the links' order.
QStringList LinkConditions(const TQueryModel &AModel, int ASource, const std::vector<bool> &APlaced)
{
    QStringList conditions;
    const int count = int(AModel.Sources.size());
    for (const TQueryLink &link : AModel.Links) {
        // The link may touch ASource with either end, but the condition below is written in the
        // link's own direction.
        const int other = link.Left == ASource ? link.Right : link.Right == ASource ? link.Left : -1;
        // A link to a source that APlaced does not mark is passed over here; it is picked up when
        // that other source is joined.
        if (other < 0 || other >= count || other == ASource || !APlaced[size_t(other)]) {
            continue;
        }
        conditions.append(AModel.SourceQualifier(link.Left) + u'.' +
                          QuoteIdentifierAlways(link.LeftColumn, AModel.QuoteChars) + QStringLiteral(" = ") +
                          AModel.SourceQualifier(link.Right) + u'.' +
                          QuoteIdentifierAlways(link.RightColumn, AModel.QuoteChars));
    }
    return conditions;
}

std::unique_ptr<TJoinConstraint> OnConstraint(const QStringList &AConditions)
{
    auto constraint = std::make_unique<TJoinConstraint>();
    constraint->SetKind(QStringLiteral("ON"));
    // The list must not be empty, or ON would stand without an expression. The plan's member order
    // and the caller's test for empty conditions see to that.
    constraint->SetExpr(MakeExpr(AConditions.join(QStringLiteral(" AND "))));
    return constraint;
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
        // Source can be -1, as for a free expression, so it is tested before it is used as an
        // index.
        const bool valid = column.Source >= 0 && column.Source < int(Sources.size());
        if (column.Aggregate.isEmpty() && valid && column.Column == u"*") {
            const TQuerySource &source = Sources[size_t(column.Source)];
            // A table with an alias must be called by it. The schema can stand only before the
            // bare table name.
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
            // A row without an expression, such as one that holds just a criterion, yields no
            // column.
            if (expression.isEmpty()) {
                continue;
            }
            // Written as it stands: an unaliased column is headed by this text.
            auto expr = std::make_unique<TExpr>();
            expr->SetRawText(expression);
            result->SetExpr(std::move(expr));
        }
        // SQL has no alias for a star, so one set on such a row is not written.
        if (!column.Alias.isEmpty() && !result->All()) {
            result->SetColumnAlias(QuoteIdentifierAlways(column.Alias, QuoteChars));
            result->SetUseAs(true);
        }
        core->Columns().push_back(std::move(result));
    }
    // A SELECT needs at least one column; with no output row it selects a star.
    if (core->Columns().empty()) {
        auto all = std::make_unique<TResultColumn>();
        all->SetAll(true);
        core->Columns().push_back(std::move(all));
    }

    // FROM: the groups in the order the plan gives (see TFromPlan); each
    // group's sources join one another by their inner links.
    if (!Sources.empty()) {
        const TFromPlan plan = PlanFrom(*this);
        // The reason is not lost: BuildError() makes the same plan and returns its text.
        if (!plan.Error.isEmpty()) {
            return QString();
        }
        // Marks the sources of the groups written so far. A group is marked after it is written,
        // so the links gathered for it lead to earlier groups and not to its own members.
        std::vector<bool> placed(Sources.size(), false);
        // One group as a join of its own: its first source, then each later one by its inner links.
        const auto groupJoin = [&](const std::vector<int> &AMembers) {
            auto join = std::make_unique<TJoinSource>();
            join->SetSingleSource(SourceTable(Sources[size_t(AMembers.front())], QuoteChars));
            for (size_t at = 1; at < AMembers.size(); ++at) {
                const int next = AMembers[at];
                // Marks just the members before this one, so the ON clause names no source that
                // has not appeared yet. For the members 0, 2, 1 the join of 2 sees 0, and the join
                // of 1 sees 0 and 2.
                std::vector<bool> before(Sources.size(), false);
                for (size_t k = 0; k < at; ++k) {
                    before[size_t(AMembers[k])] = true;
                }
                join->Joins().push_back(std::make_unique<TJoinItem>(QStringLiteral("INNER JOIN"),
                                                                    OnConstraint(LinkConditions(*this, next, before)),
                                                                    SourceTable(Sources[size_t(next)], QuoteChars)));
            }
            return join;
        };
        std::unique_ptr<TJoinSource> from;
        for (const int group : plan.Order) {
            const std::vector<int> &members = plan.Members[size_t(group)];
            QStringList conditions;
            for (const int member : members) {
                // Two groups can be related by left links alone, since an inner link would have
                // made them one group. These conditions are therefore the complete ON clause of
                // the LEFT JOIN.
                conditions << LinkConditions(*this, member, placed);
            }
            std::unique_ptr<TJoinSource> own = groupJoin(members);
            if (!from) {
                from = std::move(own);
            } else if (conditions.isEmpty()) {
                // Unrelated to what came before: every row with every row, the group's inner joins after it.
                from->Joins().push_back(
                    std::make_unique<TJoinItem>(QStringLiteral(","), nullptr, own->SetSingleSource(nullptr)));
                // The ON clauses of these items name sources of this group alone. Its first source
                // stands in FROM by now, so the items can follow in their own order.
                for (std::unique_ptr<TJoinItem> &item : own->Joins()) {
                    from->Joins().push_back(std::move(item));
                }
            } else if (members.size() == 1) {
                // A single source needs no parentheses. SetSingleSource(nullptr) hands over the
                // source the group held, and the emptied join object is dropped.
                from->Joins().push_back(std::make_unique<TJoinItem>(
                    QStringLiteral("LEFT JOIN"), OnConstraint(conditions), own->SetSingleSource(nullptr)));
            } else {
                // The optional side is the whole group, in parentheses: an inner link after the
                // LEFT JOIN would drop the rows the left link keeps.
                auto nested = std::make_unique<TSingleSourceSelect>();
                nested->SetJoinSource(std::move(own));
                from->Joins().push_back(std::make_unique<TJoinItem>(QStringLiteral("LEFT JOIN"),
                                                                    OnConstraint(conditions), std::move(nested)));
            }
            for (const int member : members) {
                placed[size_t(member)] = true;
            }
        }
        core->SetJoinSource(std::move(from));
    }

    // WHERE and HAVING: criteria column k of every row is one alternative.
    int slotCount = 1;
    for (const TQueryColumn &column : Columns) {
        // A row with two alternatives needs three slots, as Criteria itself is slot 0.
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
            // A condition on an aggregate belongs in HAVING, because WHERE is applied before the
            // groups are formed.
            const bool groups =
                column.CriteriaFor == TQueryColumn::TCriteriaFor::cfGroups || !column.Aggregate.isEmpty();
            (groups ? having : where).append(condition);
        }
        // A slot without conditions adds nothing; as an empty alternative it would leave a
        // dangling OR.
        if (!where.isEmpty()) {
            whereGroups.append(where.join(QStringLiteral(" AND ")));
        }
        if (!having.isEmpty()) {
            havingGroups.append(having.join(QStringLiteral(" AND ")));
        }
    }
    if (!whereGroups.isEmpty()) {
        // AND binds tighter than OR, so the alternatives need no parentheses: a slot with a > 1
        // and b = 2 and a slot with a < 0 give a > 1 AND b = 2 OR a < 0.
        core->SetWhere(MakeExpr(whereGroups.join(QStringLiteral(" OR "))));
    }
    for (const TQueryColumn &column : Columns) {
        // SQL does not allow an aggregate in GROUP BY, so the mark is ignored on such a row.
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
    // Stable, so that rows with an equal SortOrder keep their order in the model. It sorts
    // pointers and leaves Columns as it is.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TQueryColumn *A, const TQueryColumn *B) { return A->SortOrder < B->SortOrder; });
    for (const TQueryColumn *column : sorted) {
        auto term = std::make_unique<TOrderingTerm>();
        term->SetExpr(MakeExpr(ColumnExpression(*column)));
        term->SetOrderDir(column->SortType == TQueryColumn::TSortType::stDescending ? QStringLiteral("DESC")
                                                                                    : QStringLiteral("ASC"));
        // Sort terms belong to the statement and not to its core, as ORDER BY applies to the
        // result as a whole.
        select->OrderingTerms().push_back(std::move(term));
    }
    select->SetSelectCore(std::move(core));
    return select->Text();
}

bool TQueryModel::JoinOrder(std::vector<int> &AOrder, QString &AError) const
{
    const TFromPlan plan = PlanFrom(*this);
    // Cleared before the test, so a refused plan leaves an empty order and not an old one.
    AOrder.clear();
    AError = plan.Error;
    if (!AError.isEmpty()) {
        return false;
    }
    // Flattens the plan: the groups {0, 2} and {1}, taken in the order 0, 1, give the sources 0,
    // 2, 1.
    for (const int group : plan.Order) {
        AOrder.insert(AOrder.end(), plan.Members[size_t(group)].begin(), plan.Members[size_t(group)].end());
    }
    return true;
}

QString TQueryModel::BuildError() const
{
    return PlanFrom(*this).Error;
}

// ---- reading

void TQueryModel::SetColumnExpression(TQueryColumn &AColumn, const QString &AText)
{
    // The term's four parts are replaced together, so nothing of an earlier expression stays
    // behind. Text keeps the typed form for OutputExpression.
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
    // The typed text is used only while it still reads as the same term. If a field has changed
    // since, the text is out of date and the expression is built from the fields.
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
    // parsed receives the text that the source positions of the expressions refer to.
    std::unique_ptr<TSQLStmt> statement = ParseSingleSQLStatement(ASQL, parseError, &parsed);
    if (!statement) {
        return refuse(parseError.isEmpty() ? QStringLiteral("The text is not one SQL statement.")
                                           : QStringLiteral("The SQL does not parse:\r\n") + parseError);
    }
    // A failed cast gives null, and with it a null core, so one test below covers any statement
    // that is no SELECT.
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

    // The statement is read into a fresh model. A refusal further down returns before the move at
    // the end, so this model keeps its old content.
    TQueryModel model;
    model.QuoteChars = QuoteChars;
    model.Distinct = core->Distinct();
    TImport import(model);
    auto addSource = [&](TSingleSource *ASource) {
        auto *table = dynamic_cast<TSingleSourceTable *>(ASource);
        // The source filled in below takes no index hint, so a table with INDEXED BY or NOT
        // INDEXED is refused instead of losing it unnoticed.
        if (!table || !table->IndexedBy().isEmpty() || table->NotIndexed()) {
            return false;
        }
        TQuerySource source;
        source.Schema = UnquoteIdentifier(table->DatabaseName());
        source.Table = UnquoteIdentifier(table->TableName());
        source.Alias = UnquoteIdentifier(table->TableAlias());
        // Without a lookup the list is empty, and then a column of this source can be resolved
        // only by a qualified name.
        source.Columns = AColumnsOf ? AColumnsOf(source.Schema, source.Table) : QStringList();
        model.Sources.push_back(source);
        return true;
    };
    const QString sourceRefused = QStringLiteral("Only tables and views can be sources in the query builder.");
    if (!addSource(from->SingleSource())) {
        return refuse(sourceRefused);
    }
    // The joins as the builder writes them (see TFromPlan): a join in
    // parentheses holds inner joins alone, and no inner join names a source
    // a left join before it leaves optional: the diagram would keep the rows
    // such SQL drops.
    struct TPendingJoin {
        // Indexes of the sources that this join brings in.
        std::vector<int> Added;
        // The sources that may stand on the other side of a link: those before the join or, within
        // parentheses, the earlier members.
        std::vector<bool> Before;
        // The sources left optional by the left joins up to and including this one.
        std::vector<bool> Optional;
        TQueryLink::TJoinKind Kind;
        // The ON text, split into links once the sources are complete.
        QString Condition;
    };
    std::vector<TPendingJoin> joins;
    // The first source has no join before it, so it starts as not optional.
    std::vector<bool> optional(1, false);
    const auto placedMask = [&model](size_t ASize) {
        std::vector<bool> mask(model.Sources.size(), false);
        std::fill(mask.begin(), mask.begin() + std::ptrdiff_t(ASize), true);
        return mask;
    };
    for (const std::unique_ptr<TJoinItem> &join : from->Joins()) {
        // Spacing and case are evened out, so that the comparisons below need one spelling for
        // each operator.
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
        const size_t first = model.Sources.size();
        const std::vector<bool> before = placedMask(first);
        auto *nested = dynamic_cast<TSingleSourceSelect *>(join->SingleSource());
        // A join in parentheses, as the builder writes it for an optional group. A sub-select has
        // a statement of its own, does not enter here and is refused by addSource.
        if (nested && nested->JoinSource() && !nested->SelectStmt()) {
            TJoinSource *group = nested->JoinSource();
            if (!nested->SelectAlias().isEmpty() || !addSource(group->SingleSource())) {
                return refuse(sourceRefused);
            }
            for (const std::unique_ptr<TJoinItem> &inner : group->Joins()) {
                const QString innerOp = inner->JoinOp().simplified().toUpper();
                TJoinConstraint *on = inner->JoinConstraint();
                if ((innerOp != u"JOIN" && innerOp != u"INNER JOIN") || !on ||
                    on->Kind().compare(QLatin1String("ON"), Qt::CaseInsensitive) != 0) {
                    return refuse(QStringLiteral("Only inner joins with ON can stand in parentheses in the query "
                                                 "builder."));
                }
                if (!addSource(inner->SingleSource())) {
                    return refuse(sourceRefused);
                }
                // Marks the earlier members of the parentheses, without the source just added.
                // With two sources before the parentheses and five by now, the entries 2 and 3 are
                // true.
                std::vector<bool> inGroup(model.Sources.size(), false);
                std::fill(inGroup.begin() + std::ptrdiff_t(first), inGroup.end() - 1, true);
                // The list of optional sources is all false here: the left join stands outside the
                // parentheses and takes no rows from the inner joins within them.
                joins.push_back({{int(model.Sources.size()) - 1},
                                 inGroup,
                                 std::vector<bool>(model.Sources.size(), false),
                                 TQueryLink::TJoinKind::jkInner,
                                 ExprText(on->Expr())});
            }
        } else if (!addSource(join->SingleSource())) {
            return refuse(sourceRefused);
        }
        std::vector<int> added;
        for (size_t i = first; i < model.Sources.size(); ++i) {
            added.push_back(int(i));
        }
        // resize fills just the new entries, so sources made optional earlier keep their mark.
        optional.resize(model.Sources.size(), kind == TQueryLink::TJoinKind::jkLeft);
        if (constraint) {
            joins.push_back({added, before, optional, kind, ExprText(constraint->Expr())});
        }
    }
    // Links are made in a second pass, because a bare column name can be checked for ambiguity
    // only against the complete list of sources.
    for (TPendingJoin &join : joins) {
        // These lists were made when fewer sources may have existed. Grown with false, they can be
        // indexed by any source.
        join.Before.resize(model.Sources.size(), false);
        join.Optional.resize(model.Sources.size(), false);
        for (const QString &part : QueryModel::SplitCondition(join.Condition, QStringLiteral("AND"))) {
            int left = -1;
            int right = -1;
            QString leftColumn;
            QString rightColumn;
            if (!import.Equality(part, left, leftColumn, right, rightColumn)) {
                return refuse(QStringLiteral("The join condition cannot be shown as links between columns: ") + part);
            }
            const auto added = [&join](int AIndex) {
                return std::find(join.Added.begin(), join.Added.end(), AIndex) != join.Added.end();
            };
            // Turns the equality around so that its right side is the source this join adds. For a
            // left join this decides which side is kept whole.
            if (added(left)) {
                std::swap(left, right);
                std::swap(leftColumn, rightColumn);
            }
            // Refuses a condition that does not tie an added source to one before it, such as an
            // equality between two earlier tables.
            if (!added(right) || left < 0 || !join.Before[size_t(left)]) {
                return refuse(QStringLiteral("The join condition cannot be shown as links between columns: ") + part);
            }
            if (join.Kind == TQueryLink::TJoinKind::jkInner && join.Optional[size_t(left)]) {
                return refuse(QStringLiteral("An inner join to a table that a left join before it leaves optional "
                                             "cannot be shown in the query builder: ") +
                              part);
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
                // The column name can stay empty: a qualifier is given, and Resolve then matches
                // by source alone.
                term.Source = import.Resolve(qualifier, QString());
                term.Column = QStringLiteral("*");
                if (term.Source < 0) {
                    return refuse(QStringLiteral("The query names an unknown source: ") + qualifier.join(u'.'));
                }
            }
        } else {
            // Taken as typed, because this text heads a column without an alias; the printed form
            // could differ from it.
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
        // Each alternative of the OR becomes one criteria column: in a = 1 OR b = 2 the first
        // condition goes to slot 0 and the second to slot 1.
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
        // A row that is grouped already is passed over, so a term that GROUP BY names twice gets a
        // second row.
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
        // A number alone stands for the position of a result column, while the rows are matched by
        // their terms.
        if (tokens.size() == 1 && tokens[0].Type == TTokenType::ttNumber) {
            return refuse(QStringLiteral("ORDER BY a column number cannot be shown in the query builder."));
        }
        TQueryColumn *row = nullptr;
        // Aliases are tried before column names, as SQLite does for a bare name in ORDER BY. With
        // total AS t, ORDER BY t sorts the row of total.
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
            // Rows that are sorted already are skipped, so a repeated term does not overwrite the
            // direction and place of the first.
            for (TQueryColumn &column : model.Columns) {
                if (term.Same(column) && column.SortType == TQueryColumn::TSortType::stNone) {
                    row = &column;
                    break;
                }
            }
            if (!row) {
                // The pointer into Columns stays valid, as no further row is added before its last
                // use below.
                row = &import.AddRow(term, false);
            }
        }
        row->SortType = ordering->OrderDir().compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0
                            ? TQueryColumn::TSortType::stDescending
                            : TQueryColumn::TSortType::stAscending;
        // Numbers run from 1 in the order of the terms, which is the order BuildSQL sorts them
        // back into.
        row->SortOrder = ++order;
    }
    // A model whose joins cannot be planned could not be written again by BuildSQL, so it is
    // refused here.
    if (const QString error = model.BuildError(); !error.isEmpty()) {
        return refuse(error);
    }
    model.Rearrange();
    *this = std::move(model);
    return true;
}

namespace QueryModel {

// Splits at AKeyword on the top level and returns the trimmed parts in order. Words within
// parentheses or between CASE and END do not split. For a BETWEEN 1 AND 2 AND b = 3, split by AND,
// the first AND brings the count of open BETWEENs from 1 back to 0 and the second one splits,
// which gives a BETWEEN 1 AND 2 and b = 3.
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
            // A stray closing parenthesis must not take the depth below 0, or no later keyword
            // would be seen on the top level.
            depth = std::max(0, depth - 1);
        } else if (depth == 0) {
            if (IsWord(token, "CASE")) {
                ++caseDepth;
            } else if (IsWord(token, "END") && caseDepth > 0) {
                --caseDepth;
            } else if (caseDepth == 0 && IsWord(token, "BETWEEN")) {
                ++between;
            } else if (caseDepth == 0 && IsWord(token, "AND") && between > 0) {
                // This case stands before the test for the keyword; after it, the AND of a BETWEEN
                // would split the range in two.
                --between;
            } else if (caseDepth == 0 && IsWord(token, keyword.constData())) {
                parts.append(AText.mid(from, token.Start - from).trimmed());
                from = token.Start + int(token.Value.size());
            }
        }
    }
    parts.append(AText.mid(from).trimmed());
    // Blank text thus gives an empty list, and a keyword at either end adds no empty part.
    parts.removeAll(QString());
    return parts;
}

} // namespace QueryModel
