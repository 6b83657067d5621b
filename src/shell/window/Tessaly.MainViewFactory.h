// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the main window for the main view model: the panel with every control,
// the bars and popups built from the model's actions and menus, and the
// bindings that join window, view model and settings by name. TViewModelEvents
// keeps the tab area in step with the model's open view models. Registered by
// RegisterMainViewFactory (main and test fixtures). Main thread.
#pragma once

#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include "system/Korrin.System.Collections.Common.h"

#include <QObject>
#include <QPointer>

class TTessalyMainViewModel;
class TTessalyMainViewPanel;

class TTessalyMainViewFactory : public TViewFactoryVcl {
public:
    TViewModelClass ViewModelClass() const override;
    // Raises when a binding does not resolve: a window half bound is worse than none.
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

// Gives each view model that joins the main view model's list its tab, and
// frees the tab of one that leaves. One per main window, owned by its form.
class TViewModelEvents : public QObject {
    Q_OBJECT
    Q_PROPERTY(TTessalyMainViewPanel *MainViewPanel READ MainViewPanel WRITE SetMainViewPanel)
public:
    explicit TViewModelEvents(TTessalyMainViewModel *AMainViewModel, QObject *AOwner);

    TTessalyMainViewPanel *MainViewPanel() const { return FMainViewPanel.data(); }
    void SetMainViewPanel(TTessalyMainViewPanel *AValue) { FMainViewPanel = AValue; }

    void ViewModelsNotify(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    // Gives a view model a new tab (SQL editors in the nested "SQL" area), whose view is built at
    // once in front, else when the tab first comes in front; nothing for a class without a view factory.
    void AddView(QObject *AViewModel);
    // The schema list's current item moves the tree's.
    void MetadataListChanged(QObject *ASender, const QString &APropertyName);
    // The tree's selection becomes the model's, the page in front the selected view model.
    void PanelChanged(QObject *ASender, const QString &APropertyName);
    // The selected view model's page comes in front.
    void ViewModelsChanged(QObject *ASender, const QString &APropertyName);
    // The recent-scripts list names a file without a sender of its own.
    void OpenRecentSQLScript(QObject *ASender, const QString &AFileName);

private:
    QPointer<TTessalyMainViewModel> FMainViewModel;
    QPointer<TTessalyMainViewPanel> FMainViewPanel;
};

void RegisterMainViewFactory();
