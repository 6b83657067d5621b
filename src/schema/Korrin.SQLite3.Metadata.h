// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite schema model: everything a CREATE statement of SQLite can say
// (column and table constraints with their names and conflict clauses, keys,
// generated columns, STRICT and WITHOUT ROWID tables, partial and expression
// indexes, triggers, view columns, virtual tables) on top of the neutral
// model, and the collections of one attached schema. Tables, views and
// virtual tables keep their generated CREATE text; the designers edit clones
// and read it, the live model never builds it unasked.
#pragma once

#include "schema/Korrin.DbCommon.BaseMetadata.h"

#include <QSet>

#include <functional>
#include <memory>

class TSQLiteCheckConstraintInfo : public TBaseConstraintInfo {
    Q_OBJECT
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)
    Q_PROPERTY(QString ConflictClause READ ConflictClause WRITE SetConflictClause)
    SCHEMA_VALUE_PROPERTY(QString, Expression)
    SCHEMA_VALUE_PROPERTY(QString, ConflictClause)
public:
    Q_INVOKABLE explicit TSQLiteCheckConstraintInfo(QObject *AParent = nullptr) : TBaseConstraintInfo(AParent) {}
};

// A FOREIGN KEY of a table or a REFERENCES clause of a column. Column names
// and the parent table are raw; the parent is never schema-qualified.
class TSQLiteForeignKeyInfo : public TBaseConstraintInfo {
    Q_OBJECT
    Q_PROPERTY(TIdentString ParentTableName READ ParentTableNameIdent WRITE SetParentTableNameIdent)
    Q_PROPERTY(QStringList ChildKey READ ChildKey WRITE SetChildKey)
    Q_PROPERTY(QStringList ParentKey READ ParentKey WRITE SetParentKey)
    Q_PROPERTY(QString ChildKeyDisplay READ ChildKeyDisplay)
    Q_PROPERTY(QString ParentKeyDisplay READ ParentKeyDisplay)
    Q_PROPERTY(QString OnDeleteAction READ OnDeleteAction WRITE SetOnDeleteAction)
    Q_PROPERTY(QString OnUpdateAction READ OnUpdateAction WRITE SetOnUpdateAction)
    Q_PROPERTY(QString MatchIdentifier READ MatchIdentifier WRITE SetMatchIdentifier)
    Q_PROPERTY(QString Deferrable READ Deferrable WRITE SetDeferrable)
    Q_PROPERTY(QString Initially READ Initially WRITE SetInitially)
    SCHEMA_NAME_PROPERTY(OnDeleteAction)
    SCHEMA_NAME_PROPERTY(OnUpdateAction)
    SCHEMA_VALUE_PROPERTY(QString, MatchIdentifier)
    SCHEMA_VALUE_PROPERTY(QString, Deferrable)
    SCHEMA_VALUE_PROPERTY(QString, Initially)
public:
    Q_INVOKABLE explicit TSQLiteForeignKeyInfo(QObject *AParent = nullptr) : TBaseConstraintInfo(AParent) {}

    const QString &ParentTableName() const { return FParentTableName; }
    // A new parent empties the parent columns, which named the old one's.
    void SetParentTableName(const QString &AValue);
    TIdentString ParentTableNameIdent() const { return {FParentTableName}; }
    void SetParentTableNameIdent(const TIdentString &AValue) { SetParentTableName(AValue.Value); }
    const QStringList &ChildKey() const { return FChildKey; }
    void SetChildKey(const QStringList &AValue);
    const QStringList &ParentKey() const { return FParentKey; }
    void SetParentKey(const QStringList &AValue);
    QString ChildKeyDisplay() const { return MetadataNames::RawNamesIfNeeded(FChildKey); }
    QString ParentKeyDisplay() const { return MetadataNames::RawNamesIfNeeded(FParentKey); }
    // Written as a table constraint rather than on its column.
    bool OnTable() const { return FOnTable; }
    void SetOnTable(bool AValue) { FOnTable = AValue; }
    bool IsTableConstraint() const { return FOnTable || FChildKey.size() != 1; }
    void CopyProperties(const QObject *ASource) override;

private:
    QString FParentTableName;
    QStringList FChildKey;
    QStringList FParentKey;
    bool FOnTable = false;
};

// A column of an index, UNIQUE constraint or primary key: a column name or
// an expression, never both.
class TSQLiteIndexFieldInfo : public TBaseIndexFieldInfo {
    Q_OBJECT
    Q_PROPERTY(QString Collate READ Collate WRITE SetCollate)
    Q_PROPERTY(QString Expression READ Expression WRITE SetExpression)
    SCHEMA_NAME_PROPERTY(Collate)
public:
    Q_INVOKABLE explicit TSQLiteIndexFieldInfo(QObject *AParent = nullptr) : TBaseIndexFieldInfo(AParent) {}
    void SetFieldName(const QString &AValue) override;
    const QString &Expression() const { return FExpression; }
    void SetExpression(const QString &AValue);

private:
    QString FExpression;
};

