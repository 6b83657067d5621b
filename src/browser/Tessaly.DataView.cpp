// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DataView.h"

#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.DataTools.h"

#include "editing/Korrin.RichEdit.h"

#include "shell/tools/Tessaly.ViewTools.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "dataset/DataSet.h"
#include "system/Tessaly.TextPopup.Intf.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.DBNavigator.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Hears the rows of the view's data source change (a load, a count that
// arrived, a post) and has the status label follow, once per burst.
class TStatusLink : public QObject, public TDataLink {
public:
    // The view is the link's QObject parent, so the link needs no owner of its own, and also the
    // target whose label is brought up to date.
    explicit TStatusLink(TTessalyDataView *AView) : QObject(AView), FView(AView) {}

protected:
    void ActiveChanged() override { Changed(); }
    void DataSetChanged() override { Changed(); }
    void LayoutChanged() override { Changed(); }
    void EditingChanged() override { Changed(); }
    // Moves of the cursor and changes in a single field ask for no update of the label.
    void DataSetScrolled(int) override {}
    void RecordChanged(TField *) override {}

private:
    // The first change of a burst sets FQueued and posts the update; the ones after it return at
    // once until that update runs. A load that reports ActiveChanged, LayoutChanged and
    // DataSetChanged in a row thus costs one UpdateStatus.
    void Changed()
    {
        if (FQueued) {
            return;
        }
        FQueued = true;
        // Queued, so the label reads the dataset from the event loop and not in the middle of the
        // notification. With the link as context object, Qt drops the call if the link is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the update, so that a change set off by UpdateStatus itself posts
                // a new one and is not swallowed.
                FQueued = false;
                FView->UpdateStatus();
            },
            Qt::QueuedConnection);
    }

    TTessalyDataView *FView;
    bool FQueued = false;
};

// The right button opens the window's text menu once the editor has taken the press.
class TTextPopupFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(AEvent)->button() == Qt::RightButton) {
            // Without a popup service the release goes on to the editor like every other event.
            if (auto popup = TryGetService<ITessalyTextPopup>()) {
                popup->PopupTextMenu();
                // True ends the event here, so the editor does not act on the release as well.
                return true;
            }
        }
        return QObject::eventFilter(AWatched, AEvent);
    }
};

// Counts with thousands separators, also in the C locale.
QString CountText(qint64 ACount)
{
    // The C locale leaves group separators out by default. Only that option is cleared and the
    // others stay as they were, so 1234567 reads 1,234,567 there.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(ACount);
}

// Takes the gap for the asked direction from the guide. Without one, both directions get half the
// style's horizontal spacing: 6 gives 3 and 9 gives 4. A style that answers 0 or a negative
// number, as Qt styles do when they have no single value, gives 3.
int SmallSpacing(const std::shared_ptr<IUxGuide> &AGuide, bool AVertical, const QWidget *AWidget)
{
    if (AGuide) {
        return AVertical ? AGuide->GetSpacingSmallestSpaceBetweenControlsVert()
                         : AGuide->GetSpacingSmallestSpaceBetweenControlsHorz();
    }
    const int spacing = AWidget->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    return spacing > 0 ? spacing / 2 : 3;
}

} // namespace

