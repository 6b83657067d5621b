// SPDX-License-Identifier: GPL-3.0-or-later
// The Extensions tab's view model: follows the current database, keeps its
// extension list (automatic and loaded extensions, each described) current,
// shows the functions and collations of the selected extension and hands the
// connection's function and collation names to the SQL highlighters. The
// main view model creates it through IExtensionsTabFactory and finds it to
// refresh the remembered marks. Main thread.
#pragma once

#include "maintenance/Tessaly.SQLite3.Extensions.h"

#include "shell/window/Tessaly.MainServices.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"

#include <QPointer>

#include <functional>
#include <memory>

class IAsync;
class TDLSQLiteDatabaseExt;
class TExtensionProfileList;
class TKorrinRepeatScheduler;
class TSQLite3Driver;

class TTessalyExtensionsViewModel : public TViewModel, public IExtensionsViewModel {
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata *Metadata READ Metadata WRITE SetMetadata)
    Q_PROPERTY(TDLObjectDataSet *ExtensionsDataSet READ ExtensionsDataSet)
    Q_PROPERTY(TDLObjectDataSet *FunctionsDataSet READ FunctionsDataSet)
    Q_PROPERTY(TDLObjectDataSet *CollationsDataSet READ CollationsDataSet)
    Q_PROPERTY(TSQLiteExtensionInfo *CurrentExtension READ CurrentExtension)
public:
    Q_INVOKABLE explicit TTessalyExtensionsViewModel(QObject *AParent = nullptr);
    // AProfiles: the remembered per-database extensions (not owned; nil: none).
    TTessalyExtensionsViewModel(TExtensionProfileList *AProfiles, TKorrinRepeatScheduler *AScheduler);
    ~TTessalyExtensionsViewModel() override;

    TDLSQLiteMetadata *Metadata() const { return FMetadata.data(); }
    // Another database: the connection's events are followed and the list made afresh at once.
    void SetMetadata(TDLSQLiteMetadata *AValue);
    TDLObjectDataSet *ExtensionsDataSet() const { return FExtensionsDataSet.get(); }
    TDLObjectDataSet *FunctionsDataSet() const { return FFunctionsDataSet.get(); }
    TDLObjectDataSet *CollationsDataSet() const { return FCollationsDataSet.get(); }
    TSQLiteExtensionInfo *CurrentExtension() const { return FCurrentExtension.data(); }
    const TExtensionInfoList &Extensions() const { return *FList; }

    void RefreshProfiles() override { RefreshExtensions(); }
    // Makes the list afresh, every extension described again (errors raised).
    void RefreshExtensions();

    // The names the highlighters get without a database.
    static QStringList BuiltInNames();

private:
    class THooks;

    TDLSQLiteDatabaseExt *Connection() const;
    void QueueRefresh();
    void QueuedRefresh();
    void UpdateLoadWithDatabase();
    void SyncCurrentExtension();
    void SetCurrentExtension(TSQLiteExtensionInfo *AValue);
    void Show(TDLObjectDataSet &ADataSet, TKorrinObjectListBase &AList);
    void RefreshFunctionNames();

    TExtensionProfileList *FProfiles = nullptr;
    std::shared_ptr<IAsync> FAsync;
    bool FDestroying = false;
    QPointer<TDLSQLiteMetadata> FMetadata;
    std::unique_ptr<TExtensionInfoList> FList;
    std::unique_ptr<TSQLiteExtensionInfo> FPlaceholder;
    std::unique_ptr<TDLObjectDataSet> FExtensionsDataSet;
    std::unique_ptr<TDLObjectDataSet> FFunctionsDataSet;
    std::unique_ptr<TDLObjectDataSet> FCollationsDataSet;
    QPointer<TSQLiteExtensionInfo> FCurrentExtension;
    std::unique_ptr<THooks> FHooks;
};
