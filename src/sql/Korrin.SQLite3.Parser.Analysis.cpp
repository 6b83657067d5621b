// SPDX-License-Identifier: GPL-3.0-or-later
// The facade's questions that walk the statement model or the recorded tokens in
// depth, and the translation of dataset filters into SQL conditions.
#include "sql/Korrin.SQLite3.Parser.h"

#include "sql/FilterTranslation.h"

#include "sql/Korrin.SQLite3.Extensions.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sql/StatementWalker.h"

#include "dataset/FilterReading.h"
#include "dataset/Korrin.Data.Expr.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Exceptions.h"

#include <algorithm>

namespace {

// Answers questions about parsed SQL in two ways: by casting and walking the statement model, for
// tables, columns, ordering and keys, or by scanning the recorded tokens, for parameters,
// extensions and the place of FROM. Token positions count characters in the preprocessed text, not
// in the text first handed in, so cutting and replacing must use that one. GetFieldInfo collects
// the tables first and then ties each column to one by its index. The filter translation parses
// the filter behind a dummy SELECT, refuses whatever SQL might read differently, and edits the
// rest token by token. An empty result there means that no SQL condition is offered.
const QString FilterPrefix = QStringLiteral("select * from mytable where ");

// Collects the tables a statement reads: FROM sources, sub-selects anywhere in
// its expressions, and the queries of its WITH clause. The names of the common
// table expressions in scope are not tables.
class TTableCollector : public TStatementWalker {
public:
    // Keeps only a reference, so the caller's list must outlive the collector.
    explicit TTableCollector(QStringList &AList) : FList(AList) {}

protected:
    void TableSource(const QString &ASchema, const QString &ATable, const QString &, bool ACte) override
    {
        if (!ACte) {
            FList.append(MakeObjectNameIfNeeded(ASchema, ATable));
        }
    }

private:
    QStringList &FList;
};

// The tables of a single query's first FROM clause, for its field information.
void CollectTableInfo(const TJoinSource *AJoin, TTableInfoRecs &ATables);

// Works in mutual recursion with the join overload and appends in source order, which fixes the
// indexes FindTable returns. A sub-select adds no record of its own, only the tables of its first
// core. A null source fails every cast and adds nothing.
void CollectTableInfo(const TSingleSource *ASource, TTableInfoRecs &ATables)
{
    if (const auto *table = dynamic_cast<const TSingleSourceTable *>(ASource)) {
        TTableInfoRec record;
        record.DatabaseName = QuoteIdentifierIfNeededKeepEmpty(table->DatabaseName());
        record.TableName = QuoteIdentifierIfNeeded(table->TableName());
        record.TableAlias = table->TableAlias().isEmpty() ? QString() : QuoteIdentifierIfNeeded(table->TableAlias());
        ATables.push_back(record);
    } else if (const auto *select = dynamic_cast<const TSingleSourceSelect *>(ASource)) {
        if (const auto *inner = dynamic_cast<const TSelectStmt *>(select->SelectStmt())) {
            if (inner->SelectCore()) {
                CollectTableInfo(inner->SelectCore()->JoinSource(), ATables);
            }
        }
        // May be null for a plain sub-select; the join overload returns at once then.
        CollectTableInfo(select->JoinSource(), ATables);
    } else if (const auto *join = dynamic_cast<const TSingleSourceJoin *>(ASource)) {
        CollectTableInfo(join->JoinSource(), ATables);
    }
}

void CollectTableInfo(const TJoinSource *AJoin, TTableInfoRecs &ATables)
{
    if (!AJoin) {
        return;
    }
    CollectTableInfo(AJoin->SingleSource(), ATables);
    for (const std::unique_ptr<TJoinItem> &item : AJoin->Joins()) {
        CollectTableInfo(item->SingleSource(), ATables);
    }
}

// Returns an index into ATables, or -1 when the column cannot be tied to one table. With a schema
// given, only real table names are compared, not aliases.
int FindTable(const TTableInfoRecs &ATables, const QString &ASchema, const QString &ATable)
{
    // A lone table takes every column, whatever its qualifier, so unqualified names resolve here.
    // With two or more tables an unqualified name gives -1.
    if (ATables.size() == 1) {
        return 0;
    }
    if (ATable.isEmpty()) {
        return -1;
    }
    if (ASchema.isEmpty()) {
        // Aliases are tried on all tables before any table name, as an alias hides a name. In
        // "from a b join b c" the qualifier b means table a, index 0, although a table b stands at
        // index 1.
        for (size_t i = 0; i < ATables.size(); ++i) {
            if (SameIdentifier(ATables[i].TableAlias, ATable)) {
                return int(i);
            }
        }
        for (size_t i = 0; i < ATables.size(); ++i) {
            if (SameIdentifier(ATables[i].TableName, ATable)) {
                return int(i);
            }
        }
        return -1;
    }
    for (size_t i = 0; i < ATables.size(); ++i) {
        if (SameIdentifier(ATables[i].TableName, ATable) && SameIdentifier(ATables[i].DatabaseName, ASchema)) {
            return int(i);
        }
    }
    return -1;
}

// The item's token kind when it is one lexical item, stNone otherwise.
TSQLToken ItemKind(const TSQLBase *AItem)
{
    const auto *item = dynamic_cast<const TSQLItem *>(AItem);
    return item ? item->SQLToken() : TSQLToken::stNone;
}

bool IsNameItem(const TSQLBase *AItem)
{
    return ItemKind(AItem) == TSQLToken::stIdentifier;
}

bool IsNameOrStar(const TSQLBase *AItem)
{
    const TSQLToken kind = ItemKind(AItem);
    return kind == TSQLToken::stIdentifier || kind == TSQLToken::stAll;
}

// True for a bare name, a dotted name or a star. "t.a" passes as name, dot, name; "a + 1" fails at
// the plus, and a nested expression fails because ItemKind gives stNone for it.
bool IsPlainColumn(const TResultColumn &AColumn)
{
    if (!AColumn.Expr()) {
        return true;
    }
    for (const std::unique_ptr<TSQLBase> &item : AColumn.Expr()->Items()) {
        const TSQLToken kind = ItemKind(item.get());
        if (kind != TSQLToken::stIdentifier && kind != TSQLToken::stDot && kind != TSQLToken::stAll) {
            return false;
        }
    }
    return true;
}

// AItem must not be null: the fallback for composite items dereferences it.
QString ItemText(const TSQLBase *AItem)
{
    const auto *item = dynamic_cast<const TSQLItem *>(AItem);
    return item ? item->Value() : AItem->Text();
}

// A string literal's text: surrounding quotes removed, doubled quotes made single.
QString LiteralText(const QString &ALiteral)
{
    if (!ALiteral.startsWith(u'\'')) {
        return ALiteral;
    }
    // For 'it''s' the text becomes it''s' after the first cut, it''s after the second and it's
    // after the replacement. The outer quotes must go first, or one could pair up with a quote
    // inside.
    QString inner = ALiteral.mid(1);
    if (inner.endsWith(u'\'')) {
        inner.chop(1);
    }
    return inner.replace(QStringLiteral("''"), QStringLiteral("'"));
}

// The token's position belongs to the unedited text, so several edits must run from the last token
// to the first.
void Replace(QString &AText, const TTokenInfo &AToken, const QString &AWith)
{
    AText.replace(AToken.Position, AToken.Len, AWith);
}

// Only the blank: the dataset's own filter ends at a tab, CR or LF, so a
// condition holding one would select other rows in SQL than there.
bool OnlyBlanks(QStringView AText)
{
    return std::all_of(AText.begin(), AText.end(), [](QChar AChar) { return AChar == u' '; });
}

// Whether the parsed filter is exactly one condition on the dummy table: one
// query whose only clause after FROM is WHERE, no sub-select, nothing but
// blanks between the recorded tokens.
bool IsSingleCondition(const TSQLiteParser &AParser)
{
    if (!AParser.Successful() || AParser.SQLList().Count() != 1) {
        return false;
    }
    const auto *select = dynamic_cast<const TSelectStmt *>(AParser.SQLList()[0]);
    const TSelectCore *core = select ? select->SelectCore() : nullptr;
    // A text such as "a = 1 limit 5" makes a valid statement behind the prefix but is more than a
    // condition, so each clause that could follow WHERE is ruled out by name.
    if (!core || !core->Where() || !core->GroupByTerms().empty() || core->Having() || !core->WindowDefns().empty() ||
        !select->CompoundSelectCores().empty() || !select->OrderingTerms().empty() || select->LimitExpr() ||
        !select->Limit().isEmpty()) {
        return false;
    }
    if (!core->JoinSource() || !core->JoinSource()->Joins().empty()) {
        return false;
    }
    const QString text = AParser.PreprocessedSQL();
    qsizetype covered = 0;
    bool first = true;
    for (const TTokenInfo &token : AParser.Tokens()) {
        // The first SELECT is the prefix's own; a later one belongs to a sub-select. The semicolon
        // is tested here because a trailing one need not add a second statement to the count
        // above.
        if (token.InputSymbol == sySemicolon || (!first && token.InputSymbol == sySelect) ||
            token.InputSymbol == syWith) {
            return false;
        }
        first = false;
        // The gap runs from the end of the previous token to the start of this one. Whatever the
        // scanner passed over without recording shows up in it and rejects the filter.
        if (!OnlyBlanks(QStringView(text).mid(covered, token.Position - covered))) {
            return false;
        }
        covered = token.Position + token.Len;
    }
    // The text after the last token belongs to no gap above and needs its own test.
    return OnlyBlanks(QStringView(text).mid(covered));
}

} // namespace

