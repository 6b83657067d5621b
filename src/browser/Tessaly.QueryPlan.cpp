// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.QueryPlan.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sql/StatementWalker.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.RecordSet.h"
#include "system/Korrin.System.Exceptions.h"
#include "ui/Korrin.Localization.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>

namespace {

// Classify stores this text in a node's Note and IsFullTableScan later compares the Note with it,
// so both must take it from here; a second wording would make the comparison fail and drop the
// full scan findings.
QString FullScanNote()
{
    return Localize(QStringLiteral("full scan"));
}

// Used for two cases that read the same to the user: a compound row that names a temp b-tree
// itself, and a sort that Review attributes to the compound above it.
QString TempBTreeNote()
{
    return Localize(QStringLiteral("temporary b-tree"));
}

// Every insert into and lookup in FSources goes through this, which makes the names
// case-insensitive.
QString Key(const QString &AName)
{
    return AName.toLower();
}

// Removes one occurrence and reports whether it did, so that a caller can loop. The trim exposes a
// suffix standing before the one just cut.
bool StripSuffix(QString &AText, const QString &ASuffix)
{
    if (AText.endsWith(ASuffix, Qt::CaseInsensitive)) {
        AText.chop(ASuffix.size());
        AText = AText.trimmed();
        return true;
    }
    return false;
}

// Words SQLite appends to a SCAN or SEARCH row after what it reads and how: the
// join it belongs to, and the EXISTS of a subquery it turned into a join.
QString StripTrailingWords(QString AText)
{
    AText = AText.trimmed();
    // The words may come in either order, so both are tried until neither matches: "t1 EXISTS
    // LEFT-JOIN" becomes "t1 EXISTS", then "t1". The leading space in each suffix keeps an object
    // named just "exists" whole.
    while (StripSuffix(AText, QStringLiteral(" LEFT-JOIN")) || StripSuffix(AText, QStringLiteral(" EXISTS"))) {
    }
    return AText;
}

// Accepts "t1" and "_a$b"; refuses an empty name, "1t", "main.t" and "(subquery-1)". ProposeIndex
// relies on it to tell a likely table name from a label SQLite made up.
bool IsPlainName(const QString &AName)
{
    if (AName.isEmpty() || !(AName.front().isLetter() || AName.front() == u'_')) {
        return false;
    }
    for (const QChar c : AName) {
        if (!c.isLetterOrNumber() && c != u'_' && c != u'$') {
            return false;
        }
    }
    return true;
}

// A name part of a proposed index: whatever would need quotes becomes "_".
QString IndexNamePart(const QString &AName)
{
    // "order items" becomes "order_items". Two different names can give the same part, which is
    // one reason ProposeIndex checks the finished name against the existing indexes.
    QString part = AName;
    for (QChar &c : part) {
        if (!c.isLetterOrNumber() && c != u'_' && c != u'$') {
            c = u'_';
        }
    }
    return part;
}

// ---------------------------------------------------------------------------
// What the names in a plan stand for

// A FROM-list entry under the name SQLite prints for it: its alias, else the
// name as written with its schema.
struct TPlanSource {
    bool Derived = false; // a WITH table, a subquery or a table-valued function
    // Both names are unquoted, and both stay empty for a derived entry. Schema is also empty when
    // the statement did not qualify the table.
    QString Schema;
    QString Table;
};

// Resolve fills its schema and table arguments for rsTable only. rsAmbiguous means that one
// printed name stands for different tables in different parts of the statement.
enum class TResolution { rsNotFound, rsTable, rsDerived, rsAmbiguous };

// Flattens a whole statement, subqueries included, into one map from printed name to what it
// stands for. There are no scopes, hence a list per name. Fill it with Collect and AddDerived
// before the first Resolve, since a derived name added later would change the answer.
class TStatementSources : public TStatementWalker {
public:
    TStatementSources() : TStatementWalker(TReach::QueriesAndChanges) {}

    void Collect(const QString &ASQL)
    {
        const TSQLiteParserRef parser = TSQLiteParser::GetParser(ASQL);
        // Text the parser cannot read leaves the map empty rather than failing: each name then
        // resolves to rsNotFound and the callers fall back on the plan's own wording.
        if (!parser || !parser->Successful()) {
            return;
        }
        for (const std::unique_ptr<TSQLStmt> &statement : parser->SQLList()) {
            Walk(*statement);
        }
    }

