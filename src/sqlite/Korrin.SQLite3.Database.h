// SPDX-License-Identifier: GPL-3.0-or-later
// TDLSQLiteDatabase, the connection to one SQLite database file (or ":memory:")
// through the process-wide driver: opening with the file-header check, keys and
// connect pragmas, creating, closing, running single statements and scripts with
// bound parameters, transactions and savepoints, the pragma table, the schema
// catalog and index information, the library's capabilities and lists, attach,
// detach and backup, and the cursor holders and holds that let other
// connections write. Every subsystem that touches data holds one.
#pragma once

#include "sqlite/Korrin.DbCommon.BaseDatabase.h"
#include "sqlite/Korrin.SQLite3.Capabilities.h"
#include "sqlite/Korrin.SQLite3.CursorHolder.h"
#include "sqlite/Korrin.SQLite3.DatabaseEvents.h"
#include "sqlite/Korrin.SQLite3.DatabaseParams.h"
#include "sqlite/Korrin.SQLite3.DatabaseRecords.h"
#include "sqlite/Korrin.SQLite3.DatabaseSupport.h"
#include "sqlite/Korrin.SQLite3.FieldParams.h"
#include "sqlite/Korrin.SQLite3.PragmaOptions.h"
#include "sqlite/Korrin.SQLite3.RecordLayout.h"
#include "sqlite/Korrin.SQLite3.RecordSet.h"
#include "sqlite/Korrin.SQLite3.RowInterfaces.h"
#include "sqlite/Korrin.SQLite3.SQLHandle.h"
#include "sqlite/Korrin.SQLite3.Savepoints.h"
#include "sqlite/Korrin.SQLite3.StepRunScope.h"
#include "sqlite/Korrin.SQLite3.StepState.h"
#include "sqlite/Korrin.SQLite3.StructureScope.h"
#include "sqlite/Korrin.SQLite3.Types.h"
#include "sqlite/SQLiteCatalog.h"
#include "sqlite/SQLiteStatementFacts.h"

#include "sql/Korrin.SQLite3.InfoRecs.h"
#include "sql/Korrin.SQLite3.TinyParser.h"

#include "dataset/DataParams.h"
#include "dataset/IndexDefs.h"
#include "dataset/Korrin.Data.RecData.h"
#include "dataset/Korrin.Data.TypeMappings.h"

#include "system/DateTime.h"
#include "system/KnownSecrets.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QStringConverter>
#include <QStringList>

#include <any>
#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class TField;
class TDataSet;
class TDLDataSet;
class TDLSQLiteRecData;
class IAsync;
class TRepeatWhileWork;
class TDLSQLiteDatabase;
class TSQLite3Driver;
struct sqlite3_stmt;
namespace SQLiteDatabase {
struct TTextMemo;
}

// ---------------------------------------------------------------------------
// The connection

// Owned by its creator; belongs to the thread that opened it (statement
// operations from another thread raise). Lifecycle:
//
//   Closed (FDB null) --DoConnect/CreateDatabase--> Opening (FOpening, inside
//   OpenDatabase) --> Open (FDB set) --DoDisconnect--> Closed
//
// A failed connect leaves Closed with FCorruptedFile set (Status dsAccessError).
// While a statement steps (FStep.Depth > 0) only its callbacks run; a statement
// started from them fails with EConnectionBusy.
class TDLSQLiteDatabase : public TBaseDatabase, public SQLiteDatabase::TDatabaseEvents {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool OpenReadOnly READ OpenReadOnly WRITE SetOpenReadOnly)
    Q_PROPERTY(bool ShowWaitCursor READ ShowWaitCursor WRITE SetShowWaitCursor)
    Q_PROPERTY(bool KeepConnection READ KeepConnection WRITE SetKeepConnection)
    Q_PROPERTY(bool LoadExtensionEnabled READ LoadExtensionEnabled WRITE SetLoadExtensionEnabled)
    Q_PROPERTY(
        bool AutoInstallGenericCollations READ AutoInstallGenericCollations WRITE SetAutoInstallGenericCollations)
    Q_PROPERTY(QString SchemaVersion READ SchemaVersion)
    Q_PROPERTY(QString DataVersion READ DataVersion)
    Q_PROPERTY(qint64 TotalChanges READ TotalChanges)