// Builds the bar, the grid and the text editor from the outside in. ApplyLayout and
// ApplyPresentation have to come last, because they size and switch the bar's controls, the
// presenter and both panels.
TTessalyDataView::TTessalyDataView(QWidget *AParent) : TViewPanel(AParent)
{
    setObjectName(QStringLiteral("DataView"));
    // The grid, the navigator, the text presenter and the status link share this one source, so
    // giving it another dataset switches all four together.
    FDataSource = new TDataSource(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FGridPanel = new QWidget(this);
    FGridPanel->setObjectName(QStringLiteral("pnlGrid"));
    auto *gridLayout = new QVBoxLayout(FGridPanel);
    gridLayout->setSpacing(0);
    // The grid panel and the text editor both have stretch 1. ApplyPresentation shows just one of
    // them at a time, and that one fills the view.
    layout->addWidget(FGridPanel, 1);

    FTopBar = new QWidget(FGridPanel);
    FTopBar->setObjectName(QStringLiteral("pnlTop"));
    // The bar's width decides whether the status label has room, so eventFilter watches for its
    // resizes.
    FTopBar->installEventFilter(this);
    auto *barLayout = new QHBoxLayout(FTopBar);
    barLayout->setSpacing(0);
    gridLayout->addWidget(FTopBar);

    FGrid = new TSQLiteDBGrid(FGridPanel);
    FGrid->setObjectName(QStringLiteral("DataGrid"));
    FGrid->SetDataSource(FDataSource);
    FGrid->SetShowFilter(true);
    FGrid->SetSorting(true);
    // The first rows size the columns; rows scrolled to later widen them as they are painted.
    FGrid->SetAdjustColumnByText(true);
    // The grid only reports the new order; GridSortingChanged carries it over to the dataset.
    FGrid->SetOnSortingChanged(TKorrinNotifyEvent(this, &TTessalyDataView::GridSortingChanged));
    FGrid->SetOnDblClick(TKorrinNotifyEvent(this, &TTessalyDataView::GridDblClick));
    FGrid->UseMainDataPopupMenu();
    gridLayout->addWidget(FGrid, 1);

    FNavigator = new TKorrinDBNavigator(FTopBar);
    FNavigator->setObjectName(QStringLiteral("Navigator"));
    FNavigator->SetDataSource(FDataSource);
    FNavigator->Button(TNavigatorButton::nbDelete)->setToolTip(QStringLiteral("Delete selected records"));
    // Delete removes the grid's selected rows, asked once for all of them.
    FNavigator->SetOnButtonClick(TNavigatorButtonClickEvent(this, &TTessalyDataView::NavigatorButtonClick));
    barLayout->addWidget(FNavigator);

    FRefreshButton = new TKorrinButton(FTopBar);
    FRefreshButton->setObjectName(QStringLiteral("btnRefresh"));
    FRefreshButton->SetCaption(QStringLiteral("Refresh"));
    FRefreshButton->SetAutoWidth(true);
    barLayout->addWidget(FRefreshButton);
    // The gap and the panel give way in a narrow window, so the panel stays inside it.
    barLayout->addSpacerItem(new QSpacerItem(ProgressGap, 0, QSizePolicy::Maximum, QSizePolicy::Minimum));

    FProgress = new TKorrinOperationProgress(FTopBar);
    FProgress->setMinimumWidth(MinProgressWidth);
    FProgress->setMaximumWidth(TKorrinOperationProgress::PanelWidth);
    FProgress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    barLayout->addWidget(FProgress);
    barLayout->addStretch(1);

    FStatusLabel = new TKorrinLabel(FTopBar);
    FStatusLabel->setObjectName(QStringLiteral("lblStatus"));
    FStatusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fixed in width: the label gets its whole size hint or, through FitStatusLabel, is hidden. It
    // is not squeezed until its text is cut.
    FStatusLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    barLayout->addWidget(FStatusLabel);

    FTextResults = new TKorrinRichEdit(this);
    FTextResults->setObjectName(QStringLiteral("TextResults"));
    FTextResults->SetReadOnly(true);
    FTextResults->setWrapMode(QsciScintilla::WrapNone);
    FTextResults->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    FTextResults->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Mouse events of a scroll area arrive at its viewport, so the filter has to sit there. The
    // editor owns the filter, which keeps it alive as long as the viewport it serves.
    FTextResults->viewport()->installEventFilter(new TTextPopupFilter(FTextResults));
    FTextResults->hide();
    layout->addWidget(FTextResults, 1);
    FPresenter = new TDataSetTextPresenter(FTextResults, this);
    FPresenter->SetDataSource(FDataSource);
    // Off until ApplyPresentation has set its layout and limit.
    FPresenter->SetEnabled(false);

    auto *status = new TStatusLink(this);
    status->SetDataSource(FDataSource);

    // The guide is optional. Without it SmallSpacing and ApplyLayout fall back to the style and
    // the button's size hint.
    FGuide = TryGetService<IUxGuide>();
    if (FGuide) {
        FGuide->AddObserver(TPropertyChangedEvent(this, &TTessalyDataView::UxGuideChanged));
    }
    ApplyLayout();
    ApplyPresentation();
}

// Cuts what could still call into the view from outside: the guide's observer list, the hooks on
// the dataset and the bindings. This happens while the child controls still exist, as QWidget
// deletes them only after this body.
TTessalyDataView::~TTessalyDataView()
{
    if (FGuide) {
        FGuide->RemoveObserver(TPropertyChangedEvent(this, &TTessalyDataView::UxGuideChanged));
    }
    // The weak pointer is null if the dataset went first. Otherwise its OnLoadEnd hook holds a
    // bare pointer to this view and has to be taken off.
    if (FLoadingDataSet) {
        FLoadingDataSet->OnLoadBegin = nullptr;
        FLoadingDataSet->OnLoadProgress = nullptr;
        FLoadingDataSet->OnLoadEnd = nullptr;
    }
    PropertyBinding().RemoveBindingsForObject(this);
    PropertyBinding().RemoveBindingsForObject(FDataSource);
    ActionBinding().RemoveBindingsForObject(this);
    ActionBinding().RemoveBindingsForObject(FRefreshButton);
}

// ---- Pass-through properties ----------------------------------------------------------

bool TTessalyDataView::ShowFilter() const
{
    return FGrid->ShowFilter();
}

void TTessalyDataView::SetShowFilter(bool AValue)
{
    FGrid->SetShowFilter(AValue);
}

bool TTessalyDataView::CellSelect() const
{
    return FGrid->CellSelect();
}

void TTessalyDataView::SetCellSelect(bool AValue)
{
    FGrid->SetCellSelect(AValue);
}

bool TTessalyDataView::ShowCellHints() const
{
    return FGrid->ShowCellHints();
}

void TTessalyDataView::SetShowCellHints(bool AValue)
{
    FGrid->SetShowCellHints(AValue);
}

bool TTessalyDataView::CellAutoHeight() const
{
    return FGrid->CellAutoHeight();
}

void TTessalyDataView::SetCellAutoHeight(bool AValue)
{
    FGrid->SetCellAutoHeight(AValue);
}

bool TTessalyDataView::ImmediateEditor() const
{
    return FGrid->ImmediateEditor();
}

void TTessalyDataView::SetImmediateEditor(bool AValue)
{
    FGrid->SetImmediateEditor(AValue);
}

bool TTessalyDataView::ShowImages() const
{
    return FGrid->ShowImages();
}

void TTessalyDataView::SetShowImages(bool AValue)
{
    FGrid->SetShowImages(AValue);
}

bool TTessalyDataView::ShowNullValues() const
{
    return FGrid->ShowNullValues();
}

void TTessalyDataView::SetShowNullValues(bool AValue)
{
    FGrid->SetShowNullValues(AValue);
}

bool TTessalyDataView::ShowHyperlinks() const
{
    return FGrid->ShowHyperlinks();
}

void TTessalyDataView::SetShowHyperlinks(bool AValue)
{
    FGrid->SetShowHyperlinks(AValue);
}

bool TTessalyDataView::HighlightSuspiciousValues() const
{
    return FGrid->HighlightSuspiciousValues();
}

void TTessalyDataView::SetHighlightSuspiciousValues(bool AValue)
{
    FGrid->SetHighlightSuspiciousValues(AValue);
}

bool TTessalyDataView::ShowEditButtons() const
{
    return FGrid->ShowEditButtons();
}

void TTessalyDataView::SetShowEditButtons(bool AValue)
{
    FGrid->SetShowEditButtons(AValue);
}

TSQLiteDBGrid::TKorrinHorzAlignment TTessalyDataView::HorzAlignment() const
{
    return FGrid->HorzAlignment();
}

void TTessalyDataView::SetHorzAlignment(TSQLiteDBGrid::TKorrinHorzAlignment AValue)
{
    FGrid->SetHorzAlignment(AValue);
}

TSQLiteDBGrid::TKorrinVertAlignment TTessalyDataView::VertAlignment() const
{
    return FGrid->VertAlignment();
}

void TTessalyDataView::SetVertAlignment(TSQLiteDBGrid::TKorrinVertAlignment AValue)
{
    FGrid->SetVertAlignment(AValue);
}

// ---- The view's own properties ------------------------------------------------------

void TTessalyDataView::SetShowJsonbAsText(bool AValue)
{
    // An equal value must not lay the grid out again for nothing.
    if (FShowJsonbAsText == AValue) {
        return;
    }
    // Stored before the hook is set, since GetBlobDisplayText reads the flag when the grid asks
    // for its texts again.
    FShowJsonbAsText = AValue;
    FPresenter->SetOptions({FShowJsonbAsText});
    // Setting the hook again lays the grid out with the new texts.
    FGrid->SetOnGetBlobDisplayText(TKorrinGetBlobDisplayTextEvent(this, &TTessalyDataView::GetBlobDisplayText));
}

void TTessalyDataView::SetFormatJsonbText(bool AValue)
{
    if (FFormatJsonbText == AValue) {
        return;
    }
    FFormatJsonbText = AValue;
    // The flag is handed to the verdict lookup in GetBlobDisplayText, so the hook is set again, as
    // in SetShowJsonbAsText, to have the texts asked for anew.
    FGrid->SetOnGetBlobDisplayText(TKorrinGetBlobDisplayTextEvent(this, &TTessalyDataView::GetBlobDisplayText));
}

void TTessalyDataView::SetShowResults(TShowResults AValue)
{
    if (FShowResults != AValue) {
        FShowResults = AValue;
        ApplyPresentation();
    }
}

void TTessalyDataView::SetMaxTextSize(int AValue)
{
    if (FMaxTextSize != AValue) {
        FMaxTextSize = AValue;
        ApplyPresentation();
    }
}

QFont TTessalyDataView::EditorFont() const
{
    return FTextResults->font();
}

// A font without a family name gives way to the system's fixed-width font; any other is taken as
// it is, whatever its widths.
void TTessalyDataView::SetEditorFont(const QFont &AValue)
{
    // Columns line up only in a font of one width.
    FTextResults->setFont(AValue.family().isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : AValue);
}

// Defined here because the conversion to QLabel needs the complete label type, which the header
// only declares.
QLabel *TTessalyDataView::StatusLabel() const
{
    return FStatusLabel;
}

// For the grid the focus goes to its inner view rather than to the grid widget; both text forms
// share the editor.
QWidget *TTessalyDataView::GetDefaultFocusControl() const
{
    return FShowResults == TShowResults::srGrid ? static_cast<QWidget *>(FGrid->View()) : FTextResults;
}

// ---- Presentation -------------------------------------------------------------------------

void TTessalyDataView::ApplyPresentation()
{
    // The presenter gets its layout and limit before it is enabled, so it does not start on old
    // values. Any value other than srTextRecords selects the table layout, which has no effect in
    // grid mode, where the presenter ends up disabled.
    const bool grid = FShowResults == TShowResults::srGrid;
    FPresenter->SetLayout(FShowResults == TShowResults::srTextRecords ? DataTools::tlRecords : DataTools::tlTable);
    // Widened before the multiplication: 2048 megabytes are 2147483648 bytes, one more than a
    // 32-bit int can hold. A setting of 10 gives 10485760.
    FPresenter->SetLimit(qint64(FMaxTextSize) * 1024 * 1024);
    FGridPanel->setVisible(grid);
    FTextResults->setVisible(!grid);
    FPresenter->SetEnabled(!grid);
}

// Everything in the bar follows one button height. With a height of 24 and gaps of 3 the bar is 24
// + 2 * 3 = 30 high. It may be called again at any time, as it only sets sizes and margins.
void TTessalyDataView::ApplyLayout()
{
    const int horizontal = SmallSpacing(FGuide, false, this);
    const int vertical = SmallSpacing(FGuide, true, this);
    const int buttonHeight = FGuide ? FGuide->GetCommandButtonHeight() : FRefreshButton->sizeHint().height();
    FTopBar->setFixedHeight(buttonHeight + 2 * vertical);
    FTopBar->layout()->setContentsMargins(horizontal, vertical, horizontal, vertical);
    static_cast<QHBoxLayout *>(FTopBar->layout())->setSpacing(horizontal);
    // Square buttons: ten of them at a height of 24 make the navigator 240 wide.
    FNavigator->setFixedSize(buttonHeight * FNavigator->ButtonCount(), buttonHeight);
    FRefreshButton->setFixedHeight(buttonHeight);
    FProgress->setFixedHeight(buttonHeight);
    FGridPanel->layout()->setContentsMargins(0, 0, 0, 0);
    static_cast<QVBoxLayout *>(FGridPanel->layout())->setSpacing(0);
    // No margin on top, since the bar's own lower margin already separates it from the grid.
    FGrid->setContentsMargins(horizontal, 0, horizontal, vertical);
    // The widths set above change how much room is left for the label.
    FitStatusLabel();
}

// The property's name is not looked at: any change in the guide lays the whole bar out again.
void TTessalyDataView::UxGuideChanged(QObject *, const QString &)
{
    ApplyLayout();
}

// Adds up what the other controls need and shows the label only if its full text fits beside them.
// With margins of 3, controls of 240, 70 and 160, a gap of 100 and three spacings of 3, 585 pixels
// are used. A label of 120 then shows from a bar width of 705 on.
void TTessalyDataView::FitStatusLabel()
{
    auto *bar = static_cast<QHBoxLayout *>(FTopBar->layout());
    const QMargins margins = bar->contentsMargins();
    int used = margins.left() + margins.right();
    int visible = 0;
    for (QWidget *control : {static_cast<QWidget *>(FNavigator), static_cast<QWidget *>(FRefreshButton),
                             static_cast<QWidget *>(FProgress)}) {
        // Asked relative to the bar, so the sum is also right while the tab itself is hidden. A
        // control hidden within the bar takes no room.
        if (control->isVisibleTo(FTopBar)) {
            // Until a widget has been given a size, its width is only Qt's default, so the size
            // hint stands in for it.
            used += control->width() > 0 && control->testAttribute(Qt::WA_Resized) ? control->width()
                                                                                   : control->sizeHint().width();
            ++visible;
        }
    }
    // The gap counts with its full width although the layout may shrink it, so the label gives way
    // before the gap does.
    used += ProgressGap + visible * bar->spacing();
    const int label = FStatusLabel->sizeHint().width();
    FStatusLabel->setVisible(!FStatusLabel->text().isEmpty() && used + label <= FTopBar->width());
}

// Only listens: the resize still goes on to the bar, and the base class decides about every event.
bool TTessalyDataView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FTopBar && AEvent->type() == QEvent::Resize) {
        FitStatusLabel();
    }
    return TViewPanel::eventFilter(AWatched, AEvent);
}

