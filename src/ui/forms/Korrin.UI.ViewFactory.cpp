// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.ViewFactory.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"

#include <QPointer>

#include <vector>

namespace {

// Maps each registered view-model class to the factory that builds its view, and remembers which
// view model is the main one. CreateView finds the factory through the view model's meta object,
// lets it make the container and hands that to InitializeView, which settles the main view model
// and has the factory bind. Both facts live in one registry, created on first need and dropped by
// DoneViewFactories; plain lookups report nothing while it is absent.
struct TRegistry {
    std::vector<TViewFactoryClass> Factories;
    // QPointer turns null when the view model is destroyed, so the registry neither owns it nor
    // keeps a dangling pointer.
    QPointer<TViewModel> MainViewModel;
    bool MainViewModelSet = false;
};

std::unique_ptr<TRegistry> &Registry()
{
    static std::unique_ptr<TRegistry> registry;
    return registry;
}

TRegistry &LiveRegistry()
{
    if (!Registry()) {
        Registry() = std::make_unique<TRegistry>();
    }
    return *Registry();
}

TViewFactoryClass FactoryOf(const TViewModel *AViewModel)
{
    // The meta object gives the run-time class, so a descendant with a meta object of its own
    // needs its own factory or raises here.
    TViewFactoryClass factory = TViewFactory::GetViewFactoryClass(AViewModel->metaObject());
    if (factory == nullptr) {
        throw ECustomException(QStringLiteral("View factory class not found for ") +
                               QString::fromLatin1(AViewModel->metaObject()->className()));
    }
    return factory;
}

} // namespace

void TViewFactory::RegisterViewFactoryClass(TViewFactoryClass AFactory)
{
    if (GetViewFactoryClass(AFactory->ViewModelClass()) != nullptr) {
        throw ECustomException(QStringLiteral("View factory already registered for ") +
                               QString::fromLatin1(AFactory->ViewModelClass()->className()));
    }
    LiveRegistry().Factories.push_back(AFactory);
}

TViewFactoryClass TViewFactory::GetViewFactoryClass(TViewModelClass AViewModelClass)
{
    if (!Registry()) {
        return nullptr;
    }
    for (TViewFactoryClass factory : Registry()->Factories) {
        if (factory->ViewModelClass() == AViewModelClass) {
            return factory;
        }
    }
    return nullptr;
}

void TViewFactory::InitializeView(TViewModel *AViewModel, QObject *AView)
{
    AViewModel->SetViewContainer(AView);
    TViewFactoryClass factory = FactoryOf(AViewModel);
    TRegistry &registry = LiveRegistry();
    // Set once: a second main view model is bound with the first as its main,
    // while the first lives; after it is gone the next one takes its place.
    if ((!registry.MainViewModelSet || !registry.MainViewModel) && AViewModel->IsMainViewModel()) {
        registry.MainViewModel = AViewModel;
        registry.MainViewModelSet = true;
    }
    // The main view model is null here when no live one has been settled, so factories must cope
    // with that.
    factory->BindViewModelToView(AViewModel, registry.MainViewModel.data(), AView);
}

void TViewFactory::PrepareViewContainer(TViewModel *, QObject *) const {}

std::unique_ptr<QObject> TViewFactory::CreateView(TViewModel *AViewModel)
{
    // Looked up before the container is made, so a class without a factory raises with nothing
    // built.
    TViewFactoryClass factory = FactoryOf(AViewModel);
    std::unique_ptr<QObject> view = factory->CreateViewContainer(AViewModel);
    InitializeView(AViewModel, view.get());
    return view;
}

TViewModel *TViewFactory::MainViewModel()
{
    return Registry() ? Registry()->MainViewModel.data() : nullptr;
}

void TViewFactory::InitViewFactories()
{
    LiveRegistry();
}

void TViewFactory::DoneViewFactories()
{
    Registry().reset();
}

void CreateViewForViewModel(TViewModelClass AViewModelClass, std::unique_ptr<TViewModel> &AViewModel,
                            std::unique_ptr<QObject> &AView)
{
    std::unique_ptr<QObject> made = CreateObjectOfClass(AViewModelClass);
    // A null object fails the cast too.
    auto *viewModel = qobject_cast<TViewModel *>(made.get());
    if (viewModel == nullptr) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    // Released only after the cast succeeded; until then made frees the object. If CreateView
    // raises, the caller already owns the new view model and AView is unchanged.
    made.release();
    AViewModel.reset(viewModel);
    AView = TViewFactory::CreateView(viewModel);
}
