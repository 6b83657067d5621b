// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine's schema: every object of the source made again in the
// new file, the tables' rows copied (a full-text table without content as
// its own tables), then the sequence, the statistics and the full-text
// indexes.
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "maintenance/Korrin.SQLite3.Repair.Private.h"

#include "schema/Korrin.SQLite3.Editor.VirtualTable.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <algorithm>
#include <vector>

namespace {

using namespace Repair;

// The module of a virtual table: the word after USING.
QString ModuleOf(const QString &ASQL)
{
    // The search is for the word with a blank on each side, seven characters in all, so the name
    // starts at at + 7. In "create virtual table t using fts5(a, b)" the match is at 22 and the
    // text from 29 is "fts5(a, b)". Without a match the result is empty, which IsFullText refuses.
    const qsizetype at = ASQL.indexOf(QLatin1String(" using "), 0, Qt::CaseInsensitive);
    if (at < 0) {
        return {};
    }
    QString module = ASQL.mid(at + 7).trimmed();
    qsizetype end = 0;
    // The name ends at the first character that cannot belong to it, be it the bracket of the
    // arguments, a blank or the end of the text. In "fts5(a, b)" that is index 4, which gives
    // "fts5".
    while (end < module.size() && (module[end].isLetterOrNumber() || module[end] == u'_')) {
        ++end;
    }
    // Lower case, because IsFullText compares exactly and FVirtualModules hands the name on as it
    // is kept here.
    return module.left(end).toLower();
}

} // namespace

bool TSQLiteRepair::IsFullText(const QString &AModule)
{
    // Whole names are compared, so a module whose name merely begins with fts5 does not count. The
    // caller passes the name in lower case, as VirtualModule returns it.
    return AModule == QLatin1String("fts3") || AModule == QLatin1String("fts4") || AModule == QLatin1String("fts5");
}

QString TSQLiteRepair::VirtualModule(const QString &ASQL)
{
    return ModuleOf(ASQL);
}

bool TSQLiteRepair::IsContentlessFullText(const QString &ASQL)
{
    const QString module = ModuleOf(ASQL);
    // The bracket is looked for from the using word onwards, so one inside a quoted table name
    // before it is passed over. Where there is no such word the module is empty, and IsFullText
    // ends the test below whatever was found here.
    const qsizetype open = ASQL.indexOf(u'(', ASQL.indexOf(QLatin1String(" using "), 0, Qt::CaseInsensitive));
    // The last closing bracket, since an argument may hold brackets of its own. For "create
    // virtual table t using fts5(a, b)" open is 33 and close is 38, so the four characters from
    // 34, "a, b", are what IsContentless gets.
    const qsizetype close = ASQL.lastIndexOf(u')');
    return IsFullText(module) && open > 0 && close > open &&
           VirtualTables::IsContentless(module, ASQL.mid(open + 1, close - open - 1));
}