    // A name the plan itself materializes or runs as a co-routine: a WITH table,
    // a subquery, or a view SQLite could not flatten.
    void AddDerived(const QString &AName)
    {
        // Appended even if the name is already known as a table. A view "v" that the statement
        // reads like a table and the plan materializes thus has two entries and resolves to
        // rsDerived.
        if (!AName.isEmpty()) {
            FSources[Key(AName)].append(TPlanSource{true, {}, {}});
        }
    }

    TResolution Resolve(const QString &AObjectName, QString &ASchema, QString &ATable) const
    {
        const auto found = FSources.constFind(Key(AObjectName));
        if (found == FSources.cend()) {
            return TResolution::rsNotFound;
        }
        // Entries are read in the order they were added, and the first derived entry or first
        // mismatch decides. Lists are created only by appending, so one that passes the loop has
        // set this pointer.
        const TPlanSource *first = nullptr;
        for (const TPlanSource &source : *found) {
            if (source.Derived) {
                return TResolution::rsDerived;
            }
            if (!first) {
                first = &source;
            } else if (!Identifiers::SameText(SchemaKey(first->Schema), SchemaKey(source.Schema)) ||
                       !Identifiers::SameText(first->Table, source.Table)) {
                return TResolution::rsAmbiguous;
            }
        }
        ASchema = first->Schema;
        ATable = first->Table;
        return TResolution::rsTable;
    }

    // The compound operator of a MERGE row sorts for itself, not for an ORDER BY
    // the user wrote, when every compound SELECT using it has no ORDER BY.
    bool IsUnorderedCompound(const QString &AOperator) const
    {
        // Uses the same normalizing as CompoundOperator, so "union  all" matches "UNION ALL". If
        // the statement uses the operator both with and without ORDER BY, the answer is false,
        // because a MERGE row does not tell which of them it belongs to.
        const QString op = AOperator.simplified().toUpper();
        return FUnordered.contains(op) && !FOrdered.contains(op);
    }

private:
    static QString SchemaKey(const QString &ASchema)
    {
        // Makes "t" and "main.t" compare as one table, so a statement that writes both under the
        // same alias is not ambiguous. Other schemas keep their name.
        return Identifiers::SameText(ASchema, QStringLiteral("main")) ? QString() : ASchema;
    }

    void Add(const QString &AName, const TPlanSource &ASource)
    {
        if (!AName.isEmpty()) {
            FSources[Key(AName)].append(ASource);
        }
    }

    // "main.t AS x" is filed under "x", "main.t" under "main.t" and a bare "t" under "t". The key
    // has to equal the name in the plan row, or Resolve will not find it.
    void TableSource(const QString &ASchema, const QString &ATable, const QString &AAlias, bool ACte) override
    {
        const QString schema = UnquoteIdentifier(ASchema);
        const QString table = UnquoteIdentifier(ATable);
        const QString printed = !AAlias.isEmpty()  ? UnquoteIdentifier(AAlias)
                                : schema.isEmpty() ? table
                                                   : schema + u'.' + table;
        // A WITH table drops its schema and table: no index can be created on it, and a real table
        // of the same name must not be taken for it.
        Add(printed, ACte ? TPlanSource{true, {}, {}} : TPlanSource{false, schema, table});
    }

    void DerivedSource(const QString &AName) override { AddDerived(UnquoteIdentifier(AName)); }

    void CompoundOperator(const QString &AOperator, bool AOrdered) override
    {
        (AOrdered ? FOrdered : FUnordered).insert(AOperator.simplified().toUpper());
    }

