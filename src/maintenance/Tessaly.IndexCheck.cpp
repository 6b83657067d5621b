// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.IndexCheck.h"

#include "maintenance/CheckQueries.h"
#include "maintenance/MaintenanceJob.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/SQLiteCatalog.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

// Progress calls of the connection between two reports of a long comparison.
constexpr int TicksPerReport = 200;
// Values of index_xinfo's cid that stand for no declared column: the rowid, and an expression.
constexpr int RowIdColumn = -1;
constexpr int ExpressionColumn = -2;

// Gives the text that problems show and that CheckQueries searches for missing routines.
QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// Thrown where an index cannot be compared; its text is the problem's detail.
class ENotComparable : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "ENotComparable"; }
};

// The rows of a pragma by column name.
struct TPragmaRows {
    QStringList Columns;
    QList<QStringList> Rows;
    QString Value(int ARow, const char *AColumn) const
    {
        const qsizetype column = Columns.indexOf(QLatin1String(AColumn));
        return column < 0 ? QString() : Rows[ARow].value(column);
    }
};

// Collects all rows before returning, so the caller can run further queries while it goes through
// them.
TPragmaRows ReadPragma(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    TPragmaRows result;
    CheckQueries::ForEachRow(
        ADatabase, ASQL,
        [&result](const QStringList &AValues) {
            result.Rows.append(AValues);
            return true;
        },
        &result.Columns);
    return result;
}

// Expressions printed back with every name quoted, whatever the user's quoting setting.
QString ExpressionText(const TSQLBase &AExpr)
{
    TSQLFormatSettings settings;
    settings.IdentifierQuoting = 0;
    return AExpr.Text(settings).trimmed();
}

// One column of an index as index_xinfo lists it. Name is used only for ordinary columns; the
// rowid and expressions are recognised by Cid and worded in CompareIndex().
struct TIndexColumnRef {
    QString Name;
    int Cid = 0;
};

} // namespace

// One row of index_list. Origin "pk" marks the index behind a primary key, which CompareIndex()
// treats specially in WITHOUT ROWID tables.
struct TIndexChecker::TIndexEntry {
    QString Name;
    QString Origin;
    bool Partial = false;
};

TIndexChecker::TIndexChecker(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase) {}

TIndexChecker::~TIndexChecker() = default;

