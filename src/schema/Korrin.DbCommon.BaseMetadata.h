// SPDX-License-Identifier: GPL-3.0-or-later
// The database-neutral schema model: tables with their columns, indexes and
// triggers, views and constraints as observable, cloneable objects held in
// observable object lists, and the container of one database's schema with
// its name lookups and dependency order. The SQLite model derives from it;
// the schema tree, the designers, the SQL generator and the data transfer
// read it. Names are raw (never quoted) and split into schema and name.
#pragma once

#include "schema/SchemaProperties.h"

#include "dataset/IndexDefs.h"
#include "system/Korrin.System.Cloneable.h"
#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"
#include "system/MethodEvent.h"
#include "system/Korrin.System.Rtti.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class TBaseTableInfo;
class TBaseViewInfo;

// An owned list made on its first use, with its owner's observer: a large
// schema leaves most of its objects' lists empty, and each list is a QObject.
// ASlot is the owner's mutable pointer; the owner frees the list as its child.
template <class T, class TOwner>
TKorrinObjectList<T> &MakeOwnedList(TKorrinObjectList<T> *&ASlot, const TOwner *AOwner, bool AOwnsObjects,
                                    void (TOwner::*AObserver)(QObject *, QObject *, TKorrinCollectionNotification))
{
    auto *owner = const_cast<TOwner *>(AOwner);
    ASlot = new TKorrinObjectList<T>(AOwnsObjects, owner);
    ASlot->AddObserver(TKorrinCollectionNotifyEvent(owner, AObserver));
    return *ASlot;
}

namespace MetadataNames {
// Display forms of raw names: each part quoted only where needed, the schema
// part left out when empty; a list joined by ", ".
QString RawObjectNameIfNeeded(const QString &ASchema, const QString &AName);
QString RawNamesIfNeeded(const QStringList &ANames);
} // namespace MetadataNames

// (Sender, OldName, NewName) and (Sender, FieldName).
using TRenameEvent = TMethodEvent<QObject *, const QString &, const QString &>;
using TDeleteEvent = TMethodEvent<QObject *, const QString &>;

// Base of every schema item: observable, cloned through its published
// properties plus CopyProperties. Small items (columns, constraints, index
// columns) of which a schema holds many do not watch their observers' lives.
// Owned by the list that holds it; main thread.
class TCloneableItem : public TNotifyPropertyChanged, public ICopyProperties {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCloneableItem(QObject *AParent = nullptr);

    bool TrackObserverLifetime() const override { return false; }
    // The object whose list holds this item; set and cleared by that list's observer.
    QObject *Owner() const { return FOwner; }
    void SetOwner(QObject *AOwner) { FOwner = AOwner; }
    void CopyProperties(const QObject *ASource) override;

private:
    QObject *FOwner = nullptr;
};

class TBaseConstraintInfo : public TCloneableItem {
    Q_OBJECT
    Q_PROPERTY(TIdentString ConstraintName READ ConstraintNameIdent WRITE SetConstraintNameIdent)
    SCHEMA_IDENT_PROPERTY(ConstraintName)
public:
    Q_INVOKABLE explicit TBaseConstraintInfo(QObject *AParent = nullptr) : TCloneableItem(AParent) {}
};

// A column of a table or view.
class TBaseFieldInfo : public TCloneableItem {
    Q_OBJECT
    Q_PROPERTY(TIdentString FieldName READ FieldNameIdent WRITE SetFieldNameIdent)
    Q_PROPERTY(QString SQLType READ SQLType WRITE SetSQLType)
    Q_PROPERTY(QString Size READ Size WRITE SetSize)
    Q_PROPERTY(QString Precision READ Precision WRITE SetPrecision)
    Q_PROPERTY(QString Scale READ Scale WRITE SetScale)
    Q_PROPERTY(bool PKDisplay READ PKDisplay WRITE SetPKDisplay)
    Q_PROPERTY(QString DefaultValue READ DefaultValue WRITE SetDefaultValue)
    Q_PROPERTY(bool NotNull READ NotNull WRITE SetNotNull)
    SCHEMA_NAME_PROPERTY(SQLType)
    SCHEMA_SPARSE_PROPERTY(FSizes, Size)
    SCHEMA_SPARSE_PROPERTY(FSizes, Precision)
    SCHEMA_SPARSE_PROPERTY(FSizes, Scale)
    SCHEMA_NAME_PROPERTY(DefaultValue)
    SCHEMA_VALUE_PROPERTY(bool, NotNull)
public:
    Q_INVOKABLE explicit TBaseFieldInfo(QObject *AParent = nullptr) : TCloneableItem(AParent) {}