// Looks at the first statement only and does not step into the main statement of a WITH, as
// MainStmt does.
QString TSQLiteParser::GetOrderBy() const
{
    const auto *select = dynamic_cast<const TSelectStmt *>(FirstStmt());
    if (!select) {
        return QString();
    }
    QStringList terms;
    for (const std::unique_ptr<TOrderingTerm> &term : select->OrderingTerms()) {
        terms.append(term->Text());
    }
    return terms.join(QStringLiteral(", "));
}

// Unlike GetOrderBy this looks at every statement: for "select 1; select a from t order by a" it
// is true while GetOrderBy is empty. Only a statement's own ordering terms count, not those of a
// sub-select.
bool TSQLiteParser::HasOrderBy() const
{
    if (IsBlank()) {
        return false;
    }
    for (const std::unique_ptr<TSQLStmt> &statement : SQLList()) {
        const auto *select = dynamic_cast<const TSelectStmt *>(statement.get());
        if (select && !select->OrderingTerms().empty()) {
            return true;
        }
    }
    return false;
}

// Checks the first core of each SELECT; the columns of later compound parts are not examined.
bool TSQLiteParser::HasExpressionColumns() const
{
    if (IsBlank()) {
        return false;
    }
    for (const std::unique_ptr<TSQLStmt> &statement : SQLList()) {
        const auto *select = dynamic_cast<const TSelectStmt *>(statement.get());
        if (!select || !select->SelectCore()) {
            continue;
        }
        for (const std::unique_ptr<TResultColumn> &column : select->SelectCore()->Columns()) {
            if (!IsPlainColumn(*column)) {
                return true;
            }
        }
    }
    return false;
}

