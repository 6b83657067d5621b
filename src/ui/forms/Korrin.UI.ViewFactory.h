// SPDX-License-Identifier: GPL-3.0-or-later
// Views are never created directly: for every view-model class exactly one
// view factory is registered, and asking the registry for the view of a view
// model makes the view's container, remembers it in the view model and lets
// the factory build and bind the view inside it. Factories are stateless
// singletons (a TViewFactoryClass is a pointer to one), registered from main
// and test fixtures. The first view model initialised that says it is the
// main view model stays the main view model. Main thread.
#pragma once

#include "ui/actions/Korrin.UI.ViewModel.h"

#include <memory>

class TViewFactory;
using TViewFactoryClass = const TViewFactory *;

class TViewFactory {
public:
    virtual ~TViewFactory() = default;

    // The view-model class served: exactly that class, not its descendants.
    virtual TViewModelClass ViewModelClass() const = 0;
    // The component that will host the view.
    virtual std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const = 0;
    // Builds the view's controls in AView and binds them to AViewModel (and,
    // where needed, to the main view model's actions).
    virtual void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const = 0;
    // What AView says of the view before the view is built into it (a window may build it only when it is
    // first shown); BindViewModelToView does it too. Nothing by default.
    virtual void PrepareViewContainer(TViewModel *AViewModel, QObject *AView) const;

    // Raises "View factory already registered for " + the view-model class name.
    static void RegisterViewFactoryClass(TViewFactoryClass AFactory);
    // The first factory of exactly that class; nil when none.
    static TViewFactoryClass GetViewFactoryClass(TViewModelClass AViewModelClass);
    // Stores AView in the view model, finds its factory ("View factory class
    // not found for " + class name), settles the main view model, then binds.
    static void InitializeView(TViewModel *AViewModel, QObject *AView);
    // The factory's container for the view model, initialised.
    static std::unique_ptr<QObject> CreateView(TViewModel *AViewModel);
    static TViewModel *MainViewModel();

    // The registry lives from Init to Done; Done also forgets the main view model.
    static void InitViewFactories();
    static void DoneViewFactories();
};

// The factory singleton of a factory class.
template <class F> TViewFactoryClass ViewFactoryClassOf()
{
    static const F factory;
    return &factory;
}

// A new view model of the class (its registered creator or invokable
// constructor), checked to be a TViewModel ("Invalid class typecast"), and its view.
void CreateViewForViewModel(TViewModelClass AViewModelClass, std::unique_ptr<TViewModel> &AViewModel,
                            std::unique_ptr<QObject> &AView);
