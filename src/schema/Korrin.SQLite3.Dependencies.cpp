// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Dependencies.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Collections.h"

#include <QSet>

extern "C" {

// The library calls this while it compiles a probe. It must not throw through
// the library's C frames, and it records only what the scanning thread's
// prepare reports: the scanner's running mark and thread say which calls are ours.
static int KorrinDependencyAuthorizer(void *AUserData, int AActionCode, const char *AArg1, const char *AArg2,
                                      const char *AArg3, const char *AArg4)
{
    if (AUserData != nullptr) {
        static_cast<TSQLiteDependencyScanner *>(AUserData)->Record(AActionCode, AArg1, AArg2, AArg3, AArg4);
    }
    // SQLITE_OK lets every action through, so the probe compiles as it would without an
    // authorizer. SQLITE_DENY would make the prepare fail, and SQLITE_IGNORE would change what
    // gets compiled.
    return SQLITE_OK;
}
}

namespace {

QString Utf8(const char *AText)
{
    // SQLite passes null for the arguments an action does not use. They become empty strings,
    // which the collectors below test with isEmpty().
    return AText ? QString::fromUtf8(AText) : QString();
}

bool StartsWithIgnoringCase(const QString &AText, QLatin1String APrefix)
{
    return AText.startsWith(APrefix, Qt::CaseInsensitive);
}

void AddOnce(QStringList &AList, const QString &AValue)
{
    // Appends without clearing, so a caller can gather names from several scans into one list.
    // Empty names, such as those of SQLITE_SELECT entries, are dropped here; the duplicate test is
    // case sensitive.
    if (!AValue.isEmpty() && !AList.contains(AValue)) {
        AList.append(AValue);
    }
}

// Clears the authorizer and the running mark at the end of a scan, whatever happens.
class TScanScope {
public:
    TScanScope(TSQLite3Driver &ADriver, sqlite3 *AHandle, bool &AScanning)
        : FDriver(ADriver), FHandle(AHandle), FScanning(AScanning)
    {
    }
    ~TScanScope()
    {
        // The connection holds a raw pointer to the scanner as user data. Left registered, the
        // callback would run for every later prepare on this connection and could outlive the
        // scanner.
        FDriver.sqlite3_set_authorizer(FHandle, nullptr, nullptr);
        // Null when the prepare failed or the text held no statement.
        if (FStatement) {
            FDriver.sqlite3_finalize(FStatement);
        }
        FScanning = false;
    }
    // A copy would finalize the same statement twice.
    TScanScope(const TScanScope &) = delete;
    TScanScope &operator=(const TScanScope &) = delete;
    // A reference to the pointer itself, so that the prepare writes its result straight into the
    // member the destructor finalizes.
    sqlite3_stmt *&Statement() { return FStatement; }

private:
    TSQLite3Driver &FDriver;
    sqlite3 *FHandle;
    bool &FScanning;
    sqlite3_stmt *FStatement = nullptr;
};

} // namespace

// Groups the authorizer's action codes. SQLITE_SELECT counts as a read although it names no table,
// so users of dkRead entries must expect an empty Name.
TSQLiteDependencyKind DependencyKindOf(int AActionCode)
{
    switch (AActionCode) {
    case SQLITE_READ:
    case SQLITE_SELECT:
        return TSQLiteDependencyKind::dkRead;
    case SQLITE_DELETE:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
        return TSQLiteDependencyKind::dkWrite;
    case SQLITE_FUNCTION:
        return TSQLiteDependencyKind::dkFunction;
    default:
        break;
    }
    // The gaps at 9 and 18 are SQLITE_DELETE and SQLITE_INSERT, which the switch has already
    // returned as writes.
    if ((AActionCode >= 1 && AActionCode <= 8) || (AActionCode >= 10 && AActionCode <= 17) ||
        (AActionCode >= 26 && AActionCode <= 30)) {
        return TSQLiteDependencyKind::dkSchema;
    }
    return TSQLiteDependencyKind::dkOther;
}

// ---------------------------------------------------------------------------
// Scanner

TSQLiteDependencyScanner::TSQLiteDependencyScanner(TDLSQLiteDatabase *ADatabase) : FDatabase(ADatabase) {}