void TTessalyDataView::UpdateStatus()
{
    TDataSet *dataSet = FDataSource->DataSet();
    // The helper goes first; the row count is then put behind whatever words it left in the label.
    ViewTools::UpdateResultStatusLabel(FStatusLabel, dataSet);
    // The cast also gives null for a missing dataset, so a view without data shows no count.
    if (auto *rows = qobject_cast<TDLSQLDataSet *>(dataSet); rows != nullptr && rows->Active()) {
        // The plus sign marks a count that is not final: 1234 rows read so far show as 1,234+
        // rows, and as 1,234 rows once the total is valid. The separator follows the locale.
        const QString count = QString(rows->ValidRecordCount() ? QStringLiteral("%1 rows") : QStringLiteral("%1+ rows"))
                                  .arg(CountText(rows->LastRecNo()));
        const QString text = FStatusLabel->text();
        FStatusLabel->setText(text.isEmpty() ? count : text + QStringLiteral(" · ") + count);
    }
    FitStatusLabel();
}

// ---- Loads and reloads --------------------------------------------------------------------

QString TTessalyDataView::LoadProgressText(qint64 ARowsRead)
{
    // So -1 gives the scanning text, while 0 already counts as reading and gives "Reading rows...
    // 0".
    if (ARowsRead < 0) {
        return QStringLiteral("Scanning...");
    }
    return QStringLiteral("Reading rows... %1").arg(CountText(ARowsRead));
}