    const QString &FieldName() const { return FFieldName; }
    // Stores the name, tells DoRename, and only then notifies "FieldName".
    void SetFieldName(const QString &AValue);
    TIdentString FieldNameIdent() const { return {FFieldName}; }
    void SetFieldNameIdent(const TIdentString &AValue) { SetFieldName(AValue.Value); }
    // A plain flag: setting it notifies nothing.
    bool PKDisplay() const { return FPKDisplay; }
    void SetPKDisplay(bool AValue) { FPKDisplay = AValue; }
    // SQLType, then "(Size)" or "(Size, Scale)" when a size is given.
    QString FullSQLType() const;

    TRenameEvent OnRename;

protected:
    virtual void DoRename(const QString &AOldName, const QString &ANewName);

private:
    // The size texts most columns leave empty, made on the first one.
    struct TSizeTexts {
        QString Size;
        QString Precision;
        QString Scale;
    };
    std::unique_ptr<TSizeTexts> FSizes;
    QString FFieldName;
    bool FPKDisplay = false;
};

// A column of an index or key.
class TBaseIndexFieldInfo : public TCloneableItem {
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString SortOrder READ SortOrder WRITE SetSortOrder)
    SCHEMA_NAME_PROPERTY(SortOrder)
public:
    Q_INVOKABLE explicit TBaseIndexFieldInfo(QObject *AParent = nullptr) : TCloneableItem(AParent) {}
    const QString &FieldName() const { return FFieldName; }
    virtual void SetFieldName(const QString &AValue);

protected:
    QString FFieldName;
};

// A named schema object.
class TMetadataBaseItem : public TCloneableItem {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TMetadataBaseItem(QObject *AParent = nullptr);

    bool TrackObserverLifetime() const override { return true; }
    virtual QString Name() const { return {}; }
    // Sorting rank among classes: virtual tables 0, tables 1, views 2, indexes 3, triggers 4.
    virtual int SortOrder() const { return 0; }
    // The objects this one uses; points at objects owned elsewhere. Made on first use.
    TKorrinObjectList<TCloneableItem> &References() const
    {
        return FReferences ? *FReferences
                           : MakeOwnedList(FReferences, this, false, &TMetadataBaseItem::ReferencesChanged);
    }
    void SetReferences(const TKorrinObjectList<TCloneableItem> &AValue);
    // Built when first read: a model of thousands of tables keeps no text nobody
    // asked for. Once read, each RefreshDDL rebuilds it and notifies "DDL" on a change.
    const QString &DDL() const;
    virtual QString BuildDDL() const { return {}; }
    void RefreshDDL();
    virtual void Clear();

private:
    void ReferencesChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);

    mutable TKorrinObjectList<TCloneableItem> *FReferences = nullptr;
    mutable QString FDDL;
    mutable bool FDDLStale = false;
    mutable bool FDDLRead = false;
    bool FNotifyingReferences = false;
};

class TBaseIndexInfo : public TMetadataBaseItem {
    Q_OBJECT
    Q_PROPERTY(TIdentString IndexName READ IndexNameIdent WRITE SetIndexNameIdent)
    Q_PROPERTY(TKorrinObjectListBase *IndexFields READ IndexFieldsList)
    Q_PROPERTY(QString IndexFieldsDisplay READ IndexFieldsDisplay)
    SCHEMA_IDENT_PROPERTY(IndexName)
    SCHEMA_VALUE_PROPERTY(QString, SQL)
public:
    Q_INVOKABLE explicit TBaseIndexInfo(QObject *AParent = nullptr);
    ~TBaseIndexInfo() override;