class TSQLitePrimaryKeyFieldInfo : public TSQLiteIndexFieldInfo {
    Q_OBJECT
    Q_PROPERTY(bool Autoincrement READ Autoincrement WRITE SetAutoincrement)
    SCHEMA_VALUE_PROPERTY(bool, Autoincrement)
public:
    Q_INVOKABLE explicit TSQLitePrimaryKeyFieldInfo(QObject *AParent = nullptr) : TSQLiteIndexFieldInfo(AParent) {}
};

class TSQLiteUniqueConstraintInfo : public TBaseConstraintInfo {
    Q_OBJECT
    Q_PROPERTY(TKorrinObjectListBase *Fields READ FieldsList)
    Q_PROPERTY(QString FieldsDisplay READ FieldsDisplay)
    Q_PROPERTY(QString ConflictClause READ ConflictClause WRITE SetConflictClause)
    SCHEMA_VALUE_PROPERTY(QString, ConflictClause)
public:
    Q_INVOKABLE explicit TSQLiteUniqueConstraintInfo(QObject *AParent = nullptr);
    ~TSQLiteUniqueConstraintInfo() override;
    TKorrinObjectList<TSQLiteIndexFieldInfo> &Fields() const { return *FFields; }
    TKorrinObjectListBase *FieldsList() const { return FFields; }
    QString FieldsDisplay() const;
    TSQLiteIndexFieldInfo *AddField(const QString &AFieldName);

private:
    void FieldsChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);

    TKorrinObjectList<TSQLiteIndexFieldInfo> *FFields;
};

class TSQLiteFieldInfo : public TBaseFieldInfo {
    Q_OBJECT
    Q_PROPERTY(TIdentString NotNullConstraintName READ NotNullConstraintNameIdent WRITE SetNotNullConstraintNameIdent)
    Q_PROPERTY(QString NotNullConflictClause READ NotNullConflictClause WRITE SetNotNullConflictClause)
    Q_PROPERTY(bool Unique READ Unique WRITE SetUnique)
    Q_PROPERTY(TIdentString UniqueConstraintName READ UniqueConstraintNameIdent WRITE SetUniqueConstraintNameIdent)
    Q_PROPERTY(QString UniqueConflictClause READ UniqueConflictClause WRITE SetUniqueConflictClause)
    Q_PROPERTY(TIdentString CollateConstraintName READ CollateConstraintNameIdent WRITE SetCollateConstraintNameIdent)
    Q_PROPERTY(QString CollateValue READ CollateValue WRITE SetCollateValue)
    Q_PROPERTY(TIdentString DefaultConstraintName READ DefaultConstraintNameIdent WRITE SetDefaultConstraintNameIdent)
    Q_PROPERTY(QString GeneratedConstraintName READ GeneratedConstraintName WRITE SetGeneratedConstraintName)
    Q_PROPERTY(QString GeneratedExpr READ GeneratedExpr WRITE SetGeneratedExpr)
    Q_PROPERTY(QString GeneratedStorage READ GeneratedStorage WRITE SetGeneratedStorage)
    Q_PROPERTY(TKorrinObjectListBase *CheckConstraints READ CheckConstraintsList)
    Q_PROPERTY(QString FKDisplay READ FKDisplay WRITE SetFKDisplay)
    SCHEMA_SPARSE_IDENT_PROPERTY(FConstraints, NotNullConstraintName)
    SCHEMA_SPARSE_PROPERTY(FConstraints, NotNullConflictClause)
    SCHEMA_VALUE_PROPERTY(bool, Unique)
    SCHEMA_SPARSE_IDENT_PROPERTY(FConstraints, UniqueConstraintName)
    SCHEMA_SPARSE_PROPERTY(FConstraints, UniqueConflictClause)
    SCHEMA_SPARSE_IDENT_PROPERTY(FConstraints, CollateConstraintName)
    SCHEMA_SPARSE_PROPERTY(FConstraints, CollateValue)
    SCHEMA_SPARSE_IDENT_PROPERTY(FConstraints, DefaultConstraintName)
    SCHEMA_SPARSE_PROPERTY(FConstraints, GeneratedConstraintName)
    SCHEMA_SPARSE_PROPERTY(FConstraints, GeneratedExpr)
    SCHEMA_SPARSE_PROPERTY(FConstraints, GeneratedStorage)
public:
    Q_INVOKABLE explicit TSQLiteFieldInfo(QObject *AParent = nullptr);
    ~TSQLiteFieldInfo() override;
    // Made on first use: most columns have no CHECK, and a model holds many columns.
    TKorrinObjectList<TSQLiteCheckConstraintInfo> &CheckConstraints() const;
    TKorrinObjectListBase *CheckConstraintsList() const { return &CheckConstraints(); }
    // A plain display text: setting it notifies nothing.
    const QString &FKDisplay() const { return FConstraints ? FConstraints->FKDisplay : SchemaEmptyText(); }
    void SetFKDisplay(const QString &AValue);

private:
    void CheckConstraintsChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);

    // The constraint texts a column rarely has, made on the first one.
    struct TConstraintTexts {
        QString NotNullConstraintName;
        QString NotNullConflictClause;
        QString UniqueConstraintName;
        QString UniqueConflictClause;
        QString CollateConstraintName;
        QString CollateValue;
        QString DefaultConstraintName;
        QString GeneratedConstraintName;
        QString GeneratedExpr;
        QString GeneratedStorage;
        QString FKDisplay;
    };
    std::unique_ptr<TConstraintTexts> FConstraints;
    mutable TKorrinObjectList<TSQLiteCheckConstraintInfo> *FCheckConstraints = nullptr;
};