    // Keyed by Key() of the printed name; each use in the statement adds an entry.
    QHash<QString, QList<TPlanSource>> FSources;
    // An operator can be in both sets when the statement has several compounds;
    // IsUnorderedCompound then treats it as ordered.
    QSet<QString> FOrdered;
    QSet<QString> FUnordered;
};

// ---------------------------------------------------------------------------
// Index proposal

// The CREATE INDEX that would serve the automatic index of ANode, or empty.
QString ProposeIndex(TDLSQLiteDatabase &ADatabase, const TStatementSources &ASources, const TQueryPlanNode &ANode)
{
    QString schema;
    QString table;
    switch (ASources.Resolve(ANode.ObjectName, schema, table)) {
    case TResolution::rsDerived:
    case TResolution::rsAmbiguous:
        return {};
    case TResolution::rsNotFound:
        // The plan can name a table the statement does not show, such as one behind a flattened
        // view, or the statement did not parse. The printed name is then tried as the table, and
        // the lookups below must confirm it.
        if (!IsPlainName(ANode.ObjectName)) {
            return {};
        }
        table = ANode.ObjectName;
        break;
    case TResolution::rsTable:
        break;
    }
    // The proposal is written without a schema, so it is made only for tables of main.
    if (!schema.isEmpty() && !Identifiers::SameText(schema, QStringLiteral("main"))) {
        return {};
    }
    const QStringList columns = QueryPlan::ConstraintColumns(ANode.Detail);
    if (columns.isEmpty()) {
        return {};
    }
    try {
        // An unqualified CREATE INDEX finds its table by name: the name must be main's alone.
        QStringList databases;
        ADatabase.GetDatabaseNames(databases);
        // Without a database list, main alone is checked, so the holders test below still has
        // something to work on.
        if (databases.isEmpty()) {
            databases << QStringLiteral("main");
        }
        QStringList holders;
        for (const QString &database : databases) {
            if (ADatabase.TableExists(Identifiers::MakeRawObjectName(database, table))) {
                holders << database;
            }
        }
        // A temp or attached table of the same name makes two holders, and the proposal is dropped
        // because the bare name could then mean either.
        if (holders.size() != 1 || !Identifiers::SameText(holders.front(), QStringLiteral("main"))) {
            return {};
        }
        QStringList fields;
        ADatabase.GetFieldNamesFromTable(Identifiers::MakeRawObjectName(QStringLiteral("main"), table), fields);
        // The column names were cut out of plan text, so each must be a real field of the table.
        // One unknown name drops the whole proposal instead of leaving a shorter index.
        for (const QString &column : columns) {
            if (!std::any_of(fields.cbegin(), fields.cend(),
                             [&](const QString &AField) { return Identifiers::SameText(AField, column); })) {
                return {};
            }
        }
    } catch (const std::exception &) {
        // A failing lookup costs only the proposal; Review still adds its finding, without SQL.
        return {};
    }

    // Table "orders" with columns "customer" and "day" gives "idx_orders_customer_day".
    QString base = QStringLiteral("idx_") + IndexNamePart(table);
    for (const QString &column : columns) {
        base += u'_' + IndexNamePart(column);
    }
    QString name = base;
    try {
        QStringList indexes;
        ADatabase.GetIndexNamesForDatabase(QStringLiteral("main"), indexes, true, false);
        // The candidate name is unquoted, so the existing names must be too for the comparison to
        // work.
        UnquoteIdentifiers(indexes);
        const auto taken = [&](const QString &AName) {
            return std::any_of(indexes.cbegin(), indexes.cend(),
                               [&](const QString &AIndex) { return Identifiers::SameText(AIndex, AName); });
        };
        // Numbering starts at 2: if "idx_t_a" is taken, "idx_t_a_2" is tried, then "idx_t_a_3".
        // The list is finite, so a free number is found.
        for (int n = 2; taken(name); ++n) {
            name = base + u'_' + QString::number(n);
        }
    } catch (const std::exception &) {
        // If the indexes cannot be listed, the proposal is still made under its unnumbered name.
        name = base;
    }

    TCreateIndexStmt statement;
    statement.SetIndexName(QuoteIdentifierAlways(name));
    statement.SetTableName(QuoteIdentifierAlways(table));
    // The order from ConstraintColumns is kept: equality columns first and the range column last,
    // as an index needs them to narrow by all of them.
    for (const QString &column : columns) {
        auto indexColumn = std::make_unique<TIndexColumn>();
        indexColumn->SetColumnName(QuoteIdentifierAlways(column));
        statement.Columns().push_back(std::move(indexColumn));
    }
    return statement.Text();
}

// ---------------------------------------------------------------------------
// Building

int LineFeeds(QStringView AText)
{
    // Counts only "\n", so a "\r\n" pair is one line.
    return int(AText.count(u'\n'));
}

int LeadingLineFeeds(const QString &AText)
{
    // Stops at the first character that is not blank: "\n\n  select" gives 2. A leading comment
    // counts as text, so the statement's line is then that of the comment.
    int feeds = 0;
    for (const QChar c : AText) {
        if (c == u'\n') {
            ++feeds;
        } else if (c != u' ' && c != u'\t' && c != u'\r') {
            break;
        }
    }
    return feeds;
}

// The default is returned unchecked and can lie past the last column; BuildTree tests for that.
int ColumnIndex(const QStringList &ANames, const QString &AName, int ADefault)
{
    for (int i = 0; i < ANames.size(); ++i) {
        if (Identifiers::SameText(ANames[i], AName)) {
            return i;
        }
    }
    return ADefault;
}

// Builds the tree in one pass, so a parent's row must come before its children's. A row whose
// parent has not been seen, such as parent 0 at the top level, becomes a root.
void BuildTree(const IRecordSet &ARows, TQueryPlanStatement &AStatement)
{
    const QStringList &names = ARows.GetNames();
    if (names.isEmpty()) {
        return;
    }
    const int last = int(names.size()) - 1;
    const int idColumn = ColumnIndex(names, QStringLiteral("id"), 0);
    const int parentColumn = ColumnIndex(names, QStringLiteral("parent"), 1);
    const int detailColumn = ColumnIndex(names, QStringLiteral("detail"), last);
    // A one-column result without a "parent" column falls back to index 1 while the last is 0, and
    // leaves the statement without roots.
    if (idColumn > last || parentColumn > last) {
        return;
    }
    // Borrowed pointers: the nodes belong to Roots or to their parent's Children. They stay valid
    // while those vectors grow, because only the owning pointers move.
    QHash<int, TQueryPlanNode *> byID;
    for (int row = 0; row < ARows.GetRecordCount(); ++row) {
        auto node = std::make_unique<TQueryPlanNode>();
        node->ParentID = ARows.GetValue(row, parentColumn).trimmed().toInt();
        node->ID = ARows.GetValue(row, idColumn).trimmed().toInt();
        node->Detail = ARows.GetValue(row, detailColumn);
        QueryPlan::Classify(*node);
        // Taken before the move below, which leaves node empty.
        TQueryPlanNode *added = node.get();
        if (TQueryPlanNode *parent = byID.value(node->ParentID)) {
            parent->Children.push_back(std::move(node));
        } else {
            AStatement.Roots.push_back(std::move(node));
        }
        // Entered only after linking, so a row that names itself as parent becomes a root and not
        // a cycle. For a repeated id, later children go to the newest row.
        byID.insert(added->ID, added);
    }
}

// Visits each node before its children. The visitor may change nodes even through the const
// vector, because constness does not pass through unique_ptr.
void ForEachNode(const std::vector<std::unique_ptr<TQueryPlanNode>> &ANodes,
                 const std::function<void(TQueryPlanNode &)> &AVisit)
{
    for (const std::unique_ptr<TQueryPlanNode> &node : ANodes) {
        AVisit(*node);
        ForEachNode(node->Children, AVisit);
    }
}

// Reviews a statement's nodes for findings; see the Review walk below.
class TFindingsReview {
public:
    // Constructing the object is the whole review: findings go into APlan and some notes in the
    // tree are rewritten. Sources are collected first, then the names the plan materializes from
    // the entire tree, and only then are nodes judged, so a scan is recognized as derived wherever
    // its MATERIALIZE row stands.
    TFindingsReview(TDLSQLiteDatabase &ADatabase, TQueryPlan &APlan, const TQueryPlanStatement &AStatement)
        : FDatabase(ADatabase), FPlan(APlan), FLine(AStatement.Line)
    {
        FSources.Collect(AStatement.SQL);
        ForEachNode(AStatement.Roots, [this](TQueryPlanNode &ANode) {
            if (ANode.Kind == TQueryPlanNodeKind::pnkMaterialize) {
                FSources.AddDerived(ANode.ObjectName);
            }
        });
        for (const std::unique_ptr<TQueryPlanNode> &root : AStatement.Roots) {
            Review(*root, QString());
        }
    }

private:
    // Depth first, each node before its children; AMergeOperator is the operator
    // of the nearest MERGE row above the node.
    void Review(TQueryPlanNode &ANode, const QString &AMergeOperator)
    {
        // Changed only for the children; the node itself is judged by the operator it was given.
        QString mergeOperator = AMergeOperator;
        switch (ANode.Kind) {
        case TQueryPlanNodeKind::pnkAutomaticIndex: {
            const QString proposal = ProposeIndex(FDatabase, FSources, ANode);
            // The finding is added either way. With an empty SQL, GetText prints the text alone.
            if (proposal.isEmpty()) {
                Add(TQueryPlanFindingKind::pfkAutomaticIndex,
                    Localize(QStringLiteral("SQLite built a temporary index on \"%1\" for this query, thrown away "
                                            "when the query ends and rebuilt on every run."))
                        .arg(ANode.ObjectName),
                    {});
            } else {
                Add(TQueryPlanFindingKind::pfkAutomaticIndex,
                    Localize(QStringLiteral("SQLite built a temporary index on %1 for this query, thrown away when "
                                            "the query ends and rebuilt on every run."))
                        .arg(ANode.ObjectName),
                    proposal);
            }
            break;
        }
        case TQueryPlanNodeKind::pnkTempBTree:
            // Newer libraries merge a compound SELECT by sorting each side; that
            // sort is the compound's own, as the older "UNION USING TEMP B-TREE".
            if (!AMergeOperator.isEmpty() && FSources.IsUnorderedCompound(AMergeOperator)) {
                // Replaces the Note taken from the row, such as "ORDER BY", which would point the
                // user to a clause the query does not have. No finding is added.
                ANode.Note = TempBTreeNote();
            } else {
                Add(TQueryPlanFindingKind::pfkTempBTree,
                    Localize(QStringLiteral("The result is sorted in a temporary b-tree (%1). An index on those "
                                            "columns would let SQLite read them in order."))
                        .arg(ANode.Note),
                    {});
            }
            break;
        case TQueryPlanNodeKind::pnkSubquery:
            // Classify gives a subquery a Note only when it is correlated, so a filled Note is the
            // test.
            if (!ANode.Note.isEmpty()) {
                Add(TQueryPlanFindingKind::pfkCorrelatedSubquery,
                    Localize(QStringLiteral("A correlated subquery runs once for every row of the outer query.")), {});
            }
            break;
        case TQueryPlanNodeKind::pnkScan:
            if (IsFullTableScan(ANode)) {
                Add(TQueryPlanFindingKind::pfkFullScan,
                    Localize(QStringLiteral("Full scan of \"%1\" -- every row is read. The right plan for a small "
                                            "table, or one the query does not filter."))
                        .arg(ANode.ObjectName),
                    {});
            }
            break;
        case TQueryPlanNodeKind::pnkCompound:
            if (ANode.Detail.trimmed().startsWith(QStringLiteral("MERGE ("), Qt::CaseInsensitive)) {
                const QString detail = ANode.Detail.trimmed();
                // 7 is the length of "MERGE (". In "MERGE (UNION ALL)" the closing bracket is at
                // 16, so 9 characters are taken: "UNION ALL". Other compound rows pass on the
                // operator they inherited.
                mergeOperator = detail.mid(7, detail.lastIndexOf(u')') - 7);
            }
            break;
        default:
            break;
        }
        for (const std::unique_ptr<TQueryPlanNode> &child : ANode.Children) {
            Review(*child, mergeOperator);
        }
    }