    QString Name() const override { return FIndexName; }
    int SortOrder() const override { return 3; }
    TKorrinObjectList<TBaseIndexFieldInfo> &IndexFields() const { return *FIndexFields; }
    TKorrinObjectListBase *IndexFieldsList() const { return FIndexFields; }
    // Each column's name, quoted where needed, joined by ", ".
    virtual QString IndexFieldsDisplay() const;
    TIndexOptions Options() const { return FOptions; }
    void SetOptions(TIndexOptions AValue);
    QString OptionsStr() const;
    virtual TBaseIndexFieldInfo *CreateIndexFieldInfo() const;
    // Appends a new column of the index's column class.
    TBaseIndexFieldInfo *AddIndexField(const QString &AFieldName, const QString &ASortOrder = QString());
    void CopyProperties(const QObject *ASource) override;
    void Clear() override;

private:
    void IndexFieldsChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);

    TKorrinObjectList<TBaseIndexFieldInfo> *FIndexFields;
    TIndexOptions FOptions = 0;
};

class TBaseTriggerInfo : public TMetadataBaseItem {
    Q_OBJECT
    Q_PROPERTY(TIdentString TriggerName READ TriggerNameIdent WRITE SetTriggerNameIdent)
    Q_PROPERTY(bool IsTemporary READ IsTemporary WRITE SetIsTemporary)
    SCHEMA_IDENT_PROPERTY(TriggerName)
    SCHEMA_VALUE_PROPERTY(bool, IsTemporary)
    SCHEMA_VALUE_PROPERTY(QString, SQL)
public:
    Q_INVOKABLE explicit TBaseTriggerInfo(QObject *AParent = nullptr) : TMetadataBaseItem(AParent) {}
    QString Name() const override { return FTriggerName; }
    int SortOrder() const override { return 4; }
    void Clear() override;
};

// A view; SchemaName is empty for the main schema.
class TBaseViewInfo : public TMetadataBaseItem {
    Q_OBJECT
    Q_PROPERTY(TIdentString ViewName READ ViewNameIdent WRITE SetViewNameIdent)
    Q_PROPERTY(TIdentString SchemaName READ SchemaNameIdent WRITE SetSchemaNameIdent)
    Q_PROPERTY(bool IsTemporary READ IsTemporary WRITE SetIsTemporary)
    SCHEMA_IDENT_PROPERTY(ViewName)
    SCHEMA_IDENT_PROPERTY(SchemaName)
    SCHEMA_VALUE_PROPERTY(bool, IsTemporary)
    SCHEMA_VALUE_PROPERTY(QString, SQL)
public:
    Q_INVOKABLE explicit TBaseViewInfo(QObject *AParent = nullptr);
    ~TBaseViewInfo() override;

    QString Name() const override { return FViewName; }
    int SortOrder() const override { return 2; }
    TKorrinObjectList<TBaseFieldInfo> &Fields() const { return *FFields; }
    TKorrinObjectListBase *FieldsList() const { return FFields; }
    // The name as SQL shows it: quoted where needed, qualified outside "main".
    virtual QString FullViewName() const;
    virtual QString NativeFullViewName() const { return FullViewName(); }
    virtual TBaseFieldInfo *CreateFieldInfo() const;
    void GetFieldNames(QStringList &AList) const;
    void Clear() override;

private:
    void FieldsChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);

    TKorrinObjectList<TBaseFieldInfo> *FFields;
};