TSQLiteDependencyScanner::~TSQLiteDependencyScanner() = default;

// Tells only whether the loaded library offers the authorizer, not whether the connection is open;
// callers check Connected() separately. It must come first, because it is also the null check for
// FDatabase.
bool TSQLiteDependencyScanner::Available() const
{
    if (FDatabase == nullptr) {
        return false;
    }
    const TSQLite3Driver *driver = FDatabase->SQLite3Driver();
    return driver != nullptr && driver->DriverLoaded() && driver->sqlite3_set_authorizer != nullptr;
}

void TSQLiteDependencyScanner::Record(int AActionCode, const char *AName, const char *ADetail, const char *ASchema,
                                      const char *AContext) noexcept
{
    // Prepares that run outside a scan, or on another thread during one, leave no entries.
    if (!FScanning || std::this_thread::get_id() != FScanThread) {
        return;
    }
    try {
        TSQLiteDependency entry;
        entry.ActionCode = AActionCode;
        entry.Kind = DependencyKindOf(AActionCode);
        // What the texts mean depends on the action: a read or update gives table and column, a
        // function call leaves Name empty and puts the function in Detail. Context is the
        // innermost trigger or view that causes the access, empty for the statement's own text.
        entry.Name = Utf8(AName);
        entry.Detail = Utf8(ADetail);
        entry.Schema = Utf8(ASchema);
        entry.Context = Utf8(AContext);
        FItems.append(std::move(entry));
    } catch (...) {
        // An exception leaving a noexcept function would end the process. The flag makes Scan fail
        // instead of returning an incomplete list.
        FRecordFailed = true;
    }
}

void TSQLiteDependencyScanner::Clear()
{
    FItems.clear();
    FVisible.clear();
    FErrorMessage.clear();
    FSucceeded = false;
}

// Compiles ASQL with the authorizer installed and keeps what it reports. The statement is
// finalized without ever being stepped, so even a DROP or DELETE probe changes no data. Only the
// first statement of the text is compiled. With AAppend the entries join those of earlier scans;
// otherwise the old results are gone even when the scan fails.
bool TSQLiteDependencyScanner::Scan(const QString &ASQL, bool AAppend)
{
    if (!AAppend) {
        Clear();
    }
    if (!Available()) {
        FErrorMessage = QStringLiteral("This SQLite library was built without sqlite3_set_authorizer, so it cannot say "
                                       "what a statement depends on.");
        return false;
    }
    if (FScanning) {
        FErrorMessage = QStringLiteral("A dependency scan is already running on this connection.");
        return false;
    }
    if (!FDatabase->Connected()) {
        FErrorMessage = QStringLiteral("The database is not connected.");
        return false;
    }
    TSQLite3Driver &driver = *FDatabase->SQLite3Driver();
    sqlite3 *handle = FDatabase->Handle();
    // Where this scan's entries begin. If the insert probe left 12 entries and a failing update
    // probe adds 3, the rollback below cuts the list back to 12.
    const qsizetype before = FItems.size();
    FRecordFailed = false;
    FScanThread = std::this_thread::get_id();
    int result = SQLITE_OK;
    {
        // Set before the scope exists, since the scope's destructor resets it. The block ends
        // right after the prepare, so the authorizer is off before the results are used.
        FScanning = true;
        TScanScope scope(driver, handle, FScanning);
        driver.sqlite3_set_authorizer(handle, &KorrinDependencyAuthorizer, this);
        // The length is in bytes, not characters: a text of 10 UTF-16 units passes 20.
        result = driver.sqlite3_prepare16_v2(handle, ASQL.utf16(), int(ASQL.size() * sizeof(char16_t)),
                                             &scope.Statement(), nullptr);
    }
    if (result == SQLITE_OK && !FRecordFailed) {
        FSucceeded = true;
        RebuildVisible();
        return true;
    }
    // Compilation may report several accesses before it hits the error; those belong to a
    // statement that does not exist and must not stay.
    FItems.resize(before);
    RebuildVisible();
    // In a series of appended scans the first message is kept, so a later failure does not hide
    // it.
    if (FErrorMessage.isEmpty()) {
        FErrorMessage = result == SQLITE_OK ? QStringLiteral("Out of memory while recording the dependencies.")
                                            : driver.sqlite3drv_get_error_msg(handle, result);
    }
    return false;
}