    bool IsFullTableScan(const TQueryPlanNode &ANode) const
    {
        // The prefixes and phrases are labels SQLite prints for rows that read no table, such as
        // "(subquery-2)" or "CONSTANT ROW". A name that is unknown or ambiguous still counts as a
        // table, so a statement that did not parse keeps its full scan findings.
        const QString upper = ANode.ObjectName.toUpper();
        if (ANode.Note != FullScanNote() || upper.isEmpty() || upper.startsWith(u'(') ||
            upper.startsWith(QStringLiteral("SUBQUERY")) || upper.startsWith(QStringLiteral("CONSTANT")) ||
            upper.contains(QStringLiteral("CONSTANT ROW")) || upper.contains(QStringLiteral("VALUES CLAUSE")) ||
            upper.contains(QStringLiteral("VIRTUAL TABLE"))) {
            return false;
        }
        QString schema;
        QString table;
        return FSources.Resolve(ANode.ObjectName, schema, table) != TResolution::rsDerived;
    }

    void Add(TQueryPlanFindingKind AKind, const QString &AText, const QString &ASQL)
    {
        // Compares with the findings of the whole plan, not just this statement: the same kind and
        // text is kept once, with the line and SQL of its first occurrence.
        for (const std::unique_ptr<TQueryPlanFinding> &finding : FPlan.Findings()) {
            if (finding->Kind == AKind && finding->Text == AText) {
                return;
            }
        }
        auto finding = std::make_unique<TQueryPlanFinding>();
        finding->Kind = AKind;
        finding->Text = AText;
        finding->SQL = ASQL;
        finding->Line = FLine;
        FPlan.Findings().push_back(std::move(finding));
    }

