// SPDX-License-Identifier: GPL-3.0-or-later
// Printing of the query and data-change classes: SELECT with its clauses, WITH,
// INSERT with upserts, UPDATE, DELETE and RETURNING. Clause keywords are padded
// so that clause contents start in column 7.
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"

namespace {

const QString Comma = QStringLiteral(", ");
const QString Blank = QStringLiteral(" ");

// Tells whether a clause has something to print: an expression object can exist and still be
// blank, and a bare WHERE would not parse. The callers dereference the expression as soon as this
// returns true, so IsBlank has to count a null pointer as blank too.
bool IsSet(const TSQLBuilder &ABuilder, const std::unique_ptr<TExpr> &AExpr)
{
    return !ABuilder.IsBlank(AExpr.get());
}

// [" ", "AS " when written with AS, alias] of sources and result columns.
void AppendAlias(TSQLBuilder &ABuilder, const QString &AAlias, bool AUseAs, bool AKeywordAs, bool AQuote)
{
    // Without an alias the AS flag is not looked at, so no dangling AS can be printed.
    if (AAlias.isEmpty()) {
        return;
    }
    ABuilder.Append(Blank);
    if (AUseAs) {
        if (AKeywordAs) {
            ABuilder.AppendKeyword(QStringLiteral("AS "));
        } else {
            ABuilder.Append(QStringLiteral("AS "));
        }
    }
    // With AQuote false the alias goes out exactly as stored, so the caller's field must already
    // hold it in printable form. Sub-queries and table-valued functions use this; tables, result
    // columns and RETURNING terms have their alias printed as an identifier.
    if (AQuote) {
        ABuilder.AppendIdentifier(AAlias);
    } else {
        ABuilder.Append(AAlias);
    }
}

// The index name is appended as stored, without the identifier treatment that table names get, so
// the field must hold it the way it is to be read back. The leading blanks set the hint off from
// the table name or alias before it.
void AppendIndexHints(TSQLBuilder &ABuilder, const QString &AIndexedBy, bool ANotIndexed)
{
    if (!AIndexedBy.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" INDEXED BY "));
        ABuilder.Append(AIndexedBy);
    }
    if (ANotIndexed) {
        ABuilder.AppendKeyword(QStringLiteral(" NOT INDEXED "));
    }
}

// LIMIT and OFFSET: on two lines in a SELECT or UPDATE, on one in a DELETE.
void AppendLimit(TSQLBuilder &ABuilder, const QString &ALimit, const TExpr *ALimitExpr, const QString &AOffset,
                 const TExpr *AOffsetExpr, bool AOneLine)
{
    // ALimit and AOffset hold the clause words themselves, and these decide what is printed: an
    // expression whose word is empty is left out. With "LIMIT", 5, "OFFSET" and 10 the one-line
    // form gives LIMIT 5 OFFSET 10; the other form starts a new line before OFFSET.
    if (ALimit.isEmpty() && AOffset.isEmpty()) {
        return;
    }
    ABuilder.NewLine();
    if (!ALimit.isEmpty()) {
        ABuilder.Append(ALimit + Blank);
        if (ALimitExpr) {
            ABuilder.AppendAtColumn(*ALimitExpr);
        }
    }
    if (!AOffset.isEmpty()) {
        // With no LIMIT part, the NewLine above has already put OFFSET on its own line, and a
        // second break would leave an empty one.
        if (ALimit.isEmpty()) {
            // Nothing to separate from.
        } else if (AOneLine) {
            ABuilder.Append(Blank);
        } else {
            ABuilder.NewLine();
        }
        ABuilder.Append(AOffset + Blank);
        if (AOffsetExpr) {
            ABuilder.AppendAtColumn(*AOffsetExpr);
        }
    }
}