public:
    // See SQLiteDatabase::TStepRunScope.
    using TStepRunScope = SQLiteDatabase::TStepRunScope;

    explicit TDLSQLiteDatabase(QObject *AOwner = nullptr);
    ~TDLSQLiteDatabase() override;
    void BeginStepRun();
    void EndStepRun();

    // --- lifecycle
    TSQLite3Driver *SQLite3Driver() const { return FSQLite3Driver; }
    void SetSQLite3Driver(TSQLite3Driver *ADriver);
    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &AValue);
    bool OpenReadOnly() const { return FOpenReadOnly; }
    void SetOpenReadOnly(bool AValue);
    bool ShowWaitCursor() const { return FShowWaitCursor; }
    void SetShowWaitCursor(bool AValue) { FShowWaitCursor = AValue; }
    bool KeepConnection() const { return true; }
    void SetKeepConnection(bool) {}
    bool LoadExtensionEnabled() const { return FLoadExtensionEnabled; }
    void SetLoadExtensionEnabled(bool AValue);
    bool AutoInstallGenericCollations() const { return FAutoInstallGenericCollations; }
    void SetAutoInstallGenericCollations(bool AValue) { FAutoInstallGenericCollations = AValue; }
    TSQLiteDB Handle() const { return FDB; }
    // The connection's own copy of the declared-type mappings; assigning copies
    // (and forgets the field types the schema answers hold).
    const TDLTypeMappings &TypeMappings() const { return FTypeMappings; }
    void SetTypeMappings(const TDLTypeMappings &AValue);
    bool SupportsDataType(TFieldType ADataType) const { return FTypeMappings.SupportsDataType(ADataType); }
    TDatabaseStatus Status() const;
    // The text encoding of the main database; UTF-8 while closed.
    QStringConverter::Encoding Encoding();
    bool GetDatabaseReadOnly(const QString &ADatabase) const;

    // Creates the file (which must not exist) and opens it; the page size and the
    // encoding are set before auto-vacuum, which would otherwise fix the page size.
    void CreateDatabase(int AAutoVacuum, int APageSize, const QString &AEncoding, const QByteArray &AEncryptionKey);
    void CheckConnected();
    void Interrupt();

    // Keys by schema name ("main", attached aliases). Setting one while connected
    // rekeys that database.
    virtual void SetEncryptionKeys(const QString &ADatabaseName, const QByteArray &AValue);
    QByteArray GetEncryptionKeys(const QString &ADatabaseName) const;

    // 3 for "SQLite format 3", 2 for a header that mentions "SQLite 2", else 0.
    static int SQLiteFileVersion(const QString &AFileName);

    // --- errors
    // Raises the decorated error for AErrorCode; returns it when it is no error.
    int RaiseError(int AErrorCode, const QString &ASQL, const TParams *AParams);
    int CheckResult(int AErrorCode, const QString &ASQL)
    {
        // SQLITE_OK, SQLITE_ROW and SQLITE_DONE need no call (the header holds no SQLite names).
        return AErrorCode == 0 || AErrorCode == 100 || AErrorCode == 101 ? AErrorCode
                                                                         : RaiseError(AErrorCode, ASQL, nullptr);
    }
    ESQLiteException CreateError(const QString &AMsg, bool AIsFatal);
    // Adds position, alias, file, statement and parameters to an ESQLiteException;
    // secrets of the statement are masked in everything it adds.
    void DecorateError(std::exception &AError, const QString &ASQL, const TParams *AParams);

    // --- statements
    std::unique_ptr<TSQLiteSQLHandle> CreateSQLHandle(const QString &ASQL);
    void Prepare(TSQLiteSQLHandle &ASQLHandle);
    void ExecuteNext(TSQLiteSQLHandle &ASQLHandle);
    // Runs ASQL only when it is exactly one statement, by the library's own word
    // on where the statement ends; otherwise runs nothing and says what it found.
    // For text built from names and SQL read out of a file.
    enum class TOneStatement { osRan, osNoStatement, osSeveralStatements };
    TOneStatement ExecuteOneStatement(const QString &ASQL);
    // Runs AWork with the shadow tables of virtual tables writable (defensive
    // mode lifted), for copies of an index's own rows that its module cannot
    // rebuild; defensive mode, and the statements kept while it was off, are
    // back as before however AWork ends.
    void WithShadowTablesWritable(const std::function<void()> &AWork);
    void Execute(const QString &ASQL) { Execute(ASQL, static_cast<const TParams *>(nullptr)); }
    void Execute(const QString &ASQL, const TParams *AParams);
    // One unnamed parameter per value: Boolean, integers (as large integers),
    // doubles and date-times (as floats), currency and texts bind by kind;
    // anything else binds as NULL.
    void Execute(const QString &ASQL, std::initializer_list<Variant> AValues);
    // The names of the first statement's parameters ("" for an unnamed one); none when
    // it does not prepare. Inside a structure scope, read once per text and schema versions.
    void GetParamNames(const QString &ASQL, QStringList &ANames);
    void CreateParams(const QString &ASQL, TParams &AParams);
    // The parameters of a statement already prepared.
    void CreateParams(sqlite3_stmt *AStmt, TParams &AParams);
    void BindParams(TSQLiteSQLHandle *ASQLHandle, const TParams &AParams);
    void BindParamsToStatement(sqlite3_stmt *AStmt, const TParams &AParams, const QString &ASQL);
    QString GetStringValue(const QString &ASQL) { return QuerySingleValue(ASQL); }
    bool IsPreparableSQL(const QString &ASQL);
    bool IsValidSQL(const QString &ASQL);
    QString SyntaxErrorMessage(const QString &ASQL);
    bool IsUnsupportedSyntax(const QString &ASQL) { return !SyntaxErrorMessage(ASQL).isEmpty(); }
    void CheckValidSQL(const QString &ASQL);
    // Prepares the first statement of ASQL; reports by result.
    int PrepareStatement(const QString &ASQL, sqlite3_stmt *&AStmt) { return PrepareStatement(ASQL, AStmt, nullptr); }
    void PrepareChecked(const QString &ASQL, sqlite3_stmt *&AStmt);
    // Whether running AStmt (prepared from ASQL) may change the database. Without
    // sqlite3_stmt_readonly an INSERT, UPDATE or DELETE counts as writing.
    bool StatementWrites(sqlite3_stmt *AStmt, const QString &ASQL) const;
    // One step of a prepared statement of this connection, with its callbacks
    // guarded (progress, busy state of the main thread).
    int Step(sqlite3_stmt *AStmt);
    int LastErrorByteOffset() const { return FLastErrorByteOffset; }

    // --- rows between SQLite and datasets (.Rows.cpp). A row is found again by the
    // dataset's key: KeyFieldNames (its fields) and OriginKeyFieldNames (the
    // table's columns). Values are always bound, every name is quoted.
    static TDLRecDataClass RecDataClass();
    // Appends one row buffer filled from the row AStmt is on. Without ALoadBlobs an
    // SQL dataset with a key gets long texts as a preview and large blobs left
    // out (both marked not full), compared with SQLiteDatabase::MaxBlobSize.
    void LoadRecord(TDLDataSet *ADataSet, sqlite3_stmt *AStmt, bool ALoadBlobs);
    // See SQLiteDatabase::TRecordLayout.
    using TRecordLayout = SQLiteDatabase::TRecordLayout;
    TRecordLayout RecordLayout(TDLDataSet *ADataSet, sqlite3_stmt *AStmt) const;
    void LoadRecord(TDLDataSet *ADataSet, sqlite3_stmt *AStmt, bool ALoadBlobs, const TRecordLayout &ALayout);
    // Fills ARow (a fresh or Init-ed buffer of ALayout's store) from the row AStmt is on, as LoadRecord fills
    // the row it appends.
    void LoadRow(TDLSQLiteRecData &ARow, sqlite3_stmt *AStmt, bool ALoadBlobs, const TRecordLayout &ALayout);
    // Completes a value LoadRecord left out of the active buffer; a row that is
    // gone leaves it as it was.
    void LoadField(TDLDataSet *ADataSet, TField *AField);
    // The stored TEXT (only from a UTF-8 file, as its bytes) or BLOB value of
    // AField in ADataSet's current row, read again from its table by the row's
    // key without touching the row: a large value read once, as the library holds
    // it. False for other storage classes and where the row cannot be found again.
    bool ReadStoredBytes(TDLDataSet *ADataSet, TField *AField, QByteArray &ABytes, int &AStorageClass);
    // Replaces the store's rows by rows [AOffset, AOffset + ALimit) of AHandle's
    // statement, counting from where AHandle's row counter stands.
    void LoadRecords(TDLDataSet *ADataSet, TSQLiteSQLHandle &AHandle, qint64 AOffset, qint64 ALimit);
    // "Could not insert empty record" when no field qualifies. AInsertNulls does not
    // change the statement of the first two forms.
    void InsertCurrentRecord(TDataSet *ADataSet, const QString &ATableName, bool AInsertNulls,
                             const QString &ASkipFieldName);
    void InsertCurrentRecordIntf(IKorrinDataSet &ASource, const QString &ATableName, bool AInsertNulls);
    // Null fields stay out of the statement (their columns take their defaults);
    // with AInsertNulls a NULL written into a field of the row goes in as NULL.
    void InsertCurrentRecordDL(TDLDataSet *ADataSet, const QString &ATableName, bool AInsertNulls);
    void InsertDataSet(TDataSet *ADataSet, const QString &ATableName, bool AInsertNulls, const QString &ASkipFieldName);
    void PerformInsert(TDLDataSet *ADataSet, const QString &ATableName);
    // Both raise "Cannot update a read-only dataset" without a key, and an
    // EDatabaseError when the statement found no row by the old key values (the
    // row was changed or deleted meanwhile): an edit is never taken as saved
    // when it reached nothing.
    void PerformUpdate(TDLDataSet *ADataSet, const QString &ATableName);
    void PerformDelete(TDLDataSet *ADataSet, const QString &ATableName);
    QString GetKeyWhereClause(TDLDataSet *ADataSet);
    // Appends the old key values to AParams.
    QString GetKeyWhereClauseWithParams(TDLDataSet *ADataSet, TParams &AParams);
    // Reads the current row back into the active buffer; false when it is gone.
    bool RefreshCurrentRecord(TDLDataSet *ADataSet, const QString &ATableName);
    // The rows the last statement run by ExecuteNext changed (its own changes).
    qint64 LastStatementChanges() const { return FStatementChanges; }

    // --- catalog (.Catalog.cpp). Name arguments may be qualified ("schema.name")
    // and quoted; a name without a schema means main. Names come back quoted only
    // where needed. Operations that read a CREATE text or count rows raise
    // "Database not connected." while closed; the name lists and the existence
    // tests of tables and views answer nothing then.
    QString QuerySingleValue(const QString &ASQL);
    void QueryValueList(const QString &ASQL, QStringList &AStrings, int AColumnIndex = 0);
    void GetValues(const QString &ASQL, QStringList &AValues) { QueryValueList(ASQL, AValues, 0); }
    // Column names and every row of the first statement, values as text (NULL as "").
    IRecordSetPtr GetRecordSet(const QString &ASQL);
    // AParams are bound to the counted statement.
    qint64 CountQueryRows(const QString &ASQL, const TParams *AParams = nullptr);
    qint64 GetRecordCount(const QString &ASQL, const TParams *AParams = nullptr);
    bool HasSQLCursor(const QString &ASQL);
    bool HasOrderBy(const QString &ASQL) const;
    bool IsSelectSQL(const QString &ASQL) const;
    bool IsSimpleSelect(const QString &ASQL) const;
    // The rows of "pragma integrity_check", one line each.
    QString IntegrityCheck();
    void RefreshDatabaseList();
    // One "name=file" line per database, from "pragma database_list".
    QStringList GetDatabases() const { return FCatalog.Databases(); }
    void GetDatabaseNames(QStringList &AList) const;
    bool IsAttachedSchema(const QString &ASchema) const;
    QString GetSchemaVersionSignature();
    void GetTableNamesForDatabase(const QString &ADatabaseName, QStringList &ATableNames, bool ASystemTables,
                                  bool AShadowTables, bool AQualifyTableNames);
    void GetTableNames(QStringList &AList, bool ASystemTables);
    void GetViewNamesForDatabase(const QString &ADatabaseName, QStringList &AViewNames, bool AQualifyViewNames);
    void GetViewNames(QStringList &AList);
    void GetTriggerNamesForDatabase(const QString &ADatabaseName, QStringList &ATriggerNames,
                                    bool AQualifyTriggerNames);
    void GetTriggerNames(QStringList &AList);
    void GetTableTriggerNames(const QString &ATableName, QStringList &ATriggerNames);
    // The temp triggers that act on the table, wherever it lives.
    void GetTemporaryTriggerNames(const QString &ATableName, QStringList &ATriggerNames);
    void GetIndexNamesForDatabase(const QString &ADatabaseName, QStringList &AIndexNames, bool ASystemIndexes,
                                  bool AQualifyIndexNames);
    void GetIndexNames(QStringList &AList, bool ASystemIndexes);
    void GetTableIndexNames(const QString &ATableName, QStringList &AIndexNames);
    bool TableExists(const QString &ATableName) override;
    bool ViewExists(const QString &AViewName);
    // Any object; an unqualified name is also looked for in temp.
    bool ObjectExists(const QString &AObjectName);
    static bool IsTemporaryTable(const QString &ATableName);
    static bool IsTemporaryView(const QString &AViewName);
    bool IsTempTrigger(const QString &ATriggerName);
    // The file exists, or the database is ":memory:".
    bool Exists() const;
    // The name without its schema begins with "sqlite_", in any letter case.
    static bool IsSystemTable(const QString &ATableName);
    bool IsVirtualTable(const QString &ATableName);
    bool IsVirtualTableWithModule(const QString &ATableName, QString &AModuleName);
    bool IsFtsVirtualTable(const QString &ATableName);
    bool IsWithoutRowID(const QString &ATableName);
    bool IsStrict(const QString &ATableName);
    // False without table_list; else appends the schema's shadow tables.
    bool GetShadowTableNames(const QString &ADatabaseName, QStringList &AList);
    bool IsShadowTable(const QString &ATableName);
    bool IsFtsShadowTable(const QString &ATableName);
    bool IsRtreeShadowTable(const QString &ATableName);
    bool CanModifyTable(const QString &ATableName);
    // Through the catalog's cache; an index or trigger is looked up in the schema of
    // AOwnerName (its table) when given.
    QString GetObjectDDL(const QString &AOwnerName, const QString &AObjectName);
    QString GetTriggerDDL(const QString &AOwnerName, const QString &AObjectName, bool AIsTemporary);
    // APrefix1, APrefix2, ...: the first that no object of the schema is named.
    QString GetUniqueTableName(const QString &ADatabaseName, const QString &APrefix);
    // The SELECT a table dataset opens: the row id as itself (when the table has
    // one), then AFields (every column when null or empty), from the table.
    QString GetSelectSQL(const QString &ATableName, const QStringList *AFields);
    void DropTable(const QString &ATableName) override;
    void DropView(const QString &AViewName) override;
    // Asked of the driver once per open unless set; 0 makes the catalog go by names.
    bool SupportsTableList();
    void SetSupportsTableList(int AValue);

    // --- answers about the schema (.Structure.cpp). While a structure scope is
    // open, what a dataset asks about tables and queries as it opens (columns,
    // keys, whether a name is a table or a view) is answered from the catalog when
    // it was read before under the same schema versions. The outermost scope reads
    // the versions of every schema once; when they moved, it forgets the answers
    // and the CREATE texts and has SQLite read the schema again. It holds the read
    // of the main database open until it ends, or until the connection lets its
    // cursors go (as it does before any statement but a SELECT). Outside a scope,
    // or when the versions cannot be read, every question goes to SQLite.
    using TStructureScope = SQLiteDatabase::TStructureScope;
    // A statement prepared inside a scope to describe a query of one statement,
    // kept for the next open or description of the same text in that scope; it
    // goes when the scope ends or lets its read go, and when the schema changes.
    // Take gives it up to the caller (nullptr when none was kept for ASQL).
    void KeepDescribingStatement(std::unique_ptr<TSQLiteSQLHandle> AHandle);
    std::unique_ptr<TSQLiteSQLHandle> TakeDescribingStatement(const QString &ASQL);
    // The answer kept under AKey, else AAsk's, kept when a scope allows it.
    template <typename T, typename F> T StructureAnswer(const QString &AKey, F &&AAsk)
    {
        if (const std::any *known = FindStructureAnswer(AKey)) {
            if (const T *value = std::any_cast<T>(known)) {
                return *value;
            }
        }
        T value = AAsk();
        StoreStructureAnswer(AKey, value);
        return value;
    }
    // The name of the table's INTEGER PRIMARY KEY column, which is its row id;
    // empty when it has none (or is WITHOUT ROWID). ASchema "" is main.
    QString IntegerPrimaryKeyColumn(const QString &ASchema, const QString &ATable);

    // --- field and key information (.Fields.cpp). Operations that prepare a
    // statement raise "Database not connected." while closed.
    const QMetaObject *GetFieldClass(TFieldType AFieldType) const;
    // Clears AList, then the result column names of ASQL.
    void GetFieldNamesFromSQL(const QString &ASQL, QStringList &AList);
    // The columns "select *" gives, generated ones included.
    void GetFieldNamesFromTable(const QString &ATableName, QStringList &AList);
    // The stored columns (table_info), appended to AList.
    void GetDataFieldNamesFromTableForDatabase(const QString &ADatabaseName, const QString &ATableName,
                                               QStringList &AList);
    void GetDataFieldNamesFromTable(const QString &ATableName, QStringList &AList);
    // The columns of a prepared statement; ADataSet (may be null) lends its
    // persistent fields' types, and a table dataset its table's NOT NULL flags.
    void GetFieldRecs(TDataSet *ADataSet, sqlite3_stmt *AStmt, TFieldRecordArray &AFields);
    void GetFieldsFromSQL(const QString &ASQL, TFieldRecordArray &AFields);
    // The stored columns of a table, from its table_info.
    void GetFields(const QString &ATableName, TFieldRecordArray &AFieldRecs);
    // Replaces the dataset's field definitions by the statement's columns.
    void InitializeFieldDefs(sqlite3_stmt *AStmt, TDataSet *ADataSet);
    // Completes the parser's description of a single SELECT of plain columns:
    // every result column traced to its table column, declared types, generated
    // columns, row ids and, for a simple single-table query, the key. Raises when
    // a result column does not trace to a table column.
    void GetFieldInfoFromSQL(const QString &ASQL, TFieldInfoRecs &AFieldInfoRecs, TTableInfoRecs &ATableInfoRecs,
                             TDataSet *ADataSet);
    // Appends the row-id aliases ("rowid", "_rowid_", "oid") that no column hides;
    // none for views, virtual and WITHOUT ROWID tables.
    void GetRowIDFields(const QString &ATableName, QStringList &AList);
    QString GetRowIDFieldName(const QString &ATableName);
    bool IsRowIDField(const QString &ATableName, const QString &AFieldName);
    // The row id's alias, else the primary-key columns joined by ";", else "".
    QString GetKeyFieldNames(const QString &ATableName);
    // The dataset filter as an SQL condition (TranslateFilterExpression), or ""
    // when it stays with the dataset: it names a date, time or GUID field of
    // ADataSet, an aliased field or one of AExcluded, or holds a parameter.
    QString FixFilterExpression(const QString &AFilter, TDataSet *ADataSet,
                                const QStringList &AExcluded = QStringList());
    // The dataset filter as a condition appended to AStatementToWhere (a statement
    // ending in its WHERE keyword): FixFilterExpression that also keeps out the date,
    // time and GUID columns of AColumns (a dataset not yet open has no fields to tell
    // them by), and "" when the statement cannot take the condition (a name it lacks).
    QString FilterConditionFor(const QString &AFilter, TDataSet *ADataSet, const TFieldRecordArray &AColumns,
                               const QString &AStatementToWhere);
    // A ";"-separated name list as quoted names joined by ", ".
    static QString FormatFieldsList(const QString &AValue);
    // The connection's type mappings' own conversions (.Fields.cpp).
    QString DataTypeToSQLStr(TFieldType ADataType) const;
    QString DataTypeToSQLStr(TFieldType ADataType, int ASize, int AScale) const;
    void SQLStrToDataType(const QString &ADeclaredType, QString &ADataType, QString &ASize, QString &AScale) const;
    void SQLStrToDataType(const QString &ADeclaredType, TFieldType &ADataType, QString &ASize, QString &AScale) const;
    void SQLStrToDataType(const QString &ADeclaredType, TFieldType &ADataType, int &ASize, int &AScale) const;

    // --- index information (.Indexes.cpp)
    void UpdateIndexDefs(const QString &ATableName, TIndexDefs &AIndexDefs);
    bool IsPrimaryKeyIndex(const QString &ADbPrefix, const IRecordSet &AIndexList, int ARow,
                           const QStringList &APKColumns);
    bool HasPrimaryKeyIndex(const QString &ADbPrefix, const IRecordSet &AIndexList, const QStringList &APKColumns);
    // An empty AIndexName means the primary key.
    void GetIndexFields(const QString &ATableName, const QString &AIndexName, QStringList &AFields);
    // The indexes created by CREATE INDEX, not those of constraints.
    void GetIndexes(const QString &ATableName, QStringList &AIndexes);
    // Every index, the primary key first.
    void GetIndexes(const QString &ATableName, TIndexRecordArray &AIndexRecs);

    // --- library capabilities and catalogs (.Capabilities.cpp); lists are sorted
    // and appended to what the target holds.
    TSQLiteLibraryCapabilities Capabilities();
    bool HasCapability(TSQLiteLibraryCapability ACapability);
    void GetCollationNames(const QString &ADatabase, QStringList &ACollations);
    void GetCollationNames(QStringList &ACollations) { GetCollationNames(QString(), ACollations); }
    void GetFunctionNames(const QString &ADatabase, QStringList &AFunctions);
    void GetFunctionNames(QStringList &AFunctions) { GetFunctionNames(QString(), AFunctions); }
    void GetModuleNames(const QString &ADatabase, QStringList &AModules);
    void GetModuleNames(QStringList &AModules) { GetModuleNames(QString(), AModules); }
    void GetPragmaNames(const QString &ADatabase, QStringList &APragmas);
    void GetPragmaNames(QStringList &APragmas) { GetPragmaNames(QString(), APragmas); }
    void GetRoutines(const QString &ADatabase, TSQLiteRoutineList &AList);
    void GetRoutines(TSQLiteRoutineList &AList) { GetRoutines(QString(), AList); }

    // --- attach, detach, copies (.Backup.cpp)
    // Called after every step of a backup; setting ACancel stops it.
    using TProgressProc = std::function<void(int ARemaining, int APageCount, bool &ACancel)>;
    // What Backup returns when its progress method stopped it (SQLITE_INTERRUPT).
    static constexpr int BackupCancelled = 9;
    // The key is bound, never written into the statement; without a key a file
    // the first attempt cannot read is attached again with the empty key.
    void Attach(const QString &AFileName, const QString &AAlias, const QByteArray &AEncryptionKey);
    void Detach(const QString &AAlias);
    // Restarts another connection's writes may cause before a backup finishes
    // under a read transaction of its own.
    static constexpr int MaxBackupRestarts = 3;
    // Copies main into AFileName through the online backup; returns the library's
    // result code, BackupCancelled when stopped. A stopped copy leaves the target
    // as it was before (the library rolls it back): an empty file when it was new.
    // Raises when writers keep the copy from ever holding the database still.
    int Backup(const QString &AFileName, const TProgressProc &AProgress);
    // VACUUM INTO a file that is not one of this connection's databases.
    void VacuumInto(const QString &AFileName);
    // Whether AFileName is the file (device and inode) of main or an attached
    // database, or one of their companions (-journal, -wal, -shm), there or not yet.
    bool IsDatabaseFile(const QString &AFileName);

    // --- transactions, savepoints, pragmas
    bool InTransaction() const override;
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    int SavepointCount() const { return FSavepoints.Count(); }
    QString GetSavepoint(int AIndex) const { return FSavepoints.Items(AIndex); }
    const TSavepointList &Savepoints() const { return FSavepoints; }
    // Runs AAction once no transaction is open on the connection: now when
    // none is, else after the statement run through Execute that ends it
    // (COMMIT, ROLLBACK, the last RELEASE, or SQLite's own rollback after a
    // failure), or before the next one when it ended another way. Settings
    // that SQLite ignores inside a transaction (PRAGMA foreign_keys) wait
    // here. An action's error is logged and dropped; waiting actions are
    // dropped when the connection closes.
    void AfterTransaction(std::function<void()> AAction);
    int PragmaCount() const { return FPragmas->Count(); }
    TSQLitePragmaOption *GetPragma(int AIndex) const { return FPragmas->Items(AIndex); }
    TSQLitePragmaOption *GetPragmaByName(const QString &AName) const { return FPragmas->GetByName(AName); }
    TSQLitePragmaOptions &Pragmas() const { return *FPragmas; }
    TSQLiteDatabaseParams &DatabaseParams() const { return *FDatabaseParams; }

    // --- cursor holders and holds
    void RegisterCursorHolder(IDLCursorHolder *AHolder);
    void UnregisterCursorHolder(IDLCursorHolder *AHolder);
    void ReleaseCursors();
    bool AnyCursorReading() const;
    void NoteRead();
    // When the last read was; 0 after ResetHandles.
    TDateTime GetLastLockTime() const;
    // Resets every statement handle but AExcept, and lets the cursors go.
    void ResetHandles(const TSQLiteSQLHandle *AExcept = nullptr);
    void BeginHold();
    void EndHold();
    int HoldDepth() const { return FHoldDepth.load(); }
    bool Busy() const;
    bool StatementIsBusy(sqlite3_stmt *AStatement) const;
    int OpenStatementCount() const;
    // Text (keys masked) and pointer of every statement the library has open on the connection.
    QList<QPair<QString, sqlite3_stmt *>> GetOpenStatements() const;
    bool IsOwnStatement(sqlite3_stmt *AStatement) const;
    int PageCount();
    int PageSize();

    // --- change detection (.Changes.cpp). The signatures the last change check
    // saw: schema versions and data versions of every schema of the database list
    // (each joined with ","), the library's total-changes counter and the rollbacks. They start
    // empty and survive a disconnect, so the first check after a connect announces.
    const QString &SchemaVersion() const { return FSchemaVersion; }
    const QString &DataVersion() const { return FDataVersion; }
    qint64 TotalChanges() const { return FTotalChanges; }
    // 0 while closed.
    qint64 GetChanges() const;
    qint64 GetTotalChanges() const;
    qint64 GetLastInsertRowID() const;
    QString GetDataVersion();
    // Rollbacks of this connection's transactions and savepoints so far (ROLLBACK, ROLLBACK
    // TO, and those the library makes when a statement fails): none of them moves a signature
    // above, yet what the connection reads afterwards may differ from what it read before.
    qint64 RollbackCount() const { return FRollbacks; }
    // Whether the open transaction has written anything (the library's own
    // transaction state); false outside a transaction, after COMMIT, ROLLBACK or
    // a RELEASE that ended the transaction.
    bool HasPendingChanges() const;
    // Pair them around long runs of statements: listeners hear one change at the
    // outermost enable.
    void DisableChangeNotifications();
    void EnableChangeNotifications();
    bool ChangeNotificationsDisabled() const { return FChangeLockCount > 0; }
    // Compares the signatures with those seen last and fires OnChange when any
    // moved; a moved schema version also forgets the cached CREATE texts. Does
    // nothing while opening or while notifications are disabled. Raises when the
    // signatures cannot be read (a lock held too long by another connection).
    void CheckForChanges();