// A table; SchemaName is empty for the main schema.
class TBaseTableInfo : public TMetadataBaseItem {
    Q_OBJECT
    Q_PROPERTY(TKorrinObjectListBase *Fields READ FieldsList)
    Q_PROPERTY(TKorrinObjectListBase *Indexes READ IndexesList)
    Q_PROPERTY(TKorrinObjectListBase *Triggers READ TriggersList)
    Q_PROPERTY(TIdentString TableName READ TableNameIdent WRITE SetTableNameIdent)
    Q_PROPERTY(TIdentString SchemaName READ SchemaNameIdent WRITE SetSchemaNameIdent)
    Q_PROPERTY(bool IsTemporary READ IsTemporary WRITE SetIsTemporary)
    SCHEMA_IDENT_PROPERTY(TableName)
    SCHEMA_IDENT_PROPERTY(SchemaName)
    SCHEMA_VALUE_PROPERTY(bool, IsTemporary)
    SCHEMA_VALUE_PROPERTY(QString, SQL)
    SCHEMA_VALUE_PROPERTY(bool, IsSystemTable)
public:
    // Not invokable: the neutral table leaves its index class to descendants.
    explicit TBaseTableInfo(QObject *AParent = nullptr);
    ~TBaseTableInfo() override;

    QString Name() const override { return FTableName; }
    int SortOrder() const override { return 1; }
    // Columns, indexes and triggers are made on first use.
    TKorrinObjectList<TBaseFieldInfo> &Fields() const { return FFields ? *FFields : MakeFields(); }
    TKorrinObjectList<TBaseIndexInfo> &Indexes() const { return FIndexes ? *FIndexes : MakeIndexes(); }
    TKorrinObjectList<TBaseTriggerInfo> &Triggers() const { return FTriggers ? *FTriggers : MakeTriggers(); }
    TKorrinObjectListBase *FieldsList() const { return &Fields(); }
    TKorrinObjectListBase *IndexesList() const { return &Indexes(); }
    TKorrinObjectListBase *TriggersList() const { return &Triggers(); }
    virtual QString FullTableName() const;
    virtual QString NativeFullTableName() const { return FullTableName(); }

    // The first column with that name (ASCII letters folded), or nil.
    TBaseFieldInfo *FieldByName(const QString &AFieldName) const;
    void GetFieldNames(QStringList &AList) const;

    virtual TBaseIndexInfo *CreateIndexInfo() const = 0;
    virtual TBaseFieldInfo *CreateFieldInfo() const;
    virtual TBaseTriggerInfo *CreateTriggerInfo() const;
    // Appends a new column of the table's column class.
    TBaseFieldInfo *AddField(const QString &AFieldName, const QString &ASQLType = QString());
    void Clear() override;

    TRenameEvent OnFieldRename;
    TDeleteEvent OnFieldDelete;

    // The lists made so far, without making any (nil for one not made yet).
    TKorrinObjectList<TBaseFieldInfo> *FieldsIfMade() const { return FFields; }
    TKorrinObjectList<TBaseIndexInfo> *IndexesIfMade() const { return FIndexes; }
    TKorrinObjectList<TBaseTriggerInfo> *TriggersIfMade() const { return FTriggers; }

protected:
    // Called once for each list made on first use, after its observer is on.
    virtual void ListMade(TKorrinObjectListBase &) const {}
    virtual void DoFieldRename(const QString &AOldName, const QString &ANewName);
    virtual void DoFieldDelete(const QString &AFieldName);
    // Carry a column's rename or removal into the rest of the table: the
    // references (index columns, keys...) named AOldName now name ANewName, or
    // are gone. A name is a column's, or the private key of a column whose name
    // another one holds too (see ReferenceKey).
    virtual void FieldRenamed(QObject *ASender, const QString &AOldName, const QString &ANewName);
    virtual void FieldDeleted(const QString &AFieldName);

private:
    // A column's OnRename: the event, then its references.
    void ColumnRenamed(QObject *ASender, const QString &AOldName, const QString &ANewName);
    // What the references of AField are named by: its private key while it
    // shares its name with a column that had it first, else its name.
    QString ReferenceKey(const QObject *AField, const QString &AName) const;
    bool NameTakenByOther(const QObject *AField, const QString &AName) const;
    // Gives back their names the references of the columns no other one
    // shares a name with any more (AGone, being removed, left out).
    void SettleReferenceKeys(const QObject *AGone);
    void FieldsChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    void IndexesChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    void TriggersChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    TKorrinObjectList<TBaseFieldInfo> &MakeFields() const;
    TKorrinObjectList<TBaseIndexInfo> &MakeIndexes() const;
    TKorrinObjectList<TBaseTriggerInfo> &MakeTriggers() const;