// Follows one dataset at a time: the one before loses its hooks first. Null only detaches. The
// same dataset given again just has its hooks replaced.
void TTessalyDataView::ShowProgressFor(TDLSQLDataSet *ADataSet)
{
    if (FLoadingDataSet && FLoadingDataSet != ADataSet) {
        FLoadingDataSet->OnLoadBegin = nullptr;
        FLoadingDataSet->OnLoadProgress = nullptr;
        FLoadingDataSet->OnLoadEnd = nullptr;
    }
    FLoadingDataSet = ADataSet;
    if (ADataSet == nullptr) {
        return;
    }
    // The hooks live in the dataset, which can outlast the panel. Each of them checks this weak
    // pointer before it touches the panel.
    const QPointer<TKorrinOperationProgress> progress(FProgress);
    ADataSet->OnLoadBegin = [progress](TDataSet *) {
        if (progress) {
            progress->BeginOperation();
        }
    };
    ADataSet->OnLoadProgress = [progress](TDataSet *, qint64 ARowsRead, bool &ACancel) {
        if (progress) {
            progress->Report(LoadProgressText(ARowsRead));
            // The user's cancel travels back to the loading dataset through this argument, so it
            // is seen at the next progress report.
            ACancel = progress->Cancelled();
        }
    };
    ADataSet->OnLoadEnd = [this, progress](TDataSet *) {
        if (progress) {
            progress->EndOperation();
            UpdateStatus();
        }
    };
}