protected:
    bool GetConnected() const override { return FDB != nullptr; }
    void DoConnect() override;
    void DoDisconnect() override;
    virtual void OpenDatabase(bool ACreate);
    // The hooks get the statement as it runs; the events and the SQL log get it
    // with its secrets masked.
    virtual void DoBeforePrepare(const QString &ASQL);
    virtual void DoAfterPrepare(const QString &ASQL, int AErrorCode);
    virtual void DoBeforeExecute(const QString &ASQL);
    virtual void DoAfterExecute(const QString &ASQL);
    virtual void DoLoadExtension();
    virtual void DoOnProgress(bool &AContinue);
    virtual void DoChange();
    // Refuses to close over uncommitted changes; the caller commits or rolls back.
    void CheckDisconnect() override;

    TSQLiteDB FDB = nullptr;
    TSQLiteCatalog FCatalog;

private:
    class TStepScope;
    friend class TSQLiteSQLHandle;
    friend class TStepScope;
    friend class SQLiteDatabase::TStructureScope;

    static int ProgressCallback(void *AContext);
    // The library's rollback hook: counts, runs nothing.
    static void RollbackCallback(void *AContext);
    static void ProfileCallback(void *AContext, const char *ASQL, quint64 ATime);
    static void CollationNeededCallback(void *AContext, sqlite3 *ADB, int ATextRep, const char *AName);

    void UnregisterHandle(TSQLiteSQLHandle *AHandle);
    // Remembers the key an ATTACH ... KEY ? statement of AHandle has bound.
    void NoteBoundAttachKey(const TSQLiteSQLHandle &AHandle, const TParams *AParams);
    // Raises when AFileName is one of this connection's database files.
    void CheckCopyTarget(const QString &AFileName);
    // Catalog helpers (.Catalog.cpp).
    void AppendSchemaNames(const QString &ADatabaseName, const QString &AType, QStringList &ANames, bool ASystemNames,
                           bool AQualify);
    bool SchemaObjectExists(const QString &AName, const QString &AType);
    // Name to lower-case kind of "pragma schema.table_list[(name)]".
    QHash<QString, QString> TableListKinds(const QString &ASchema, const QString &ATableName = QString());
    bool IsShadowOf(const QString &ATableName, std::optional<SQLiteCatalog::TShadowOwner> (*AOwnerOf)(const QString &));
    // The schema an unqualified trigger target resolves to, as the library looks names up.
    QString TriggerTableSchema(const QString &ATableName);
    QStringList ResultColumnNames(const QString &ASQL);
    // The names of a listing pragma (of one schema when ADatabase is given), each
    // once, sorted ignoring case, appended to AList.
    void AppendListedNames(const QString &ADatabase, const QLatin1String &APragma, QStringList &AList);
    void SetDefensive(bool AOn);
    // Null, and nothing kept, unless a structure scope found the versions holding.
    const std::any *FindStructureAnswer(const QString &AKey) const;
    void StoreStructureAnswer(const QString &AKey, std::any AValue);
    void EnterStructureScope();
    void LeaveStructureScope();
    void ReleaseStructureHold();
    // Runs and forgets the actions AfterTransaction keeps.
    void RunAfterTransaction() noexcept;
    // What was kept under the hold (the describing statement, the versions) goes.
    void DropHeldAnswers();
    // GetFieldInfoFromSQL as read from SQLite.
    void ReadFieldInfo(const QString &ASQL, TFieldInfoRecs &AFieldInfoRecs, TTableInfoRecs &ATableInfoRecs,
                       TDataSet *ADataSet);
    // Enters FStep.Busy inside a step on the owning main thread; false elsewhere.
    bool EnterStepBusy();
    // Lets the loop through when 30 ms of the step (or run) have passed since it last did.
    // False when the user stopped the operation the pump reported to.
    bool PumpIfDue();
    // Inside a run, after one of its statements: the loop as a step lets it through;
    // raises the interrupt error when an Interrupt came meanwhile.
    void PumpBetweenStatements(const QString &ASQL);
    // AFacts, when given, are ASQL's (found before); otherwise they are found only if needed.
    int PrepareStatement(const QString &ASQL, sqlite3_stmt *&AStmt, const TStatementFacts *AFacts);
    // The facts of the statement ExecuteNext runs when ASQL is its text; nullptr otherwise.
    const TStatementFacts *ExecutingFacts(const QString &ASQL) const;
    // DoAfterExecute's bookkeeping, given ASQL's facts.
    void AfterStatement(const QString &ASQL, const TStatementFacts &AFacts);
    void TrackKeyPragma(const TStatementFacts &AFacts);
    // Keeps AValue as the key of the schema named AName (a KeyName) and among the known keys.
    void StoreKey(const QString &AName, const QByteArray &AValue);
    // Answers whether a read since the last release is still to be let go of; the
    // tick sleeps after a release until the next read.
    bool IdleReleaseTick();
    // The change check after a statement: a signature that cannot be read then
    // is logged, not raised, since the statement itself succeeded.
    void CheckForChangesAfterStatement();
    // After a row statement: announces when this connection's change counter moved,
    // without reading the versions (a statement of four reads less per row).
    void CheckForOwnWrites();
    // Sets or clears the library's profile hook as OnProfile or OnProfileText is set or not; before
    // every prepare and step.
    void SyncProfileHook();
    bool IsOwnerThread() const;
    // Column AColumn of AStmt's row into AField of ARow (.Rows.cpp).
    void LoadColumn(TDLSQLiteRecData &ARow, sqlite3_stmt *AStmt, int AColumn, TField *AField, bool ALoadBlobs);
    // The same into slot ASlot of ARow's store, which is AField's.
    void LoadColumn(TDLSQLiteRecData &ARow, sqlite3_stmt *AStmt, int AColumn, int ASlot, const TField *AField,
                    bool ALoadBlobs, bool AMayDefer);
    // Texts up to this many bytes are decoded into FTextScratch.
    static constexpr int ScratchTextBytes = 4096;
    // Runs a generated UPDATE or DELETE and raises when it found no row.
    void ExecuteKeyed(const QString &ASQL, const TParams &AParams, const QString &ATableName, const QString &AWhat);
    // Execute with parameters given as a TParams or as values (numbered from 1).
    void RunStatements(const QString &ASQL, const TParams *AParams, std::initializer_list<Variant> AValues);
    // Prepare and ExecuteNext past their connection check, for a caller that made it.
    void PrepareNextStatement(TSQLiteSQLHandle &ASQLHandle);
    void RunPreparedStatement(TSQLiteSQLHandle &ASQLHandle);
    void BindValues(TSQLiteSQLHandle &AHandle, std::initializer_list<Variant> AValues);
    // One parameter that is not NULL, bound as a field of AType holding AValue.
    void BindValue(sqlite3_stmt *AStmt, int AIndex, TFieldType AType, const Variant &AValue, const QString &ASQL);

    TSQLite3Driver *FSQLite3Driver = nullptr;
    bool FCorruptedFile = false;
    std::unique_ptr<TSQLiteDatabaseParams> FDatabaseParams;
    QString FFileName;
    TDLTypeMappings FTypeMappings;
    bool FLoadExtensionEnabled = false;
    // Whether the library's profile hook is set (see SyncProfileHook).
    bool FProfileHooked = false;
    TSavepointList FSavepoints;
    // See AfterTransaction.
    std::vector<std::function<void()>> FAfterTransaction;
    std::unique_ptr<TSQLitePragmaOptions> FPragmas;
    QList<TSQLiteSQLHandle *> FSQLHandles;
    std::unique_ptr<QList<IDLCursorHolder *>> FCursorHolders;
    QElapsedTimer FLastLockClock;
    std::atomic<int> FHoldDepth{0};
    bool FOpenReadOnly = false;
    bool FShowWaitCursor = true;
    bool FOpening = false;
    bool FDefensiveSuspended = false;
    std::optional<QStringConverter::Encoding> FEncoding;
    std::shared_ptr<IAsync> FAsync;
    std::unique_ptr<TRepeatWhileWork> FIdleRelease;
    bool FAutoInstallGenericCollations = false;
    QMap<QString, QByteArray> FEncryptionKeys;
    // Every key the connection has set, attached with or rekeyed to: masked in
    // every text that leaves it for as long as it lives.
    TKnownSecrets FKnownKeys;
    // The key bound to the ATTACH being run, recorded when it has run.
    QByteArray FBoundAttachKey;
    int FLastErrorByteOffset = -1;
    // Prepares under way (one nests in another only through the library's callbacks).
    int FPrepareDepth = 0;
    // The last short text run, with its split and the facts of its first
    // statement, and the UTF-8 form of the last short text prepared.
    std::unique_ptr<SQLiteDatabase::TTextMemo> FTextMemo;
    // Row statements with parameters kept after their run, for the next run of their text.
    std::unique_ptr<class TSQLiteStatementCache> FStatementCache;
    // The thread that opened the connection; statements run only there.
    Qt::HANDLE FOwnerThread = nullptr;
    bool FOwnerIsMain = false;
    // The statement stepping right now.
    SQLiteDatabase::TStepState FStep;
    bool FDestroying = false;
    // The open structure scopes and what they hold.
    SQLiteDatabase::TStructureState FStructure;
    QString FSchemaVersion;
    QString FDataVersion;
    qint64 FTotalChanges = 0;
    qint64 FRollbacks = 0;
    qint64 FRollbacksSeen = 0;
    int FChangeLockCount = 0;
    qint64 FStatementChanges = 0;
    // The rows' short texts are decoded here, on the connection's thread, before a row copies them.
    QString FTextScratch;
};