    mutable TKorrinObjectList<TBaseFieldInfo> *FFields = nullptr;
    mutable TKorrinObjectList<TBaseIndexInfo> *FIndexes = nullptr;
    mutable TKorrinObjectList<TBaseTriggerInfo> *FTriggers = nullptr;
    // The columns that took a name another column holds, each with the
    // private key its references are named by until its name is its own
    // again: references follow the column, never a name two columns share.
    QHash<const QObject *, QString> FReferenceKeys;
    int FLastReferenceKey = 0;
};

// The distinct type of a collection of system tables.
class TSystemTableInfoList : public TKorrinObjectList<TBaseTableInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSystemTableInfoList(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}
    explicit TSystemTableInfoList(bool AOwnsObjects, QObject *AParent = nullptr)
        : TKorrinObjectList(AOwnsObjects, AParent)
    {
    }
};

// Finds tables and views by name through a hash of their folded (schema,
// name) keys, kept current from the lists' notices: an append extends it, a
// rename, removal or insertion in the middle marks it stale and the next
// lookup rebuilds it, so loading a schema costs one pass. The first object of
// a name in list order wins, as a scan would find it.
class TNameIndex {
public:
    explicit TNameIndex(const TKorrinObjectListBase &AList) : FList(AList) {}
    QObject *Find(const QString &ASchema, const QString &AName) const;
    void Notice(QObject *AItem, TKorrinCollectionNotification AAction);
    // ASCII letters folded, "main" for an empty schema.
    static QString Key(const QString &ASchema, const QString &AName);

private:
    static QString KeyOf(const QObject *AItem);
    void Rebuild() const;

    const TKorrinObjectListBase &FList;
    mutable QHash<QString, QObject *> FByKey;
    mutable QHash<const QObject *, QString> FKeyOf;
    mutable bool FStale = false;
};

// The schema of one database. Owned by its creator; main thread.
class TBaseMetadata : public QObject {
    Q_OBJECT
    Q_PROPERTY(TKorrinObjectListBase *Tables READ TablesList)
    Q_PROPERTY(TKorrinObjectListBase *UserTables READ UserTablesList)
    Q_PROPERTY(TKorrinObjectListBase *SystemTables READ SystemTablesList)
    Q_PROPERTY(TKorrinObjectListBase *Views READ ViewsList)
    Q_PROPERTY(bool IncludeSystemTables MEMBER FIncludeSystemTables)
    Q_PROPERTY(bool IgnoreRefreshErrors MEMBER FIgnoreRefreshErrors)
public:
    Q_INVOKABLE explicit TBaseMetadata(QObject *AParent = nullptr);
    ~TBaseMetadata() override;

    TKorrinObjectList<TBaseTableInfo> &Tables() const { return *FTables; }
    TKorrinObjectList<TBaseTableInfo> &UserTables() const { return *FUserTables; }
    TSystemTableInfoList &SystemTables() const { return *FSystemTables; }
    TKorrinObjectList<TBaseViewInfo> &Views() const { return *FViews; }
    TKorrinObjectListBase *TablesList() const { return FTables; }
    TKorrinObjectListBase *UserTablesList() const { return FUserTables; }
    TKorrinObjectListBase *SystemTablesList() const { return FSystemTables; }
    TKorrinObjectListBase *ViewsList() const { return FViews; }
    bool IncludeSystemTables() const { return FIncludeSystemTables; }
    void SetIncludeSystemTables(bool AValue) { FIncludeSystemTables = AValue; }
    bool IgnoreRefreshErrors() const { return FIgnoreRefreshErrors; }
    void SetIgnoreRefreshErrors(bool AValue) { FIgnoreRefreshErrors = AValue; }
    int IndexCount() const;
    int TriggerCount() const;