void TSQLiteRepair::CopyObjects(sqlite3 *ASource, sqlite3 *ADest)
{
    const TSQLite3Driver &driver = *FDriver;
    // The fields stand in the order of the select below, which fills them by position. Root is the
    // root page, 0 for an object without a b-tree of its own, such as a view, a trigger or a
    // virtual table.
    struct TSchemaRow {
        QString Type, Name, TableName, SQL;
        std::int64_t Root = 0;
    };
    // The schema is read whole before anything is made from it. Several passes go over the list,
    // and the trigger pass keeps pointers into it, so it must not grow or shrink after this block.
    std::vector<TSchemaRow> rows;
    {
        TStmt stmt(driver, ASource);
        if (const QString error =
                stmt.Prepare(QStringLiteral("select type, name, tbl_name, sql, rootpage from main.sqlite_master"));
            !error.isEmpty()) {
            throw ECustomException(error);
        }
        int step = SQLITE_ROW;
        while ((step = stmt.Step()) == SQLITE_ROW) {
            rows.push_back({stmt.Text(0), stmt.Text(1), stmt.Text(2), stmt.Text(3), stmt.Int(4)});
        }
        // A damaged schema can fail halfway. Raising here keeps a part of the list from passing
        // for all of it.
        if (step != SQLITE_DONE) {
            throw ECustomException(stmt.Error());
        }
    }
    // SQLiteRepair does not reset these lists, so they are emptied here, or a second run with the
    // same object would still hold the tables of the first.
    FVirtualTables.clear();
    FVirtualModules.clear();
    FContentless.clear();
    FShadowPrefixes.clear();
    FSourceTables.clear();
    FRootPages.clear();
    // A pass of its own, because IsShadow needs every prefix first: a shadow table may stand
    // before or after its virtual table in the schema.
    for (const TSchemaRow &row : rows) {
        if (row.Type.compare(QLatin1String("table"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        // The list keeps the source's spelling, the two maps have lower-case keys. Look names up
        // in the list without regard to case, and in the maps by toLower().
        FSourceTables << row.Name;
        FRootPages.insert(row.Name.toLower(), row.Root);
        if (row.SQL.trimmed().left(20).compare(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive) == 0) {
            FVirtualTables << row.Name;
            FVirtualModules.insert(row.Name.toLower(), VirtualModule(row.SQL));
            // A virtual table docs gives the prefix "docs_", by which IsShadow knows docs_data and
            // docs_idx. The module makes those itself when its table is made, so the passes below
            // do not make them again.
            FShadowPrefixes << row.Name + u'_';
            if (IsContentlessFullText(row.SQL)) {
                FContentless << row.Name;
            }
        }
    }
    if (!FVirtualTables.isEmpty()) {
        LogText(QStringLiteral("Virtual tables: ") + FVirtualTables.join(QStringLiteral(",")));
    }
    try {
        // Read once, before the first object is made, so it holds just what the new file had at
        // the start. If it cannot be read the list stays empty and every object is tried, a clash
        // then showing as an error of the create.
        FExistingObjects = FirstColumn(driver, ADest, QStringLiteral("select name from main.sqlite_master"));
    } catch (const std::exception &) {
        FExistingObjects.clear();
    }
    // The tables whose rows will be copied, so that the total fits the progress made. A table
    // without content is counted by its shadow tables, for it is their rows that are copied.
    QStringList tables;
    for (const TSchemaRow &row : rows) {
        if (row.Type.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0 &&
            !row.Name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) && !IsShadow(row.Name)) {
            if (FContentless.contains(row.Name, Qt::CaseInsensitive)) {
                tables << ShadowTablesOf(row.Name);
            } else {
                tables << row.Name;
            }
        }
    }
    // Has to come before the copying: TableNotCopied takes the number of lost rows from the counts
    // made here.
    CountRecords(ASource, tables);
    const auto existing = [this](const QString &AName) {
        return FExistingObjects.contains(AName, Qt::CaseInsensitive);
    };
    // A statement of the schema run on the new file; raises when it failed.
    const auto create = [&](const QString &ASQL) {
        int code = SQLITE_OK;
        if (const QString error = RebuildStatements::Run(driver, ADest, ASQL, &code); !error.isEmpty()) {
            // The write error is set before the exception goes out. The handlers below look at
            // FWriteError to tell a new file that cannot be written, which ends the work, from a
            // statement that was refused, which costs one object.
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(error);
            }
            throw ECustomException(error);
        }
    };
    // Triggers last: one made before a later table's rows would fire on them.
    std::vector<const TSchemaRow *> triggers;
    for (const TSchemaRow &row : rows) {
        if (!FWriteError.isEmpty()) {
            return;
        }
        // The test is on the table's name, not the object's. It leaves out the library's own
        // tables, while an automatic index, which has a reserved name but belongs to an ordinary
        // table, goes on to the empty-SQL test below.
        if (row.TableName.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) || IsShadow(row.Name)) {
            continue;
        }
        if (row.Type.compare(QLatin1String("trigger"), Qt::CaseInsensitive) == 0) {
            triggers.push_back(&row);
            continue;
        }
        const bool table = row.Type.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0;
        try {
            // An automatic index has no SQL in the schema: the library makes it together with its
            // table.
            if (!row.SQL.isEmpty()) {
                // Only the create is left out for an object already there. The rows of such a
                // table are still copied into it below.
                if (existing(row.Name)) {
                    LogText(TextFormat::Format(QStringLiteral("%s is already in the new database and is left as it is"),
                                               {row.Name}));
                } else {
                    create(row.SQL);
                }
            }
            // Rows follow as soon as their table is made, so an index further down the list is
            // built from rows already in place. A unique index that the copied rows break fails
            // then, and counts as one object not copied.
            if (table && FContentless.contains(row.TableName, Qt::CaseInsensitive)) {
                CopyContentlessIndex(ASource, ADest, row.TableName);
            } else if (table) {
                CopyTableRows(ASource, ADest, row.TableName);
            }
        } catch (const std::exception &error) {
            // After a write failure nothing more can be kept, so the whole pass ends. With other
            // errors the object is counted and the next one is tried.
            if (!FWriteError.isEmpty()) {
                return;
            }
            ++FFailedObjects;
            LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {row.Name, MessageOf(error)}));
            // Rows missing because the user stopped the repair are not counted as lost.
            if (table && !FAborted) {
                TableNotCopied(row.TableName);
            }
        }
    }
    // By now the create of every table, view and index in the list has been tried, and the rows
    // are in.
    for (const TSchemaRow *row : triggers) {
        if (!FWriteError.isEmpty()) {
            return;
        }
        if (existing(row->Name)) {
            LogText(TextFormat::Format(QStringLiteral("%s is already in the new database and is left as it is"),
                                       {row->Name}));
            continue;
        }
        try {
            create(row->SQL);
        } catch (const std::exception &error) {
            if (!FWriteError.isEmpty()) {
                return;
            }
            ++FFailedObjects;
            LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {row->Name, MessageOf(error)}));
        }
    }
    // The order counts: the inserts above move the sequence numbers by themselves, and a full-text
    // index can only be built from content already copied. None of the three calls is guarded
    // here, as each looks at FWriteError itself.
    CopySequences(ASource, ADest);
    CopyStatistics(ASource, ADest);
    RebuildFullTextIndexes(ADest);
    // These two numbers live in the file header, not in the schema, so no object brings them
    // along. A failure to carry one over is logged but not counted as a failed object, so it does
    // not keep a repair in place from going on.
    for (const char *pragma : {"user_version", "application_id"}) {
        if (!FWriteError.isEmpty()) {
            return;
        }
        QString value;
        try {
            value = FirstColumn(driver, ASource, QStringLiteral("pragma main.%1").arg(QLatin1String(pragma))).value(0);
        } catch (const std::exception &error) {
            LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"),
                                       {QString::fromLatin1(pragma), MessageOf(error)}));
            continue;
        }
        int code = SQLITE_OK;
        const QString error = RebuildStatements::Run(
            driver, ADest, QStringLiteral("pragma main.%1 = %2").arg(QLatin1String(pragma)).arg(value.toLongLong()),
            &code);
        if (!error.isEmpty()) {
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(error);
            } else {
                LogText(
                    TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {QString::fromLatin1(pragma), error}));
            }
        }
    }
}

