// SPDX-License-Identifier: GPL-3.0-or-later
// The databases the user has open, one schema model over its own connection
// each, with the current selection of the schema tree kept across refreshes
// and designer changes, the connections' notices gathered in one place, and the
// diagram and query-builder layouts of the running program. The main view
// model owns the one list; the schema tree, object tabs and commands read it.
#pragma once

#include "schema/Korrin.SQLite3.Metadata.h"
#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"
#include "system/Korrin.System.Services.h"
#include "system/MethodEvent.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>

class TDLSQLiteDatabaseExt;

// Layouts by key for the running program; lost at exit unless their users store them.
class ILayoutCache : public virtual IInterface {
public:
    static constexpr const char *IID = "{A866EA1B-3556-4C6C-88EC-D117AC9A533B}";
    // Empty for a key never set.
    virtual QString GetLayout(const QString &AAlias) const = 0;
    virtual void SetLayout(const QString &AAlias, const QString &AValue) = 0;
};

// The key of a database's diagram layout.
QString GetDiagramLayoutKey(const QString &AAlias);

namespace MetadataLists {
// Serves ILayoutCache from the list that exists at the time of asking (none: not found).
void RegisterLayoutCacheService();
} // namespace MetadataLists

// The layout cache of the open databases; raises when no list serves it.
std::shared_ptr<ILayoutCache> GetLayoutCache();

// Owns its models and their connections. A database is identified by its
// canonical path (symbolic links resolved, "." and ".." removed), compared
// exactly: on this system two names that differ in letter case are two files.
// Main thread.
class TMetadataList : public TKorrinObjectList<TDLSQLiteMetadata>, public ILayoutCache {
    Q_OBJECT
    Q_PROPERTY(QObject *CurrentItem READ CurrentItem WRITE SetCurrentItem)
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
public:
    using TSQLEvent = std::function<void(QObject *ASender, const QString &ASQL)>;
    using TNotifyEvent = std::function<void(QObject *ASender)>;

    explicit TMetadataList(QObject *AParent = nullptr);
    ~TMetadataList() override;

    // The list that answers the layout-cache service; nil when there is none.
    static TMetadataList *Current();

    // Opens the file (":memory:" always a new database), or makes its model
    // current when it is open already (the alias, key and read-only flag are
    // then ignored). The extensions of the
    // file's profile are loaded before the schema is read, so virtual tables of
    // their modules can be read; one that fails adds a line to AFailures. A
    // failing open leaves nothing behind and raises; a connection that did
    // connect stays open with its model (its schema errors are raised).
    TDLSQLiteMetadata *OpenDatabase(const QString &AFileName, const QString &AAlias, bool AOpenReadOnly,
                                    const QByteArray &AEncryptionKey, QStringList *AFailures = nullptr);
    void CloseCurrentDatabase();
    void CloseAllDatabases();

    // The model of that file (by canonical path), or nil.
    TDLSQLiteMetadata *GetMetadata(const QString &AFileName) const;
    TDLSQLiteMetadata *FindAliasByFileName(const QString &AFileName) const { return GetMetadata(AFileName); }
    // Whether writing AFileName would write into an open database: main or an
    // attached file of any open connection, or a companion of one, by identity.
    bool IsOpenDatabaseFile(const QString &AFileName) const;
    // By alias, ignoring letter case.
    TDLSQLiteMetadata *FindAlias(const QString &AAlias) const;
    // Sorts by alias when the settings ask for it.
    void AlphaSort();

    QObject *CurrentItem() const { return FCurrentItem; }
    void SetCurrentItem(QObject *AValue);
    QObject *CurrentObject() const { return FCurrentObject; }
    void SetCurrentObject(QObject *AValue);
    TDLSQLiteMetadata *CurrentMetadata() const { return FCurrentMetadata; }
    void SetCurrentMetadata(TDLSQLiteMetadata *AValue);
    bool ApplyingChanges() const { return FApplyingChanges; }

    void SelectItem(const QString &AAliasName, const QString &AItemName);
    void GetCurrentItemName(QString &AAliasName, QString &AItemName) const;

    // A designer's change script brackets: the next refresh selects the edited
    // object under its new name.
    void EditorBeforeApplyChanges();
    void EditorAfterApplyChanges(TMetadataBaseItem *ATarget);

    QString GetLayout(const QString &AAlias) const override;
    void SetLayout(const QString &AAlias, const QString &AValue) override;

    // The table or view an item of the tree belongs to, or nil.
    QObject *GetObjectOfItem(QObject *AItem) const;
    TDLSQLiteMetadata *GetMetadataOfItem(QObject *AItem) const;

    TNotifyPropertyChanged &Notifier() { return FNotifier; }

    // Sender: the connection.
    TSQLEvent AfterExecute;
    // Sender: the refreshed model.
    TNotifyEvent AfterRefresh;
    // Sender: the model whose data may have changed.
    TNotifyEvent OnChange;
    // Around a re-selection after a refresh, so that views can hold their drawing.
    TNotifyEvent OnBeginUIUpdate;
    TNotifyEvent OnEndUIUpdate;
    // More listeners of AfterExecute, AfterRefresh and OnChange, each called
    // after the event itself: the schema tree and the Data tab follow them
    // beside the window that holds the events.
    TMethodEventList<QObject *, const QString &> AfterExecuteObservers;
    TMethodEventList<QObject *> AfterRefreshObservers;
    TMethodEventList<QObject *> ChangeObservers;

protected:
    void DoNotify(QObject *AItem, TKorrinCollectionNotification AAction) override;

private:
    void MetadataBeforeRefresh(TDLSQLiteMetadata *ASender);
    void MetadataAfterRefresh(TDLSQLiteMetadata *ASender);
    void MetadataRenameAlias(TDLSQLiteMetadata *ASender);
    void SettingsChanged(QObject *ASender, const QString &APropertyName);
    void Notify(const QString &APropertyName);
    void RemoveConnection(TDLSQLiteDatabase *ADatabase);

    QPointer<QObject> FCurrentItem;
    QPointer<QObject> FCurrentObject;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    std::vector<std::unique_ptr<TDLSQLiteDatabaseExt>> FConnections;
    QString FSavedItemName;
    QString FSavedItemText;
    QHash<QString, QString> FLayouts;
    TNotifyPropertyChanged FNotifier;
    QPointer<QObject> FSettings;
    bool FApplyingChanges = false;
    bool FDestroying = false;
};