// NL and the clause keyword, then one term after a blank, or several each on a
// line of its own after AIndent, separated by ASeparator.
template <typename T>
void AppendTerms(TSQLBuilder &ABuilder, const QString &AKeyword, const std::vector<std::unique_ptr<T>> &ATerms,
                 const QString &ASeparator, const QString &AIndent)
{
    if (ATerms.empty()) {
        return;
    }
    ABuilder.NewLine();
    ABuilder.AppendKeyword(AKeyword);
    // A single term stays on the keyword's line, as in GROUP  BY a. From two terms on, the first
    // one also moves to a line of its own, so the terms stand below each other at AIndent.
    if (ATerms.size() == 1) {
        ABuilder.Append(Blank);
        ABuilder.AppendText(*ATerms.front());
        return;
    }
    for (size_t i = 0; i < ATerms.size(); ++i) {
        if (i > 0) {
            ABuilder.Append(ASeparator);
        }
        ABuilder.NewLine();
        ABuilder.Append(AIndent);
        ABuilder.AppendText(*ATerms[i]);
    }
}

// Shared by UPDATE and DO UPDATE SET. The caller prints SET without a trailing blank, because even
// a single assignment starts on a new indented line.
void AppendUpdateItems(TSQLBuilder &ABuilder, const std::vector<std::unique_ptr<TUpdateItem>> &AItems)
{
    for (size_t i = 0; i < AItems.size(); ++i) {
        if (i > 0) {
            ABuilder.Append(Comma);
        }
        ABuilder.NewLine();
        ABuilder.AppendIndent();
        ABuilder.AppendText(*AItems[i]);
    }
}

// Whether SELECT followed by a text held the text's expression and nothing else:
// a = 1 LIMIT 5 parses too, and taking its column would silently drop the LIMIT.
bool IsExpressionOnly(const TSelectStmt &ASelect)
{
    // The column count is tested before front() is called further down, so the order of the checks
    // matters. Further texts turned down here are "a, b" (two columns), "a x" (an alias) and
    // "DISTINCT a". A clause added to TSelectCore or TSelectStmt needs a test here as well, or
    // SetText would drop it without notice.
    const TSelectCore *core = ASelect.SelectCore();
    if (!core || core->Distinct() || core->All() || core->Columns().size() != 1 || core->JoinSource() ||
        core->Where() || !core->GroupByTerms().empty() || core->Having() || !core->WindowDefns().empty() ||
        !core->Values().empty()) {
        return false;
    }
    const TResultColumn &column = *core->Columns().front();
    // A column held by its names instead of as an expression has no Expr, and neither does "*";
    // such a text is left for the caller to keep raw.
    return column.Expr() && !column.All() && column.ColumnAlias().isEmpty() && !column.UseAs() &&
           ASelect.CompoundSelectCores().empty() && ASelect.OrderingTerms().empty() && ASelect.Limit().isEmpty() &&
           !ASelect.LimitExpr() && ASelect.Offset().isEmpty() && !ASelect.OffsetExpr();
}

} // namespace

// ---------------------------------------------------------------------------
// Expression text

void TExpr::SetText(const QString &AText)
{
    // Replaces the whole expression. The old items, raw text and source position go first, since
    // none of them describes the new text; a text of nothing but white space therefore leaves the
    // expression empty.
    FItems.Clear();
    FRawText.clear();
    FSourcePos = 0;
    FSourceLen = 0;
    if (AText.trimmed().isEmpty()) {
        return;
    }
    // The text parses as the one result column of a SELECT, or stays raw.
    if (const TModelSQLParser parser = ModelSQLParser()) {
        // The parsed statements belong to this local list and go away with it, which is why the
        // items are extracted below and not just pointed to.
        TSQLStmtList statements;
        QString error;
        // The count matters as well as the success: "1; SELECT 2" can parse as two statements, and
        // taking the first would lose the rest. Such a text stays raw.
        if (parser(QStringLiteral("SELECT ") + AText, statements, error) && statements.Count() == 1) {
            auto *select = dynamic_cast<TSelectStmt *>(statements[0]);
            TSelectCore *core = select ? select->SelectCore() : nullptr;
            if (core && IsExpressionOnly(*select)) {
                // IsExpressionOnly has already established that there is exactly one column and
                // that it has an expression, so this chain needs no null tests of its own.
                TSQLBaseItemList &source = core->Columns().front()->Expr()->Items();
                // Extracting index 0 until the source is empty moves the items over in their
                // written order. An index that counted up would skip items, because the list
                // shrinks with each extraction.
                while (!source.IsEmpty()) {
                    FItems.Add(source.Extract(0));
                }
                FRawText = core->Columns().front()->Expr()->RawText();
                return;
            }
        }
    }
    FRawText = AText;
}