QStringList TSQLiteRepair::ShadowTablesOf(const QString &AVirtual) const
{
    QStringList shadows;
    // The suffixes of all the full-text modules together; what the source does not have is left
    // out. With docs_data, docs_idx, docs_docsize and docs_config present, the result is
    // docs_data, docs_idx, docs_config, docs_docsize, in the order of this list and in the
    // source's spelling.
    for (const char *suffix : {"_content", "_data", "_idx", "_config", "_docsize", "_segments", "_segdir", "_stat"}) {
        const QString name = AVirtual + QLatin1String(suffix);
        const auto at = std::find_if(FSourceTables.cbegin(), FSourceTables.cend(), [&](const QString &ATable) {
            return ATable.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (at != FSourceTables.cend()) {
            shadows << *at;
        }
    }
    return shadows;
}

void TSQLiteRepair::CopyContentlessIndex(sqlite3 *ASource, sqlite3 *ADest, const QString &ATable)
{
    // Its index is its only copy of the words: made again it would be empty.
    LogText(TextFormat::Format(QStringLiteral("%s keeps no content: its index is copied as it is"), {ATable}));
    // In defensive mode the library refuses ordinary writes to shadow tables. The -1 asks for the
    // setting without changing it, and the start value 1 means that an unanswered question ends
    // with the mode on.
    int defensive = 1;
    int ignored = 0;
    FDriver->sqlite3_db_config(ADest, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    FDriver->sqlite3_db_config(ADest, SQLITE_DBCONFIG_DEFENSIVE, 0, &ignored);
    // The destructor puts the mode back on each way out: the end, a stop, or an exception from a
    // delete or a copy.
    struct TRestore {
        const TSQLite3Driver &Driver;
        sqlite3 *DB;
        int Defensive;
        ~TRestore()
        {
            int ignored = 0;
            Driver.sqlite3_db_config(DB, SQLITE_DBCONFIG_DEFENSIVE, Defensive, &ignored);
        }
    } restore{*FDriver, ADest, defensive};
    for (const QString &shadow : ShadowTablesOf(ATable)) {
        if (Stopped()) {
            return;
        }
        // What the module wrote into its new tables goes: the source's rows take its place.
        int code = SQLITE_OK;
        if (const QString error = RebuildStatements::Run(
                *FDriver, ADest, QStringLiteral("delete from main.") + QuoteIdentifierAlways(shadow), &code);
            !error.isEmpty()) {
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(error);
            }
            // CopyObjects catches this and counts the virtual table, with all its shadow tables,
            // as one object.
            throw ECustomException(error);
        }
        CopyTableRows(ASource, ADest, shadow);
    }
}

void TSQLiteRepair::CopySequences(sqlite3 *ASource, sqlite3 *ADest)
{
    const TSQLite3Driver &driver = *FDriver;
    TStmt read(driver, ASource);
    // The library makes this table with the first AUTOINCREMENT table, so a source without one
    // fails to prepare, and there is nothing to copy.
    if (!read.Prepare(QStringLiteral("select name, seq from main.sqlite_sequence")).isEmpty()) {
        return;
    }
    TStmt write(driver, ADest);
    // Copying the rows has already set a sequence for the tables that got some. With 72 as the
    // highest id copied and 90 in the source, max gives 90, so ids once used and deleted are not
    // given out again. A source value of 50 would leave the 72.
    if (!write.Prepare(QStringLiteral("update main.sqlite_sequence set seq = max(seq, ?2) where name = ?1"))
             .isEmpty()) {
        return;
    }
    TStmt add(driver, ADest);
    // For a table that got no rows and so has no sequence entry yet. Where an entry exists the
    // condition is false and nothing is added.
    add.Prepare(QStringLiteral("insert into main.sqlite_sequence(name, seq) select ?1, ?2 where not exists "
                               "(select 1 from main.sqlite_sequence where name = ?1)"));
    while (FWriteError.isEmpty() && read.Step() == SQLITE_ROW) {
        for (TStmt *stmt : {&write, &add}) {
            if (!stmt->Handle()) {
                continue;
            }
            // Both statements number their parameters alike, ?1 the name and ?2 the number, so one
            // pair of bindings serves either. Columns count from 0, parameters from 1.
            BindColumn(driver, read.Handle(), 0, stmt->Handle(), 1);
            BindColumn(driver, read.Handle(), 1, stmt->Handle(), 2);
            if (stmt->Step() != SQLITE_DONE && RebuildStatements::IsWriteFailure(stmt->ErrorCode())) {
                SetWriteError(stmt->Error());
            }
            // Without the reset the next row's values could not be bound. It comes after the error
            // has been read.
            driver.sqlite3_reset(stmt->Handle());
        }
    }
}

namespace {

// The schema made writable for one table the library reserves a name for and
// does not make itself: defensive mode off and writable_schema on, both as
// they were afterwards.
class TWritableSchema {
public:
    TWritableSchema(const TSQLite3Driver &ADriver, sqlite3 *ADB) : FDriver(ADriver), FDB(ADB)
    {
        // Both settings are read before either is changed, so the destructor has the true values
        // to go back to.
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_DEFENSIVE, -1, &FDefensive);
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_WRITABLE_SCHEMA, -1, &FWritable);
        int ignored = 0;
        // Both have to change: writable_schema has no effect while defensive mode is on.
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_DEFENSIVE, 0, &ignored);
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, &ignored);
    }
    ~TWritableSchema()
    {
        int ignored = 0;
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_WRITABLE_SCHEMA, FWritable, &ignored);
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_DEFENSIVE, FDefensive, &ignored);
    }
    // A copy would put the settings back when it ended, while the other object still relied on
    // them.
    TWritableSchema(const TWritableSchema &) = delete;
    TWritableSchema &operator=(const TWritableSchema &) = delete;

