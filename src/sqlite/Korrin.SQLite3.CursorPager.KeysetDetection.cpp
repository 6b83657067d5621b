// SPDX-License-Identifier: GPL-3.0-or-later
// How the keyset pager decides whether a query can be sought on a key: its open,
// the shape of the query, the key found through column metadata or given, the
// query plan of the seek, and the uniqueness check of a given key.
#include "sqlite/Korrin.SQLite3.CursorPager.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"

#include "dataset/Korrin.Data.Bytes.h"

#include <optional>

namespace {

// SQLite reads no escape inside brackets, so names are always double-quoted.
QString QuotedName(const QString &AName)
{
    // Works on a copy, as replace changes the string in place: a"b becomes "a""b".
    return u'"' + QString(AName).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString Text16(const void *AText)
{
    return Utf16Text(static_cast<const char16_t *>(AText));
}

} // namespace

// ---------------------------------------------------------------------------
// Detecting the keyset

void TKeysetCursorPager::DoOpen()
{
    FStmt = nullptr;
    DropKeptStatements();
    FSteppedRow = 0;
    FStmtDone = false;
    FCache.clear();
    FAnchors.clear();
    FKeyIndex = -1;
    // An automatic key belongs to the last open and is looked for again; a key told from outside
    // is kept.
    if (!FExplicitKey) {
        FKeyColumn.clear();
    }
    // Off before detection starts, so if that throws, the pager is left without a keyset and not
    // with a half-checked one.
    FKeysetAvailable = false;
    FKeysetAvailable = DetectKeyset();
}

void TKeysetCursorPager::DoClose()
{
    FinalizeStatement(FStmt);
    DropKeptStatements();
    FCache.clear();
    FAnchors.clear();
}

// Answers from the structure cache where the schema decides alone. With a told key or bound
// parameters the whole check runs at each open.
bool TKeysetCursorPager::DetectKeyset()
{
    // A key told from outside is checked against the rows; an automatic key
    // depends on the schema alone, and is found once for it.
    if (FExplicitKey || (FParams && FParams->Count() > 0)) {
        return ReadKeyset();
    }
    struct TAnswer {
        bool Available = false;
        QString KeyColumn;
        int KeyIndex = -1;
        QString Reason;
    };
    // The direction is part of the cache key because the seek's SQL, and so its plan, differs with
    // it. A refusal is kept too, along with its reason.
    const TAnswer answer = FDatabase->StructureAnswer<TAnswer>(
        (FKeyDescending ? QStringLiteral("keyset desc|") : QStringLiteral("keyset|")) + FSQL, [&] {
            const bool available = ReadKeyset();
            return TAnswer{available, FKeyColumn, FKeyIndex, FKeysetReason};
        });
    // When the answer was already there, ReadKeyset did not run, so the fields and the SQL it
    // would have set are filled in here.
    FKeyColumn = answer.KeyColumn;
    FKeyIndex = answer.KeyIndex;
    FKeysetReason = answer.Reason;
    if (answer.Available) {
        MakeKeyStatements();
    }
    return answer.Available;
}

// Builds the keyed statements around the query as a subselect. Their own parameters stand last,
// behind those of the query, which is what BindTail counts on. Seek and skip include the start
// key; the statement for keys before leaves it out and runs in reverse.
void TKeysetCursorPager::MakeKeyStatements()
{
    FKeySQL = QuotedName(FKeyColumn);
    const QString order = FKeyDescending ? QStringLiteral("desc") : QStringLiteral("asc");
    const QString reverse = FKeyDescending ? QStringLiteral("asc") : QStringLiteral("desc");
    // The texts go into one arg call, which replaces the placeholders in a single pass. With
    // chained calls, a %1 inside the query, as in a LIKE pattern, would be taken for a
    // placeholder.
    FSeekSQL = QStringLiteral("select * from (%1) where %2 %3 ? order by %2 %4 limit ?")
                   .arg(FInnerSQL, FKeySQL, FKeyDescending ? QStringLiteral("<=") : QStringLiteral(">="), order);
    FKeyBeforeSQL = QStringLiteral("select %1 from (%2) where %1 %3 ? order by %1 %4 limit ?")
                        .arg(FKeySQL, FInnerSQL, FKeyDescending ? QStringLiteral(">") : QStringLiteral("<"), reverse);
    FKeyLastSQL = QStringLiteral("select %1 from (%2) order by %1 %3 limit ?").arg(FKeySQL, FInnerSQL, reverse);
    FSkipSQL = QStringLiteral("select %1 from (%2) where %1 %3 ? order by %1 %4 limit 1 offset ?")
                   .arg(FKeySQL, FInnerSQL, FKeyDescending ? QStringLiteral("<=") : QStringLiteral(">="), order);
}

// Runs the checks from cheap to dear: the parsed shape, the result columns, the plan, and for a
// told key a read of the rows. FKeysetReason ends up with the refusal or, on success, the plan.
bool TKeysetCursorPager::ReadKeyset()
{
    FKeysetReason = CheckQueryShape();
    if (!FKeysetReason.isEmpty()) {
        return false;
    }
    {
        // Prepared but not stepped: column names and origins are known without running the query.
        // The block ends its life before the plan is asked for.
        const TPreparedStatement prepared(*this, FSQL);
        sqlite3_stmt *stmt = prepared.Get();
        if (!FExplicitKey && !FindAutomaticKey(stmt, FKeysetReason)) {
            return false;
        }
        if (!FindKeyIndex(stmt, FKeysetReason)) {
            return false;
        }
    }
    // Must come before the plan check, which explains FSeekSQL, and before the uniqueness check,
    // which uses FKeySQL.
    MakeKeyStatements();
    QString plan;
    // An empty plan is how PlanSeeks reports that the statement yielded no plan at all.
    if (!PlanSeeks(plan)) {
        FKeysetReason = plan.isEmpty() ? QStringLiteral("the key predicate will not attach to this statement")
                                       : QStringLiteral("the planner will not seek on the key (") + plan + u')';
        return false;
    }
    // A key told from outside is only trusted once every row shows a distinct integer:
    // seeks compare keys, and a text or repeated key would make windows overlap or skip.
    if (FExplicitKey && !KeyIsUniqueInteger()) {
        FKeysetReason = QStringLiteral("[%1] is not a unique integer in every row").arg(FKeyColumn);
        return false;
    }
    FKeysetReason = QStringLiteral("plan: ") + plan;
    return true;
}

// An empty text means the shape is fit for seeking; otherwise the text is the reason shown to the
// user of the strategy description.
QString TKeysetCursorPager::CheckQueryShape() const
{
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(FInnerSQL);
    if (!parser->Successful()) {
        return QStringLiteral("the statement is not one the parser recognises");
    }
    if (!parser->IsSimpleSelect()) {
        return QStringLiteral("not a simple select (compound, DISTINCT, GROUP BY, subselect or computed column)");
    }
    const auto *select = dynamic_cast<const TSelectStmt *>(parser->MainStmt());
    if (!select) {
        return QStringLiteral("not a select");
    }
    if (!select->CompoundSelectCores().empty()) {
        return QStringLiteral("the statement is a compound select");
    }
    // A join can repeat one table's key over several rows, and a repeated key cannot mark a
    // position.
    if (select->SelectCore() && select->SelectCore()->JoinSource() &&
        !select->SelectCore()->JoinSource()->Joins().empty()) {
        return QStringLiteral("the statement joins more than one table");
    }
    // The key condition is put around the query, and SQLite cannot move it inside a subselect that
    // has a LIMIT.
    if (!select->Limit().trimmed().isEmpty()) {
        return QStringLiteral("the statement carries its own LIMIT");
    }
    // Rows are served in key order, which would override this ORDER BY. A told key is taken as the
    // order wanted.
    if (!select->OrderingTerms().empty() && !FExplicitKey) {
        return QStringLiteral("the statement has an ORDER BY the pager was not told about");
    }
    return QString();
}

// Looks for a column that is the rowid or the INTEGER PRIMARY KEY of the one table behind the
// result, since SQLite keeps both unique.
bool TKeysetCursorPager::FindAutomaticKey(sqlite3_stmt *AStmt, QString &AReason)
{
    TSQLite3Driver &driver = Driver();
    if (!driver.sqlite3drv_supports_column_metadata()) {
        AReason = QStringLiteral("the library exports no column metadata");
        return false;
    }
    const int count = driver.sqlite3_column_count(AStmt);
    if (count == 0) {
        AReason = QStringLiteral("the statement returns no columns");
        return false;
    }
    QString table;
    QString schema;
    for (int i = 0; i < count; ++i) {
        const QString name = Text16(driver.sqlite3_column_table_name16(AStmt, i));
        // Computed columns come from no table and do not count against the single-table rule.
        if (name.isEmpty()) {
            continue;
        }
        if (table.isEmpty()) {
            table = name;
            // This function may be absent from the loaded library; the schema then stays empty.
            if (driver.sqlite3_column_database_name16) {
                schema = Text16(driver.sqlite3_column_database_name16(AStmt, i));
            }
        } else if (name.compare(table, Qt::CaseInsensitive) != 0) {
            AReason = QStringLiteral("the statement draws on more than one table");
            return false;
        }
    }
    if (table.isEmpty()) {
        AReason = QStringLiteral("no column traces back to a table");
        return false;
    }
    int key = -1;
    for (int i = 0; i < count && key < 0; ++i) {
        // Goes by the origin, not the result name: in "select id as n" the origin is id and the
        // name n.
        const QString origin = Text16(driver.sqlite3_column_origin_name16(AStmt, i));
        for (const char *alias : {"rowid", "_rowid_", "oid"}) {
            if (origin.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0) {
                key = i;
                break;
            }
        }
    }
    if (key < 0) {
        const QString primaryKey = FDatabase->IntegerPrimaryKeyColumn(schema, table);
        for (int i = 0; i < count && key < 0 && !primaryKey.isEmpty(); ++i) {
            if (Text16(driver.sqlite3_column_origin_name16(AStmt, i)).compare(primaryKey, Qt::CaseInsensitive) == 0) {
                key = i;
            }
        }
    }
    if (key < 0) {
        AReason = QStringLiteral("no rowid or INTEGER PRIMARY KEY column in the result");
        return false;
    }
    // The keyed statements select from the query as a subselect, where just the result names can
    // be seen. In "select id as n" the key is therefore n.
    FKeyColumn = Text16(driver.sqlite3_column_name16(AStmt, key));
    if (FKeyColumn.isEmpty()) {
        AReason = QStringLiteral("the key column has no name to refer to it by");
        return false;
    }
    return true;
}

// Finds the result column that ReadKey reads. A name that occurs twice passes if both come from
// the same table column. Without metadata this cannot be told, and the first match stands.
bool TKeysetCursorPager::FindKeyIndex(sqlite3_stmt *AStmt, QString &AReason)
{
    TSQLite3Driver &driver = Driver();
    const bool metadata = driver.sqlite3drv_supports_column_metadata();
    const int count = driver.sqlite3_column_count(AStmt);
    auto origin = [&](int AColumn) {
        return Text16(driver.sqlite3_column_table_name16(AStmt, AColumn)).toLower() + u'.' +
               Text16(driver.sqlite3_column_origin_name16(AStmt, AColumn)).toLower();
    };
    FKeyIndex = -1;
    for (int i = 0; i < count; ++i) {
        if (Text16(driver.sqlite3_column_name16(AStmt, i)).compare(FKeyColumn, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (FKeyIndex < 0) {
            FKeyIndex = i;
        } else if (metadata && origin(i) != origin(FKeyIndex)) {
            // Back to -1, so that ReadKey does not read a column whose identity is in doubt.
            FKeyIndex = -1;
            AReason = QStringLiteral("the name [%1] appears more than once in the result and refers to different "
                                     "columns")
                          .arg(FKeyColumn);
            return false;
        }
    }
    if (FKeyIndex < 0) {
        AReason = QStringLiteral("[%1] is not one of the result columns").arg(FKeyColumn);
        return false;
    }
    return true;
}

// Asks SQLite how it would run the seek. "SEARCH t USING INTEGER PRIMARY KEY (rowid>?)" passes,
// "SCAN t" does not. The parameters need no values, as the statement is explained and not run.
bool TKeysetCursorPager::PlanSeeks(QString &APlan)
{
    APlan.clear();
    std::optional<TPreparedStatement> prepared;
    try {
        prepared.emplace(*this, QStringLiteral("explain query plan ") + FSeekSQL);
    } catch (const ECursorPager &) {
        return false;
    }
    sqlite3_stmt *stmt = prepared->Get();
    bool search = false;
    while ((FDatabase->Step(stmt) & 0xff) == SQLITE_ROW) {
        // Column 3 of a query plan row is its description.
        const QString detail = SQLiteStatement::ColumnText(FDriver, stmt, 3);
        APlan += (APlan.isEmpty() ? QString() : QStringLiteral(" | ")) + detail;
        const QString upper = detail.toUpper();
        // These words mean reading a table through, sorting, or running the subselect by itself.
        // Each would make a seek cost as much as a scan. APlan already holds the offending line
        // for the reason text.
        for (const char *word : {"SCAN ", "CO-ROUTINE", "TEMP B-TREE", "MATERIALIZE"}) {
            if (upper.contains(QLatin1String(word))) {
                return false;
            }
        }
        search = search || upper.contains(QLatin1String("SEARCH"));
    }
    return search;
}

// Reads the whole result once. Keys 1, 2, 2 fail with 3 rows against 2 distinct. Keys 1, 2, 'x'
// pass that test but fail on the type. A NULL fails too, as count(distinct) leaves it out. An
// empty result passes, because total() gives 0 where sum() would give NULL.
bool TKeysetCursorPager::KeyIsUniqueInteger()
{
    qint64 verdict = 0;
    return QueryInt64(QStringLiteral("select count(*) = count(distinct %1) and total(typeof(%1) <> 'integer') = 0 "
                                     "from (%2)")
                          .arg(FKeySQL, FInnerSQL),
                      {}, verdict) &&
           verdict == 1;
}

QString TKeysetCursorPager::OrderedScanSQL() const
{
    // Seeks order by the key, so the scan must too: rows then carry the same numbers
    // whichever route reached them.
    if (!FKeysetAvailable) {
        // Without a keyset the query runs as written, in its own order.
        return FSQL;
    }
    return QStringLiteral("select * from (%1) order by %2 %3")
        .arg(FInnerSQL, FKeySQL, FKeyDescending ? QStringLiteral("desc") : QStringLiteral("asc"));
}