bool TSQLiteDependencyScanner::ScanStatement(const QString &ASQL)
{
    return Scan(ASQL, false);
}

// Selecting from the view makes SQLite expand its body, so the tables and columns beneath it are
// reported with the view's name as Context.
bool TSQLiteDependencyScanner::ScanView(const QString &ADatabaseName, const QString &AViewName)
{
    return Scan(QStringLiteral("select * from ") + Identifiers::MakeRawObjectName(ADatabaseName, AViewName), false);
}

// AObjectType goes into the text as it is, unquoted, so it has to be the SQL keyword, such as
// "table" or "view".
bool TSQLiteDependencyScanner::ScanDrop(const QString &ADatabaseName, const QString &AObjectName,
                                        const QString &AObjectType)
{
    return Scan(QStringLiteral("drop ") + AObjectType + u' ' +
                    Identifiers::MakeRawObjectName(ADatabaseName, AObjectName),
                false);
}

// SQLite compiles a table's triggers into the statements that fire them, so one insert, one update
// and one delete probe together bring up the trigger bodies. The three scans append to one list,
// and one that compiles is enough for success: a table that refuses DEFAULT VALUES can still
// answer through the other two.
bool TSQLiteDependencyScanner::ScanTriggersOf(const QString &ADatabaseName, const QString &ATableName)
{
    Clear();
    const QString table = Identifiers::MakeRawObjectName(ADatabaseName, ATableName);
    bool any = Scan(QStringLiteral("insert into ") + table + QStringLiteral(" default values"), true);
    QStringList assignments;
    if (Available() && FDatabase->Connected()) {
        const QString pragma = ADatabaseName.isEmpty()
                                   ? QStringLiteral("pragma table_info(%1)").arg(QuoteIdentifierAlways(ATableName))
                                   : QStringLiteral("pragma %1.table_info(%2)")
                                         .arg(QuoteIdentifierAlways(ADatabaseName), QuoteIdentifierAlways(ATableName));
        QStringList columns;
        try {
            // Column 1 of table_info is the column name. Generated columns are not listed there,
            // which suits the update probe, as they cannot be assigned.
            FDatabase->QueryValueList(pragma, columns, 1);
        } catch (const std::exception &) {
            // Without columns the update probe is skipped; the insert and delete probes still
            // count.
            columns.clear();
        }
        for (const QString &column : columns) {
            // Setting every column to itself also reaches triggers declared as UPDATE OF some
            // columns, which fire only when one of those is assigned. Columns a and b give "a" =
            // "a", "b" = "b".
            const QString quoted = QuoteIdentifierAlways(column);
            assignments << quoted + QStringLiteral(" = ") + quoted;
        }
    }
    if (!assignments.isEmpty()) {
        // Scan stands left of the ||, here and below, so that an earlier success does not
        // short-circuit the probe away.
        any = Scan(QStringLiteral("update ") + table + QStringLiteral(" set ") + assignments.join(QStringLiteral(", ")),
                   true) ||
              any;
    }
    any = Scan(QStringLiteral("delete from ") + table, true) || any;
    FSucceeded = any;
    if (any) {
        FErrorMessage.clear();
    }
    return any;
}