private:
    const TSQLite3Driver &FDriver;
    sqlite3 *FDB;
    // The strict values, which the destructor sets if a library does not know an option and leaves
    // the variable alone.
    int FDefensive = 1;
    int FWritable = 0;
};

} // namespace

void TSQLiteRepair::CopyStatistics(sqlite3 *ASource, sqlite3 *ADest)
{
    // The planner's statistics, of every kind the source holds (a library
    // built otherwise may have written kinds this one neither makes nor
    // reads): the library makes the tables it knows, the others get the
    // source's columns; the rows are the source's.
    const TSQLite3Driver &driver = *FDriver;
    static const QStringList Plain{QStringLiteral("tbl"),      QStringLiteral("idx"),    QStringLiteral("stat"),
                                   QStringLiteral("sampleno"), QStringLiteral("sample"), QStringLiteral("neq"),
                                   QStringLiteral("nlt"),      QStringLiteral("ndlt")};
    // The analyze below is run once, for the first kind the source holds, and is not tried again
    // if it fails.
    bool analyzed = false;
    for (const char *kind : {"sqlite_stat1", "sqlite_stat2", "sqlite_stat3", "sqlite_stat4"}) {
        const QString table = QLatin1String(kind);
        if (!FWriteError.isEmpty()) {
            return;
        }
        if (!FSourceTables.contains(table, Qt::CaseInsensitive)) {
            continue;
        }
        QString error;
        int code = SQLITE_OK;
        QStringList columns;
        TStmt info(driver, ASource);
        error = info.Prepare(QStringLiteral("pragma main.table_info(%1)").arg(table));
        QStringList declared;
        while (error.isEmpty() && info.Step() == SQLITE_ROW) {
            const QString name = info.Text(1);
            // The quoted form serves the select and the insert. The two lists stay in step, one
            // entry for each column.
            columns << QuoteIdentifierAlways(name);
            // The library's own names stay bare, so the new schema reads as the library writes it.
            declared << (Plain.contains(name) ? name : columns.last());
        }
        if (error.isEmpty() && columns.isEmpty()) {
            error = QStringLiteral("its columns could not be read");
        }
        if (error.isEmpty() && !analyzed) {
            // Naming the schema table makes the library set up its statistics tables without
            // gathering figures on the copied tables, so the source's rows do not meet rows of its
            // own.
            error = RebuildStatements::Run(driver, ADest, "analyze main.sqlite_schema", &code);
            analyzed = true;
        }
        if (error.isEmpty()) {
            TStmt exists(driver, ADest);
            error = exists.Prepare(
                QStringLiteral("select 1 from main.sqlite_master where type = 'table' and name = '%1'").arg(table));
            if (error.isEmpty() && exists.Step() != SQLITE_ROW) {
                // Ended first, so that no statement of this connection is still open on the schema
                // the create changes.
                exists.Finalize();
                // Lives for this one create, so the schema is protected again before any row is
                // written.
                const TWritableSchema writable(driver, ADest);
                error = RebuildStatements::Run(
                    driver, ADest, QStringLiteral("create table main.%1(%2)").arg(table, declared.join(u',')), &code);
            }
        }
        // From here on each step runs only while error is empty, so the first failure falls
        // through to the one place at the end that deals with it.
        TStmt read(driver, ASource);
        TStmt write(driver, ADest);
        if (error.isEmpty()) {
            error = read.Prepare(QStringLiteral("select %1 from main.%2").arg(columns.join(u','), table));
        }
        if (error.isEmpty()) {
            QStringList params;
            // Three columns give ?1,?2,?3, in the order of the select, so column i goes to
            // parameter i + 1.
            for (int i = 1; i <= columns.size(); ++i) {
                params << QStringLiteral("?%1").arg(i);
            }
            error = write.Prepare(QStringLiteral("insert into main.%1(%2) values (%3)")
                                      .arg(table, columns.join(u','), params.join(u',')));
        }
        int step = SQLITE_ROW;
        while (error.isEmpty() && (step = read.Step()) == SQLITE_ROW) {
            for (int i = 0; i < columns.size(); ++i) {
                BindColumn(driver, read.Handle(), i, write.Handle(), i + 1);
            }
            if (write.Step() != SQLITE_DONE) {
                error = write.Error();
                code = write.ErrorCode();
            }
            driver.sqlite3_reset(write.Handle());
        }
        // The loop also ends when a read fails; anything but SQLITE_DONE means rows are missing.
        if (error.isEmpty() && step != SQLITE_DONE) {
            error = read.Error();
        }
        if (error.isEmpty()) {
            continue;
        }
        // The code comes from statements run on the new file, so a failed read of the source is
        // not taken for a write failure.
        if (RebuildStatements::IsWriteFailure(code)) {
            SetWriteError(error);
            return;
        }
        // A failed object also keeps a repair in place from replacing the database.
        ++FFailedObjects;
        LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {table, error}));
    }
}