class TSQLiteIndexInfo : public TBaseIndexInfo {
    Q_OBJECT
    Q_PROPERTY(bool Unique READ Unique WRITE SetUnique)
    Q_PROPERTY(QString Where READ Where WRITE SetWhere)
    SCHEMA_VALUE_PROPERTY(QString, Where)
public:
    Q_INVOKABLE explicit TSQLiteIndexInfo(QObject *AParent = nullptr);
    bool Unique() const { return Options() & int(TIndexOption::ixUnique); }
    void SetUnique(bool AValue);
    QString IndexFieldsDisplay() const override;
    TBaseIndexFieldInfo *CreateIndexFieldInfo() const override;
    TSQLiteIndexFieldInfo *Field(int AIndex) const
    {
        return static_cast<TSQLiteIndexFieldInfo *>(IndexFields().Items(AIndex));
    }
};

class TSQLiteTriggerInfo : public TBaseTriggerInfo {
    Q_OBJECT
    Q_PROPERTY(QStringList Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(QString ColumnsDisplay READ ColumnsDisplay)
    Q_PROPERTY(QString TriggerBody READ TriggerBody WRITE SetTriggerBody)
    Q_PROPERTY(QString WhenClause READ WhenClause WRITE SetWhenClause)
    Q_PROPERTY(QString DatabaseEvent READ DatabaseEvent WRITE SetDatabaseEvent)
    Q_PROPERTY(QString TriggerAction READ TriggerAction WRITE SetTriggerAction)
    Q_PROPERTY(QString WhenExpression READ WhenExpression WRITE SetWhenExpression)
    SCHEMA_VALUE_PROPERTY(QString, TriggerBody)
    SCHEMA_VALUE_PROPERTY(QString, WhenClause)
    SCHEMA_VALUE_PROPERTY(QString, TriggerAction)
    SCHEMA_VALUE_PROPERTY(QString, WhenExpression)
public:
    Q_INVOKABLE explicit TSQLiteTriggerInfo(QObject *AParent = nullptr) : TBaseTriggerInfo(AParent) {}
    const QStringList &Columns() const { return FColumns; }
    void SetColumns(const QStringList &AValue);
    QString ColumnsDisplay() const { return MetadataNames::RawNamesIfNeeded(FColumns); }
    const QString &DatabaseEvent() const { return FDatabaseEvent; }
    // Any event but UPDATE OF empties the column list.
    void SetDatabaseEvent(const QString &AValue);

private:
    QStringList FColumns;
    QString FDatabaseEvent;
};

// The generated CREATE text of a table, view or virtual table and its update
// batches. States:
//   unread   - nobody asked for the text; changes only mark it stale;
//   followed - the text was read once (a designer's clone); every change
//              outside a batch rebuilds it at once and notifies
//              "GeneratedSQL" when it changed;
//   batched  - Lock > 0: changes are counted, the outermost EndUpdate
//              rebuilds once when any were counted.
// GeneratedSQL() moves unread to followed; BeginUpdate/EndUpdate move in and
// out of batched.
struct TGeneratedSQLState {
    QString Text;
    int Lock = 0;
    int Changes = 0;
    bool Followed = false;
    bool Stale = true;
};

class TSQLiteViewInfo : public TBaseViewInfo {
    Q_OBJECT
    Q_PROPERTY(TKorrinObjectListBase *Fields READ FieldsList)
    Q_PROPERTY(QStringList Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(QString ColumnsDisplay READ ColumnsDisplay)
    Q_PROPERTY(QString AsClause READ AsClause WRITE SetAsClause)
    Q_PROPERTY(TKorrinObjectListBase *Triggers READ TriggersList)
    Q_PROPERTY(QString GeneratedSQL READ GeneratedSQL)
    Q_PROPERTY(QString ChangeScript READ ChangeScript WRITE SetChangeScript)
    Q_PROPERTY(QString LastChangeScript READ LastChangeScript WRITE SetLastChangeScript)
    SCHEMA_VALUE_PROPERTY(QString, AsClause)
    SCHEMA_VALUE_PROPERTY(QString, ChangeScript)
    SCHEMA_VALUE_PROPERTY(QString, LastChangeScript)
public:
    Q_INVOKABLE explicit TSQLiteViewInfo(QObject *AParent = nullptr);
    ~TSQLiteViewInfo() override;

    const QStringList &Columns() const { return FColumns; }
    void SetColumns(const QStringList &AValue);
    QString ColumnsDisplay() const { return MetadataNames::RawNamesIfNeeded(FColumns); }
    TKorrinObjectList<TSQLiteTriggerInfo> &Triggers() const { return *FTriggers; }
    TKorrinObjectListBase *TriggersList() const { return FTriggers; }
    QString GeneratedSQL() const;

    void BeginUpdate();
    void EndUpdate();
    void NotifyPropertyChanged(const QString &APropertyName) override;
    void Clear() override;
    QString BuildDDL() const override;

private:
    void TriggersChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    void Regenerate();

    QStringList FColumns;
    TKorrinObjectList<TSQLiteTriggerInfo> *FTriggers;
    mutable TGeneratedSQLState FGenerated;
};

class TSQLiteTableInfo : public TBaseTableInfo {
    Q_OBJECT
    Q_PROPERTY(TKorrinObjectListBase *ForeignKeys READ ForeignKeysList)
    Q_PROPERTY(TKorrinObjectListBase *UniqueConstraints READ UniqueConstraintsList)
    Q_PROPERTY(TKorrinObjectListBase *CheckConstraints READ CheckConstraintsList)
    Q_PROPERTY(TKorrinObjectListBase *PrimaryKeyColumns READ PrimaryKeyColumnsList)
    Q_PROPERTY(
        TIdentString PrimaryKeyConstraintName READ PrimaryKeyConstraintNameIdent WRITE SetPrimaryKeyConstraintNameIdent)
    Q_PROPERTY(QString PrimaryKeyConflictClause READ PrimaryKeyConflictClause WRITE SetPrimaryKeyConflictClause)
    Q_PROPERTY(QString GeneratedSQL READ GeneratedSQL)
    Q_PROPERTY(QString ChangeScript READ ChangeScript WRITE SetChangeScript)
    Q_PROPERTY(QString LastChangeScript READ LastChangeScript WRITE SetLastChangeScript)
    Q_PROPERTY(bool WithoutRowID READ WithoutRowID WRITE SetWithoutRowID)
    Q_PROPERTY(bool Strict READ Strict WRITE SetStrict)
    SCHEMA_SPARSE_IDENT_PROPERTY(FTexts, PrimaryKeyConstraintName)
    SCHEMA_SPARSE_PROPERTY(FTexts, PrimaryKeyConflictClause)
    SCHEMA_SPARSE_PROPERTY(FTexts, ChangeScript)
    SCHEMA_SPARSE_PROPERTY(FTexts, LastChangeScript)
    SCHEMA_VALUE_PROPERTY(bool, WithoutRowID)
    SCHEMA_VALUE_PROPERTY(bool, Strict)
    SCHEMA_VALUE_PROPERTY(bool, IsShadow)
    SCHEMA_SPARSE_PROPERTY(FTexts, ChangeWarnings)
public:
    Q_INVOKABLE explicit TSQLiteTableInfo(QObject *AParent = nullptr);
    ~TSQLiteTableInfo() override;