    TDLSQLiteDatabase &FDatabase;
    TQueryPlan &FPlan;
    int FLine;
    TStatementSources FSources;
};

void AppendNodes(const std::vector<std::unique_ptr<TQueryPlanNode>> &ANodes, int ADepth, QStringList &ALines)
{
    for (const std::unique_ptr<TQueryPlanNode> &node : ANodes) {
        // Two spaces per level, before SQLite's own wording; the notes are not printed here.
        ALines << QString(2 * ADepth, u' ') + node->Detail;
        AppendNodes(node->Children, ADepth + 1, ALines);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Classifying a row

void QueryPlan::Classify(TQueryPlanNode &ANode)
{
    // The order of the tests matters, since one row can match several of them. "SEARCH t1 USING
    // INDEX i (a=?)" gives a search with object "t1" and index "i".
    const QString detail = ANode.Detail.trimmed();
    const QString upper = detail.toUpper();
    const bool scan = upper.startsWith(QStringLiteral("SCAN "));
    if (scan || upper.startsWith(QStringLiteral("SEARCH "))) {
        ANode.Kind = scan ? TQueryPlanNodeKind::pnkScan : TQueryPlanNodeKind::pnkSearch;
        const QString rest = StripTrailingWords(detail.mid(scan ? 5 : 7));
        const QString restUpper = rest.toUpper();
        QString object = rest;
        QString usingPart;
        bool virtualTable = false;
        if (const qsizetype at = restUpper.indexOf(QStringLiteral(" USING ")); at >= 0) {
            object = rest.left(at);
            usingPart = rest.mid(at + 7);
        } else if (const qsizetype at = restUpper.indexOf(QStringLiteral(" VIRTUAL TABLE INDEX ")); at >= 0) {
            object = rest.left(at);
            virtualTable = true;
        }
        // Stripped again because the first pass saw only the end of the row; after the cut, the
        // same words may end the object part.
        ANode.ObjectName = StripTrailingWords(object);
        const QString usingUpper = usingPart.toUpper();
        // Tested before the covering index, because the row may read "AUTOMATIC COVERING INDEX
        // (b=?)". The kind then replaces scan or search.
        if (usingUpper.contains(QStringLiteral("AUTOMATIC"))) {
            ANode.Kind = TQueryPlanNodeKind::pnkAutomaticIndex;
            ANode.Note = Localize(QStringLiteral("temporary index"));
        } else if (scan && usingUpper.contains(QStringLiteral("COVERING INDEX"))) {
            ANode.Note = Localize(QStringLiteral("covering index"));
        } else if (scan && usingPart.trimmed().isEmpty() && !virtualTable) {
            // A virtual table's module decides how it reads; that is no full scan.
            ANode.Note = FullScanNote();
        }
        // "COVERING INDEX i (a=?)" gives "i". An automatic index has only the bracket after the
        // word and gets an empty name, and "INTEGER PRIMARY KEY (rowid=?)" does not match at all.
        if (const qsizetype at = usingUpper.indexOf(QStringLiteral("INDEX ")); at >= 0) {
            QString index = usingPart.mid(at + 6).trimmed();
            if (const qsizetype paren = index.indexOf(u'('); paren >= 0) {
                index = index.left(paren);
            }
            ANode.IndexName = index.trimmed();
        }
    } else if (upper.startsWith(QStringLiteral("USE TEMP B-TREE FOR"))) {
        ANode.Kind = TQueryPlanNodeKind::pnkTempBTree;
        // 19 is the length of "USE TEMP B-TREE FOR", so the Note becomes what is sorted for, such
        // as "ORDER BY" or "GROUP BY"; Review puts it in the finding's text.
        ANode.Note = detail.mid(19).trimmed();
    } else if (upper.startsWith(QStringLiteral("MATERIALIZE")) || upper.startsWith(QStringLiteral("CO-ROUTINE"))) {
        // Before the SUBQUERY test: the name may be "(subquery-1)" or any WITH name.
        ANode.Kind = TQueryPlanNodeKind::pnkMaterialize;
        // The name the rows of the WITH table or subquery are then scanned under.
        const qsizetype space = detail.indexOf(u' ');
        // "MATERIALIZE recent" gives "recent", which Review adds to the derived names. A row
        // without a name leaves it empty, and AddDerived ignores that.
        ANode.ObjectName = space < 0 ? QString() : detail.mid(space + 1).trimmed();
    } else if (upper.contains(QStringLiteral("SUBQUERY"))) {
        ANode.Kind = TQueryPlanNodeKind::pnkSubquery;
        if (upper.startsWith(QStringLiteral("CORRELATED"))) {
            ANode.Note = Localize(QStringLiteral("runs once per row"));
        }
    } else if (upper.startsWith(QStringLiteral("COMPOUND QUERY")) || upper.startsWith(QStringLiteral("UNION")) ||
               upper.startsWith(QStringLiteral("EXCEPT")) || upper.startsWith(QStringLiteral("INTERSECT")) ||
               upper.startsWith(QStringLiteral("MERGE ("))) {
        ANode.Kind = TQueryPlanNodeKind::pnkCompound;
        if (upper.contains(QStringLiteral("TEMP B-TREE"))) {
            ANode.Note = TempBTreeNote();
        }
    } else {
        ANode.Kind = TQueryPlanNodeKind::pnkOther;
    }
}

QStringList QueryPlan::ConstraintColumns(const QString &ADetail)
{
    // Reads the bracket that ends the row: "(a>? AND b=? AND c<?)" gives b, a. Equalities come
    // first, then the first range column; c is left out because an index is narrowed by one range
    // only. A term that cannot be read empties the whole result.
    const QString detail = StripTrailingWords(ADetail);
    const qsizetype open = detail.lastIndexOf(u'(');
    if (open < 0 || !detail.endsWith(u')')) {
        return {};
    }
    static const QRegularExpression And(QStringLiteral(" AND "), QRegularExpression::CaseInsensitiveOption);
    QStringList equalities;
    QString range;
    for (const QString &part : detail.mid(open + 1, detail.size() - open - 2).split(And)) {
        const QString term = part.trimmed();
        // The first operator character decides: "a=?" is an equality, while "a>=?" is found at ">"
        // and is a range. A term that starts with one, such as "<expr>=?", has no name and ends
        // the search.
        const qsizetype at = term.indexOf(QRegularExpression(QStringLiteral("[<=>]")));
        if (at < 0) {
            return {};
        }
        const QString name = term.left(at).trimmed();
        if (name.isEmpty()) {
            return {};
        }
        if (term[at] == u'=') {
            if (!std::any_of(equalities.cbegin(), equalities.cend(),
                             [&](const QString &A) { return Identifiers::SameText(A, name); })) {
                equalities << name;
            }
        } else if (range.isEmpty()) {
            range = name;
        }
    }
    // A range on a column that also has an equality adds nothing, so no column is listed twice.
    if (!range.isEmpty() && !std::any_of(equalities.cbegin(), equalities.cend(),
                                         [&](const QString &A) { return Identifiers::SameText(A, range); })) {
        equalities << range;
    }
    return equalities;
}

// ---------------------------------------------------------------------------
// The plan

QString TQueryPlanStatement::Caption() const
{
    const QString trimmed = SQL.trimmed();
    // "select 1\nfrom t" is shown as "select 1 ...". The text is trimmed first, so the break found
    // is never a leading one and the first line is not empty.
    const qsizetype lineBreak = trimmed.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineBreak < 0) {
        return trimmed;
    }
    QString first = trimmed.left(lineBreak);
    while (!first.isEmpty() && first.back().isSpace()) {
        first.chop(1);
    }
    return first + QStringLiteral(" ...");
}

bool TQueryPlan::HasPlan() const
{
    // One statement with rows is enough; a failed statement, or one that returned no rows, has no
    // roots.
    return std::any_of(FStatements.cbegin(), FStatements.cend(),
                       [](const std::unique_ptr<TQueryPlanStatement> &A) { return !A->Roots.empty(); });
}

QString TQueryPlan::ErrorMessage() const
{
    // Gives the first failure only; statements after it may still have a plan.
    for (const std::unique_ptr<TQueryPlanStatement> &statement : FStatements) {
        if (!statement->ErrorMessage.isEmpty()) {
            return statement->ErrorMessage;
        }
    }
    return {};
}

void TQueryPlan::GetText(QStringList &ALines) const
{
    for (size_t i = 0; i < FStatements.size(); ++i) {
        const TQueryPlanStatement &statement = *FStatements[i];
        // A single statement is printed without its caption; several are each headed by theirs,
        // with a blank line between them.
        if (FStatements.size() > 1) {
            if (i > 0) {
                ALines << QString();
            }
            ALines << statement.Caption();
        }
        // An error takes the place of the tree for that statement only. Lines are appended, so the
        // caller's list keeps what it had.
        if (!statement.ErrorMessage.isEmpty()) {
            ALines << statement.ErrorMessage;
        } else {
            AppendNodes(statement.Roots, 0, ALines);
        }
    }
    if (!FFindings.empty()) {
        ALines << QString() << Localize(QStringLiteral("Findings:"));
        for (const std::unique_ptr<TQueryPlanFinding> &finding : FFindings) {
            ALines << QStringLiteral("- ") + finding->Text;
            if (!finding->SQL.isEmpty()) {
                // A statement printed over several lines keeps the indent on each.
                for (const QString &line : finding->SQL.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
                    ALines << QStringLiteral("  ") + line;
                }
            }
        }
    }
}

QString TQueryPlan::Text() const
{
    QStringList lines;
    GetText(lines);
    return lines.join(u'\n');
}

std::unique_ptr<TQueryPlan> TQueryPlanBuilder::Build(TDLSQLiteDatabase &ADatabase, const QString &ASQL, int AFirstLine)
{
    auto plan = std::make_unique<TQueryPlan>();
    QStringList texts;
    SplitSQLStatements(ASQL, texts);
    int line = AFirstLine;
    for (const QString &text : texts) {
        const int leading = LeadingLineFeeds(text);
        line += leading;
        // A blank piece gets no statement, but its line feeds still count for those after it.
        if (!text.trimmed().isEmpty()) {
            auto statement = std::make_unique<TQueryPlanStatement>();
            statement->SQL = text;
            statement->Line = line;
            // The reference is taken before the move and stays valid, since the statement itself
            // stays on the heap. It is stored before the query runs, so a failing statement still
            // appears in the plan with its error.
            TQueryPlanStatement &added = *statement;
            plan->Statements().push_back(std::move(statement));
            try {
                // EXPLAIN QUERY PLAN makes SQLite report how it would run the statement without
                // running it, so a DELETE here changes no data.
                const IRecordSetPtr rows = ADatabase.GetRecordSet(QStringLiteral("explain query plan ") + text);
                BuildTree(*rows, added);
            } catch (const ECustomException &error) {
                added.ErrorMessage = error.Message();
            } catch (const std::exception &error) {
                added.ErrorMessage = QString::fromUtf8(error.what());
            }
            // A failure is kept with its statement and the loop goes on; only a statement that was
            // explained is reviewed.
            if (added.ErrorMessage.isEmpty()) {
                TFindingsReview(ADatabase, *plan, added);
            }
        }
        // The leading feeds were added above, so only the rest are added here; counting them twice
        // would shift each later statement.
        line += LineFeeds(text) - leading;
    }
    return plan;
}