void TIndexChecker::Execute()
{
    FProblems.clear();
    FCancelled = false;
    FPosition = 0;
    FTotal = 0;
    QStringList schemas;
    FDatabase.GetDatabaseNames(schemas);
    if (schemas.isEmpty()) {
        schemas.append(QStringLiteral("main"));
    }
    struct TTable {
        QString Schema;
        QString Name;
        QList<TIndexEntry> Indexes;
    };
    // All tables and indexes are gathered before the first comparison, so that FTotal is final
    // when progress is first reported. Two tables with 3 and 1 indexes give a total of 4, and
    // FPosition then runs from 1 to 4.
    QList<TTable> tables;
    for (const QString &schema : std::as_const(schemas)) {
        for (const QString &table : TablesOf(schema)) {
            TTable entry{schema, table, IndexesOf(schema, table)};
            FTotal += int(entry.Indexes.size());
            tables.append(entry);
        }
    }
    // While a long query runs, the connection calls back here; that is how progress is reported
    // and a cancel noticed in the middle of a comparison.
    FHook =
        std::make_unique<TChainedProgressHook>(FDatabase, [this](bool &AContinue) { ConnectionProgress(AContinue); });
    // Removes the hook on every way out, the early returns and the rethrow below included, as its
    // callback holds this object.
    struct TUnhook {
        std::unique_ptr<TChainedProgressHook> &Hook;
        ~TUnhook() { Hook.reset(); }
    } unhook{FHook};
    for (const TTable &table : std::as_const(tables)) {
        if (FCancelled) {
            return;
        }
        if (table.Indexes.isEmpty()) {
            continue;
        }
        // Too many rows to compare in one pass: every index of the table says so.
        qint64 rows = 0;
        // The count may read an index in a collation this connection lacks: then
        // no index of the table can be compared, and each says why. It may read
        // a damaged index: each comparison then finds where the damage is.
        QString uncounted;
        // A limit below 1 turns the size check off, and the table is then not counted at all.
        if (FMaxTableRows >= 1) {
            try {
                rows = CheckQueries::FirstColumn(FDatabase,
                                                 QStringLiteral("select count(*) from %1")
                                                     .arg(Identifiers::MakeRawObjectName(table.Schema, table.Name)))
                           .value(0)
                           .toLongLong();
            } catch (const std::exception &error) {
                // After damage rows stays 0, so the size limit does not apply and each index is
                // still compared. Any other error that names no missing routine ends the whole
                // run.
                if (!CheckQueries::IsDamage(error)) {
                    uncounted = MessageOf(error);
                    if (CheckQueries::MissingRoutine(uncounted).isEmpty()) {
                        throw;
                    }
                }
            }
        }
        // Stays empty when the primary key has no index of its own, as with an INTEGER PRIMARY
        // KEY. CompareIndex() needs the name to read a WITHOUT ROWID table.
        QString primaryKey;
        for (const TIndexEntry &index : table.Indexes) {
            if (index.Origin == QLatin1String("pk")) {
                primaryKey = index.Name;
            }
        }
        for (const TIndexEntry &index : table.Indexes) {
            if (FCancelled) {
                return;
            }
            ++FPosition;
            FCurrentObject = Identifiers::MakeRawObjectName(table.Schema, index.Name);
            // Starts the count afresh, so the next report for this index comes after a full
            // TicksPerReport calls.
            FTickCount = 0;
            ReportProgress();
            // The report just made may have cancelled the run; without this test one more
            // comparison would start.
            if (FCancelled) {
                return;
            }
            // A template with the names filled in. AddProblem() sets kind and detail, but takes
            // Reason as it stands, so each branch sets Reason first.
            TIndexProblem problem{TIndexProblemKind::ipkNotChecked, table.Schema, table.Name, index.Name, {}};
            if (!uncounted.isEmpty()) {
                problem.Reason = TUncheckedReason::urMissingRoutine;
                AddProblem(problem, TIndexProblemKind::ipkNotChecked, uncounted);
                continue;
            }
            // A table with exactly the permitted number of rows is still compared.
            if (FMaxTableRows >= 1 && rows > FMaxTableRows) {
                problem.Reason = TUncheckedReason::urTooLarge;
                AddProblem(problem, TIndexProblemKind::ipkNotChecked,
                           TextFormat::Format(QStringLiteral("The table holds %.0n rows; this check reads at most %.0n "
                                                             "in one pass. Its indexes were left unchecked."),
                                              {double(rows), double(FMaxTableRows)}));
                continue;
            }
            try {
                CompareIndex(table.Schema, table.Name, index, primaryKey);
            } catch (const ENotComparable &reason) {
                // Must stand before the general handler: ENotComparable is also a std::exception
                // and would otherwise be classified by its message text.
                problem.Reason = TUncheckedReason::urNotComparable;
                AddProblem(problem, TIndexProblemKind::ipkNotChecked, reason.Message());
            } catch (const std::exception &error) {
                const QString message = MessageOf(error);
                // Damage met while reading is a finding about the index itself; any other error
                // only means that the comparison could not be made. Either way the loop goes on
                // with the next index.
                if (CheckQueries::IsDamage(error)) {
                    AddProblem(problem, TIndexProblemKind::ipkUnreadable, message);
                } else {
                    problem.Reason = CheckQueries::UncheckedReasonOf(message);
                    AddProblem(problem, TIndexProblemKind::ipkNotChecked, message);
                }
            }
        }
    }
}