    // Foreign keys, UNIQUE and CHECK constraints are made on first use.
    TKorrinObjectList<TSQLiteForeignKeyInfo> &ForeignKeys() const
    {
        return FForeignKeys ? *FForeignKeys : MakeConstraintList(FForeignKeys);
    }
    TKorrinObjectList<TSQLiteUniqueConstraintInfo> &UniqueConstraints() const
    {
        return FUniqueConstraints ? *FUniqueConstraints : MakeConstraintList(FUniqueConstraints);
    }
    TKorrinObjectList<TSQLiteCheckConstraintInfo> &CheckConstraints() const
    {
        return FCheckConstraints ? *FCheckConstraints : MakeConstraintList(FCheckConstraints);
    }
    TKorrinObjectList<TSQLitePrimaryKeyFieldInfo> &PrimaryKeyColumns() const
    {
        return FPrimaryKeyColumns ? *FPrimaryKeyColumns : MakeConstraintList(FPrimaryKeyColumns);
    }
    TKorrinObjectListBase *ForeignKeysList() const { return &ForeignKeys(); }
    TKorrinObjectListBase *UniqueConstraintsList() const { return &UniqueConstraints(); }
    TKorrinObjectListBase *CheckConstraintsList() const { return &CheckConstraints(); }
    TKorrinObjectListBase *PrimaryKeyColumnsList() const { return &PrimaryKeyColumns(); }
    TSQLiteFieldInfo *Field(int AIndex) const { return static_cast<TSQLiteFieldInfo *>(Fields().Items(AIndex)); }
    TSQLiteIndexInfo *Index(int AIndex) const { return static_cast<TSQLiteIndexInfo *>(Indexes().Items(AIndex)); }
    TSQLiteTriggerInfo *Trigger(int AIndex) const
    {
        return static_cast<TSQLiteTriggerInfo *>(Triggers().Items(AIndex));
    }
    TSQLiteFieldInfo *AddSQLiteField(const QString &AFieldName, const QString &ASQLType = QString());
    TSQLitePrimaryKeyFieldInfo *AddPrimaryKeyColumn(const QString &AFieldName);
    // Empties the primary key columns, foreign keys, UNIQUE and CHECK
    // constraints, making none of those lists that are not made yet.
    void ClearKeysAndConstraints();
    // The name as last read from the database, kept by clones through a rename.
    const QString &OriginalName() const { return FOriginalName; }
    void SetOriginalName(const QString &AValue) { FOriginalName = AValue; }
    bool PrimaryKeyOnTable() const { return FPrimaryKeyOnTable; }
    void SetPrimaryKeyOnTable(bool AValue) { FPrimaryKeyOnTable = AValue; }
    // A key of several columns, or one with a collation, is written on the table.
    bool PrimaryKeyIsTableConstraint() const;
    QString GeneratedSQL() const;