// Appends to AList without clearing it. A table the walk reports twice is listed twice, and
// GetTableCount counts it twice.
void TSQLiteParser::GetTableNames(QStringList &AList) const
{
    if (IsBlank()) {
        return;
    }
    TTableCollector collector(AList);
    for (const std::unique_ptr<TSQLStmt> &statement : SQLList()) {
        collector.Walk(*statement);
    }
}

QString TSQLiteParser::GetFirstTableName() const
{
    QStringList names;
    GetTableNames(names);
    return names.isEmpty() ? QString() : names.first();
}

int TSQLiteParser::GetTableCount() const
{
    QStringList names;
    GetTableNames(names);
    return int(names.size());
}

// Scans tokens rather than the model, so the name is found at any depth of nesting. The name alone
// is enough; no call with arguments is required, unlike in GetExtensionInfo.
bool TSQLiteParser::IsLoadExtension() const
{
    for (const TTokenInfo &token : FTokens) {
        if (token.InputSymbol == syIdent &&
            TokenString(token).compare(QLatin1String("load_extension"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool TSQLiteParser::IsSimpleSelect() const
{
    if (IsBlank() || GetSQLCommand() != TSQLCommand::scSelect || HasExpressionColumns()) {
        return false;
    }
    // The tokens cover nested queries too, so a DISTINCT or GROUP at any depth disqualifies the
    // statement. A SELECT past index 0 means a sub-select or a further statement. ORDER BY, LIMIT
    // and joins are still allowed.
    for (size_t i = 0; i < FTokens.size(); ++i) {
        switch (FTokens[i].InputSymbol) {
        case syUnion:
        case syDistinct:
        case syGroup:
        case syIntersect:
        case syExcept:
            return false;
        case sySelect:
            if (i > 0) {
                return false;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

// Both parts together give back the preprocessed text: "select a from t" has FROM at position 9
// and splits into "select a " and "from t". Without a FROM the whole text is the select clause;
// for anything but a SELECT both parts stay empty.
void TSQLiteParser::SplitSelectStatement(QString &ASelectClause, QString &ASQLTail) const
{
    ASelectClause.clear();
    ASQLTail.clear();
    if (IsBlank() || GetSQLCommand() != TSQLCommand::scSelect) {
        return;
    }
    ASelectClause = FPreprocessedSQL;
    for (const TTokenInfo &token : FTokens) {
        if (token.InputSymbol == syFrom) {
            ASelectClause = FPreprocessedSQL.left(token.Position);
            ASQLTail = FPreprocessedSQL.mid(token.Position);
            return;
        }
    }
}

// Works in two stages: it first removes the schema from every schema.table.* and parses again,
// then formats the resulting model. Throws ECustomException with the listing when the text does
// not parse.
QString TSQLiteParser::PostProcessBuilderOutput(const TSQLFormatSettings &ASettings) const
{
    // A cached parser is shared and never re-parsed: the stripping runs on a private one.
    TSQLiteParser work;
    work.SetSQL(FSQL);
    bool stripped = true;
    // One qualifier goes per pass, because each removal shifts the later positions and calls for a
    // new parse. Every pass that continues has shortened the text, so the loop ends.
    while (stripped && !work.IsBlank() && work.GetSQLCommand() == TSQLCommand::scSelect) {
        stripped = false;
        const TTokenInfoList &tokens = work.Tokens();
        for (size_t i = 0; i + 4 < tokens.size(); ++i) {
            if (tokens[i].InputSymbol == syIdent && tokens[i + 1].InputSymbol == syPoint &&
                tokens[i + 2].InputSymbol == syIdent && tokens[i + 3].InputSymbol == syPoint &&
                tokens[i + 4].InputSymbol == syStar) {
                QString text = work.PreprocessedSQL();
                // Removes the schema and its dot, up to the start of the table name: "select
                // main.t.* from t" loses the 5 characters from position 7 and becomes "select t.*
                // from t".
                text.remove(tokens[i].Position, tokens[i + 2].Position - tokens[i].Position);
                work.SetSQL(text);
                stripped = true;
                // SetSQL has rebuilt the list that tokens refers to, so the scan must not go on
                // with the old index.
                break;
            }
        }
    }
    if (!work.Successful()) {
        throw ECustomException(work.ErrorMessage());
    }
    const QString parsed = work.PreprocessedSQL();
    for (const std::unique_ptr<TSQLStmt> &statement : work.SQLList()) {
        auto *select = dynamic_cast<TSelectStmt *>(statement.get());
        if (!select) {
            continue;
        }
        std::vector<TSelectCore *> cores{select->SelectCore()};
        for (const std::unique_ptr<TCompoundSelectCore> &compound : select->CompoundSelectCores()) {
            cores.push_back(compound->SelectCore());
        }
        for (TSelectCore *core : cores) {
            if (!core) {
                continue;
            }
            for (const std::unique_ptr<TResultColumn> &column : core->Columns()) {
                TExpr *expr = column->Expr();
                if (expr && column->ColumnAlias().isEmpty() && expr->SourceLen() > 0) {
                    // An unaliased expression keeps its source wording, since SQLite may name the
                    // result column after that text and reformatting could change the name. The
                    // positions refer to the last parsed text, hence parsed and not FSQL.
                    expr->SetRawText(parsed.mid(expr->SourcePos(), expr->SourceLen()));
                }
            }
        }
    }
    return FormatSQLScript(work.SQLList(), ASettings);
}

// Appends in source order without clearing AParams or dropping repeats, so a parameter used twice
// appears twice.
void TSQLiteParser::GetParams(QStringList &AParams) const
{
    if (IsBlank()) {
        return;
    }
    for (const TTokenInfo &token : FTokens) {
        if (token.InputSymbol == syBindParam) {
            AParams.append(TokenString(token).toString());
        }
    }
}

void TSQLiteParser::GetFieldInfo(TFieldInfoRecs &AFieldInfoRecs, TTableInfoRecs &ATableInfoRecs) const
{
    AFieldInfoRecs.clear();
    ATableInfoRecs.clear();
    if (IsBlank() || SQLList().Count() != 1) {
        return;
    }
    const auto *select = dynamic_cast<const TSelectStmt *>(SQLList()[0]);
    if (!select || !select->SelectCore()) {
        return;
    }
    const TSelectCore &core = *select->SelectCore();
    // Must come before the columns are read: TableIndex is a position in this list.
    CollectTableInfo(core.JoinSource(), ATableInfoRecs);
    for (const std::unique_ptr<TResultColumn> &column : core.Columns()) {
        QString schema;
        QString table;
        QString field;
        const TExpr *expr = column->Expr();
        const int count = expr ? expr->Items().Count() : 0;
        // Without expression items the column's parts come from the model's own fields, with a
        // star standing in for the name.
        if (count == 0) {
            field = column->All() ? QStringLiteral("*") : column->ColumnName();
            table = column->TableName();
            schema = column->DatabaseName();
        } else if (count == 1 || count == 3 || count == 5) {
            const TSQLBaseItemList &items = expr->Items();
            if (count == 1 && IsNameOrStar(items[0])) {
                field = ItemText(items[0]);
            } else if (count == 3 && IsNameItem(items[0]) && ItemKind(items[1]) == TSQLToken::stDot &&
                       IsNameOrStar(items[2])) {
                table = ItemText(items[0]);
                field = ItemText(items[2]);
            } else if (count == 5 && IsNameItem(items[0]) && ItemKind(items[1]) == TSQLToken::stDot &&
                       IsNameItem(items[2]) && ItemKind(items[3]) == TSQLToken::stDot && IsNameOrStar(items[4])) {
                schema = ItemText(items[0]);
                table = ItemText(items[2]);
                field = ItemText(items[4]);
            } else {
                continue;
            }
        }
        // The reference is taken after the record is added and used only within this pass, as
        // adding another may move the records.
        TFieldInfoRec &record = AFieldInfoRecs[size_t(AddFieldInfoRec(AFieldInfoRecs))];
        record.FieldName = UnquoteIdentifier(field);
        record.FieldAlias = UnquoteIdentifier(column->ColumnAlias());
        record.TableIndex = FindTable(ATableInfoRecs, schema, table);
    }
}

// A key declared on a column ends the search, as a table has only one primary key. Otherwise the
// columns of the table constraint are joined with semicolons: PRIMARY KEY(a, b) gives "a;b".
QString TSQLiteParser::GetPrimaryKeyColumns() const
{
    const auto *table = dynamic_cast<const TCreateTableStmt *>(FirstStmt());
    if (!table) {
        return QString();
    }
    for (const std::unique_ptr<TColumnDef> &column : table->ColumnDefs()) {
        if (column->PrimaryKey()) {
            return column->ColumnName();
        }
    }
    QStringList names;
    for (const std::unique_ptr<TIndexColumn> &column : table->PrimaryKeyColumns()) {
        names.append(QuoteIdentifierIfNeeded(column->ColumnName()));
    }
    return names.join(u';');
}

// Finds each load_extension call whose file name is a string literal; a parameter or an expression
// has no value that could be read from the text. For load_extension('x', 'y') the file is x and
// the entry point y.
void TSQLiteParser::GetExtensionInfo(TExtensionList &AExtensions) const
{
    const size_t count = FTokens.size();
    for (size_t i = 0; i < count; ++i) {
        const TTokenInfo &token = FTokens[i];
        if (token.InputSymbol != syIdent ||
            TokenString(token).compare(QLatin1String("load_extension"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (i + 2 >= count || TokenString(FTokens[i + 1]) != QLatin1String("(") ||
            FTokens[i + 2].InputSymbol != syStringLiteral) {
            continue;
        }
        auto extension = std::make_unique<TSQLiteExtension>();
        extension->SetFileName(LiteralText(TokenString(FTokens[i + 2]).toString()));
        // The closing parenthesis is required so that a literal which only begins a longer
        // expression is not taken for the entry point.
        if (i + 5 < count && TokenString(FTokens[i + 3]) == QLatin1String(",") &&
            FTokens[i + 4].InputSymbol == syStringLiteral && TokenString(FTokens[i + 5]) == QLatin1String(")")) {
            extension->SetEntryPoint(LiteralText(TokenString(FTokens[i + 4]).toString()));
        }
        extension->SetAuto(false);
        if (AExtensions.Add(extension.get()) >= 0) {
            // An index of 0 or more means the list has taken the object over. Otherwise the
            // unique_ptr still owns it and frees it.
            extension.release();
        }
    }
}

QString TranslateFilterExpression(const QString &AFilter, const QStringList &AFieldNames)
{
    // The empty function means that nothing is known about the kinds of the fields.
    return TranslateFilterExpression(AFilter, AFieldNames, {});
}

// Returns the condition without the word WHERE, or an empty string as soon as one check fails. The
// checks run from the filter language to SQL, and the text is edited only once both are known to
// read it alike.
QString TranslateFilterExpression(const QString &AFilter, const QStringList &AFieldNames,
                                  const std::function<TFilterValueKind(const QString &AName)> &AKindOf)
{
    // Only a text the dataset's own filter reads whole: it evaluates what it
    // could read and ignores what follows, and SQL reading more would select
    // other rows ("6/0x2" is 6/0 there, 6/2 in SQL).
    TDLExpr local;
    local.SetExpression(AFilter);
    local.Identifiers();
    if (!local.Successful() || !local.ReadsWhole()) {
        return QString();
    }
    // And only one SQL reads as the language does: "i = 7 OR i = 12" is
    // ((i = 7) OR i) = 12 there, "i/2 = 3" a real division.
    const FilterReading::TSQLReading reading = FilterReading::SQLReading(AFilter, AKindOf);
    if (!reading.Same) {
        return QString();
    }
    TSQLiteParser parser;
    parser.SetSQL(FilterPrefix + AFilter);
    // Only one complete condition may reach SQL; anything else is filtered locally.
    if (!IsSingleCondition(parser)) {
        return QString();
    }
    QString result = parser.PreprocessedSQL();
    const TTokenInfoList &tokens = parser.Tokens();
    int strings = 0;
    for (const TTokenInfo &token : tokens) {
        strings += token.Position >= FilterPrefix.size() && token.InputSymbol == syStringLiteral ? 1 : 0;
    }
    // The strings are told apart by their order: both readers must see the same ones.
    if (strings != reading.Strings) {
        return QString();
    }
    // Runs backwards so that a longer replacement does not move the tokens still to come: turning
    // the last "=" into "IS" shifts only the text behind it. The token list itself stays unedited,
    // so looking at the next token is still valid.
    for (size_t i = tokens.size(); i-- > 0;) {
        const TTokenInfo &token = tokens[i];
        if (token.Position < FilterPrefix.size()) {
            break;
        }
        const bool beforeNull = i + 1 < tokens.size() && tokens[i + 1].InputSymbol == syNull;
        // One name from AFieldNames rejects the whole filter, and the edits made so far are
        // dropped with result.
        if (token.InputSymbol == syIdent && ListContainsColumnName(AFieldNames, parser.TokenString(token).toString())) {
            return QString();
        }
        const QString name = parser.TokenName(token);
        if (token.InputSymbol == syStringLiteral) {
            // Counts down to the literal's index from the left, starting at 0: with three literals
            // the rightmost gets 2. BinaryStrings is asked with the same numbering.
            --strings;
            if (reading.BinaryStrings.contains(strings)) {
                // An explicit collation on one operand overrides the column's own in SQLite, so
                // the comparison stays exact even on a NOCASE column.
                Replace(result, token, parser.TokenString(token).toString() + QStringLiteral(" COLLATE BINARY"));
            }
        } else if (name == QLatin1String("TRUE")) {
            // The parentheses matter because NOT binds more loosely than "=". With a = 5, "true =
            // a" becomes (not 0) = 5, which is false; a bare "not 0 = 5" would be read as not (0 =
            // 5), which is true.
            Replace(result, token, QStringLiteral("(not 0)"));
        } else if (name == QLatin1String("FALSE")) {
            Replace(result, token, QStringLiteral("0"));
        } else if (token.InputSymbol == syEqual && beforeNull) {
            // In SQL a comparison with NULL through "=" or "<>" yields NULL and selects no row; IS
            // and IS NOT test for it.
            Replace(result, token, QStringLiteral("IS"));
        } else if (token.InputSymbol == syLessGreater && beforeNull) {
            Replace(result, token, QStringLiteral("IS NOT"));
        }
    }
    // The loop stops before the prefix, so its length is unchanged and it can be cut off by count.
    // For the filter "a = null" the 28 characters of the prefix go and "a IS null" remains.
    return result.mid(FilterPrefix.size());
}