// Has to run while the old rows are still in the grid; the model calls it before it disables the
// dataset's controls.
void TTessalyDataView::RefreshBegins(QObject *)
{
    FSavedScroll = FGrid->SaveScrollPosition();
}

void TTessalyDataView::RefreshEnds(QObject *)
{
    // Negative means that no position is waiting to be restored.
    if (FSavedScroll < 0) {
        return;
    }
    // Made at the first reload and then kept, with the view as its owner.
    if (FRestoreTimer == nullptr) {
        FRestoreTimer = new QTimer(this);
        FRestoreTimer->setSingleShot(true);
        connect(FRestoreTimer, &QTimer::timeout, this, [this] { RestoreScrollLater(); });
    }
    // The restore runs from the event loop, not inside the model's reload. Starting a running
    // timer restarts it, so reloads in quick succession end in a single restore.
    FRestoreTimer->start(1);
}

void TTessalyDataView::RestoreScrollLater()
{
    FRestoreTimer->stop();
    if (FSavedScroll >= 0) {
        FGrid->RestoreScrollPosition(FSavedScroll);
    }
    // A position is used once. Zero is a valid one, which is why -1 stands for none.
    FSavedScroll = -1;
}

// ---- Grid events ------------------------------------------------------------------------------

void TTessalyDataView::GridSortingChanged(QObject *)
{
    ViewTools::ApplyGridOrderToDataSet(FGrid);
}