// Entries that come from SQLite's own bookkeeping: a DROP, for instance, deletes rows from the
// schema table. The function test uses prefixes, so it covers every helper whose name starts that
// way.
bool TSQLiteDependencyScanner::IsInternal(const TSQLiteDependency &AEntry)
{
    for (const char *name :
         {"sqlite_master", "sqlite_temp_master", "sqlite_schema", "sqlite_temp_schema", "sqlite_sequence"}) {
        if (AEntry.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return AEntry.Kind == TSQLiteDependencyKind::dkFunction &&
           (StartsWithIgnoringCase(AEntry.Detail, QLatin1String("sqlite_rename")) ||
            StartsWithIgnoringCase(AEntry.Detail, QLatin1String("sqlite_drop_column")));
}

// FVisible holds positions in FItems, so it has to be rebuilt whenever FItems or the filter
// changes; a stale position would point at another entry or past the end.
void TSQLiteDependencyScanner::RebuildVisible()
{
    FVisible.clear();
    for (int i = 0; i < FItems.size(); ++i) {
        if (FIncludeInternals || !IsInternal(FItems.at(i))) {
            FVisible.append(i);
        }
    }
}

void TSQLiteDependencyScanner::SetIncludeInternals(bool AValue)
{
    FIncludeInternals = AValue;
    RebuildVisible();
}

int TSQLiteDependencyScanner::Count() const
{
    return int(FVisible.size());
}

// AIndex counts visible entries only, so the same index can mean another entry after
// SetIncludeInternals. The reference points into FItems and does not survive the next scan.
const TSQLiteDependency &TSQLiteDependencyScanner::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FVisible.size()) {
        throw EListError(QStringLiteral("Dependency index out of bounds (%1)").arg(AIndex));
    }
    return FItems.at(FVisible.at(AIndex));
}

void TSQLiteDependencyScanner::GetTableNames(QStringList &AList) const
{
    for (int index : FVisible) {
        const TSQLiteDependency &entry = FItems.at(index);
        if (entry.Kind == TSQLiteDependencyKind::dkRead || entry.Kind == TSQLiteDependencyKind::dkWrite) {
            AddOnce(AList, entry.Name);
        }
    }
}

void TSQLiteDependencyScanner::GetFunctionNames(QStringList &AList) const
{
    for (int index : FVisible) {
        const TSQLiteDependency &entry = FItems.at(index);
        if (entry.Kind == TSQLiteDependencyKind::dkFunction) {
            AddOnce(AList, entry.Detail);
        }
    }
}

void TSQLiteDependencyScanner::GetColumnNames(const QString &ATableName, QStringList &AList) const
{
    for (int index : FVisible) {
        const TSQLiteDependency &entry = FItems.at(index);
        // Tests the action code rather than the kind: an update carries a column in Detail too,
        // but only columns that are read belong here.
        if (entry.ActionCode == SQLITE_READ && entry.Name.compare(ATableName, Qt::CaseInsensitive) == 0) {
            AddOnce(AList, entry.Detail);
        }
    }
}

void TSQLiteDependencyScanner::GetContextNames(QStringList &AList) const
{
    for (int index : FVisible) {
        AddOnce(AList, FItems.at(index).Context);
    }
}

// ---------------------------------------------------------------------------
// Map

TSQLiteDependencyMap::TSQLiteDependencyMap(TDLSQLiteDatabase *ADatabase)
    : FDatabase(ADatabase), FScanner(std::make_unique<TSQLiteDependencyScanner>(ADatabase))
{
}

TSQLiteDependencyMap::~TSQLiteDependencyMap() = default;

// Needs a non-null FDatabase; Build checks that before it calls. The temp schema keeps its objects
// in a schema table of its own name, and the reserved "sqlite_" objects are left out.
QStringList TSQLiteDependencyMap::ObjectNames(const QString &ADatabaseName, const QString &AType) const
{
    QString schemaTable;
    if (ADatabaseName.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0) {
        schemaTable = QStringLiteral("sqlite_temp_master");
    } else if (ADatabaseName.isEmpty()) {
        schemaTable = QStringLiteral("sqlite_master");
    } else {
        schemaTable = Identifiers::MakeRawObjectName(ADatabaseName, QStringLiteral("sqlite_master"));
    }
    QStringList names;
    FDatabase->QueryValueList(QStringLiteral("select name from %1 where type = %2 order by name")
                                  .arg(schemaTable, Literals::QuoteTextLiteral(AType)),
                              names);
    QStringList result;
    for (const QString &name : names) {
        if (!StartsWithIgnoringCase(name, QLatin1String("sqlite_"))) {
            result << name;
        }
    }
    return result;
}

