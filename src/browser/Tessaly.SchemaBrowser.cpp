// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.SchemaBrowser.h"

#include "browser/Tessaly.DDLView.h"
#include "browser/Tessaly.DDLViewModel.h"
#include "browser/Tessaly.DataViewFactory.h"
#include "browser/Tessaly.DataViewModel.h"
#include "browser/Tessaly.DesignViewModel.h"
#include "browser/Tessaly.ObjectDesignView.h"
#include "browser/Tessaly.LogView.h"
#include "browser/Tessaly.SchemaView.h"
#include "browser/Tessaly.SchemaViewModel.h"
#include "browser/Tessaly.TreeViewAdapter.SQLiteMetadata.h"
#include "browser/Tessaly.ViewModels.h"

#include "shell/tools/Tessaly.LogViewModel.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "ui/binding/Korrin.Binding.Action.h"

namespace {

// Builds the models behind the object tabs and the schema tree's adapter, and registers the
// services and view factories through which the shell reaches them. CreateTab makes a model
// whether or not a view exists for it, while Makes offers the DDL, Log, Schema and Design tabs
// only when a view factory for their model is registered, so RegisterServices has to run before it
// is asked. A new model is joined to the main view model's metadata list, and stays unjoined when
// the object passed is of another class. The tree adapter and the Data tab take the scheduler held
// here at the moment they are made.
TKorrinRepeatScheduler *Scheduler = nullptr;

// Wraps a factory class as a service: ClassType pairs the class with the interface it serves, and
// each CreateService call makes a new TFactory, so nothing kept in one factory object is seen by
// the next.
template <class TFactory, class TInterface> class TServiceOf : public TServiceFactory {
public:
    explicit TServiceOf(const char *AClassName) : FClassName(QString::fromLatin1(AClassName)) {}
    TInterfaceRef CreateService() const override { return std::make_shared<TFactory>(); }
    TServiceClass ClassType() const override { return TServiceClass::Of<TFactory, TInterface>(FClassName); }

private:
    QString FClassName;
};

} // namespace

// The caller owns the adapter. It is given the scheduler's present value, so a later SetScheduler
// does not reach an adapter already made.
std::unique_ptr<QObject> TSchemaTreeFactory::CreateTreeAdapter(TMetadataList *AMetadataList)
{
    auto adapter = std::make_unique<TTreeViewAdapterSQLiteMetadata>(Scheduler);
    adapter->SetMetadataList(AMetadataList);
    return adapter;
}

// The registry is asked on each call, so an answer can turn from false to true once
// RegisterServices has run. Data alone does not depend on it.
bool TObjectTabFactory::Makes(TTab ATab) const
{
    // The Design tab's commands wait for a view that shows its designers.
    return ATab == TTab::Data ||
           (ATab == TTab::DDL && TViewFactory::GetViewFactoryClass(&TTessalyDDLViewModel::staticMetaObject)) ||
           (ATab == TTab::Log && TViewFactory::GetViewFactoryClass(&TTessalyLogViewModel::staticMetaObject)) ||
           (ATab == TTab::Schema && TViewFactory::GetViewFactoryClass(&TTessalySchemaViewModel::staticMetaObject)) ||
           (ATab == TTab::Design && TViewFactory::GetViewFactoryClass(&TTessalyDesignViewModel::staticMetaObject));
}

std::unique_ptr<TViewModel> TObjectTabFactory::CreateTab(TTab ATab, QObject *AMainViewModel)
{
    if (ATab == TTab::Design) {
        auto design = std::make_unique<TTessalyDesignViewModel>();
        if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
            design->SetMetadataList(main->MetadataList());
            design->SetModifiedMirror(main);
        }
        return design;
    }
    if (ATab == TTab::DDL) {
        auto ddl = std::make_unique<TTessalyDDLViewModel>();
        if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
            ddl->SetMetadataList(main->MetadataList());
        }
        return ddl;
    }
    if (ATab == TTab::Schema) {
        auto schema = std::make_unique<TTessalySchemaViewModel>();
        if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
            schema->SetMetadataList(main->MetadataList());
        }
        return schema;
    }
    if (ATab == TTab::Log) {
        auto log = std::make_unique<TTessalyLogViewModel>();
        if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
            LogViews::FollowDatabases(log.get(), main->MetadataList());
        }
        return log;
    }
    // Any value other than the five tabs gives null, so a caller has to test the result before
    // using it.
    if (ATab != TTab::Data) {
        return nullptr;
    }
    auto tab = std::make_unique<TTessalyDataViewModel>(Scheduler);
    if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
        // The settings go in before the metadata list, so they are already in place when the list
        // arrives.
        tab->SetSettings(main->Settings());
        tab->SetMetadataList(main->MetadataList());
    }
    return tab;
}

void SchemaBrowser::RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TServiceOf<TSchemaTreeFactory, ISchemaTreeFactory>>("TSchemaTreeFactory"));
    RegisterServiceFactory(std::make_unique<TServiceOf<TObjectTabFactory, IObjectTabFactory>>("TObjectTabFactory"));
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalyDataViewFactory>());
    ObjectDesignViews::RegisterViewFactories();
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalyDDLViewFactory>());
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalySchemaViewFactory>());
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalyLogViewFactory>());
    DesignViewModels::RegisterViewModels();
}

void SchemaBrowser::SetScheduler(TKorrinRepeatScheduler *AScheduler)
{
    // Only the pointer is kept and nothing is owned here: the scheduler must stay alive as long as
    // trees or Data tabs may still be made with it.
    Scheduler = AScheduler;
}