void TTessalyDataView::NavigatorButtonClick(QObject *, int AButton, bool &AContinue)
{
    // With AContinue false the navigator leaves out its own delete, and the grid asks and removes
    // the selected rows instead. The other buttons keep their usual action.
    if (AButton == int(TNavigatorButton::nbDelete)) {
        AContinue = false;
        FGrid->PromptDeleteSelectedRows();
    }
}

void TTessalyDataView::GridDblClick(QObject *)
{
    // The handler gets the grid as its sender, not this view.
    FOnGridDblClick(FGrid);
}

// The grid's hook for the text of a blob cell. Every early return leaves AHandled as it came,
// which leaves the cell to the grid. That is so for the option switched off, a null or empty
// value, a dataset of another class or a closed connection.
void TTessalyDataView::GetBlobDisplayText(QObject *, TField *AField, const Variant &AValue, bool ANeedText,
                                          QString &AText, bool &AHandled)
{
    if (!FShowJsonbAsText || AField == nullptr) {
        return;
    }
    auto *rows = qobject_cast<TDLSQLDataSet *>(AField->DataSet());
    if (rows == nullptr || rows->Database() == nullptr || !rows->Database()->Connected() || AValue.IsNull()) {
        return;
    }
    const QByteArray bytes = AValue.AsBytes();
    if (bytes.isEmpty()) {
        return;
    }
    QString text;
    // The outputs are written only after a positive answer, so a blob that gets no text here keeps
    // what the grid passed in.
    if (FVerdicts.Lookup(rows->Database(), bytes, ANeedText, FFormatJsonbText, text)) {
        AText = text;
        AHandled = true;
    }
}
