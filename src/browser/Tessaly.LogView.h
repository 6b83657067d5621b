// SPDX-License-Identifier: GPL-3.0-or-later
// The Log tab's view and its factory: the program's data grid, read-only, over
// the SQL log's table, and a Clear button. The factory builds the view into the
// main window's tab sheet and binds it to the log's model by name; the log
// follows the open databases through LogViews::FollowDatabases.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"

#include <QWidget>

class TDataSource;
class TKorrinButton;
class TSQLiteDBGrid;
class TMetadataList;
class TTessalyLogViewModel;

// Owned by its tab sheet; main thread.
class TTessalyLogView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ DataSource)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(TKorrinNotifyEvent OnClear READ OnClear WRITE SetOnClear)
public:
    explicit TTessalyLogView(QWidget *AParent = nullptr);
    ~TTessalyLogView() override;

    TDataSource *DataSource() const { return FDataSource; }
    bool ShowCellHints() const;
    void SetShowCellHints(bool AValue);
    TKorrinNotifyEvent OnClear() const { return FOnClear; }
    void SetOnClear(const TKorrinNotifyEvent &AValue) { FOnClear = AValue; }

    TSQLiteDBGrid *Grid() const { return FGrid; }
    TKorrinButton *ClearButton() const { return FClearButton; }

private:
    void GridSortingChanged(QObject *ASender);

    TDataSource *FDataSource = nullptr;
    TSQLiteDBGrid *FGrid = nullptr;
    TKorrinButton *FClearButton = nullptr;
    TKorrinNotifyEvent FOnClear;
};

class TTessalyLogViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    // The main window's tab sheet is the container.
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

namespace LogViews {

// Hooks the connection of every database in the list, now and as databases
// open, and unhooks those that close; for as long as the log lives.
void FollowDatabases(TTessalyLogViewModel *ALog, TMetadataList *AList);

} // namespace LogViews