// Turns the scanner's current entries into usages, so it has to run before the next scan replaces
// them. AObjectName is the view or table just scanned.
void TSQLiteDependencyMap::CollectUsages(TSQLiteUsageKind AKind, const QString &AObjectName)
{
    for (int i = 0; i < FScanner->Count(); ++i) {
        const TSQLiteDependency &entry = FScanner->Items(i);
        if ((entry.Kind != TSQLiteDependencyKind::dkRead && entry.Kind != TSQLiteDependencyKind::dkWrite) ||
            entry.Name.isEmpty()) {
            continue;
        }
        // An entry without a context is the probe's own access to the table, not a trigger's. If
        // trigger trg on orders writes to log, the entry for orders is skipped and the one for log
        // becomes a usage of log by trg.
        if (AKind == TSQLiteUsageKind::ukTrigger && entry.Context.isEmpty()) {
            continue;
        }
        TSQLiteUsage usage;
        usage.Kind = AKind;
        // Within a nested view the context names the inner view, so the table is credited to the
        // view that reads it directly.
        usage.Name = entry.Context.isEmpty() ? AObjectName : entry.Context;
        usage.Schema = entry.Schema;
        usage.Table = entry.Name;
        usage.Column = entry.Detail;
        // Keeps an object from being listed as its own user.
        if (usage.Name.compare(usage.Table, Qt::CaseInsensitive) != 0) {
            FUsages.append(usage);
        }
    }
}

// Scans every view, then the triggers of every ordinary table, with the one scanner. Views that do
// not compile go to FUnresolved and do not fail the build; false means that scanning was not
// possible at all. FBuilt turns true only at the end, so an exception on the way leaves the map
// marked as not built.
bool TSQLiteDependencyMap::Build(const QString &ADatabaseName)
{
    FUsages.clear();
    FUnresolved.clear();
    FBuilt = false;
    if (!Available() || !FDatabase->Connected()) {
        return false;
    }
    for (const QString &view : ObjectNames(ADatabaseName, QStringLiteral("view"))) {
        if (FScanner->ScanView(ADatabaseName, view)) {
            CollectUsages(TSQLiteUsageKind::ukView, view);
        } else if (!FUnresolved.contains(view)) {
            FUnresolved.append(view);
        }
    }
    FUnresolved.sort();
    QStringList shadows;
    // One call fetches all shadow tables. Only when that list is not available is each table asked
    // about separately.
    const bool listed = FDatabase->GetShadowTableNames(SchemaOrMain(ADatabaseName), shadows);
    QSet<QString> shadowSet;
    for (const QString &shadow : shadows) {
        shadowSet.insert(shadow.toLower());
    }
    for (const QString &table : ObjectNames(ADatabaseName, QStringLiteral("table"))) {
        const bool shadow =
            listed
                ? shadowSet.contains(table.toLower())
                : FDatabase->IsShadowTable(Identifiers::MakeRawObjectNameIfNeeded(SchemaOrMain(ADatabaseName), table));
        if (shadow) {
            continue;
        }
        if (FScanner->ScanTriggersOf(ADatabaseName, table)) {
            CollectUsages(TSQLiteUsageKind::ukTrigger, table);
        }
    }
    FBuilt = true;
    return true;
}

// One result per user: a view reading t.a and t.b has two usages of t but appears once. The column
// is cleared because the entry stands for the whole table.
QList<TSQLiteUsage> TSQLiteDependencyMap::UsersOfTable(const QString &ATableName) const
{
    QList<TSQLiteUsage> result;
    QSet<QString> seen;
    for (const TSQLiteUsage &usage : FUsages) {
        if (usage.Table.compare(ATableName, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString key = usage.Name.toLower();
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        TSQLiteUsage user = usage;
        user.Column.clear();
        result.append(user);
    }
    return result;
}

QList<TSQLiteUsage> TSQLiteDependencyMap::UsersOfColumn(const QString &ATableName, const QString &AColumnName) const
{
    QList<TSQLiteUsage> result;
    QSet<QString> seen;
    for (const TSQLiteUsage &usage : FUsages) {
        // Usages without a column, such as a trigger's insert or delete, concern the whole table
        // and are found only through UsersOfTable.
        if (usage.Column.isEmpty() || usage.Table.compare(ATableName, Qt::CaseInsensitive) != 0 ||
            usage.Column.compare(AColumnName, Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString key = usage.Name.toLower();
        if (!seen.contains(key)) {
            seen.insert(key);
            result.append(usage);
        }
    }
    return result;
}
