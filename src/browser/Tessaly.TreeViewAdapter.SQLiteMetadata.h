// SPDX-License-Identifier: GPL-3.0-or-later
// The schema tree's model: every open database with its schemas, object
// groups, tables, views, virtual tables and, on demand, their columns,
// indexes and triggers, with record counts and a busy icon. The main window's
// tree asks it for everything it draws; the nodes are the schema model's own
// objects. The main view model owns one, made through ISchemaTreeFactory.
#pragma once

#include "schema/Tessaly.MetadataList.h"
#include "ui/actions/Korrin.UI.TreeViewAdapter.h"

#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>

class IAsync;
class TRepeatWhileWork;
class ISQLiteDB;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TKorrinRepeatScheduler;
class TRecordCounter;

// Main thread. The counts live in a cache keyed by alias and object name, so
// they survive a refresh that replaces the objects; a count leaves the cache
// when its object is no longer in any database.
class TTreeViewAdapterSQLiteMetadata : public TTreeViewAdapter {
    Q_OBJECT
    Q_PROPERTY(TMetadataList *MetadataList READ MetadataList WRITE SetMetadataList)
    Q_PROPERTY(bool ShowObjectDetails READ ShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool GroupObjectsByType READ GroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(bool ShowRecordCounts READ ShowRecordCounts WRITE SetShowRecordCounts)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
public:
    static constexpr int BusyPollMs = 500;

    explicit TTreeViewAdapterSQLiteMetadata(TKorrinRepeatScheduler *AScheduler = nullptr, QObject *AParent = nullptr);
    ~TTreeViewAdapterSQLiteMetadata() override;

    TMetadataList *MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList *AValue);
    bool ShowObjectDetails() const { return FShowObjectDetails; }
    void SetShowObjectDetails(bool AValue);
    bool GroupObjectsByType() const { return FGroupObjectsByType; }
    void SetGroupObjectsByType(bool AValue);
    bool GroupObjectsByAttached() const { return FGroupObjectsByAttached; }
    void SetGroupObjectsByAttached(bool AValue);
    bool ShowRecordCounts() const { return FShowRecordCounts; }
    void SetShowRecordCounts(bool AValue);
    bool ShowSystemTables() const { return FShowSystemTables; }
    void SetShowSystemTables(bool AValue);
    bool ShowShadowTables() const { return FShowShadowTables; }
    void SetShowShadowTables(bool AValue);

    QObject *GetRoot() const override;
    // Raises ETypeCast for anything but a metadata list (nil included).
    void SetRoot(QObject *AValue) override;
    QString GetText(QObject *AItem) const override;
    QString GetName(QObject *AItem) const override;
    QString GetIconName(QObject *AItem) const override;
    QObject *GetItem(QObject *AParent, int AIndex) const override;
    int GetItemCount(QObject *AParent) const override;

    TRecordCounter &RecordCounter() const { return *FRecordCounter; }
    // The count shown for an object; nothing when none is known.
    std::optional<qint64> CachedCount(const QString &AAliasName, const QString &AObjectName) const;
    // The busy poll's work, for the tests that drive the clock; answers whether a
    // database shows busy (the poll watches for its end), else the poll sleeps
    // until a database is added or a connection's hold begins.
    bool PollBusy();

private:
    enum class TGroup { None, Tables, VirtualTables, Views, SystemTables, ShadowTables, Columns, Indexes, Triggers };

    TGroup GroupOf(const QObject *AList) const;
    const ISQLiteDB *SchemaOf(const QObject *AItem) const;
    int SchemaChildCount(const ISQLiteDB &ASchema) const;
    QObject *SchemaChild(const ISQLiteDB &ASchema, int AIndex) const;
    // Without grouping by schema, a database shows its main schema's objects
    // and then a node for each other schema: every attached database, and temp
    // when it holds anything. Nil (and no nodes) before the schemas are read.
    static const TAttachedDatabase *MainSchemaOf(const TDLSQLiteMetadata &AMetadata);
    static QList<TAttachedDatabase *> OtherSchemasOf(const TDLSQLiteMetadata &AMetadata);
    TDLSQLiteMetadata *DatabaseOfConnection(const TDLSQLiteDatabase *ADatabase) const;
    void SetOption(bool &AField, bool AValue, const char *AName);
    void RecordCountArrived(QObject *ASender, const QString &AAliasName, const QString &AObjectName, qint64 ACount);
    void RecordCountBatch(bool ABegin);
    void HoldBegan(TDLSQLiteDatabase *ADatabase);
    void ListChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    void PruneCountCache();
    void PruneBusyShown();
    // Every table, view and virtual table of every open database, with its count key.
    template <class F> void ForEachCounted(F AVisit) const;

    QPointer<TMetadataList> FMetadataList;
    bool FShowObjectDetails = false;
    bool FGroupObjectsByType = false;
    bool FGroupObjectsByAttached = false;
    bool FShowRecordCounts = false;
    bool FShowSystemTables = false;
    bool FShowShadowTables = false;
    QHash<QString, qint64> FCounts;
    QHash<const TDLSQLiteMetadata *, bool> FBusyShown;
    std::unique_ptr<TRecordCounter> FRecordCounter;
    std::shared_ptr<IAsync> FAsync;
    std::unique_ptr<TRepeatWhileWork> FBusyPoll;
};

namespace SchemaTree {
// The count cache's key of an object.
QString CountKey(const QString &AAliasName, const QString &AObjectName);
} // namespace SchemaTree