void TIndexChecker::ConnectionProgress(bool &AContinue)
{
    // Calls 1 to 199 only count; call 200 reports and starts again from zero.
    if (++FTickCount >= TicksPerReport) {
        FTickCount = 0;
        ReportProgress();
    }
    // Set after the report, so a cancel from the handler stops the running query at this very
    // call.
    AContinue = !FCancelled;
}

void TIndexChecker::ReportProgress()
{
    if (FCancelled || !OnProgress) {
        return;
    }
    bool cancel = false;
    OnProgress(this, FCurrentObject, FPosition, FTotal, cancel);
    // The flag is only ever raised here, never lowered; Execute() resets it for the next run.
    if (cancel) {
        FCancelled = true;
    }
}

QStringList TIndexChecker::TablesOf(const QString &ASchema)
{
    QStringList tables;
    const QList<QStringList> rows = CheckQueries::Rows(
        FDatabase,
        QStringLiteral("select name, sql from %1 where type = 'table'").arg(SQLiteCatalog::SchemaTable(ASchema)));
    for (const QStringList &row : rows) {
        const QString name = row.value(0);
        // The sqlite_ prefix is reserved for SQLite's internal tables.
        if (name.left(7).compare(QLatin1String("sqlite_"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        const QString sql = row.value(1);
        // The schema lists virtual tables with type 'table' too, so they are told apart by the
        // start of their statement: after leading blanks, the 14 characters of "CREATE VIRTUAL" in
        // any case.
        qsizetype start = 0;
        while (start < sql.size() && sql[start].isSpace()) {
            ++start;
        }
        if (QStringView(sql).mid(start, 14).compare(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        tables.append(name);
    }
    return tables;
}

// Includes the indexes SQLite makes itself for UNIQUE and PRIMARY KEY constraints, as index_list
// returns those too.
QList<TIndexChecker::TIndexEntry> TIndexChecker::IndexesOf(const QString &ASchema, const QString &ATable)
{
    const TPragmaRows list = ReadPragma(
        FDatabase,
        QStringLiteral("pragma %1.index_list(%2)").arg(QuoteIdentifierAlways(ASchema), QuoteIdentifierAlways(ATable)));
    QList<TIndexEntry> indexes;
    for (int i = 0; i < list.Rows.size(); ++i) {
        indexes.append(
            {list.Value(i, "name"), list.Value(i, "origin"), list.Value(i, "partial") == QLatin1String("1")});
    }
    return indexes;
}

// Builds two queries with the same select list, one forced through the index and one kept to the
// table, proves from their plans that each reads only its side, then subtracts them both ways.
// What cannot be compared leaves as an ENotComparable, other errors as they are; Execute() turns
// both into problems. A plain return means compared, cancelled or nothing to compare.
void TIndexChecker::CompareIndex(const QString &ASchema, const QString &ATable, const TIndexEntry &AIndex,
                                 const QString &APrimaryKey)
{
    const QString schema = QuoteIdentifierAlways(ASchema);
    const TPragmaRows xinfo = ReadPragma(
        FDatabase, QStringLiteral("pragma %1.index_xinfo(%2)").arg(schema, QuoteIdentifierAlways(AIndex.Name)));
    QList<TIndexColumnRef> keys;
    QList<TIndexColumnRef> identity;
    QStringList collations;
    int expressions = 0;
    bool hasRowId = false;
    for (int i = 0; i < xinfo.Rows.size(); ++i) {
        const QString collation = xinfo.Value(i, "coll");
        if (!collation.isEmpty() && !collations.contains(collation, Qt::CaseInsensitive)) {
            collations.append(collation);
        }
        bool number = false;
        int cid = xinfo.Value(i, "cid").toInt(&number);
        // A cid that is no number counts as an ordinary column, to be selected by its name.
        if (!number) {
            cid = 0;
        }
        // An index of a rowid table ends in the rowid; one of a WITHOUT ROWID table carries
        // primary key columns instead. This later decides how the table side is read.
        hasRowId = hasRowId || cid == RowIdColumn;
        const TIndexColumnRef column{xinfo.Value(i, "name"), cid};
        // Key columns are those the index was declared on; the rest identify the row. An index on
        // name in a rowid table gives keys = name and identity = rowid.
        if (xinfo.Value(i, "key") == QLatin1String("1")) {
            keys.append(column);
            expressions += cid == ExpressionColumn ? 1 : 0;
        } else {
            identity.append(column);
        }
    }
    // The primary key of a WITHOUT ROWID table is the table itself.
    if (AIndex.Origin == QLatin1String("pk") && !hasRowId) {
        return;
    }
    // Without one of its collations the engine will not read the index at all:
    // the library's own error then says which is missing.
    for (const QString &collation : std::as_const(collations)) {
        // Comparing two constants touches no table, but makes the engine look the collation up.
        // Its error passes through to Execute(), which derives the reason from the text.
        CheckQueries::FirstColumn(FDatabase,
                                  QStringLiteral("select 'a' < 'b' collate %1").arg(QuoteIdentifierAlways(collation)));
    }
    // ReadDifferences() names a row by these columns, so without them a difference could not be
    // traced to a row.
    if (identity.isEmpty()) {
        throw ENotComparable(
            QStringLiteral("The index has no row-identity columns, so its entries cannot be matched to rows."));
    }

    QStringList expressionTexts;
    QString filter;
    if (AIndex.Partial || expressions > 0) {
        const QStringList sql = CheckQueries::FirstColumn(
            FDatabase, QStringLiteral("select sql from %1 where type = 'index' and name = %2")
                           .arg(SQLiteCatalog::SchemaTable(ASchema), Literals::QuoteTextLiteral(AIndex.Name)));
        if (sql.isEmpty() || sql.constFirst().trimmed().isEmpty()) {
            throw ENotComparable(QStringLiteral(
                "The index uses expressions, but its CREATE INDEX statement could not be read from the schema."));
        }
        const TSQLiteParserRef parser = TSQLiteParser::GetParser(sql.constFirst());
        const auto *statement = dynamic_cast<const TCreateIndexStmt *>(parser->MainStmt());
        if (!parser->Successful() || statement == nullptr) {
            throw ENotComparable(QStringLiteral("The index uses expressions or a partial WHERE, but its CREATE "
                                                "INDEX statement could not be parsed."));
        }
        for (const auto &column : statement->Columns()) {
            if (column->Expr()) {
                expressionTexts.append(ExpressionText(*column->Expr()));
            }
        }
        if (expressionTexts.size() != expressions) {
            throw ENotComparable(TextFormat::Format(
                QStringLiteral("The index uses %d expression column(s), but its CREATE INDEX statement yields %d."),
                {expressions, int(expressionTexts.size())}));
        }
        // Both queries need this condition. INDEXED BY accepts a partial index only if the query's
        // WHERE implies the index's own, and without it on the table side every row outside the
        // index would look missing from it.
        if (AIndex.Partial) {
            filter = statement->Where() ? ExpressionText(*statement->Where()) : QString();
            if (filter.isEmpty()) {
                throw ENotComparable(QStringLiteral(
                    "The index is partial, but its WHERE clause could not be recovered from the schema."));
            }
        }
    }

    QStringList tableColumns;
    bool tableColumnsRead = false;
    int nextExpression = 0;
    // Gives the select item for one index column. Each expression column uses up the next text, so
    // this must run exactly once per key column, in index order.
    const auto selectItem = [&](const TIndexColumnRef &AColumn) -> QString {
        if (AColumn.Cid == RowIdColumn) {
            if (!tableColumnsRead) {
                tableColumns = CheckQueries::FirstColumn(
                    FDatabase, QStringLiteral("select name from pragma_table_xinfo(%1, %2)")
                                   .arg(Literals::QuoteTextLiteral(ATable), Literals::QuoteTextLiteral(ASchema)));
                tableColumnsRead = true;
            }
            // A declared column hides the rowid alias of the same name. In a table with its own
            // column called rowid, _rowid_ is taken instead.
            for (const char *alias : {"rowid", "_rowid_", "oid"}) {
                const QString name = QString::fromLatin1(alias);
                const bool taken =
                    std::any_of(tableColumns.cbegin(), tableColumns.cend(),
                                [&name](const QString &AName) { return Identifiers::SameText(AName, name); });
                if (!taken) {
                    return name;
                }
            }
            throw ENotComparable(QStringLiteral("The table declares columns called rowid, _rowid_ and oid, so its "
                                                "row identity cannot be named in SQL."));
        }
        if (AColumn.Cid == ExpressionColumn) {
            return u'(' + expressionTexts.value(nextExpression++) + u')';
        }
        return QuoteIdentifierAlways(AColumn.Name);
    };
    // Identity columns come first because ReadDifferences() takes the leading values of each row
    // as the row's identity.
    QStringList items;
    for (const TIndexColumnRef &column : std::as_const(identity)) {
        items.append(selectItem(column));
    }
    for (const TIndexColumnRef &column : std::as_const(keys)) {
        items.append(selectItem(column));
    }
    const QString list = items.join(QStringLiteral(", "));
    const QString table = Identifiers::MakeRawObjectName(ASchema, ATable);
    const QString where = AIndex.Partial ? QStringLiteral(" where ") + filter : QString();
    // INDEXED BY makes the engine fail rather than quietly choose another way when it cannot use
    // this index.
    const QString indexQuery =
        QStringLiteral("select %1 from %2 indexed by %3%4").arg(list, table, QuoteIdentifierAlways(AIndex.Name), where);
    // A WITHOUT ROWID table is the b-tree of its primary key, which is read by
    // name: told "not indexed", some libraries read another index of the table.
    const QString tableQuery = hasRowId || APrimaryKey.isEmpty()
                                   ? QStringLiteral("select %1 from %2 not indexed%3").arg(list, table, where)
                                   : QStringLiteral("select %1 from %2 indexed by %3%4")
                                         .arg(list, table, QuoteIdentifierAlways(APrimaryKey), where);

    // Each query must read only its own side, or the comparison would compare a side with itself.
    // The words are matched after USING, where the plan names how it reads: a table or an
    // index may be called anything, "index" included.
    const auto planMatches = [this](const QString &AQuery, const QRegularExpression &AWords) {
        // The result has three states: the words were found, they were not, or the query could not
        // be planned. Only the last column of each plan row, the description of the step, is
        // searched.
        bool found = false;
        try {
            CheckQueries::ForEachRow(FDatabase, QStringLiteral("explain query plan ") + AQuery,
                                     [&found, &AWords](const QStringList &AValues) {
                                         found = found || AWords.match(AValues.value(AValues.size() - 1)).hasMatch();
                                         return true;
                                     });
        } catch (const std::exception &error) {
            // What the connection lacks, or damage, is said as such.
            if (!CheckQueries::MissingRoutine(MessageOf(error)).isEmpty() || CheckQueries::IsDamage(error)) {
                throw;
            }
            // No plan, for example because the engine refuses the INDEXED BY. Both callers count
            // this against comparing.
            return std::optional<bool>();
        }
        return std::optional<bool>(found);
    };
    // COVERING says that the index alone answers the query. The name is escaped, as it may contain
    // pattern characters, and must be followed by a blank or the end, so that ix is not found in a
    // plan that names ix2.
    const QRegularExpression readsIndexAlone(QStringLiteral(" USING COVERING INDEX ") +
                                                 QRegularExpression::escape(AIndex.Name) + QStringLiteral("( |$)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const std::optional<bool> covering = planMatches(indexQuery, readsIndexAlone);
    // A missing plan counts as not covering.
    if (!covering.value_or(false)) {
        throw ENotComparable(QStringLiteral("The engine will not read this index without also reading the table, "
                                            "so comparing the two would prove nothing."));
    }
    // Matches any index, with or without the optional words. A step that reads the table itself,
    // or searches by its primary key, has no such phrase.
    static const QRegularExpression readsAnIndex(QStringLiteral(" USING (AUTOMATIC )?(PARTIAL )?(COVERING )?INDEX "));
    const std::optional<bool> tableUsesIndex = planMatches(tableQuery, readsAnIndex);
    // Here a missing plan counts as using an index, the opposite default to the test above, so
    // that doubt again ends in no comparison.
    if (tableUsesIndex.value_or(true)) {
        throw ENotComparable(QStringLiteral("The engine will not read this table without also reading an index, "
                                            "so comparing the two would prove nothing."));
    }

    const TIndexProblem problem{TIndexProblemKind::ipkNotChecked, ASchema, ATable, AIndex.Name, {}};
    // One row more than may be listed shows whether there are further ones. With a maximum of 10
    // the limit is 11: ten rows are listed and the eleventh becomes the "... and more" entry. The
    // limit applies to the result of the whole EXCEPT.
    const QString limit = QStringLiteral(" limit %1").arg(FMaxProblemsPerIndex + 1);
    // Identity and key values are compared together, and EXCEPT treats NULLs as equal. If row 5
    // holds 'a' in the table but 'b' in the index, (5, 'b') is reported here as missing from the
    // table and (5, 'a') by the second query as missing from the index.
    ReadDifferences(indexQuery + QStringLiteral(" except ") + tableQuery + limit, int(identity.size()),
                    TIndexProblemKind::ipkMissingFromTable, problem);
    // A run cancelled during the first direction does not start the second.
    if (!FCancelled) {
        ReadDifferences(tableQuery + QStringLiteral(" except ") + indexQuery + limit, int(identity.size()),
                        TIndexProblemKind::ipkMissingFromIndex, problem);
    }
}

// Turns each row of one EXCEPT query into a problem of kind AKind. The maximum holds for each
// call, so an index can reach it once in either direction.
void TIndexChecker::ReadDifferences(const QString &ASQL, int AIdentityColumns, TIndexProblemKind AKind,
                                    const TIndexProblem &ATemplate)
{
    QStringList columns;
    int row = 0;
    CheckQueries::ForEachRow(
        FDatabase, ASQL,
        [&](const QStringList &AValues) {
            // Returning false ends the reading.
            if (FCancelled) {
                return false;
            }
            if (row >= FMaxProblemsPerIndex) {
                // Carries the same kind as the rows before it; only its text marks it as the
                // closing entry.
                AddProblem(
                    ATemplate, AKind,
                    TextFormat::Format(QStringLiteral("... and more; only the first %d are listed for this index."),
                                       {FMaxProblemsPerIndex}));
                return false;
            }
            QStringList pairs;
            // Only the identity goes into the detail; the key values after it are left out.
            // Identity columns a and b holding 1 and 2 give "a = 1, b = 2".
            for (int i = 0; i < AIdentityColumns && i < AValues.size(); ++i) {
                pairs.append(columns.value(i) + QStringLiteral(" = ") + AValues[i]);
            }
            AddProblem(ATemplate, AKind, pairs.join(QStringLiteral(", ")));
            ++row;
            return true;
        },
        &columns);
}

// Works on a copy, so one template can serve for many problems of the same index.
void TIndexChecker::AddProblem(const TIndexProblem &ATemplate, TIndexProblemKind AKind, const QString &ADetail)
{
    TIndexProblem problem = ATemplate;
    problem.Kind = AKind;
    problem.Detail = ADetail;
    FProblems.append(problem);
}