    void BeginUpdate();
    void EndUpdate();
    void ListsUpdate(bool AStarting);
    void NotifyPropertyChanged(const QString &APropertyName) override;
    void Clear() override;
    QString BuildDDL() const override;
    void CopyProperties(const QObject *ASource) override;
    TBaseIndexInfo *CreateIndexInfo() const override;
    TBaseFieldInfo *CreateFieldInfo() const override;
    TBaseTriggerInfo *CreateTriggerInfo() const override;

    // Columns, keys, constraints, indexes and triggers made on first use: ALoad
    // runs once, before any of those lists is first read or changed. The schema
    // model opens a large database this way; everything else is read at once.
    void SetPendingLoad(std::function<void(TSQLiteTableInfo &)> ALoad);
    void CancelPendingLoad();
    bool IsLoadPending() const { return static_cast<bool>(FPendingLoad); }

protected:
    void ListMade(TKorrinObjectListBase &AList) const override;
    void FieldRenamed(QObject *ASender, const QString &AOldName, const QString &ANewName) override;
    void FieldDeleted(const QString &AFieldName) override;

private:
    void ConstraintListChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    template <class T> TKorrinObjectList<T> &MakeConstraintList(TKorrinObjectList<T> *&ASlot) const
    {
        MakeOwnedList(ASlot, this, true, &TSQLiteTableInfo::ConstraintListChanged);
        ListMade(*ASlot);
        return *ASlot;
    }
    void Regenerate();
    QList<TKorrinObjectListBase *> LoadedLists() const;
    void RunPendingLoad();

    std::function<void(TSQLiteTableInfo &)> FPendingLoad;
    // The texts most tables leave empty (a named primary key, a designer's
    // scripts), made on the first one.
    struct TTableTexts {
        QString PrimaryKeyConstraintName;
        QString PrimaryKeyConflictClause;
        QString ChangeScript;
        QString LastChangeScript;
        QString ChangeWarnings;
    };
    std::unique_ptr<TTableTexts> FTexts;

    mutable TKorrinObjectList<TSQLiteForeignKeyInfo> *FForeignKeys = nullptr;
    mutable TKorrinObjectList<TSQLiteUniqueConstraintInfo> *FUniqueConstraints = nullptr;
    mutable TKorrinObjectList<TSQLiteCheckConstraintInfo> *FCheckConstraints = nullptr;
    mutable TKorrinObjectList<TSQLitePrimaryKeyFieldInfo> *FPrimaryKeyColumns = nullptr;
    QString FOriginalName;
    bool FPrimaryKeyOnTable = false;
    mutable TGeneratedSQLState FGenerated;
};

class TSQLiteVirtualTableInfo : public TMetadataBaseItem {
    Q_OBJECT
    Q_PROPERTY(TIdentString TableName READ TableNameIdent WRITE SetTableNameIdent)
    Q_PROPERTY(TIdentString SchemaName READ SchemaNameIdent WRITE SetSchemaNameIdent)
    Q_PROPERTY(TIdentString ModuleName READ ModuleNameIdent WRITE SetModuleNameIdent)
    Q_PROPERTY(QString ModuleArguments READ ModuleArguments WRITE SetModuleArguments)
    Q_PROPERTY(QString GeneratedSQL READ GeneratedSQL)
    Q_PROPERTY(QString ChangeScript READ ChangeScript WRITE SetChangeScript)
    Q_PROPERTY(QString LastChangeScript READ LastChangeScript WRITE SetLastChangeScript)
    Q_PROPERTY(QString ChangeScript1 READ ChangeScript1 WRITE SetChangeScript1)
    Q_PROPERTY(QString ChangeScript2 READ ChangeScript2 WRITE SetChangeScript2)
    Q_PROPERTY(QString OldTableName READ OldTableName WRITE SetOldTableName)
    SCHEMA_IDENT_PROPERTY(TableName)
    SCHEMA_IDENT_PROPERTY(SchemaName)
    SCHEMA_IDENT_PROPERTY(ModuleName)
    SCHEMA_VALUE_PROPERTY(QString, ModuleArguments)
    SCHEMA_VALUE_PROPERTY(QString, ChangeScript)
    SCHEMA_VALUE_PROPERTY(QString, LastChangeScript)
    SCHEMA_VALUE_PROPERTY(QString, ChangeScript1)
    SCHEMA_VALUE_PROPERTY(QString, ChangeScript2)
    SCHEMA_VALUE_PROPERTY(QString, OldTableName)
    SCHEMA_VALUE_PROPERTY(QString, SQL)
public:
    Q_INVOKABLE explicit TSQLiteVirtualTableInfo(QObject *AParent = nullptr);
    ~TSQLiteVirtualTableInfo() override;