    virtual void Clear();
    virtual void Refresh();
    // RefreshObjects; raises with the collected errors when there are any.
    void RefreshSchema();
    virtual void RefreshObjects(QStringList &AErrors);
    virtual void RefreshTables(QStringList &AErrors);
    virtual void RefreshViews(QStringList &AErrors);
    virtual void SplitTables();

    // Names as SQL text ("t", "main.t", "[T]"): unquoted, "main" put in for a
    // missing schema, ASCII letters folded. The out value is nil when none matches.
    virtual bool FindObject(const QString &AObjectName, TMetadataBaseItem *&AObject) const;
    bool FindTable(const QString &ATableName, TBaseTableInfo *&ATableInfo) const;
    bool FindView(const QString &AViewName, TBaseViewInfo *&AViewInfo) const;
    // The same for raw names.
    TBaseTableInfo *FindTable(const QString &ASchema, const QString &AName) const;
    TBaseViewInfo *FindView(const QString &ASchema, const QString &AName) const;
    void RemoveTable(TBaseTableInfo *AItem);

    virtual TBaseTableInfo *CreateTableInfo() const { return nullptr; }
    virtual TBaseViewInfo *CreateViewInfo() const { return nullptr; }
    virtual TBaseFieldInfo *CreateFieldInfo() const;

    virtual void GetAllTableNames(QStringList &AList, bool ASystemTables) const;
    virtual void GetAllViewNames(QStringList &AList) const;
    virtual QString GetTableDDL(const QString &AFullName) const;
    virtual QString GetViewDDL(const QString &AFullName) const;
    virtual QString GetObjectDDL(const QString &AOwnerName, const QString &AObjectName) const;
    virtual QString GetTriggerDDL(const QString &AOwnerName, const QString &AObjectName, bool AIsTemporary) const;
    virtual void GetTriggerNames(const QString &ATableName, QStringList &AList) const;
    virtual void GetTemporaryTriggerNames(const QString &ATableName, QStringList &AList) const;
    virtual bool IsSystemTable(const QString &ATableName) const;
    virtual bool IsTemporaryTable(const QString &ATableName) const;
    virtual bool IsTemporaryView(const QString &AViewName) const;

private:
    void TablesChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    void ViewsChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);

    TKorrinObjectList<TBaseTableInfo> *FTables;
    TKorrinObjectList<TBaseTableInfo> *FUserTables;
    TSystemTableInfoList *FSystemTables;
    TKorrinObjectList<TBaseViewInfo> *FViews;
    TNameIndex FTableIndex;
    TNameIndex FViewIndex;
    bool FIncludeSystemTables = false;
    bool FIgnoreRefreshErrors = true;
};

// Compares an identifier property of two objects: equal only when the raw
// names are equal, letter case included, so a rename that only changes the
// case is a change.
class TIdentifierPropertyComparer : public TPropertyComparer {
public:
    QMetaType GetTypeInfo() const override;
    bool SameProperty(const QObject *ASource, const QObject *ATarget, const QString &APropertyName) const override;
};

namespace BaseMetadata {

// Registers the identifier comparer and the schema classes with the class
// registry. Idempotent; called from main and from test fixtures.
void RegisterBaseMetadataClasses();

// Rank of two schema objects: by SortOrder across classes, by raw name with
// ASCII letters folded within one class.
int CompareMetadataItems(const QObject *A, const QObject *B);

using TItemCompare = std::function<int(const QObject *, const QObject *)>;
// The items AItem uses (items outside the list are ignored).
using TReferencesOf = std::function<QList<QObject *>(const QObject *AItem)>;

// Orders the list so that every item stands after the items it uses; items
// unrelated by references keep ACompare's order. A topological sort, linear
// in items and references. A reference cycle is broken at its first item in
// ACompare's order; the answer is then false, else true.
bool SortByReferences(QList<QObject *> &AList, const TItemCompare &ACompare, const TReferencesOf &AReferences);
// SortByReferences with CompareMetadataItems and each item's References.
bool SortMetadataItems(QList<QObject *> &AList);

} // namespace BaseMetadata
