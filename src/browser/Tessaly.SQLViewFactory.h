// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL tab's view factory: makes the view of each SQL tab model in the main
// window's "SQL" tab area and joins model, view, main view model and settings
// by name, plus the dispatchers that make the SQL tab's three event types
// bindable. Registered from the program's start-up and the window fixtures;
// main thread.
#pragma once

#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"

class TTessalySQLViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    // The main window's tab sheet is the container.
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
    // The tab may be brought to the front while the window is busy.
    void PrepareViewContainer(TViewModel *AViewModel, QObject *AView) const override;
};

// The statement under the cursor asked of the view (the last answer wins).
class TGetSQLEventSourceInfo : public TActionSourceInfo {
    Q_OBJECT
public:
    Q_INVOKABLE TGetSQLEventSourceInfo(QObject *ASource, const QString &ASourceEventName);
    Q_INVOKABLE void EventHandler(QObject *Sender, QString &SQL);
};

class TSQLErrorPositionEventSourceInfo : public TActionSourceInfo {
    Q_OBJECT
public:
    Q_INVOKABLE TSQLErrorPositionEventSourceInfo(QObject *ASource, const QString &ASourceEventName);
    Q_INVOKABLE void EventHandler(QObject *Sender, QString ExecutedSQL, int APosition, int ALength);
};

class TSQLEventSourceInfo : public TActionSourceInfo {
    Q_OBJECT
public:
    Q_INVOKABLE TSQLEventSourceInfo(QObject *ASource, const QString &ASourceEventName);
    Q_INVOKABLE void EventHandler(QObject *Sender, const QString &SQL);
};

namespace SQLViews {

// The three dispatchers and the view factory; the SQL tabs show from then on.
void RegisterServices();

} // namespace SQLViews