    QString Name() const override { return FTableName; }
    int SortOrder() const override { return 0; }
    TKorrinObjectList<TBaseFieldInfo> &Fields() const { return *FFields; }
    QString FullTableName() const { return MetadataNames::RawObjectNameIfNeeded(FSchemaName, FTableName); }
    QString NativeFullTableName() const { return FullTableName(); }
    QString GeneratedSQL() const;

    void BeginUpdate();
    void EndUpdate();
    void NotifyPropertyChanged(const QString &APropertyName) override;
    void Clear() override;
    QString BuildDDL() const override;

private:
    void FieldsChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    void Regenerate();

    TKorrinObjectList<TBaseFieldInfo> *FFields;
    mutable TGeneratedSQLState FGenerated;
};

// Uniform access to the collections of one schema or of a whole database.
// Not reference counted: its implementers are owned by their lists or owners.
class ISQLiteDB {
public:
    virtual ~ISQLiteDB() = default;
    virtual TKorrinObjectList<TBaseTableInfo> &GetTables() const = 0;
    virtual TKorrinObjectList<TBaseTableInfo> &GetUserTables() const = 0;
    virtual TSystemTableInfoList &GetSystemTables() const = 0;
    virtual TKorrinObjectList<TBaseViewInfo> &GetViews() const = 0;
    virtual TKorrinObjectList<TSQLiteVirtualTableInfo> &GetVirtualTables() const = 0;
    virtual TKorrinObjectList<TSQLiteTableInfo> &GetShadowTables() const = 0;
};

// One schema of a connection ("main", "temp" or an attached one); its lists
// point at objects that the database's model owns.
class TAttachedDatabase : public TCloneableItem, public ISQLiteDB {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TAttachedDatabase(QObject *AParent = nullptr);
    ~TAttachedDatabase() override;

    QString DatabaseName;

    TKorrinObjectList<TBaseTableInfo> &GetTables() const override { return *FTables; }
    TKorrinObjectList<TBaseTableInfo> &GetUserTables() const override { return *FUserTables; }
    TSystemTableInfoList &GetSystemTables() const override { return *FSystemTables; }
    TKorrinObjectList<TBaseViewInfo> &GetViews() const override { return *FViews; }
    TKorrinObjectList<TSQLiteVirtualTableInfo> &GetVirtualTables() const override { return *FVirtualTables; }
    TKorrinObjectList<TSQLiteTableInfo> &GetShadowTables() const override { return *FShadowTables; }

private:
    TKorrinObjectList<TBaseTableInfo> *FTables;
    TKorrinObjectList<TBaseTableInfo> *FUserTables;
    TSystemTableInfoList *FSystemTables;
    TKorrinObjectList<TBaseViewInfo> *FViews;
    TKorrinObjectList<TSQLiteVirtualTableInfo> *FVirtualTables;
    TKorrinObjectList<TSQLiteTableInfo> *FShadowTables;
};

class TAttachedDatabases : public TKorrinObjectList<TAttachedDatabase> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TAttachedDatabases(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}
};

namespace SQLiteMetadata {

// Registers the SQLite schema classes (and the neutral ones) for creation by
// class name. Idempotent; called from main and from test fixtures.
void RegisterSQLiteMetadataClasses();

// Adds "A virtual table name is required." and "A module name is required."
// for a blank name and module, in that order; nothing for nil.
void ValidateVirtualTable(const TSQLiteVirtualTableInfo *AVirtualTable, QStringList &AMessages);

// A virtual table's ModuleArguments text: one argument a line. A line break in
// an argument stays where it means something (in quotes and comments) and is a
// blank elsewhere, so that the text splits back into the same arguments.
QString JoinModuleArguments(const QStringList &AArguments);
// The arguments of such a text, trimmed, empty ones left out: each line, and
// within a line what SQLite reads as arguments (split at commas outside
// quotes, comments and parentheses).
QStringList SplitModuleArguments(const QString &AText);

} // namespace SQLiteMetadata

class TBaseDatabase;
class TDLSQLiteDatabase;
class TDDLCache;
enum class TDatabaseStatus;
class TDDLItem;

// The schema model of one open SQLite database: every table, view and virtual
// table of every schema of the connection, read from their CREATE statements
// and kept current. A refresh reads the DDL cache and rebuilds only the
// objects it reports as added or modified; unchanged objects keep their
// instances. Does not own the connection. Main thread.
class TDLSQLiteMetadata : public TBaseMetadata, public ISQLiteDB {
    Q_OBJECT
    Q_PROPERTY(QString AliasName READ AliasName)
    Q_PROPERTY(bool Modified READ Modified)
public:
    using TMetadataEvent = std::function<void(TDLSQLiteMetadata *ASender)>;