// ---------------------------------------------------------------------------
// Queries

void TOrderingTerm::GetText(TSQLBuilder &ABuilder) const
{
    // The parts follow SQLite's order: expression, COLLATE, direction, NULLS. A full term reads
    // name COLLATE NOCASE DESC NULLS LAST. The direction is printed as stored, while FNullsOrder
    // holds just the word after NULLS.
    if (FExpr) {
        ABuilder.AppendText(*FExpr);
    }
    if (!FCollate.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" COLLATE "));
        ABuilder.AppendIdentifier(FCollate);
    }
    if (!FOrderDir.isEmpty()) {
        ABuilder.Append(Blank + FOrderDir);
    }
    if (!FNullsOrder.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" NULLS "));
        ABuilder.AppendKeyword(FNullsOrder);
    }
}

void TResultColumn::GetText(TSQLBuilder &ABuilder) const
{
    // An expression takes precedence: when there is one, the database, table and column names and
    // the All flag are not printed.
    if (FExpr) {
        ABuilder.AppendAtColumn(*FExpr);
    } else {
        ABuilder.AppendQualifier(FDatabaseName);
        ABuilder.AppendQualifier(FTableName);
        if (FAll) {
            ABuilder.Append(QStringLiteral("*"));
        } else {
            ABuilder.AppendIdentifier(FColumnName);
        }
    }
    // AS stays as written here: it is part of the column's own text.
    AppendAlias(ABuilder, FColumnAlias, FUseAs, false, true);
}

void TSingleSourceTable::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.AppendIdentifier(FTableName);
    AppendAlias(ABuilder, FTableAlias, FUseAs, true, true);
    AppendIndexHints(ABuilder, FIndexedBy, FNotIndexed);
}

void TJoinConstraint::GetText(TSQLBuilder &ABuilder) const
{
    // ON is recognised in either case; any other kind is printed as USING with the column list.
    if (FKind.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0) {
        ABuilder.AppendKeyword(QStringLiteral("ON "));
        if (FExpr) {
            ABuilder.AppendAtColumn(*FExpr);
        }
        return;
    }
    ABuilder.AppendKeyword(QStringLiteral("USING"));
    if (!FColumns.isEmpty()) {
        ABuilder.Append(QStringLiteral("("));
        ABuilder.AppendNameList(FColumns);
        ABuilder.Append(QStringLiteral(")"));
    }
}

// Takes ownership of both parts. Either may be null, as for a comma join without a constraint;
// GetText tests them before printing.
TJoinItem::TJoinItem(const QString &AJoinOp, std::unique_ptr<TJoinConstraint> AJoinConstraint,
                     std::unique_ptr<TSingleSource> ASingleSource)
    : FJoinOp(AJoinOp), FJoinConstraint(std::move(AJoinConstraint)), FSingleSource(std::move(ASingleSource))
{
}

void TJoinItem::GetText(TSQLBuilder &ABuilder) const
{
    // A comma ends the line of the source before it, whereas a worded operator opens the new line:
    // "a," then "b", but "a" then "LEFT JOIN b". The item prints its own line break, so
    // TJoinSource can put the joins one after another without adding any.
    if (FJoinOp == u",") {
        ABuilder.AppendKeyword(QStringLiteral(","));
        ABuilder.NewLine();
    } else {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(FJoinOp);
        ABuilder.Append(Blank);
    }
    if (FSingleSource) {
        ABuilder.AppendText(*FSingleSource);
    }
    if (FJoinConstraint) {
        ABuilder.Append(Blank);
        ABuilder.AppendText(*FJoinConstraint);
    }
}

std::unique_ptr<TSingleSource> TJoinSource::SetSingleSource(std::unique_ptr<TSingleSource> AValue)
{
    // The old source is moved out before the assignment, which would otherwise destroy it. A
    // caller can thus wrap it in a new source; if the result is ignored, the old one is deleted.
    // The joins that follow are left as they are.
    std::unique_ptr<TSingleSource> previous = std::move(FSingleSource);
    FSingleSource = std::move(AValue);
    return previous;
}

void TJoinSource::GetText(TSQLBuilder &ABuilder) const
{
    if (FSingleSource) {
        ABuilder.AppendText(*FSingleSource);
    }
    for (const auto &join : FJoins) {
        ABuilder.AppendText(*join);
    }
}

