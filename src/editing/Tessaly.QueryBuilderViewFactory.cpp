// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.QueryBuilderViewFactory.h"

#include "editing/Korrin.QueryBuilder.h"
#include "editing/Tessaly.QueryBuilderView.h"
#include "editing/Tessaly.QueryBuilderViewModel.h"

#include "shell/window/Tessaly.MainServices.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.PageControl.h"
#include "system/Korrin.System.Services.h"

#include <QVBoxLayout>

namespace {

// Supplies the two halves of a query builder tab and joins them. RegisterServices installs a
// service that creates the view model and a view factory that puts a TTessalyQueryBuilderView into
// the sheet. BindViewModelToView then links the properties of model, view, main model and settings
// by name, and hands over callbacks for what a property cannot carry. Those callbacks hold
// QPointers, so either side may be destroyed before the other.
class TQueryBuilderTabFactory : public IQueryBuilderTabFactory {
public:
    std::unique_ptr<TViewModel> CreateQueryBuilderTab(QObject *) override
    {
        return std::make_unique<TTessalyQueryBuilderViewModel>();
    }
};

class TQueryBuilderTabFactoryService : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TQueryBuilderTabFactory>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TQueryBuilderTabFactory, IQueryBuilderTabFactory>(
            QStringLiteral("TQueryBuilderTabFactory"));
    }
};

} // namespace

TViewModelClass TTessalyQueryBuilderViewFactory::ViewModelClass() const
{
    return &TTessalyQueryBuilderViewModel::staticMetaObject;
}

std::unique_ptr<QObject> TTessalyQueryBuilderViewFactory::CreateViewContainer(TViewModel *) const
{
    return nullptr;
}

void TTessalyQueryBuilderViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                          QObject *AView) const
{
    auto *tab = qobject_cast<TTessalyQueryBuilderViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    // Both casts must succeed before anything is created, so a wrong pair leaves the sheet
    // untouched.
    if (tab == nullptr || sheet == nullptr) {
        return;
    }
    TPropertyBinding &properties = PropertyBinding();
    // The sheet may be a plain widget; the title is bound only where the Caption of a tab sheet is
    // there to take it.
    if (qobject_cast<TKorrinTabSheet *>(sheet)) {
        properties.Add(tab, QStringLiteral("Title"), sheet, QStringLiteral("Caption"));
    }
    auto *view = new TTessalyQueryBuilderView(sheet);
    TKorrinTabSheet::Fill(sheet, {view});
    properties.Add(view, QStringLiteral("Selected"), tab, QStringLiteral("Selected"),
                   QStringLiteral("OnSelectedChange"));
    properties.Add(tab, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    // SQL is bound from view to model only. The way back is the SQL loader below, because the
    // builder can refuse a text and has to return the reason.
    properties.Add(view, QStringLiteral("SQL"), tab, QStringLiteral("SQL"), QStringLiteral("OnSQLChange"));
    // Layout is bound in both directions; the equality checks in the two SetLayout methods end the
    // echo.
    properties.Add(tab, QStringLiteral("Layout"), view, QStringLiteral("Layout"));
    properties.Add(view, QStringLiteral("Layout"), tab, QStringLiteral("Layout"), QStringLiteral("OnLayoutChange"));
    const QPointer<TTessalyQueryBuilderViewModel> model(tab);
    view->SetLayoutFileCommands(
        [model] {
            if (model) {
                // An empty name makes the model ask for a file.
                model->Load(QString());
            }
        },
        [model] {
            if (model) {
                model->Save(QString());
            }
        });
    const QPointer<TTessalyQueryBuilderView> shown(view);
    tab->SetSQLLoader([shown](const QString &ASQL, QString &AError) {
        // The model can outlive its view, and then the caller gets an error text instead of a call
        // on a deleted widget.
        if (!shown) {
            AError = QStringLiteral("The query builder is not shown.");
            return false;
        }
        return shown->LoadSQL(ASQL, AError);
    });
    auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel);
    // Without a main model the tab keeps the links made so far but gets no database, settings,
    // refresh notices or Build SQL actions.
    if (main == nullptr) {
        return;
    }
    // Both follow the main model's database: the tab model fetches the cached layout for it, and
    // the view feeds its schema to the builder.
    properties.Add(main, QStringLiteral("CurrentMetadata"), tab, QStringLiteral("CurrentMetadata"));
    properties.Add(main, QStringLiteral("CurrentMetadata"), view, QStringLiteral("CurrentMetadata"));
    if (QObject *settings = main->Settings()) {
        properties.Add(settings, QStringLiteral("ApplicationFont"), view->QueryBuilder(), QStringLiteral("font"));
        properties.Add(settings, QStringLiteral("QuoteChars"), view, QStringLiteral("QuoteChars"));
        properties.Add(settings, QStringLiteral("Capitalization"), view, QStringLiteral("Capitalization"));
        properties.Add(settings, QStringLiteral("ShowSystemTables"), view, QStringLiteral("ShowSystemTables"));
        properties.Add(settings, QStringLiteral("ShowShadowTables"), view, QStringLiteral("ShowShadowTables"));
    }
    // The observer is called for whichever database was refreshed; the view compares the sender
    // with its own.
    main->MetadataList()->AfterRefreshObservers.Add({view, &TTessalyQueryBuilderView::MetadataAfterRefresh});
    if (TKorrinActionList *actions = main->Actions()) {
        view->SetQueryBuilderBuildSQL(actions->GetItemByName(QStringLiteral("acBuildSQL")));
        view->SetQueryBuilderBuildAndExecuteSQL(actions->GetItemByName(QStringLiteral("acBuildAndExecuteSQL")));
    }
}

namespace QueryBuilderViews {

void RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TQueryBuilderTabFactoryService>());
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalyQueryBuilderViewFactory>());
}

} // namespace QueryBuilderViews