    Q_INVOKABLE explicit TDLSQLiteMetadata(QObject *AParent = nullptr);
    ~TDLSQLiteMetadata() override;

    TDLSQLiteDatabase *Database() const { return FDatabase; }
    // Binds the connection's connect, disconnect, alias and change events
    // (chaining to handlers set before) and clears the model.
    void SetDatabase(TDLSQLiteDatabase *AValue);
    QString AliasName() const;
    // dsUnavailable without a connection.
    TDatabaseStatus Status() const;
    bool Modified() const { return FModified; }
    TKorrinObjectList<TSQLiteVirtualTableInfo> &VirtualTables() const { return *FVirtualTables; }
    TKorrinObjectList<TSQLiteTableInfo> &ShadowTables() const { return *FShadowTables; }
    TAttachedDatabases &AttachedDatabases() const { return *FAttachedDatabases; }
    const TDDLCache &DDLCache() const { return *FDDLCache; }
    // The CREATE script of the user objects, built when first asked after a refresh.
    const QString &DDL() const;

    // ISQLiteDB
    TKorrinObjectList<TBaseTableInfo> &GetTables() const override { return Tables(); }
    TKorrinObjectList<TBaseTableInfo> &GetUserTables() const override { return UserTables(); }
    TSystemTableInfoList &GetSystemTables() const override { return SystemTables(); }
    TKorrinObjectList<TBaseViewInfo> &GetViews() const override { return Views(); }
    TKorrinObjectList<TSQLiteVirtualTableInfo> &GetVirtualTables() const override { return *FVirtualTables; }
    TKorrinObjectList<TSQLiteTableInfo> &GetShadowTables() const override { return *FShadowTables; }

    void Clear() override;
    void Refresh() override;
    void RefreshObjects(QStringList &AErrors) override;
    void RefreshTables(QStringList &AErrors) override;
    void RefreshViews(QStringList &AErrors) override;
    virtual void RefreshVirtualTables(QStringList &AErrors);
    void SplitTables() override;
    bool FindObject(const QString &AObjectName, TMetadataBaseItem *&AObject) const override;

    // Statements of the program run between these; the outermost EndUpdate
    // refreshes when the schema version moved and raises OnChange.
    void BeginUpdate() { ++FUpdateLock; }
    void EndUpdate();
    int UpdateLock() const { return FUpdateLock; }
    // The connection's change check: refreshes when the schema version moved,
    // raises OnChange when the schema or data version or the total change count
    // moved. Nothing while an update is open.
    void DatabaseChange();

    // The foreign keys that point at a table (at a column of it when AFieldName
    // is given); each entry is the child's name with its foreign key object.
    void GetReferences(const TBaseTableInfo *ATable, const QString &AFieldName, QStringList &ANames,
                       QList<TSQLiteForeignKeyInfo *> &AKeys) const;
    void GetReferences(const QString &ATableName, const QString &AFieldName, QStringList &ANames,
                       QList<TSQLiteForeignKeyInfo *> &AKeys) const;
    int GetReferenceCount(const QString &ATableName, const QString &AFieldName) const;

    void GetTableNames(const QString &ADatabaseName, QStringList &ATableNames, bool AIncludeSystemTables,
                       bool AIncludeShadowTables) const;
    void GetViewNames(const QString &ADatabaseName, QStringList &AViewNames) const;
    void GetVirtualTableNames(const QString &ADatabaseName, QStringList &ANames) const;

    TBaseTableInfo *CreateTableInfo() const override;
    TBaseViewInfo *CreateViewInfo() const override;
    TBaseFieldInfo *CreateFieldInfo() const override;
    void GetAllTableNames(QStringList &AList, bool ASystemTables) const override;
    void GetAllViewNames(QStringList &AList) const override;
    QString GetTableDDL(const QString &AFullName) const override;
    QString GetViewDDL(const QString &AFullName) const override;
    QString GetObjectDDL(const QString &AOwnerName, const QString &AObjectName) const override;
    QString GetTriggerDDL(const QString &AOwnerName, const QString &AObjectName, bool AIsTemporary) const override;
    void GetTriggerNames(const QString &ATableName, QStringList &AList) const override;
    void GetTemporaryTriggerNames(const QString &ATableName, QStringList &AList) const override;
    bool IsSystemTable(const QString &ATableName) const override;
    bool IsTemporaryTable(const QString &ATableName) const override;
    bool IsTemporaryView(const QString &AViewName) const override;