void TSingleSourceSelect::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.Append(QStringLiteral("("));
    // A join source wins over a select statement, so one of the two is printed, never both. The
    // indent of 1 is the width of the opening parenthesis, which lines up the inner text behind
    // it.
    if (FJoinSource) {
        ABuilder.AppendIndented(*FJoinSource, 1, false);
    } else if (FSelectStmt) {
        ABuilder.AppendIndented(*FSelectStmt, 1, false);
    }
    ABuilder.Append(QStringLiteral(")"));
    AppendAlias(ABuilder, FSelectAlias, FUseAs, true, false);
}

void TSingleSourceJoin::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.Append(QStringLiteral("("));
    if (FJoinSource) {
        ABuilder.AppendText(*FJoinSource);
    }
    ABuilder.Append(QStringLiteral(")"));
}

void TSingleSourceFunction::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendQualifier(FDatabaseName);
    if (FExpr) {
        ABuilder.AppendAtColumn(*FExpr);
    }
    AppendAlias(ABuilder, FFunctionAlias, FUseAs, true, false);
}

void TSelectCore::GetText(TSQLBuilder &ABuilder) const
{
    // A core with rows is a VALUES core: it returns early, and columns, FROM and the other clauses
    // are not printed even if they are set. Further rows are indented by 7, the length of "VALUES
    // ", so their parentheses stand below the first.
    if (!FValues.empty()) {
        ABuilder.AppendKeyword(QStringLiteral("VALUES "));
        for (size_t row = 0; row < FValues.size(); ++row) {
            if (row > 0) {
                ABuilder.Append(Comma);
                ABuilder.NewLine();
                ABuilder.Append(IndentSpaces(7));
            }
            ABuilder.Append(QStringLiteral("("));
            for (size_t i = 0; i < FValues[row].size(); ++i) {
                if (i > 0) {
                    ABuilder.Append(Comma);
                }
                ABuilder.AppendText(*FValues[row][i]);
            }
            ABuilder.Append(QStringLiteral(")"));
        }
        return;
    }
    QString keyword = QStringLiteral("SELECT ");
    if (FAll) {
        keyword += QStringLiteral("ALL ");
    }
    if (FDistinct) {
        keyword += QStringLiteral("DISTINCT ");
    }
    ABuilder.AppendKeyword(keyword);
    if (FColumns.size() == 1) {
        ABuilder.AppendText(*FColumns.front());
    } else {
        for (size_t i = 0; i < FColumns.size(); ++i) {
            if (i > 0) {
                ABuilder.Append(Comma);
            }
            ABuilder.NewLine();
            // The indent follows the keyword actually built: 7 for "SELECT ", 16 for "SELECT
            // DISTINCT ". With several columns the first one is also moved to its own line, so
            // they all start at the same place.
            ABuilder.Append(IndentSpaces(int(keyword.size())));
            ABuilder.AppendAtColumn(*FColumns[i]);
        }
    }
    if (FJoinSource) {
        ABuilder.NewLine();
        // FROM, WHERE, HAVING and WINDOW are each filled up with blanks to 7 characters, the
        // length of "SELECT ". A changed keyword text has to keep that length, or the clause
        // contents no longer line up.
        ABuilder.AppendKeyword(QStringLiteral("FROM   "));
        ABuilder.AppendAtColumn(*FJoinSource);
    }
    if (IsSet(ABuilder, FWhere)) {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(QStringLiteral("WHERE  "));
        ABuilder.AppendAtColumn(*FWhere);
    }
    // "GROUP  BY" with its two blanks is 9 characters, and the blank after it makes 10. The indent
    // of 10 therefore puts several terms in the same column where a single term would start.
    AppendTerms(ABuilder, QStringLiteral("GROUP  BY"), FGroupByTerms, Comma, IndentSpaces(10));
    // HAVING is printed whenever it is there: SQLite accepts it without GROUP
    // BY, and dropping it would change the query.
    if (IsSet(ABuilder, FHaving)) {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(QStringLiteral("HAVING "));
        ABuilder.AppendAtColumn(*FHaving);
    }
    if (!FWindowDefns.empty()) {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(QStringLiteral("WINDOW "));
        for (size_t i = 0; i < FWindowDefns.size(); ++i) {
            if (i > 0) {
                ABuilder.Append(Comma);
                ABuilder.NewLine();
                ABuilder.Append(IndentSpaces(7));
            }
            // SQLite matches OVER w to WINDOW w by their written form, quotes
            // included, and OVER prints its name as an identifier: so must this.
            ABuilder.AppendIdentifier(FWindowDefns[i]->Name());
            ABuilder.AppendKeyword(QStringLiteral(" AS "));
            ABuilder.AppendText(*FWindowDefns[i]);
        }
    }
}

