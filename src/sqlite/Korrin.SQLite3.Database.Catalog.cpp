// SPDX-License-Identifier: GPL-3.0-or-later
// The connection's catalog: the small queries whose rows code reads, the database
// list, the names of tables, views, triggers and indexes, the tests of one object
// (exists, temporary, system, virtual, shadow, WITHOUT ROWID, STRICT) and the
// CREATE texts read through the catalog's cache. Every answer comes from the
// library's schema tables and pragmas; only the CREATE texts are kept.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

#include <algorithm>

namespace {

constexpr int RowResult = SQLITE_ROW;

// Appended to the table and index lists unless system objects are asked for.
const QLatin1String SystemFilter(" and not (substr(lower(name),1,7) like 'sqlite|_%' escape '|')");

// A name argument split into its raw schema and name.
struct TObjectName {
    // Empty when the text names no schema. Most callers then use main through SchemaOrMainName;
    // ObjectExists also looks into temp.
    QString Schema;
    QString Name;
};

TObjectName SplitName(const QString &AText)
{
    TObjectName name;
    SplitObjectName(AText, name.Schema, name.Name);
    return name;
}

QString SchemaOrMainName(const QString &ASchema)
{
    return ASchema.isEmpty() ? QStringLiteral("main") : ASchema;
}

bool IsTempSchema(const QString &ASchema)
{
    return SameIdentifier(ASchema, QStringLiteral("temp"));
}

// An empty schema counts as main here, while IsTempSchema takes only the explicit name. A bare
// table name is therefore never treated as temporary.
bool IsMainSchema(const QString &ASchema)
{
    return ASchema.isEmpty() || SameIdentifier(ASchema, QStringLiteral("main"));
}

// A name as the catalog lists it: quoted where needed, schema in front when asked.
struct TListedName {
    // The raw name, used for ordering only; Shown is the text that reaches the caller's list.
    QString Name;
    QString Shown;
    // Set for virtual and shadow tables, which are placed after the ordinary ones.
    bool Flagged = false;
};

// Sorts one batch and appends it; entries already in AList are not moved. Unflagged names come
// first, then each group runs by raw name, so quotes and schema prefixes do not affect the order.
// Tables b and A with a virtual table a1 give A, b, a1. AByUnquotedName chooses a comparison that
// folds ASCII letters only; otherwise Qt's case-insensitive one is used.
void AppendSorted(std::vector<TListedName> &ANames, QStringList &AList, bool AByUnquotedName)
{
    std::stable_sort(ANames.begin(), ANames.end(), [&](const TListedName &A, const TListedName &B) {
        if (A.Flagged != B.Flagged) {
            // Reached only when the flags differ, so a true B.Flagged means A is the unflagged one
            // and goes first.
            return B.Flagged;
        }
        return AByUnquotedName ? Identifiers::CompareTextIgnoringAsciiCase(A.Name, B.Name) < 0
                               : A.Name.compare(B.Name, Qt::CaseInsensitive) < 0;
    });
    for (const TListedName &name : ANames) {
        AList.append(name.Shown);
    }
}

bool ContainsIgnoringCase(const QStringList &AList, const QString &AName)
{
    return AList.contains(AName, Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------
// Small queries

QString TDLSQLiteDatabase::QuerySingleValue(const QString &ASQL)
{
    // A closed connection answers with a null string instead of raising, unlike QueryValueList and
    // GetRecordSet, which call CheckConnected.
    if (!FDB) {
        return QString();
    }
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    if (!stmt.Get()) {
        return QString();
    }
    // Only the first row is read; the guard releases the statement with the rest unread. No row
    // gives a null string, which SchemaObjectExists uses as its sign that nothing was found.
    const int result = CheckResult(Step(stmt.Get()), ASQL);
    return result == RowResult ? SQLiteStatement::ColumnText(FSQLite3Driver, stmt.Get(), 0) : QString();
}

// Appends one column of every row as text. If a step fails part way, the values read until then
// remain in AStrings.
void TDLSQLiteDatabase::QueryValueList(const QString &ASQL, QStringList &AStrings, int AColumnIndex)
{
    CheckConnected();
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    if (!stmt.Get()) {
        return;
    }
    while (CheckResult(Step(stmt.Get()), ASQL) == RowResult) {
        AStrings.append(SQLiteStatement::ColumnText(FSQLite3Driver, stmt.Get(), AColumnIndex));
    }
}

// Reads the whole result into memory as text, so the statement is released before the caller looks
// at a row and the caller may run other statements while walking the records. A statement without
// rows still gets its fields.
IRecordSetPtr TDLSQLiteDatabase::GetRecordSet(const QString &ASQL)
{
    CheckConnected();
    IRecordSetPtr records = CreateRecordSet();
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    if (!stmt.Get()) {
        return records;
    }
    const int columns = FSQLite3Driver->sqlite3_column_count(stmt.Get());
    for (int i = 0; i < columns; ++i) {
        records->AddField(
            Utf16Text(static_cast<const char16_t *>(FSQLite3Driver->sqlite3_column_name16(stmt.Get(), i))));
    }
    while (CheckResult(Step(stmt.Get()), ASQL) == RowResult) {
        records->Append();
        // Append adds an empty row at the end, so the new row's index is the count less one.
        const int row = records->GetRecordCount() - 1;
        for (int i = 0; i < columns; ++i) {
            records->SetValue(row, i, SQLiteStatement::ColumnText(FSQLite3Driver, stmt.Get(), i));
        }
    }
    return records;
}

// A SELECT is counted by the library through a count(*) around it, which avoids fetching each row.
// If that statement cannot be prepared or gives no count, the original is stepped and its rows are
// counted. The result is -1, unknown, for a statement that writes.
qint64 TDLSQLiteDatabase::CountQueryRows(const QString &ASQL, const TParams *AParams)
{
    CheckConnected();
    // The parameters are bound anew for each prepared statement, as bindings belong to the
    // statement handle and the count may need a second one.
    const bool withParams = AParams && !AParams->IsEmpty();
    auto prepare = [&](const QString &ASQLText, TStatementGuard &AStmt) {
        PrepareChecked(ASQLText, AStmt.Ref());
        if (withParams && AStmt.Get()) {
            BindParamsToStatement(AStmt.Get(), *AParams, ASQLText);
        }
    };
    if (TSQLiteParser::GetParser(ASQL)->MainSQLCommand() == TSQLCommand::scSelect) {
        // The statement inside parentheses: no ";" of its own, and a line comment at
        // its end must not swallow the closing parenthesis.
        QString inner = ASQL.trimmed();
        // Repeated because several semicolons may follow each other with blanks between: "select
        // 1; ;" becomes "select 1;" and then "select 1".
        while (inner.endsWith(u';')) {
            inner.chop(1);
            inner = inner.trimmed();
        }
        const QString countSQL = QStringLiteral("select count(*) from (") + inner + QStringLiteral("\n)");
        TStatementGuard stmt(FSQLite3Driver);
        try {
            prepare(countSQL, stmt);
        } catch (const std::exception &) {
            // Counted by stepping below; its errors are the statement's own.
        }
        // A null handle means the wrapped text could not be prepared, and control falls through to
        // stepping the original.
        if (stmt.Get()) {
            const int result = Step(stmt.Get());
            // The wrapper yields exactly one row. A result other than a row or an interrupt is not
            // reported here; the original statement then runs below and raises its own error.
            if (result == RowResult) {
                const qint64 count = FSQLite3Driver->sqlite3_column_int64(stmt.Get(), 0);
                if (count >= 0) {
                    return count;
                }
            } else if ((result & 0xff) == SQLITE_INTERRUPT) {
                // Stopped (the user, through the progress handler): not counted again by stepping.
                CheckResult(result, countSQL);
            }
        }
    }
    TStatementGuard stmt(FSQLite3Driver);
    // Prepared but not yet stepped: whether the statement writes has to be known before the loop
    // below could run it.
    prepare(ASQL, stmt);
    // Counting by stepping would run a data change (INSERT ... RETURNING) again:
    // its count stays unknown.
    if (StatementWrites(stmt.Get(), ASQL)) {
        return -1;
    }
    qint64 count = 0;
    if (stmt.Get()) {
        // Many quick steps: the window stays alive between them, and a stop reaches them.
        const TStepRunScope run(*this);
        while (CheckResult(Step(stmt.Get()), ASQL) == RowResult) {
            ++count;
        }
    }
    return count;
}

// A statement without a result set counts as 0 and is not run. The -1 of CountQueryRows passes
// through, so callers have to expect a negative count.
qint64 TDLSQLiteDatabase::GetRecordCount(const QString &ASQL, const TParams *AParams)
{
    return HasSQLCursor(ASQL) ? CountQueryRows(ASQL, AParams) : 0;
}

// Tells whether a statement returns rows without running it. The parser settles the plain cases; a
// text it cannot parse, an unknown command or a data change with the word RETURNING is prepared,
// and the library's column count decides. "insert into t values (1)" is answered false without a
// prepare.
bool TDLSQLiteDatabase::HasSQLCursor(const QString &ASQL)
{
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(ASQL);
    if (parser->Successful()) {
        switch (parser->MainSQLCommand()) {
        case TSQLCommand::scExplain:
        case TSQLCommand::scPragma:
            return true;
        case TSQLCommand::scSelect: {
            // A SELECT whose first word is icu_load_collation is called for its effect,
            // registering a collation, and so counts as having no cursor. The size test protects
            // the access to tokens[1].
            const TTokenInfoList &tokens = parser->Tokens();
            return tokens.size() >= 2 && parser->TokenString(tokens[1]).compare(QLatin1String("icu_load_collation"),
                                                                                Qt::CaseInsensitive) != 0;
        }
        case TSQLCommand::scUnknown:
            break;
        // A data change returns rows when it has a RETURNING clause: the library
        // decides. Without the word nothing is prepared, as a script's many
        // statements are asked one by one.
        case TSQLCommand::scInsert:
        case TSQLCommand::scUpdate:
        case TSQLCommand::scDelete:
        case TSQLCommand::scWith: {
            const TTokenInfoList &tokens = parser->Tokens();
            // Any token spelled "returning" is enough, even a column of that name. This costs no
            // more than a prepare, since the column count below still gives the answer.
            if (std::none_of(tokens.begin(), tokens.end(), [&parser](const TTokenInfo &AToken) {
                    return parser->TokenString(AToken).compare(QLatin1String("returning"), Qt::CaseInsensitive) == 0;
                })) {
                return false;
            }
            break;
        }
        default:
            return false;
        }
    }
    // Preparing is enough to learn the columns: the statement is never stepped, so a data change
    // is not carried out by the question.
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    return stmt.Get() && FSQLite3Driver->sqlite3_column_count(stmt.Get()) > 0;
}

bool TDLSQLiteDatabase::HasOrderBy(const QString &ASQL) const
{
    return TSQLiteParser::GetParser(ASQL)->HasOrderBy();
}

bool TDLSQLiteDatabase::IsSelectSQL(const QString &ASQL) const
{
    return TSQLiteParser::GetParser(ASQL)->IsSelectSQL();
}

bool TDLSQLiteDatabase::IsSimpleSelect(const QString &ASQL) const
{
    return TSQLiteParser::GetParser(ASQL)->IsSimpleSelect();
}

QString TDLSQLiteDatabase::IntegrityCheck()
{
    QStringList lines;
    QueryValueList(QStringLiteral("pragma integrity_check"), lines);
    QString text;
    for (const QString &line : std::as_const(lines)) {
        text += line + u'\n';
    }
    return text;
}

// ---------------------------------------------------------------------------
// Databases

void TDLSQLiteDatabase::RefreshDatabaseList()
{
    // Cleared before the test, so a closed connection does not go on showing the databases of its
    // last session.
    FCatalog.Clear();
    if (FDB) {
        FCatalog.SetDatabases(*GetRecordSet(QStringLiteral("pragma database_list")));
    }
}

void TDLSQLiteDatabase::GetDatabaseNames(QStringList &AList) const
{
    // This list is replaced, whereas the methods for tables, views, triggers and indexes append to
    // theirs. The names are those of the last refresh; the library is not asked.
    AList.clear();
    if (FDB) {
        AList = FCatalog.DatabaseNames();
    }
}

bool TDLSQLiteDatabase::IsAttachedSchema(const QString &ASchema) const
{
    // main and temp are there as long as the connection is, listed or not yet.
    return FCatalog.IsAttachedSchema(ASchema) || (FDB && (IsMainSchema(ASchema) || IsTempSchema(ASchema)));
}

// ---------------------------------------------------------------------------
// Names of one schema and of all

void TDLSQLiteDatabase::GetTableNamesForDatabase(const QString &ADatabaseName, QStringList &ATableNames,
                                                 bool ASystemTables, bool AShadowTables, bool AQualifyTableNames)
{
    // The schema may be given quoted or raw. A closed connection or a schema that is not attached
    // adds nothing and raises nothing.
    const QString schema = UnquoteIdentifier(ADatabaseName);
    if (!FDB || !IsAttachedSchema(schema)) {
        return;
    }
    QStringList names;
    // The filter escapes its underscore, which LIKE would otherwise match with any character:
    // sqlite_stat1 is left out, while a user's table sqlitedata stays listed.
    QueryValueList(QStringLiteral("select name from ") + SQLiteCatalog::SchemaTable(schema) +
                       QStringLiteral(" where [type] like 'table' ") + (ASystemTables ? QString() : SystemFilter),
                   names);
    // Names in main are shown bare even when qualified names are asked for; only the other schemas
    // get a prefix.
    const QString prefix = AQualifyTableNames && !IsMainSchema(schema) ? schema : QString();
    // A schema table has no row describing itself, so these names are added by hand, ahead of the
    // sorted ones. The temp schema's table is listed together with main's, and the branch below
    // therefore skips temp.
    if (ASystemTables && IsMainSchema(schema)) {
        ATableNames.append(QStringLiteral("sqlite_master"));
        ATableNames.append(QStringLiteral("sqlite_temp_master"));
    } else if (ASystemTables && !IsTempSchema(schema)) {
        // An attached schema's own schema table, never main's under its name.
        ATableNames.append(SQLiteCatalog::ObjectNameIfNeeded(prefix, QStringLiteral("sqlite_master")));
    }
    // With table_list one pragma tells every table's kind; without it the
    // CREATE texts and the shadow-table suffixes tell.
    const bool tableList = SupportsTableList();
    // Fetched once for the whole schema, before the loop, so that the loop needs no query per
    // table.
    const QHash<QString, QString> kinds = tableList ? TableListKinds(schema) : QHash<QString, QString>();
    std::vector<TListedName> listed;
    for (const QString &name : std::as_const(names)) {
        // The fallback tests take one object name, so the schema goes in with it; a bare name
        // would be looked up in main.
        const QString qualified = Identifiers::MakeRawObjectName(schema, name);
        bool shadow = false;
        bool isVirtual = false;
        if (tableList) {
            const QString kind = kinds.value(name);
            shadow = kind == QLatin1String("shadow");
            isVirtual = kind == QLatin1String("virtual");
        } else {
            shadow = IsFtsShadowTable(qualified) || IsRtreeShadowTable(qualified);
            isVirtual = IsVirtualTable(qualified);
        }
        // Shadow tables are dropped unless asked for; virtual tables always stay and are only
        // moved to the end.
        if (shadow && !AShadowTables) {
            continue;
        }
        listed.push_back({name, SQLiteCatalog::ObjectNameIfNeeded(prefix, name), isVirtual || shadow});
    }
    AppendSorted(listed, ATableNames, false);
}

// Each schema is sorted by itself, in the order of the database list, so the result as a whole is
// not sorted. The name is quoted because the callee unquotes its argument: a raw name that
// contains quote characters would otherwise be altered.
void TDLSQLiteDatabase::GetTableNames(QStringList &AList, bool ASystemTables)
{
    const QStringList names = FCatalog.DatabaseNames();
    for (const QString &name : names) {
        GetTableNamesForDatabase(QuoteIdentifierAlways(name), AList, ASystemTables, false, true);
    }
}

// The common part of the view, trigger and index lists. It works as the table list does, without
// kinds: none of the names is flagged, so the order is by name alone.
void TDLSQLiteDatabase::AppendSchemaNames(const QString &ADatabaseName, const QString &AType, QStringList &ANames,
                                          bool ASystemNames, bool AQualify)
{
    const QString schema = UnquoteIdentifier(ADatabaseName);
    if (!FDB || !IsAttachedSchema(schema)) {
        return;
    }
    QStringList names;
    QueryValueList(QStringLiteral("select name from ") + SQLiteCatalog::SchemaTable(schema) +
                       QStringLiteral(" where [type] like ") + Literals::QuoteTextLiteral(AType) +
                       (ASystemNames ? QString() : QString(SystemFilter)),
                   names);
    const QString prefix = AQualify && !IsMainSchema(schema) ? schema : QString();
    std::vector<TListedName> listed;
    for (const QString &name : std::as_const(names)) {
        listed.push_back({name, SQLiteCatalog::ObjectNameIfNeeded(prefix, name), false});
    }
    // Indexes are ordered by Qt's case-insensitive comparison, views and triggers by the one that
    // folds ASCII letters only.
    AppendSorted(listed, ANames, AType != QLatin1String("index"));
}

void TDLSQLiteDatabase::GetViewNamesForDatabase(const QString &ADatabaseName, QStringList &AViewNames,
                                                bool AQualifyViewNames)
{
    // The true asks for system names too, so no view is filtered out by its name; the trigger list
    // does the same.
    AppendSchemaNames(ADatabaseName, QStringLiteral("view"), AViewNames, true, AQualifyViewNames);
}

void TDLSQLiteDatabase::GetViewNames(QStringList &AList)
{
    const QStringList names = FCatalog.DatabaseNames();
    for (const QString &name : names) {
        GetViewNamesForDatabase(QuoteIdentifierAlways(name), AList, true);
    }
}

void TDLSQLiteDatabase::GetTriggerNamesForDatabase(const QString &ADatabaseName, QStringList &ATriggerNames,
                                                   bool AQualifyTriggerNames)
{
    AppendSchemaNames(ADatabaseName, QStringLiteral("trigger"), ATriggerNames, true, AQualifyTriggerNames);
}

void TDLSQLiteDatabase::GetTriggerNames(QStringList &AList)
{
    const QStringList names = FCatalog.DatabaseNames();
    for (const QString &name : names) {
        GetTriggerNamesForDatabase(QuoteIdentifierAlways(name), AList, true);
    }
}

void TDLSQLiteDatabase::GetIndexNamesForDatabase(const QString &ADatabaseName, QStringList &AIndexNames,
                                                 bool ASystemIndexes, bool AQualifyIndexNames)
{
    // The system indexes here are those the library makes itself for UNIQUE and PRIMARY KEY
    // constraints, named sqlite_autoindex_ and so on.
    AppendSchemaNames(ADatabaseName, QStringLiteral("index"), AIndexNames, ASystemIndexes, AQualifyIndexNames);
}

void TDLSQLiteDatabase::GetIndexNames(QStringList &AList, bool ASystemIndexes)
{
    const QStringList names = FCatalog.DatabaseNames();
    for (const QString &name : names) {
        GetIndexNamesForDatabase(QuoteIdentifierAlways(name), AList, ASystemIndexes, true);
    }
}

// Lists only the triggers stored in the table's own schema. A temporary trigger on the same table
// is stored in temp and comes from GetTemporaryTriggerNames, which is also why a temp table adds
// nothing here.
void TDLSQLiteDatabase::GetTableTriggerNames(const QString &ATableName, QStringList &ATriggerNames)
{
    CheckConnected();
    const TObjectName table = SplitName(ATableName);
    if (IsTempSchema(table.Schema) || !IsAttachedSchema(table.Schema)) {
        return;
    }
    QueryValueList(QStringLiteral("select name from ") + SQLiteCatalog::SchemaTable(table.Schema) +
                       QStringLiteral(" where tbl_name = ") + Literals::QuoteTextLiteral(table.Name) +
                       QStringLiteral(" collate nocase and [type] like 'trigger'"),
                   ATriggerNames);
}

// Finds the temporary triggers on one table. sqlite_temp_master records the table's name but not
// its schema, and a temporary trigger may sit on a table of any schema, so each candidate's CREATE
// text is parsed to see which schema it means.
void TDLSQLiteDatabase::GetTemporaryTriggerNames(const QString &ATableName, QStringList &ATriggerNames)
{
    CheckConnected();
    const TObjectName table = SplitName(ATableName);
    QStringList candidates;
    QueryValueList(QStringLiteral("select name from sqlite_temp_master where tbl_name = ") +
                       Literals::QuoteTextLiteral(table.Name) +
                       QStringLiteral(" collate nocase and [type] like 'trigger'"),
                   candidates);
    if (IsTempSchema(table.Schema)) {
        ATriggerNames.append(candidates);
        return;
    }
    const QString schema = SchemaOrMainName(table.Schema);
    for (const QString &candidate : std::as_const(candidates)) {
        const QString ddl = QuerySingleValue(QStringLiteral("select sql from sqlite_temp_master where name = ") +
                                             Literals::QuoteTextLiteral(candidate) +
                                             QStringLiteral(" collate nocase and [type] like 'trigger'"));
        const TSQLiteParserRef parser = TSQLiteParser::GetParser(ddl);
        const auto *trigger = dynamic_cast<const TCreateTriggerStmt *>(parser->MainStmt());
        // A text that does not parse as CREATE TRIGGER cannot tell its target, and the trigger is
        // left out.
        if (!trigger) {
            continue;
        }
        // The schema written in the ON clause: ON aux.t gives aux, and the trigger is listed only
        // when aux.t was asked for.
        QString target = UnquoteIdentifier(trigger->DatabaseName());
        if (target.isEmpty()) {
            // ON t without a schema: the library took the first t it found, the
            // temp schema's first, then main's, then the attached ones'.
            target = TriggerTableSchema(table.Name);
        }
        if (SameIdentifier(target, schema)) {
            ATriggerNames.append(candidate);
        }
    }
}

// Repeats the library's search for an unqualified table name and returns the first schema that has
// it, or a null string when none does. Views are tested too, as INSTEAD OF triggers belong to
// them.
QString TDLSQLiteDatabase::TriggerTableSchema(const QString &ATableName)
{
    QStringList order = FCatalog.DatabaseNames();
    const qsizetype temp = order.indexOf(QStringLiteral("temp"));
    // Both -1 (no temp schema listed) and 0 (already first) need no move. The order main, temp,
    // aux becomes temp, main, aux.
    if (temp > 0) {
        order.move(temp, 0);
    }
    for (const QString &schema : std::as_const(order)) {
        if (TableExists(Identifiers::MakeRawObjectName(schema, ATableName)) ||
            ViewExists(Identifiers::MakeRawObjectName(schema, ATableName))) {
            return schema;
        }
    }
    return QString();
}

// Includes the automatic indexes, as no system filter is applied, and answers for temp tables too,
// unlike GetTableTriggerNames.
void TDLSQLiteDatabase::GetTableIndexNames(const QString &ATableName, QStringList &AIndexNames)
{
    CheckConnected();
    const TObjectName table = SplitName(ATableName);
    if (!IsAttachedSchema(table.Schema)) {
        return;
    }
    QueryValueList(QStringLiteral("select name from ") + SQLiteCatalog::SchemaTable(SchemaOrMainName(table.Schema)) +
                       QStringLiteral(" where tbl_name = ") + Literals::QuoteTextLiteral(table.Name) +
                       QStringLiteral(" collate nocase and [type] like 'index'"),
                   AIndexNames);
}

// ---------------------------------------------------------------------------
// Tests of one object

bool TDLSQLiteDatabase::TableExists(const QString &ATableName)
{
    if (!FDB) {
        return false;
    }
    if (Identifiers::SameText(ATableName, QStringLiteral("sqlite_master")) ||
        Identifiers::SameText(ATableName, QStringLiteral("sqlite_temp_master"))) {
        return true;
    }
    return SchemaObjectExists(ATableName, QStringLiteral("table"));
}

bool TDLSQLiteDatabase::ViewExists(const QString &AViewName)
{
    return FDB && SchemaObjectExists(AViewName, QStringLiteral("view"));
}

// Looks in one schema only, main when none is named, so a temp table is found as temp.t but not as
// t. ObjectExists is the wider test.
bool TDLSQLiteDatabase::SchemaObjectExists(const QString &AName, const QString &AType)
{
    const TObjectName object = SplitName(AName);
    if (object.Name.isEmpty() || !IsAttachedSchema(object.Schema)) {
        return false;
    }
    const QString sql =
        QStringLiteral("select name from ") + SQLiteCatalog::SchemaTable(SchemaOrMainName(object.Schema)) +
        QStringLiteral(" where [type] like ") + Literals::QuoteTextLiteral(AType) + QStringLiteral(" and name = ") +
        Literals::QuoteTextLiteral(object.Name) + QStringLiteral(" collate nocase ");
    // The SQL text identifies the question: it contains schema, type and name, so different
    // questions cannot share an answer. A null string means no row was found.
    return StructureAnswer<bool>(sql, [&] { return !QuerySingleValue(sql).isNull(); });
}

// Tests for an object of any type, be it table, view, index or trigger, and asks the library each
// time.
bool TDLSQLiteDatabase::ObjectExists(const QString &AObjectName)
{
    CheckConnected();
    const TObjectName object = SplitName(AObjectName);
    if (!IsAttachedSchema(object.Schema)) {
        return false;
    }
    const QString condition =
        QStringLiteral(" where name = ") + Literals::QuoteTextLiteral(object.Name) + QStringLiteral(" collate nocase");
    if (QuerySingleValue(QStringLiteral("select count(*) from ") +
                         SQLiteCatalog::SchemaTable(SchemaOrMainName(object.Schema)) + condition)
            .toLongLong() > 0) {
        return true;
    }
    // temp is searched as a second place only for a name without a schema; main.t is never
    // answered by a temporary t.
    return object.Schema.isEmpty() &&
           QuerySingleValue(QStringLiteral("select count(*) from sqlite_temp_master") + condition).toLongLong() > 0;
}

bool TDLSQLiteDatabase::IsTemporaryTable(const QString &ATableName)
{
    // Judged by the written name alone, without a query: temp.t is temporary, while a bare t is
    // not, even if such a table exists in temp. IsTemporaryView works the same way.
    return IsTempSchema(SplitName(ATableName).Schema);
}

bool TDLSQLiteDatabase::IsTemporaryView(const QString &AViewName)
{
    return IsTempSchema(SplitName(AViewName).Schema);
}

bool TDLSQLiteDatabase::IsTempTrigger(const QString &ATriggerName)
{
    CheckConnected();
    // Temporary triggers are stored in this one table wherever their target is, so a schema in the
    // given name is ignored.
    return QuerySingleValue(QStringLiteral("select count(*) from sqlite_temp_master where [type] like 'trigger' and "
                                           "name = ") +
                            Literals::QuoteTextLiteral(SplitName(ATriggerName).Name))
               .toLongLong() > 0;
}

bool TDLSQLiteDatabase::IsSystemTable(const QString &ATableName)
{
    // aux.sqlite_stat1 is as much a system table as sqlite_stat1.
    return SQLiteCatalog::IsSystemName(SplitName(ATableName).Name);
}

bool TDLSQLiteDatabase::IsVirtualTable(const QString &ATableName)
{
    QString module;
    return IsVirtualTableWithModule(ATableName, module);
}

// Reads the module from the stored CREATE text: "create virtual table docs using fts5(body)" gives
// fts5. AModuleName is empty whenever the answer is false.
bool TDLSQLiteDatabase::IsVirtualTableWithModule(const QString &ATableName, QString &AModuleName)
{
    AModuleName.clear();
    const QString ddl = GetObjectDDL(QString(), ATableName);
    const QString upper = ddl.toUpper();
    // A cheap test before parsing: every CREATE VIRTUAL TABLE with a module has both words, so
    // most ordinary tables never reach the parser. The words may also occur in a column name or a
    // default, so passing proves nothing yet.
    if (!upper.contains(QLatin1String("USING")) || !upper.contains(QLatin1String("VIRTUAL"))) {
        return false;
    }
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(ddl);
    const auto *table = dynamic_cast<const TCreateVirtualTableStmt *>(parser->MainStmt());
    if (!table || parser->MainSQLCommand() != TSQLCommand::scCreateVirtualTable) {
        return false;
    }
    AModuleName = UnquoteIdentifier(table->ModuleName());
    return true;
}

// The module is compared ignoring case, as the CREATE text keeps the user's spelling, for instance
// USING FTS5.
bool TDLSQLiteDatabase::IsFtsVirtualTable(const QString &ATableName)
{
    QString module;
    return IsVirtualTableWithModule(ATableName, module) &&
           ContainsIgnoringCase({QStringLiteral("fts3"), QStringLiteral("fts4"), QStringLiteral("fts5")}, module);
}

bool TDLSQLiteDatabase::IsWithoutRowID(const QString &ATableName)
{
    const QString ddl = GetObjectDDL(QString(), ATableName);
    // An empty text, from a missing object or one stored without SQL, answers false and is not
    // given to the parser; IsStrict does the same.
    return !ddl.isEmpty() && TSQLiteParser::GetParser(ddl)->IsWithoutRowID();
}

bool TDLSQLiteDatabase::IsStrict(const QString &ATableName)
{
    const QString ddl = GetObjectDDL(QString(), ATableName);
    return !ddl.isEmpty() && TSQLiteParser::GetParser(ddl)->IsStrict();
}

bool TDLSQLiteDatabase::SupportsTableList()
{
    // Three states: below 0 not asked yet, 0 no, above 0 yes. The driver is asked once and the
    // answer kept; SetSupportsTableList with a negative value makes the next call ask again.
    if (FCatalog.SupportsTableList() < 0) {
        FCatalog.SetSupportsTableList(FSQLite3Driver && FSQLite3Driver->sqlite3drv_supports_table_list() ? 1 : 0);
    }
    return FCatalog.SupportsTableList() > 0;
}

void TDLSQLiteDatabase::SetSupportsTableList(int AValue)
{
    FCatalog.SetSupportsTableList(AValue);
}

QHash<QString, QString> TDLSQLiteDatabase::TableListKinds(const QString &ASchema, const QString &ATableName)
{
    QString sql =
        QStringLiteral("pragma ") + QuoteIdentifierAlways(SchemaOrMainName(ASchema)) + QStringLiteral(".table_list");
    if (!ATableName.isEmpty()) {
        sql += u'(' + QuoteIdentifierAlways(ATableName) + u')';
    }
    const IRecordSetPtr rows = GetRecordSet(sql);
    QHash<QString, QString> kinds;
    for (int i = 0; i < rows->GetRecordCount(); ++i) {
        kinds.insert(rows->GetValueByName(i, QStringLiteral("name")),
                     rows->GetValueByName(i, QStringLiteral("type")).toLower());
    }
    return kinds;
}

// false means that the library cannot tell, and AList is untouched; true with nothing added means
// the schema has no shadow tables.
bool TDLSQLiteDatabase::GetShadowTableNames(const QString &ADatabaseName, QStringList &AList)
{
    if (!SupportsTableList()) {
        return false;
    }
    const QString schema = UnquoteIdentifier(ADatabaseName);
    const IRecordSetPtr rows = GetRecordSet(
        QStringLiteral("pragma ") + QuoteIdentifierAlways(SchemaOrMainName(schema)) + QStringLiteral(".table_list"));
    for (int i = 0; i < rows->GetRecordCount(); ++i) {
        if (rows->GetValueByName(i, QStringLiteral("type")).compare(QLatin1String("shadow"), Qt::CaseInsensitive) ==
            0) {
            AList.append(rows->GetValueByName(i, QStringLiteral("name")));
        }
    }
    return true;
}

bool TDLSQLiteDatabase::IsShadowTable(const QString &ATableName)
{
    // Without table_list the answer rests on the name and on the module of the table it would
    // belong to.
    if (!SupportsTableList()) {
        return IsFtsShadowTable(ATableName) || IsRtreeShadowTable(ATableName);
    }
    const TObjectName table = SplitName(ATableName);
    if (table.Name.isEmpty() || !IsAttachedSchema(table.Schema)) {
        return false;
    }
    // The pragma answers for the table of that name in any letter case.
    const QHash<QString, QString> kinds = TableListKinds(table.Schema, table.Name);
    // Taken by position, not by table.Name, because the key may differ from it in letter case.
    return !kinds.isEmpty() && kinds.begin().value() == QLatin1String("shadow");
}

// A matching name is not enough. If AOwnerOf assigns docs_content to docs, the table counts as a
// shadow only when docs exists in the same schema as a virtual table of one of the owner's
// modules. An ordinary table that merely has such a name is not one.
bool TDLSQLiteDatabase::IsShadowOf(const QString &ATableName,
                                   std::optional<SQLiteCatalog::TShadowOwner> (*AOwnerOf)(const QString &))
{
    const TObjectName table = SplitName(ATableName);
    const std::optional<SQLiteCatalog::TShadowOwner> owner = AOwnerOf(table.Name);
    QString module;
    // A null owner has to stop the test first, as the terms after it read through it.
    return owner && IsVirtualTableWithModule(Identifiers::MakeRawObjectName(table.Schema, owner->Name), module) &&
           ContainsIgnoringCase(owner->Modules, module);
}

bool TDLSQLiteDatabase::IsFtsShadowTable(const QString &ATableName)
{
    return IsShadowOf(ATableName, &SQLiteCatalog::FtsShadowOwner);
}

bool TDLSQLiteDatabase::IsRtreeShadowTable(const QString &ATableName)
{
    return IsShadowOf(ATableName, &SQLiteCatalog::RtreeShadowOwner);
}

bool TDLSQLiteDatabase::CanModifyTable(const QString &ATableName)
{
    // The system test works on the name alone and comes first, which spares such tables the shadow
    // test. The "shadow|" prefix keeps this answer apart from the existence answers, which go by
    // their SQL text.
    return !IsSystemTable(ATableName) &&
           !StructureAnswer<bool>(QStringLiteral("shadow|") + ATableName, [&] { return IsShadowTable(ATableName); });
}

// ---------------------------------------------------------------------------
// CREATE texts

QString TDLSQLiteDatabase::GetObjectDDL(const QString &AOwnerName, const QString &AObjectName)
{
    // AOwnerName is the table of an index or trigger. When it is given, its schema decides and one
    // written in AObjectName is ignored: owner aux.t with object ix reads ix from aux.
    CheckConnected();
    const TObjectName object = SplitName(AObjectName);
    // An index or trigger lives in the schema of its table.
    const QString schema = SchemaOrMainName(AOwnerName.isEmpty() ? object.Schema : SplitName(AOwnerName).Schema);
    if (const std::optional<QString> cached = FCatalog.FindDDL(schema, object.Name)) {
        return *cached;
    }
    // No schema of that name holds no object either.
    if (!IsAttachedSchema(schema)) {
        return QString();
    }
    const QString ddl = QuerySingleValue(QStringLiteral("select SQL from ") + SQLiteCatalog::SchemaTable(schema) +
                                         QStringLiteral(" where name = ") + Literals::QuoteTextLiteral(object.Name) +
                                         QStringLiteral(" collate nocase"));
    // An empty answer is handed to the cache as well. An object created afterwards shows up only
    // once the cache has been cleared, as RefreshDatabaseList does.
    FCatalog.StoreDDL(schema, object.Name, ddl);
    return ddl;
}

// Kept apart from GetObjectDDL, whose cache goes by schema and name alone: a trigger may have the
// same name as a table, so the type is part of this query and the text is read afresh each time.
QString TDLSQLiteDatabase::GetTriggerDDL(const QString &AOwnerName, const QString &AObjectName, bool AIsTemporary)
{
    CheckConnected();
    const TObjectName object = SplitName(AObjectName);
    const QString schema = SchemaOrMainName(AOwnerName.isEmpty() ? object.Schema : SplitName(AOwnerName).Schema);
    // A temporary trigger on a table in main is stored in temp, so the owner's schema cannot tell
    // where to look; AIsTemporary does.
    const QString table = AIsTemporary || IsTempSchema(schema) ? QStringLiteral("sqlite_temp_master")
                                                               : SQLiteCatalog::SchemaTable(schema);
    return QuerySingleValue(QStringLiteral("select SQL from ") + table + QStringLiteral(" where name = ") +
                            Literals::QuoteTextLiteral(object.Name) +
                            QStringLiteral(" collate nocase and [type] like 'trigger'"));
}

// Tries the prefix with 1, 2 and so on: with tmp1 and TMP2 present, the prefix tmp gives tmp3. On
// a closed connection or an unattached schema the first candidate is returned. The result has no
// schema, and nothing reserves it, so create the table before asking again.
QString TDLSQLiteDatabase::GetUniqueTableName(const QString &ADatabaseName, const QString &APrefix)
{
    const QString schema = UnquoteIdentifier(ADatabaseName);
    for (int n = 1;; ++n) {
        const QString candidate = APrefix + QString::number(n);
        // Any object of the name would make CREATE TABLE fail, not only a table.
        if (!FDB || !IsAttachedSchema(schema) ||
            QuerySingleValue(QStringLiteral("select count(*) from ") +
                             SQLiteCatalog::SchemaTable(SchemaOrMainName(schema)) + QStringLiteral(" where name = ") +
                             Literals::QuoteTextLiteral(candidate) + QStringLiteral(" collate nocase"))
                    .toLongLong() == 0) {
            return candidate;
        }
    }
}

// Builds the SELECT that shows a table or view, with the row id in front where there is one. The
// columns are those of AFields, or * when the list is null or empty.
QString TDLSQLiteDatabase::GetSelectSQL(const QString &ATableName, const QStringList *AFields)
{
    QString list = QStringLiteral("*");
    if (AFields && !AFields->isEmpty()) {
        QStringList columns;
        for (const QString &field : *AFields) {
            columns.append(QuoteIdentifierAlways(field));
        }
        list = columns.join(QStringLiteral(", "));
    }
    if (TableExists(ATableName)) {
        // The aliases are plain words: "rowid", "_rowid_" or "oid".
        const QString rowID = GetRowIDFieldName(ATableName);
        if (!rowID.isEmpty()) {
            // The alias matters: for a table whose id column is INTEGER PRIMARY KEY the library
            // would title a plain rowid column "id". The field list is joined after arg(), so a
            // "%1" in a column name is not replaced.
            list = QStringLiteral("%1 as %1, ").arg(rowID) + list;
        }
    }
    const TObjectName table = SplitName(ATableName);
    const QString quoted = Identifiers::MakeRawObjectName(table.Schema, table.Name);
    const QString sql = QStringLiteral("select ") + list + QStringLiteral(" from ") + quoted;
    // Some full-text tables reject the plain SELECT. The docid query is used only if it is valid
    // itself; otherwise the first text is returned, and its error appears when the caller runs it.
    if (!IsValidSQL(sql)) {
        const QString fullText = QStringLiteral("select docid from ") + quoted + QStringLiteral(" where ") +
                                 QuoteIdentifierAlways(table.Name) + QStringLiteral(" match '%'");
        if (IsValidSQL(fullText)) {
            return fullText;
        }
    }
    return sql;
}

void TDLSQLiteDatabase::DropTable(const QString &ATableName)
{
    // Split and joined again so that schema and name are handled as two identifiers; aux.t quoted
    // as a whole would name a single table with a dot in it. DropView does the same.
    const TObjectName table = SplitName(ATableName);
    Execute(QStringLiteral("drop table ") + Identifiers::MakeRawObjectName(table.Schema, table.Name));
}

void TDLSQLiteDatabase::DropView(const QString &AViewName)
{
    const TObjectName view = SplitName(AViewName);
    Execute(QStringLiteral("drop view ") + Identifiers::MakeRawObjectName(view.Schema, view.Name));
}
