// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.LogView.h"

#include "browser/Tessaly.DBGrid.h"

#include "dataset/DataSet.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "shell/tools/Tessaly.LogViewModel.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "shell/tools/Tessaly.ViewTools.h"
#include "system/Tessaly.DataPopup.Intf.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.PageControl.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Keeps the log's hooks in step with the open databases; a child of the log.
class TLogDatabaseFollower : public QObject {
public:
    // Hooks the databases that are already open, then observes the list for later ones. The log is
    // the parent, so it deletes the follower.
    TLogDatabaseFollower(TTessalyLogViewModel *ALog, TMetadataList *AList) : QObject(ALog), FLog(ALog), FList(AList)
    {
        for (TDLSQLiteMetadata *metadata : *AList) {
            Hook(metadata);
        }
        AList->AddObserver(TKorrinCollectionNotifyEvent(this, &TLogDatabaseFollower::ListChanged));
    }
    ~TLogDatabaseFollower() override
    {
        // The list may be destroyed before the log; the QPointer is then null and there is no
        // observer left to remove.
        if (FList) {
            FList->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TLogDatabaseFollower::ListChanged));
        }
    }

private:
    void Hook(TDLSQLiteMetadata *AMetadata)
    {
        // Skips a null item, which is also what ListChanged passes for an item of another class,
        // and metadata that has no connection.
        if (AMetadata != nullptr && AMetadata->Database() != nullptr) {
            FLog->HookDatabase(AMetadata->Database());
        }
    }
    void ListChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
    {
        // Null when the item is not a database: Hook checks for that itself, the unhooking branch
        // tests it in its condition.
        auto *metadata = qobject_cast<TDLSQLiteMetadata *>(AItem);
        if (AAction == TKorrinCollectionNotification::vnAdded) {
            Hook(metadata);
        } else if ((AAction == TKorrinCollectionNotification::vnRemoved ||
                    AAction == TKorrinCollectionNotification::vnExtracted) &&
                   metadata != nullptr && metadata->Database() != nullptr) {
            FLog->UnhookDatabase(metadata->Database());
        }
    }

    // A plain pointer is enough because the log is the parent. The destructor must not use it: Qt
    // deletes children in the QObject destructor, when the log's own members are already gone.
    TTessalyLogViewModel *FLog;
    QPointer<TMetadataList> FList;
};

} // namespace

// Builds the grid and the button with no data behind them; the factory connects the data set and
// the Clear handler afterwards.
TTessalyLogView::TTessalyLogView(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("LogView"));
    const int spacing = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    // Half the style's spacing, or 3 pixels when the style reports zero or a negative value: a
    // spacing of 6 gives 3, and -1 also gives 3.
    const int small = spacing > 0 ? spacing / 2 : 3;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(small, 0, small, small);
    layout->setSpacing(0);

    FDataSource = new TDataSource(this);
    FGrid = new TSQLiteDBGrid(this);
    FGrid->setObjectName(QStringLiteral("LogGrid"));
    FGrid->SetReadOnly(true);
    FGrid->SetSorting(true);
    FGrid->SetCellSelect(false);
    FGrid->SetShowHyperlinks(false);
    FGrid->SetShowNullValues(false);
    FGrid->SetShowImages(false);
    FGrid->SetHighlightSuspiciousValues(false);
    FGrid->SetShowFilter(false);
    FGrid->SetCellAutoHeight(true);
    // A statement's text opens in the text editor, read-only like the grid.
    FGrid->SetShowEditButtons(true);
    FGrid->SetDataSource(FDataSource);
    FGrid->SetOnSortingChanged(TKorrinNotifyEvent(this, &TTessalyLogView::GridSortingChanged));
    // The popup menu is optional: without the service or its menu the grid keeps its default
    // context menu policy.
    if (const auto popup = TryGetService<ITessalyDataPopup>()) {
        if (QMenu *menu = popup->GetDataPopupMenu()) {
            FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
            // The signal's point is relative to the widget while popup() wants screen coordinates,
            // so the cursor position is used instead.
            connect(FGrid, &QWidget::customContextMenuRequested, this,
                    [menu](const QPoint &) { menu->popup(QCursor::pos()); });
        }
    }
    layout->addWidget(FGrid, 1);

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, small, 0, 0);
    FClearButton = new TKorrinButton(bottom);
    FClearButton->setObjectName(QStringLiteral("btnClear"));
    FClearButton->SetCaption(QStringLiteral("Clear"));
    FClearButton->SetAutoWidth(true);
    // FOnClear is read at the click, not here, so a handler set after construction is the one that
    // runs.
    connect(FClearButton, &QAbstractButton::clicked, this, [this] { FOnClear(this); });
    bottomLayout->addWidget(FClearButton);
    bottomLayout->addStretch(1);
    layout->addWidget(bottom);
}

TTessalyLogView::~TTessalyLogView()
{
    // The binding registry lives outside the view, so the entries that name the view or its data
    // source are removed before either is destroyed.
    PropertyBinding().RemoveBindingsForObject(this);
    PropertyBinding().RemoveBindingsForObject(FDataSource);
}

bool TTessalyLogView::ShowCellHints() const
{
    return FGrid->ShowCellHints();
}

void TTessalyLogView::SetShowCellHints(bool AValue)
{
    FGrid->SetShowCellHints(AValue);
}

// A changed sort order in the grid is carried over to the data set, which the grid does not do by
// itself here.
void TTessalyLogView::GridSortingChanged(QObject *)
{
    ViewTools::ApplyGridOrderToDataSet(FGrid);
}

TViewModelClass TTessalyLogViewFactory::ViewModelClass() const
{
    return &TTessalyLogViewModel::staticMetaObject;
}

std::unique_ptr<QObject> TTessalyLogViewFactory::CreateViewContainer(TViewModel *) const
{
    return nullptr;
}

// Makes the view inside the sheet and wires it to the model. If the model or the sheet is of the
// wrong class, nothing is built; the main view model is optional and only supplies the settings.
void TTessalyLogViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                 QObject *AView) const
{
    auto *model = qobject_cast<TTessalyLogViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    if (model == nullptr || sheet == nullptr) {
        return;
    }
    if (auto *tabSheet = qobject_cast<TKorrinTabSheet *>(sheet)) {
        // The title is copied once, not bound, so a later change of the model's title would not
        // reach the caption by this path.
        tabSheet->SetCaption(model->Title());
    }
    auto *view = new TTessalyLogView(sheet);
    TKorrinTabSheet::Fill(sheet, {view});
    view->DataSource()->SetDataSet(model->DataSet());
    view->SetOnClear(TKorrinNotifyEvent(model, &TTessalyLogViewModel::Clear));
    if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
        if (TTessalySettings *settings = main->Settings()) {
            // Added in one direction, from the settings to the view. Without settings the grid
            // keeps its own default for cell hints.
            PropertyBinding().Add(settings, QStringLiteral("ShowCellHints"), view, QStringLiteral("ShowCellHints"));
        }
    }
}

void LogViews::FollowDatabases(TTessalyLogViewModel *ALog, TMetadataList *AList)
{
    if (ALog != nullptr && AList != nullptr) {
        // The new object is not leaked: its constructor makes the log its parent. Call this once
        // for a log and its list, since each call adds another follower that hooks the same
        // databases.
        new TLogDatabaseFollower(ALog, AList);
    }
}