TCompoundSelectCore::TCompoundSelectCore(const QString &ACompoundOperator, std::unique_ptr<TSelectCore> ASelectCore)
    : FCompoundOperator(ACompoundOperator), FSelectCore(std::move(ASelectCore))
{
}

void TCompoundSelectCore::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(FCompoundOperator);
    ABuilder.NewLine();
    if (FSelectCore) {
        ABuilder.AppendText(*FSelectCore);
    }
}

// A new statement already has an empty core, so code that fills it can use SelectCore() at once.
TSelectStmt::TSelectStmt() : TSQLStmt(TSQLCommand::scSelect), FSelectCore(std::make_unique<TSelectCore>()) {}

void TSelectStmt::GetText(TSQLBuilder &ABuilder) const
{
    if (FSelectCore) {
        ABuilder.AppendText(*FSelectCore);
    }
    // ORDER BY and LIMIT come after the last compound part because in SQL they apply to the
    // combined result; printed before a UNION they would not parse. That is also why they are
    // fields of the statement and not of TSelectCore.
    for (const auto &compound : FCompoundSelectCores) {
        ABuilder.NewLine();
        ABuilder.AppendText(*compound);
    }
    AppendTerms(ABuilder, QStringLiteral("ORDER  BY"), FOrderingTerms, QStringLiteral(","), IndentSpaces(10));
    AppendLimit(ABuilder, FLimit, FLimitExpr.get(), FOffset, FOffsetExpr.get(), false);
}

void TCteTableName::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendIdentifier(FTableName);
    if (!FColumns.isEmpty()) {
        ABuilder.Append(QStringLiteral("("));
        ABuilder.AppendNameList(FColumns);
        ABuilder.Append(QStringLiteral(")"));
    }
}

// Prints the name, AS with its hint, and the query on indented lines between the parentheses, as
// in t(a) AS MATERIALIZED( with the closing parenthesis on its own line. The hint has to stand
// between AS and the parenthesis.
void TCte::GetText(TSQLBuilder &ABuilder) const
{
    if (FCteTableName) {
        ABuilder.AppendText(*FCteTableName);
    }
    ABuilder.AppendKeyword(QStringLiteral(" AS"));
    if (FMaterialized) {
        ABuilder.AppendKeyword(QStringLiteral(" MATERIALIZED"));
    }
    if (FNotMaterialized) {
        ABuilder.AppendKeyword(QStringLiteral(" NOT MATERIALIZED"));
    }
    ABuilder.Append(QStringLiteral("("));
    ABuilder.NewLine();
    if (FSelectStmt) {
        ABuilder.AppendIndented(*FSelectStmt, ABuilder.Settings().IndentWidth, true);
    }
    ABuilder.NewLine();
    ABuilder.Append(QStringLiteral(")"));
}

// RECURSIVE belongs to the WITH as a whole and is printed once, whichever of the table expressions
// needs it. The main statement follows on a new line without indent.
void TWithStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("WITH"));
    if (FRecursive) {
        ABuilder.AppendKeyword(QStringLiteral(" RECURSIVE"));
    }
    ABuilder.NewLine();
    for (size_t i = 0; i < FCtes.size(); ++i) {
        if (i > 0) {
            ABuilder.Append(QStringLiteral(","));
            ABuilder.NewLine();
        }
        ABuilder.AppendIndented(*FCtes[i], ABuilder.Settings().IndentWidth, true);
    }
    ABuilder.NewLine();
    if (FMainStmt) {
        ABuilder.AppendText(*FMainStmt);
    }
}

// ---------------------------------------------------------------------------
// Data changes