    TMetadataEvent AfterRefresh;
    TMetadataEvent BeforeRefresh;
    TMetadataEvent OnRenameAlias;
    TMetadataEvent OnChange;

protected:
    virtual void DoAfterRefresh();
    virtual void DoBeforeRefresh();
    virtual void DoRenameAlias();
    virtual void DoChange();

private:
    // Reading one object from its cache item; raise "Error refreshing schema for …".
    void AddTable(const TDDLItem &AItem);
    void AddView(const TDDLItem &AItem);
    void AddVirtualTable(const TDDLItem &AItem);
    void ReadTable(TSQLiteTableInfo &ATable, const TDDLItem &AItem);
    void ReadView(TSQLiteViewInfo &AView, const TDDLItem &AItem);
    void ReadVirtualTable(TSQLiteVirtualTableInfo &AVirtualTable, const TDDLItem &AItem);
    void ReadFieldsFromDatabase(const QString &ASchema, const QString &AName,
                                TKorrinObjectList<TBaseFieldInfo> &AFields) const;
    // Foreign keys without parent columns take the parent's primary key, looked
    // up in the child's own schema.
    void CompleteParentKeys();
    void CompleteParentKeys(TSQLiteTableInfo &ATable) const;
    void ReadTableDeferring(TSQLiteTableInfo &ATable, const TDDLItem &AItem, bool ALazy);
    // Parses every text of the table now and leaves its lists to first use;
    // false (nothing changed) when a text does not parse.
    bool ReadTableLazily(TSQLiteTableInfo &ATable, const TDDLItem &AItem);
    // Takes objects about to be freed out of every References and side list.
    void ForgetObjects(const QSet<const QObject *> &AObjects);
    // The incremental walk of one list: deleted objects go, modified ones are read
    // again, added ones created; each failure is recorded and the walk goes on.
    template <class TList, class TObject, class TRead, class TAdd, class TIsKind>
    void RefreshList(TList &AList, QStringList &AErrors, const QString &AUpdating, const QString &AAdding,
                     TIsKind AIsKind, TRead ARead, TAdd AAdd);
    void RefreshReferences();
    QStringList ForeignParentNames(const TBaseTableInfo &ATable) const;
    QList<TCloneableItem *> TableReferences(const TBaseTableInfo &ATable) const;
    QList<TCloneableItem *> ViewReferences(TBaseViewInfo &AView);
    void ReadAttachedDatabases();
    // After a few changes: the objects added or read again go to their places
    // in the split and per-schema lists, which keep the rest as it is.
    void PlaceInSplitLists();
    void PlaceInSchemaLists();
    bool SchemasListed() const;
    QString SchemaVersion() const;
    QString DataVersion() const;
    qint64 TotalChanges() const;
    void RecordVersions();
    // The outermost end of an update (AEndOfUpdate) or the connection's change check.
    void CheckChanges(bool AEndOfUpdate);
    void VirtualTablesChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);

    TDLSQLiteDatabase *FDatabase = nullptr;
    std::unique_ptr<TDDLCache> FDDLCache;
    TKorrinObjectList<TSQLiteVirtualTableInfo> *FVirtualTables;
    TKorrinObjectList<TSQLiteTableInfo> *FShadowTables;
    TAttachedDatabases *FAttachedDatabases;
    int FUpdateLock = 0;
    bool FModified = false;
    QString FSchemaVersion;
    QString FDataVersion;
    qint64 FTotalChanges = -1;
    qint64 FRollbacks = 0;
    mutable QString FDDL;
    mutable bool FDDLStale = false;
    // This refresh places its changes instead of rebuilding the lists; what it added or read again.
    bool FPlacing = false;
    QList<QObject *> FPlaced;
    // A view's query text and the objects it names, as (schema, name) with the
    // view's own schema for unqualified names, unquoted; parsed once per text.
    struct TViewTables {
        QString Query;
        QList<QPair<QString, QString>> Names;
        bool Parsed = false;
    };
    QHash<const QObject *, TViewTables> FViewTables;
    // The parent tables named by the foreign keys of tables whose lists wait for first use.
    QHash<const QObject *, QStringList> FForeignParents;
    // The connection's handlers found when binding, called after ours and put back when unbinding.
    std::function<void(TBaseDatabase *)> FPreviousAfterConnect;
    std::function<void(TBaseDatabase *)> FPreviousBeforeDisconnect;
    std::function<void(TBaseDatabase *)> FPreviousRenameAlias;
    std::function<void(TDLSQLiteDatabase *)> FPreviousChange;
};