void TSQLiteRepair::RebuildFullTextIndexes(sqlite3 *ADest)
{
    for (const QString &table : FVirtualTables) {
        if (!FWriteError.isEmpty() || FAborted) {
            return;
        }
        // The module map has lower-case keys. Other virtual tables, such as an R-tree, do not know
        // the rebuild command.
        if (!IsFullText(FVirtualModules.value(table.toLower())) || FContentless.contains(table, Qt::CaseInsensitive)) {
            continue;
        }
        // Made again from the content copied; a table without content of its own has none to make it from.
        const QString quoted = QuoteIdentifierAlways(table);
        int code = SQLITE_OK;
        // The full-text modules take commands through a hidden column named like the table, so the
        // name is put in twice: docs gives insert into main.docs(docs) values ('rebuild'), with
        // the name quoted.
        const QString error = RebuildStatements::Run(
            *FDriver, ADest, QStringLiteral("insert into main.%1(%1) values ('rebuild')").arg(quoted), &code);
        if (error.isEmpty()) {
            LogText(QStringLiteral("Rebuilt the full-text index of ") + table);
        } else if (RebuildStatements::IsWriteFailure(code)) {
            SetWriteError(error);
        } else {
            // The table and its content are there all the same, so this is logged and not counted
            // as a failed object.
            LogText(
                TextFormat::Format(QStringLiteral("The full-text index of %s was not rebuilt: %s"), {table, error}));
        }
    }
}