void TQualifiedTableName::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.AppendIdentifier(FTableName);
    if (!FAlias.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" AS "));
        ABuilder.AppendIdentifier(FAlias);
    }
    AppendIndexHints(ABuilder, FIndexedBy, FNotIndexed);
}

void TUpdateItem::GetText(TSQLBuilder &ABuilder) const
{
    // The flag picks the form, not the number of columns: a list of one column is still printed in
    // parentheses when it is set.
    if (FUseColumnList) {
        ABuilder.Append(QStringLiteral("("));
        ABuilder.AppendNameList(FColumns);
        ABuilder.Append(QStringLiteral(") = "));
        for (size_t i = 0; i < FValues.size(); ++i) {
            if (i > 0) {
                ABuilder.Append(Comma);
            }
            ABuilder.AppendText(*FValues[i]);
        }
        return;
    }
    // value(0) gives an empty string for an empty list, where at(0) would be an invalid access.
    // This form uses the first column and the first value and ignores any further ones.
    ABuilder.AppendIdentifier(FColumns.value(0));
    ABuilder.Append(QStringLiteral(" = "));
    if (!FValues.empty()) {
        ABuilder.AppendText(*FValues.front());
    }
}

void TReturningTerm::GetText(TSQLBuilder &ABuilder) const
{
    // The star form ends here, so neither an expression nor an alias is printed with it, even if
    // they are set.
    if (FAll) {
        ABuilder.AppendQualifier(FTableName);
        ABuilder.Append(QStringLiteral("*"));
        return;
    }
    if (FExpr) {
        ABuilder.AppendAtColumn(*FExpr);
    }
    AppendAlias(ABuilder, FColumnAlias, FUseAs, true, true);
}

void TReturningClause::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("RETURNING "));
    for (size_t i = 0; i < FReturningTerms.size(); ++i) {
        if (i > 0) {
            ABuilder.Append(Comma);
            ABuilder.NewLine();
        }
        ABuilder.AppendText(*FReturningTerms[i]);
    }
}

void TUpsertClause::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("ON CONFLICT"));
    // The conflict target is optional: SQLite also takes ON CONFLICT DO NOTHING without columns,
    // and then no parentheses may appear.
    if (!FIndexedColumns.empty()) {
        ABuilder.NewLine();
        ABuilder.AppendIndent();
        ABuilder.Append(QStringLiteral("("));
        for (size_t i = 0; i < FIndexedColumns.size(); ++i) {
            if (i > 0) {
                ABuilder.Append(Comma);
                ABuilder.NewLine();
                ABuilder.AppendIndent();
            }
            ABuilder.AppendText(*FIndexedColumns[i]);
        }
        ABuilder.Append(QStringLiteral(")"));
    }
    // This WHERE belongs to the conflict target and picks a partial unique index; the one at the
    // end of the method filters the update. SQLite tells them apart by their place before or after
    // DO, so the two must not be swapped.
    if (IsSet(ABuilder, FConflictWhereExpr)) {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(QStringLiteral("WHERE "));
        ABuilder.NewLine();
        ABuilder.AppendIndent();
        ABuilder.AppendAtColumn(*FConflictWhereExpr);
    }
    ABuilder.NewLine();
    ABuilder.AppendKeyword(QStringLiteral("DO"));
    if (FNothing) {
        ABuilder.AppendKeyword(QStringLiteral(" NOTHING"));
    } else {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(QStringLiteral("UPDATE SET"));
        AppendUpdateItems(ABuilder, FUpdateList);
    }
    if (IsSet(ABuilder, FUpdateWhereExpr)) {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(QStringLiteral("WHERE"));
        ABuilder.NewLine();
        ABuilder.AppendIndent();
        ABuilder.AppendAtColumn(*FUpdateWhereExpr);
    }
}

void TInsertStmt::GetText(TSQLBuilder &ABuilder) const
{
    // FInsertKind carries the complete text before INTO. The constructor sets it to INSERT; a form
    // such as INSERT OR REPLACE has to be stored here in full, as no other field holds the
    // conflict action.
    ABuilder.AppendKeyword(FInsertKind);
    ABuilder.Append(Blank);
    ABuilder.AppendKeyword(QStringLiteral("INTO "));
    ABuilder.AppendQualifier(FDatabaseName);
    ABuilder.AppendIdentifier(FTableName);
    if (!FAlias.isEmpty()) {
        ABuilder.AppendKeyword(QStringLiteral(" AS "));
        ABuilder.AppendIdentifier(FAlias);
    }
    // With this flag set, neither the column list nor the select statement is printed.
    if (FDefaultValues) {
        ABuilder.NewLine();
        ABuilder.AppendIndent();
        ABuilder.AppendKeyword(QStringLiteral("DEFAULT VALUES"));
    } else {
        if (!FColumns.isEmpty()) {
            ABuilder.NewLine();
            ABuilder.AppendIndent();
            ABuilder.Append(QStringLiteral("("));
            ABuilder.AppendNameLines(FColumns);
            ABuilder.Append(QStringLiteral(")"));
        }
        // VALUES rows have no field of their own in this class. They can come in here as a
        // TSelectStmt whose core holds rows, which then prints them as VALUES.
        if (FSelectStmt) {
            ABuilder.NewLine();
            ABuilder.AppendIndent();
            ABuilder.AppendText(*FSelectStmt);
        }
    }
    // There can be several upserts, and they keep their order, because SQLite tries them in turn.
    // They have to precede RETURNING, which SQLite reads last.
    for (const auto &upsert : FUpsertClauses) {
        ABuilder.NewLine();
        ABuilder.AppendText(*upsert);
    }
    if (FReturningClause) {
        ABuilder.NewLine();
        ABuilder.AppendText(*FReturningClause);
    }
}

// The common end of UPDATE and DELETE, called after their own clauses are printed. RETURNING comes
// before ORDER BY and LIMIT because SQLite's grammar reads it directly after WHERE; moved to the
// end, it would not parse together with them.
void TDataChangeStmt::PrintTail(TSQLBuilder &ABuilder, bool AOneLineLimit) const
{
    if (IsSet(ABuilder, FWhereExpression)) {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(QStringLiteral("WHERE"));
        ABuilder.NewLine();
        ABuilder.AppendIndent();
        ABuilder.AppendText(*FWhereExpression);
    }
    if (FReturningClause) {
        ABuilder.NewLine();
        ABuilder.AppendText(*FReturningClause);
    }
    // Unlike in a SELECT, ORDER BY has a single blank here, and several terms are indented by the
    // configured width instead of being aligned to the keyword.
    AppendTerms(ABuilder, QStringLiteral("ORDER BY"), FOrderingTerms, Comma,
                IndentSpaces(ABuilder.Settings().IndentWidth));
    AppendLimit(ABuilder, FLimit, FLimitExpr.get(), FOffset, FOffsetExpr.get(), AOneLineLimit);
}

void TUpdateStmt::GetText(TSQLBuilder &ABuilder) const
{
    // FUpdateKind is the whole opening text, UPDATE by default, so a conflict action such as
    // UPDATE OR IGNORE has to be part of it.
    ABuilder.AppendKeyword(FUpdateKind);
    ABuilder.NewLine();
    ABuilder.AppendIndent();
    if (FQualifiedTableName) {
        ABuilder.AppendText(*FQualifiedTableName);
    }
    ABuilder.NewLine();
    ABuilder.AppendKeyword(QStringLiteral("SET"));
    AppendUpdateItems(ABuilder, FUpdateList);
    // In SQLite's UPDATE the FROM clause stands between SET and WHERE, so it is printed before
    // PrintTail adds the WHERE.
    if (FJoinSource) {
        ABuilder.NewLine();
        ABuilder.AppendKeyword(QStringLiteral("FROM"));
        ABuilder.NewLine();
        ABuilder.AppendIndent();
        ABuilder.AppendText(*FJoinSource);
    }
    PrintTail(ABuilder, false);
}

void TDeleteStmt::GetText(TSQLBuilder &ABuilder) const
{
    ABuilder.AppendKeyword(QStringLiteral("DELETE FROM"));
    ABuilder.NewLine();
    ABuilder.AppendIndent();
    if (FQualifiedTableName) {
        ABuilder.AppendText(*FQualifiedTableName);
    }
    // Passing true keeps LIMIT and OFFSET on one line, the one difference from the tail that
    // UPDATE prints.
    PrintTail(ABuilder, true);
}
