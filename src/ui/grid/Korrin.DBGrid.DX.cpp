// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/WaitCursor.h"
#include "ui/grid/DBGridCells.h"
#include "ui/grid/DBGridDelegates.h"
#include "ui/grid/DBGridFilter.h"
#include "ui/grid/DBGridFormatRules.h"
#include "ui/grid/DBGridModel.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/UnhandledErrors.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace {

// A counter raised for the life of a block: the grid's guards against its own echoes.
class TCountScope {
public:
    // A count, not a flag, because these scopes nest. SyncCurrentFromDataSet raises FSyncing to 1
    // and may reach ShiftBuffer through ScrollTo, which takes it to 2 and back to 1; a flag would
    // be off at that point, with the outer work unfinished.
    explicit TCountScope(int &ACounter) : FCounter(ACounter) { ++FCounter; }
    // Runs when an exception leaves the block too, so a failed step does not leave the grid deaf
    // to later signals.
    ~TCountScope() { --FCounter; }
    TCountScope(const TCountScope &) = delete;
    TCountScope &operator=(const TCountScope &) = delete;

private:
    int &FCounter;
};

// The dataset's events are ignored while a filter is applied; the grid rebuilds afterwards.
class TFilteringScope {
public:
    // FilterChanged holds this while it changes the dataset's filter. An exception on the way out
    // turns the events back on as well.
    explicit TFilteringScope(TKorrinGridModel &AModel) : FModel(AModel) { FModel.SetIgnoreEvents(true); }
    ~TFilteringScope() { FModel.SetIgnoreEvents(false); }
    TFilteringScope(const TFilteringScope &) = delete;
    TFilteringScope &operator=(const TFilteringScope &) = delete;

private:
    TKorrinGridModel &FModel;
};

// BuildFilterRow asks this for each column: the date and time types get a delayed flag of false,
// the others true.
bool IsDateTimeType(TFieldType AType)
{
    return AType == TFieldType::ftDate || AType == TFieldType::ftTime || AType == TFieldType::ftDateTime ||
           AType == TFieldType::ftTimeStamp;
}

// Throws the exception being handled once more to learn its type, so it may be called only inside
// a catch block; elsewhere the bare throw ends the program. Text from what() is read as UTF-8.
QString ErrorText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

// Keys in an open cell editor: Page Up/Down and Up/Down post what was typed and
// move the dataset instead of the caret.
class TKorrinDBGridDX::TEditorKeys : public TKorrinCellDelegate {
public:
    explicit TEditorKeys(TKorrinDBGridDX *AGrid) : TKorrinCellDelegate(AGrid), FGrid(AGrid) {}

    // Hooks each new editor to this delegate's eventFilter, so the moving keys are seen before the
    // editor acts on them. The base class may return no editor, and then there is nothing to hook.
    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption,
                          const QModelIndex &AIndex) const override
    {
        QWidget *editor = TKorrinCellDelegate::createEditor(AParent, AOption, AIndex);
        if (editor) {
            // createEditor is const, while installing a filter takes a non-const object.
            editor->installEventFilter(const_cast<TEditorKeys *>(this));
        }
        return editor;
    }

protected:
    // Commits, closes and only then moves: once the dataset stands on another row, the typed text
    // would belong to the wrong one. Modifiers are not looked at, so Shift+Up moves as Up does.
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(AEvent)->key();
            if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down) {
                auto *editor = qobject_cast<QWidget *>(AObject);
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                FGrid->EditKeyDown(key);
                // The key ends here; passed on, it would also reach the editor that has just been
                // closed.
                return true;
            }
        }
        return TKorrinCellDelegate::eventFilter(AObject, AEvent);
    }

private:
    TKorrinDBGridDX *FGrid;
};

// ---------------------------------------------------------------------------
// Construction

TKorrinDBGridDX::TKorrinDBGridDX(QWidget *AOwner)
    : QWidget(AOwner), FView(new TKorrinGridDBTableView(this)), FModel(new TKorrinGridModel(this)),
      FScrollBar(new QScrollBar(Qt::Vertical, this)), FFilterRow(new TKorrinFilterRow(this)),
      FFilterBox(new TKorrinFilterBox(this)), FRules(new TKorrinFormatRules(this)),
      FProportionalFont(QStringLiteral("Courier New"), 11), FOddRowColor(clBtnFace), FEvenRowColor(clWindow),
      FApplyTimer(new QTimer(this)), FRestWidthsTimer(new QTimer(this)), FHintTimer(new QTimer(this))
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FFilterRow, 0, 0);
    layout->addWidget(FView, 1, 0);
    // The bar stands beside the view only; the filter row above has no bar next to it, and the
    // filter box below spans both columns.
    layout->addWidget(FScrollBar, 1, 1);
    layout->addWidget(FFilterBox, 2, 0, 1, 2);

    auto *columns = new TKorrinColumnHeader(FView);
    FView->setHorizontalHeader(columns);
    // Setting the model gives the view a new selection model, so this has to come before the
    // connections to selectionModel() further down. In the same way the headers are put in place
    // before anything connects to them.
    FView->setModel(FModel);
    auto *cells = new TEditorKeys(this);
    FView->setItemDelegate(cells);
    // Texts are noted as they are painted, so widths follow the cells that were really shown.
    // Nothing is gathered while widths do not depend on the text.
    cells->OnCellPainted = [this](const QModelIndex &AIndex, const QString &AText) {
        if (FAdjustColumnByText) {
            NoteColumnText(AIndex.column(), AText, true);
        }
    };
    cells->OnEditButton = [this](const QModelIndex &AIndex) {
        TField *field = FModel->ColumnField(AIndex.column());
        if (!field) {
            return;
        }
        // Making the cell current moves the dataset to its row through CurrentRowChanged, so the
        // button's handler finds the record it was clicked on.
        if (FView->currentIndex() != AIndex) {
            FView->setCurrentIndex(AIndex);
        }
        SetSelectedField(field);
        // This runs from an event handler, and an exception must not travel through Qt's event
        // loop.
        try {
            EditButtonClicked(field);
        } catch (...) {
            HandleApplicationException(QStringLiteral("grid"), std::current_exception());
        }
    };
    // Widths are applied in batches, half a second after the texts that asked for them.
    FApplyTimer->setSingleShot(true);
    FApplyTimer->setInterval(500);
    connect(FApplyTimer, &QTimer::timeout, this, [this] { ApplyColumnWidths(); });
    // A zero timer: the loop sends the posted paint first.
    FRestWidthsTimer->setSingleShot(true);
    FRestWidthsTimer->setInterval(0);
    connect(FRestWidthsTimer, &QTimer::timeout, this, [this] { MeasureRestOfRows(); });
    FHintTimer->setSingleShot(true);
    connect(FHintTimer, &QTimer::timeout, this, [this] { FHints.Expired(); });
    // The view scrolls only inside the buffer; the grid's own bar stands for the whole result.
    FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scrolling by item makes the bar's value a row number. TopRow, ScrollTo and VisibleRowCount
    // rely on that; scrolling by pixel would break all three.
    FView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    FView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto *rows = new TKorrinRowIndicatorHeader(FView);
    FView->setVerticalHeader(rows);
    // Fixed only keeps the user from dragging row heights; resizeSection, as ShowRowAtFoot calls
    // it, still works.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(FView->fontMetrics().height() + 6);
    rows->setFixedWidth(14);
    // A dataset that reads in slices reads first the rows the columns are sized from before the paint.
    FModel->SetShownRows([this] {
        const int line = std::max(1, FView->verticalHeader()->defaultSectionSize());
        const int height = FView->viewport()->height();
        // Hidden, or too low to be the height it is painted at (a results pane about to open).
        return FView->isVisible() && height >= 4 * line ? height / line + 1 : 0;
    });
    FView->horizontalHeader()->setSectionsClickable(true);
    FView->horizontalHeader()->setHighlightSections(false);
    FView->setWordWrap(false);
    FView->setTextElideMode(Qt::ElideRight);
    FRules->setParent(this);

    FModel->SetFormatRules(FRules);
    // These callbacks carry changes from the model to the grid; the connections further down carry
    // the user's moves the other way.
    FModel->OnCountChanged = [this] { UpdateScrollBar(); };
    FModel->OnCurrentChanged = [this] { SyncCurrentFromDataSet(); };
    FModel->OnColumnsChanged = [this] { DataLayoutChanged(); };
    // The same columns and rows again leave the headers as they are.
    FModel->OnResetting = [columns, rows](bool AStarting) {
        for (TKorrinGridHeader *header :
             {static_cast<TKorrinGridHeader *>(columns), static_cast<TKorrinGridHeader *>(rows)}) {
            // The two calls come in pairs around a reset, and each header compares its look once,
            // after the second.
            AStarting ? header->HoldChecks() : header->ReleaseChecks();
        }
    };
    FModel->OnEditError = [this](const QString &AText) { ReportEditError(AText); };
    FModel->OnLoadError = [this](const QString &AText) {
        // The error is handed over as an exception object without being thrown, as this callback
        // has no caller that could catch it.
        HandleApplicationException(QStringLiteral("grid"), std::make_exception_ptr(EDatabaseError(AText)));
    };
    // A changed format rule alters how cells look, not which rows there are, so invalidating is
    // enough. Naming the model as context ends the connection with it.
    connect(FRules, &QAbstractItemModel::dataChanged, FModel, [this] { FModel->Invalidate(); });
    connect(FRules, &QAbstractItemModel::modelReset, FModel, [this] { FModel->Invalidate(); });

    connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int AValue) {
        // The grid sets this bar itself in ScrollTo and UpdateScrollBar. FScrolling tells those
        // changes from the user's, which alone should scroll.
        if (!FScrolling) {
            ScrollTo(AValue);
        }
    });
    connect(FView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        ViewScrolled();
        QueueRowHeights();
    });
    connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { QueueRowHeights(); });
    connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] { FResettingModel = true; });
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] { FResettingModel = false; });
    connect(FView->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int ASection, int, int ASize) {
        ColumnResized(ASection, ASize);
        // After a single drag the bars are settled at once. While widths are applied in a batch
        // this is skipped, as it would be repeated for each column.
        if (!FApplyingWidths) {
            FView->SettleScrollBars();
        }
    });
    connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &ACurrent) { CurrentRowChanged(ACurrent); });
    // Connected after the grid's own slot and so called after it: the row header compares its
    // marker when the grid has dealt with the new row.
    connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, rows,
            [rows] { rows->UpdateIfChanged(); });
    connect(FView->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
            [this](const QModelIndex &ACurrent) { CurrentColumnChanged(ACurrent); });
    // A row deselected by the user ends "every row": what stays is what the view shows.
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &, const QItemSelection &ADeselected) {
                // Deselections the grid makes itself, for instance when the buffer moves, happen
                // with FSyncing raised and do not count as the user's.
                if (FSyncing == 0 && !ADeselected.isEmpty()) {
                    FAllSelected = false;
                }
            });
    connect(FView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int ASection) {
        try {
            HeaderClicked(ASection);
        } catch (...) {
            HandleApplicationException(QStringLiteral("grid sorting"));
        }
    });
    // The filter cells sit over the columns, so whatever moves or resizes a column, or scrolls the
    // view sideways, has to lay them out again.
    connect(FView->horizontalHeader(), &QHeaderView::sectionResized, FFilterRow, &TKorrinFilterRow::Relayout);
    connect(FView->horizontalHeader(), &QHeaderView::sectionMoved, FFilterRow, &TKorrinFilterRow::Relayout);
    connect(FView->horizontalHeader(), &QHeaderView::geometriesChanged, FFilterRow, &TKorrinFilterRow::Relayout);
    connect(FView->horizontalScrollBar(), &QScrollBar::valueChanged, FFilterRow, &TKorrinFilterRow::Relayout);
    connect(FFilterRow, &TKorrinFilterRow::Changed, this, [this] { ApplyFilterRowGuarded(); });
    connect(FFilterBox, &TKorrinFilterBox::ActiveToggled, this, [this] { ApplyFilterRowGuarded(); });
    connect(FFilterBox, &TKorrinFilterBox::ClearClicked, this, [this] {
        FFilterRow->Clear();
        ApplyFilterRowGuarded();
    });

    OnConfirmDelete = [](int ACount) {
        return MessageDlg(QStringLiteral("Delete %1 selected record(s)?").arg(ACount), TMsgDlgType::mtConfirmation,
                          {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
    };
    // No filter cells exist yet, so BuildFilterRow returns at once and this only hides the row and
    // the box.
    SetShowFilter(false);
    InitView();
    UpdateScrollBar();
}

TKorrinDBGridDX::~TKorrinDBGridDX()
{
    // The link goes first, so no dataset event reaches a half-destroyed grid.
    FModel->SetDataSource(nullptr);
    // QWidget's destructor hides the children, which lays the view out once more:
    // its scroll and selection signals must not reach the grid part already gone.
    FView->verticalScrollBar()->disconnect(this);
    FView->selectionModel()->disconnect(this);
    FView->horizontalHeader()->disconnect(this);
    FScrollBar->disconnect(this);
}

TDLDataSet *TKorrinDBGridDX::GridDataSet() const
{
    return FModel->GridDataSet();
}

// Gives the model its new source and makes sure it is reset once. The order matters: view options
// first, then rows, and the current row last, when there are rows to find it in.
void TKorrinDBGridDX::SetDataSource(TDataSource *AValue)
{
    FDataSource = AValue;
    InitView();
    const int resets = FModel->ResetCount();
    FModel->SetDataSource(AValue);
    // An unchanged count shows that the model did not reset itself, as may happen when the same
    // source is set again; the reset is then made here. Otherwise a second one is spared.
    if (FModel->ResetCount() == resets) {
        FModel->Reset();
    }
    SyncCurrentFromDataSet();
}

// Brings the view in line with the grid's own settings, in the constructor and again for each new
// data source. Settings made directly on the view are overwritten by it.
void TKorrinDBGridDX::InitView()
{
    FView->setSelectionBehavior(FCellSelect ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    FView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FView->setTabKeyNavigation(true);
    FView->horizontalHeader()->setSectionsMovable(false);
    FView->horizontalHeader()->setSortIndicatorShown(FSorting);
    FView->horizontalHeader()->setStretchLastSection(false);
    SetImmediateEditor(FImmediateEditor);
    ApplyDisplayOptions();
}

// Copies the grid's properties into the model's options and invalidates the model. The cells read
// the copy, so a property changed on the grid shows only after this has run.
void TKorrinDBGridDX::ApplyDisplayOptions()
{
    TGridDisplayOptions &options = FModel->Options();
    options.ShowNullValues = FShowNullValues;
    options.HighlightSuspiciousValues = FHighlightSuspiciousValues;
    options.AlternateRowColor = FAlternateRowColor;
    options.OddRowColor = ColorTools::ToQColor(FOddRowColor);
    options.EvenRowColor = ColorTools::ToQColor(FEvenRowColor);
    options.ReadOnly = FReadOnly;
    options.ShowImages = FShowImages;
    options.ShowHyperlinks = FShowHyperlinks;
    // The three callbacks ask the grid each time, so their answers need no copying.
    options.NeedsEditButton = [this](int AColumn) { return NeedsEditButton(AColumn); };
    options.HasEditButton = [this](int AColumn) { return HasEditButton(AColumn); };
    options.CellAlignment = [this](TField *AField) { return CellAlignment(AField); };
    // A length of -1 stands for the common default; other values are passed on as they are.
    options.MaxDisplayTextLength =
        FMaxDisplayTextLength == -1 ? DBGrids::DefaultMaxDisplayTextLength() : FMaxDisplayTextLength;
    // Whether a handler is assigned is decided here and not cell by cell. The callback returns the
    // handler's own "handled", so the model learns whether AText was filled.
    if (FOnGetBlobDisplayText.IsAssigned()) {
        options.BlobText = [this](TField *AField, QString &AText) {
            bool handled = false;
            const Variant value = AField->AsVariant();
            FOnGetBlobDisplayText(this, AField, value, true, AText, handled);
            return handled;
        };
    } else {
        options.BlobText = nullptr;
    }
    FModel->Invalidate();
}

// ---------------------------------------------------------------------------
// Columns

void TKorrinDBGridDX::DataLayoutChanged()
{
    InitColumns();
    BuildFilterRow();
    // New columns get their widths at once; the same columns again keep theirs until the queued rebuild.
    if (FieldsSignature() != FFieldsSignature) {
        RebuildColumns();
    } else {
        QueueRebuild();
    }
    // Comes last, as placing the current cell needs the new columns.
    SyncCurrentFromDataSet();
}

void TKorrinDBGridDX::InitColumns()
{
    for (int i = 0; i < FModel->ColumnCount(); ++i) {
        InitColumn(i);
    }
    // InitView switches the stretch off; with columns in place the setting is applied here.
    FView->horizontalHeader()->setStretchLastSection(FColumnAutoWidth);
}

void TKorrinDBGridDX::InitColumn(int AColumn)
{
    // Cells choose their editors one by one (the model reports each cell's kind); columns only get their widths.
    (void)AColumn;
}

// Nothing is built before the filter is first shown. Once cells exist they are rebuilt even while
// hidden, so that they keep matching the columns by position, and then every one is disabled.
void TKorrinDBGridDX::BuildFilterRow()
{
    if (!FShowFilter && FFilterRow->CellCount() == 0) {
        return;
    }
    QStringList names;
    std::vector<bool> enabled;
    std::vector<bool> delayed;
    for (int i = 0; i < FModel->ColumnCount(); ++i) {
        TField *field = FModel->ColumnField(i);
        names.append(field->FieldName());
        // Calculated and lookup fields never filter.
        enabled.push_back(FShowFilter && field->FieldKind() == TFieldKind::fkData);
        delayed.push_back(!IsDateTimeType(field->DataType()));
    }
    FFilterRow->SetColumns(names, enabled, delayed);
    // The offset is where the view's first column begins: with a frame of 1 and a row header of 14
    // that is 15.
    FFilterRow->Follow(FView->horizontalHeader(), FView->frameWidth() + FView->verticalHeader()->width());
}

// ---------------------------------------------------------------------------
// Rows and scrolling

int TKorrinDBGridDX::RowCount() const
{
    return FModel->Total();
}

// Counts the whole rows that fit, 0 without a dataset and at least 1 with one, so that paging
// moves even in a very low view.
int TKorrinDBGridDX::VisibleRowCount() const
{
    if (!GridDataSet()) {
        return 0;
    }
    const QHeaderView *rows = FView->verticalHeader();
    const int viewport = FView->viewport()->height();
    const int oneLine = std::max(1, rows->defaultSectionSize());
    if (!FCellAutoHeight) {
        // A height of 205 with lines of 20 gives 10; the part of a row at the foot does not count.
        return std::max(1, viewport / oneLine);
    }
    // Rows grown with their text: those that fit whole from the top (rows past the buffer are one line).
    int count = 0;
    int y = 0;
    // The loop needs no end condition, as each turn adds at least one pixel. With a height of 100
    // and rows of 40, 40 and 30, y runs 40, 80, 110 and the count is 2.
    for (int row = FView->verticalScrollBar()->value();; ++row) {
        y += row < FModel->rowCount() ? std::max(1, rows->sectionSize(row)) : oneLine;
        if (y > viewport) {
            break;
        }
        ++count;
    }
    return std::max(1, count);
}

// Translates the view's place in the buffer into a row of the whole result: an offset of 300 and a
// bar at 12 make 312.
int TKorrinDBGridDX::TopRow() const
{
    return FModel->Offset() + FView->verticalScrollBar()->value();
}

void TKorrinDBGridDX::SetTopRow(int ARow)
{
    ScrollTo(ARow);
}

// Gives the dataset's current record as a row of the grid, or -1 when there is none. An inserted
// row is asked for first, then an edited one, and only then the record number.
int TKorrinDBGridDX::FocusedRow() const
{
    TDLDataSet *dataSet = GridDataSet();
    if (!dataSet || !dataSet->Active()) {
        return -1;
    }
    // The record number is 0 while a row is inserted or edited: the row itself is current.
    if (FModel->InsertedRow() >= 0) {
        return FModel->InsertedRow();
    }
    if (const int edited = dataSet->EditedRow(); edited >= 0) {
        return FModel->GridRow(edited);
    }
    const int recNo = dataSet->RecNo();
    // Record numbers start at 1 and grid rows at 0, so a number of 0 means no row.
    return recNo >= 1 ? FModel->GridRow(recNo - 1) : -1;
}

// Takes a row of the whole result, not of the buffer, and ignores one out of range. The dataset
// moves first, and the view then follows it.
void TKorrinDBGridDX::FocusRow(int ARow)
{
    TDLDataSet *dataSet = GridDataSet();
    if (!dataSet || ARow < 0 || ARow >= FModel->Total()) {
        return;
    }
    MoveDataSetTo(*dataSet, ARow);
    SyncCurrentFromDataSet();
}

// Exceptions from posting or reading pass through to the caller. CurrentRowChanged catches and
// reports them; FocusRow lets them go on.
void TKorrinDBGridDX::MoveDataSetTo(TDLDataSet &ADataSet, int ARow)
{
    const int target = FModel->DataSetRow(ARow);
    // A row the dataset has no number for, such as the one being inserted, cannot be moved to.
    if (target < 0) {
        return;
    }
    if (FModel->InsertedRow() < 0) {
        ADataSet.SetRecNo(target + 1);
        return;
    }
    // Leaving the row being inserted posts it (or drops it when nothing was typed), which
    // may number the rows anew: the row chosen is found again by its bookmark.
    const TBookmark bookmark = ADataSet.GetBookmarkForRecNo(target + 1);
    // From here on the old numbers may no longer hold, which is why the bookmark was taken before.
    // Without a valid bookmark the old number is the best there is.
    ADataSet.CheckBrowseMode();
    if (!bookmark.isEmpty() && ADataSet.BookmarkValid(bookmark)) {
        ADataSet.GotoBookmark(bookmark);
    } else {
        ADataSet.SetRecNo(target + 1);
    }
}

// Reading a row outside the buffer moves the buffer so that the row lies about in its middle. The
// call is therefore not free of side effects, and the index is worked out from the new offset.
QString TKorrinDBGridDX::CellText(int ARow, int AColumn)
{
    if (ARow < FModel->Offset() || ARow >= FModel->Offset() + FModel->rowCount()) {
        ShiftBuffer(ARow - TKorrinGridModel::BufferRows / 2);
    }
    return FModel->index(ARow - FModel->Offset(), AColumn).data().toString();
}

// Sets range, page and value anew, with FScrolling raised so that the bar's own signal does not
// scroll the view again.
void TKorrinDBGridDX::UpdateScrollBar()
{
    TCountScope scrolling(FScrolling);
    const int visible = VisibleRowCount();
    // The highest top leaves a full page below it: 1000 rows with 20 in view give a range of 0 to
    // 980.
    FScrollBar->setRange(0, std::max(0, FModel->Total() - visible));
    FScrollBar->setPageStep(std::max(1, visible));
    FScrollBar->setSingleStep(1);
    FScrollBar->setValue(TopRow());
    FFilterRow->Follow(FView->horizontalHeader(), FView->frameWidth() + FView->verticalHeader()->width());
}

// The buffer holds the rows in view with room on both sides: a top that comes
// within a page of either end of the buffer (and the result goes on) moves the
// buffer so that the top sits in its middle.
void TKorrinDBGridDX::ScrollTo(int ATop)
{
    // Raised for the whole move: both bars change below, and each would otherwise call back into
    // this method.
    TCountScope scrolling(FScrolling);
    const int total = FModel->Total();
    const int visible = std::max(1, VisibleRowCount());
    // The inner max keeps the upper bound from going negative when all rows fit; std::clamp needs
    // its bounds in order.
    const int top = std::clamp(ATop, 0, std::max(0, total - visible));
    const int rows = FModel->rowCount();
    const int offset = FModel->Offset();
    // A page, but no more than a quarter of the buffer's spare rows. With 200 rows and 20 in view
    // it is 20; with 60 rows it is 10. A buffer smaller than the view gives 0.
    const int margin = std::max(0, std::min(visible, (rows - visible) / 4));
    const bool inside = top >= offset && top + visible <= offset + rows;
    const bool nearStart = offset > 0 && top < offset + margin;
    // With an offset of 300, 200 rows, 20 in view and a top of 470, 470 + 20 + 20 passes 500, so
    // the buffer moves to 470 - 90 = 380.
    const bool nearEnd = offset + rows < total && top + visible + margin > offset + rows;
    if (!inside || nearStart || nearEnd) {
        ShiftBuffer(top - (rows - visible) / 2);
    }
    // The offset is read again because the model may have settled on another than the one asked
    // for.
    FView->verticalScrollBar()->setValue(top - FModel->Offset());
    FScrollBar->setValue(top);
}

// The view's selection covers only rows in the buffer. Moving the buffer therefore carries it
// through FSelectedOutside, which holds the selected rows the buffer does not.
void TKorrinDBGridDX::ShiftBuffer(int AOffset)
{
    if (FAllSelected) {
        // Every row stays selected: the rows that come into the buffer are too.
        FModel->SetOffset(AOffset);
        // The line above runs without FSyncing, so a deselection it causes could have cleared the
        // mark; it is set again before the buffer's rows are selected.
        FAllSelected = true;
        SelectBufferRows();
        return;
    }
    const int before = FModel->Offset();
    for (int row : SelectedRows()) {
        FSelectedOutside.insert(row);
    }
    // The selection had to be read before this, because SelectedRows adds the current offset to
    // the view's rows.
    FModel->SetOffset(AOffset);
    // The buffer stayed where it was, so the view holds its rows' selection itself, and they must
    // not be listed outside as well.
    if (FModel->Offset() == before) {
        for (int row = before; row < before + FModel->rowCount(); ++row) {
            FSelectedOutside.erase(row);
        }
        return;
    }
    TCountScope syncing(FSyncing);
    QItemSelectionModel *selection = FView->selectionModel();
    const int offset = FModel->Offset();
    const int end = offset + FModel->rowCount();
    QItemSelection inBuffer;
    const int lastColumn = std::max(0, FModel->ColumnCount() - 1);
    // The set is ordered, so the walk begins at the first row in the buffer. With 5, 310, 320 and
    // 900 in it and a buffer from 300 to 499, view rows 10 and 20 are selected, while 5 and 900
    // stay listed.
    for (auto it = FSelectedOutside.lower_bound(offset); it != FSelectedOutside.end() && *it < end;) {
        inBuffer.select(FModel->index(*it - offset, 0), FModel->index(*it - offset, lastColumn));
        it = FSelectedOutside.erase(it);
    }
    selection->select(inBuffer, QItemSelectionModel::ClearAndSelect);
    const int focused = FocusedRow();
    const int column = std::max(0, FView->currentIndex().column());
    // NoUpdate moves the current cell without touching the selection just restored. A current row
    // outside the buffer has no cell, so the view then has no current one.
    if (focused >= offset && focused < end) {
        selection->setCurrentIndex(FModel->index(focused - offset, column), QItemSelectionModel::NoUpdate);
    } else {
        selection->clearCurrentIndex();
    }
}

// Handles scrolling that starts in the view, by wheel or keys. Sending the top it reached through
// ScrollTo moves the buffer near its ends and brings the grid's own bar along.
void TKorrinDBGridDX::ViewScrolled()
{
    if (FScrolling) {
        return;
    }
    ScrollTo(TopRow());
}

// Puts a row at the bottom edge when rows differ in height. It acts only with automatic heights
// and on a row already in the buffer, so ScrollTo has to come first.
void TKorrinDBGridDX::ShowRowAtFoot(int ARow)
{
    const int local = ARow - FModel->Offset();
    if (!FCellAutoHeight || local < 0 || local >= FModel->rowCount()) {
        return;
    }
    // Rows above it were counted at the heights they had, one line for those not
    // measured yet: measured now from the row up, they fill the view exactly.
    QHeaderView *rows = FView->verticalHeader();
    const int viewport = FView->viewport()->height();
    int top = local;
    int y = 0;
    for (int row = local; row >= 0; --row) {
        const int height = RowHeightFor(row);
        if (rows->sectionSize(row) != height) {
            rows->resizeSection(row, height);
        }
        // The row asked for is taken even if it is higher than the view. With a height of 100 and
        // rows of 40, 30 and 50 going upwards, the third would make 120, so the second becomes the
        // top.
        if (row < local && y + height > viewport) {
            break;
        }
        y += height;
        top = row;
    }
    TCountScope scrolling(FScrolling);
    // The view's range follows the new heights now, not after its timer, so the top is not cut to the old range.
    FView->SettleScrollBars();
    // This bar counts from the start of the buffer, so the local row is used, without the offset.
    FView->verticalScrollBar()->setValue(top);
    UpdateScrollBar();
}

// Makes the view follow the dataset; CurrentRowChanged does the reverse. FSyncing keeps the two
// from answering each other, and a call made while it is raised does nothing.
void TKorrinDBGridDX::SyncCurrentFromDataSet()
{
    if (FSyncing) {
        return;
    }
    const int row = FocusedRow();
    // With no current record the view stays as it is.
    if (row < 0) {
        return;
    }
    TCountScope syncing(FSyncing);
    const int top = TopRow();
    const int visible = VisibleRowCount();
    // Scrolls only as far as needed: a row above becomes the top, one below the last in view. With
    // a top of 100 and 20 rows in view, row 125 gives a top of 106.
    if (row < top) {
        ScrollTo(row);
    } else if (row >= top + visible) {
        ScrollTo(row - visible + 1);
        ShowRowAtFoot(row);
    }
    const int local = row - FModel->Offset();
    if (local < 0 || local >= FModel->rowCount()) {
        return;
    }
    int column = FView->currentIndex().column();
    // With no current cell to keep the column of, the selected field gives it, or else the first
    // column.
    if (column < 0) {
        column = std::max(0, FModel->ColumnOfField(FSelectedField));
    }
    const QModelIndex index = FModel->index(local, column);
    if (FView->currentIndex() != index) {
        const auto rows = FCellSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows;
        // ClearAndSelect reaches only the rows in the buffer, so those outside are dropped here.
        FSelectedOutside.clear();
        FView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | rows);
    }
}

Qt::Alignment TKorrinDBGridDX::CellAlignment(TField *AField)
{
    return FieldTypes::IsNumericFieldType(AField->DataType()) ? Qt::AlignRight | Qt::AlignVCenter
                                                              : Qt::AlignLeft | Qt::AlignVCenter;
}

// Carries the user's move in the view over to the dataset. Moves the grid made itself, and a row
// that is already the dataset's own, end here.
void TKorrinDBGridDX::CurrentRowChanged(const QModelIndex &ACurrent)
{
    if (FSyncing || !ACurrent.isValid()) {
        return;
    }
    TDLDataSet *dataSet = GridDataSet();
    if (!dataSet || !dataSet->Active()) {
        return;
    }
    const int row = FModel->Offset() + ACurrent.row();
    if (row == FocusedRow()) {
        return;
    }
    {
        // The dataset announces its move while it is under way; with FSyncing raised the view does
        // not jump in answer.
        TCountScope syncing(FSyncing);
        // Read before the move, because leaving the row may post it and change the state.
        const bool editing = dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert;
        try {
            MoveDataSetTo(*dataSet, row);
        } catch (...) {
            // Leaving a row posts its edit; when that fails the grid goes back to it.
            // A row that cannot be read is told once per load, as its cells tell it.
            if (editing) {
                ReportEditError(ErrorText());
            } else {
                FModel->ReportLoadError(ErrorText());
            }
        }
    }
    // Placed after the block, since SyncCurrentFromDataSet does nothing while FSyncing is raised.
    // It puts the view back on the row where the dataset really stands.
    if (FocusedRow() != row) {
        SyncCurrentFromDataSet();
    }
}

void TKorrinDBGridDX::CurrentColumnChanged(const QModelIndex &ACurrent)
{
    if (TField *field = FModel->ColumnField(ACurrent.column())) {
        SetSelectedField(field);
    }
}

// Keeps the current column and the selected field together. A field without a column still becomes
// the selected one, and the current cell then stays.
void TKorrinDBGridDX::SetSelectedField(TField *AValue)
{
    const int column = FModel->ColumnOfField(AValue);
    if (column >= 0 && FView->currentIndex().column() != column) {
        const int row = FView->currentIndex().isValid() ? FView->currentIndex().row() : -1;
        if (row >= 0) {
            // The change comes back here through CurrentColumnChanged; the test on FSelectedField
            // below keeps the event to one call.
            TCountScope syncing(FSyncing);
            FView->selectionModel()->setCurrentIndex(FModel->index(row, column), QItemSelectionModel::NoUpdate);
        }
    }
    if (FSelectedField != AValue) {
        FSelectedField = AValue;
        FOnSelectedFieldChange(this);
    }
}

void TKorrinDBGridDX::SetCellSelect(bool AValue)
{
    FCellSelect = AValue;
    FView->setSelectionBehavior(AValue ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
}

// Saves how far the current row lies below the top, not the top itself, so the place survives a
// renumbering. Row 120 under a top of 100 gives 20; -1 means there is nothing to restore.
int TKorrinDBGridDX::SaveScrollPosition() const
{
    const int focused = FocusedRow();
    if (focused < 0 || !FView->currentIndex().isValid()) {
        return -1;
    }
    const int top = TopRow();
    return focused < top ? -1 : focused - top;
}

void TKorrinDBGridDX::RestoreScrollPosition(int ASaved)
{
    const int focused = FocusedRow();
    if (ASaved < 0 || focused < 0) {
        return;
    }
    // With 20 saved and the current row now 500 the top becomes 480. ScrollTo cuts it at the end
    // of the result.
    ScrollTo(std::max(0, focused - ASaved));
}

// ---------------------------------------------------------------------------
// Selection

std::vector<int> TKorrinDBGridDX::SelectedRows() const
{
    // "Every row" is a mark, not a list, so the numbers are made only when somebody asks for them.
    if (FAllSelected) {
        std::vector<int> all(size_t(std::max(0, FModel->Total())));
        std::iota(all.begin(), all.end(), 0);
        return all;
    }
    // A set, because each selected cell has its own index and a row would otherwise appear once
    // per column. It also brings the rows into ascending order.
    std::set<int> gridRows(FSelectedOutside);
    const QModelIndexList indexes = FView->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : indexes) {
        gridRows.insert(FModel->Offset() + index.row());
    }
    // The row being inserted is in no dataset row yet.
    std::vector<int> rows;
    for (const int row : gridRows) {
        if (const int dataSetRow = FModel->DataSetRow(row); dataSetRow >= 0) {
            rows.push_back(dataSetRow);
        }
    }
    return rows;
}

// With every row selected the total is enough, which spares building a list as long as the result.
int TKorrinDBGridDX::GetSelectedCount() const
{
    return FAllSelected ? std::max(0, FModel->Total()) : int(SelectedRows().size());
}

// Only the mark and the buffer's rows are set; ShiftBuffer selects further rows as they come into
// the buffer. A view limited to one row is left alone.
void TKorrinDBGridDX::SelectAll()
{
    if (FView->selectionMode() != QAbstractItemView::ExtendedSelection &&
        FView->selectionMode() != QAbstractItemView::MultiSelection) {
        return;
    }
    FSelectedOutside.clear();
    FAllSelected = true;
    SelectBufferRows();
}

// The rows the buffer holds, all selected, the current row kept.
void TKorrinDBGridDX::SelectBufferRows()
{
    TCountScope syncing(FSyncing);
    QItemSelectionModel *selection = FView->selectionModel();
    // Read before anything changes, as only its column is used later; the row comes from the
    // dataset.
    const QModelIndex current = selection->currentIndex();
    if (FModel->rowCount() > 0 && FModel->columnCount() > 0) {
        selection->select(
            QItemSelection(FModel->index(0, 0), FModel->index(FModel->rowCount() - 1, FModel->columnCount() - 1)),
            QItemSelectionModel::ClearAndSelect);
    }
    const int focused = FocusedRow();
    const int local = focused - FModel->Offset();
    if (local >= 0 && local < FModel->rowCount()) {
        selection->setCurrentIndex(FModel->index(local, std::max(0, current.column())), QItemSelectionModel::NoUpdate);
    }
}

// The range runs from the dataset's current row, which may lie outside the buffer, to the clicked
// one. False leaves the click to the table view, as when cells are selected instead of rows.
bool TKorrinDBGridDX::SelectRangeTo(const QModelIndex &AIndex)
{
    const int anchor = FocusedRow();
    if (!AIndex.isValid() || anchor < 0 || FCellSelect ||
        FView->selectionMode() != QAbstractItemView::ExtendedSelection) {
        return false;
    }
    const int offset = FModel->Offset();
    const int end = offset + FModel->rowCount();
    const int target = offset + AIndex.row();
    const int first = std::min(anchor, target);
    const int last = std::max(anchor, target);
    FAllSelected = false;
    FSelectedOutside.clear();
    // With the current row at 250, a buffer starting at 300 and a click on view row 20, the target
    // is 320: rows 250 to 299 are listed outside and view rows 0 to 20 are selected.
    for (int row = first; row <= last && row < offset; ++row) {
        FSelectedOutside.insert(row);
    }
    for (int row = std::max(first, end); row <= last; ++row) {
        FSelectedOutside.insert(row);
    }
    {
        TCountScope syncing(FSyncing);
        const int lastColumn = std::max(0, FModel->ColumnCount() - 1);
        QItemSelection inBuffer;
        if (std::max(first, offset) <= std::min(last, end - 1)) {
            inBuffer.select(FModel->index(std::max(first, offset) - offset, 0),
                            FModel->index(std::min(last, end - 1) - offset, lastColumn));
        }
        FView->selectionModel()->select(inBuffer, QItemSelectionModel::ClearAndSelect);
    }
    // The clicked row becomes current (and the dataset's row) without touching the selection.
    FView->selectionModel()->setCurrentIndex(AIndex, QItemSelectionModel::NoUpdate);
    return true;
}

void TKorrinDBGridDX::ClearSelection()
{
    FAllSelected = false;
    FSelectedOutside.clear();
    FView->selectionModel()->clearSelection();
}

// Asks before anything is deleted. If a deletion throws, the records before it are gone and the
// selection is not cleared.
void TKorrinDBGridDX::DeleteSelected(bool AConfirm)
{
    TDLDataSet *dataSet = GridDataSet();
    const std::vector<int> rows = SelectedRows();
    if (!dataSet || rows.empty()) {
        return;
    }
    // An empty OnConfirmDelete counts as a refusal: where confirmation is wanted and nobody can
    // give it, nothing is deleted.
    if (AConfirm && !(OnConfirmDelete && OnConfirmDelete(int(rows.size())))) {
        return;
    }
    TWaitCursorScope wait;
    // Bookmarks first: deleting renumbers the rows after the deleted one.
    std::vector<TBookmark> bookmarks;
    for (int row : rows) {
        // Records are numbered from 1, the selected rows from 0.
        bookmarks.push_back(dataSet->GetBookmarkForRecNo(row + 1));
    }
    {
        // Controls stay disabled for the whole run instead of following each deletion; the block
        // ends before the selection is cleared.
        TDisabledControlsScope controls(*dataSet);
        for (const TBookmark &bookmark : bookmarks) {
            // A record that has gone in the meantime is passed over.
            if (!bookmark.isEmpty() && dataSet->BookmarkValid(bookmark)) {
                dataSet->GotoBookmark(bookmark);
                dataSet->Delete();
            }
        }
    }
    ClearSelection();
}

void TKorrinDBGridDX::EnableEditing(bool AValue)
{
    SetReadOnly(!AValue);
}

// Chooses a row for a click that hit no cell: the one at that height, else the one at the view's
// bottom edge, else the last in the buffer. False means there are no rows or columns.
bool TKorrinDBGridDX::SelectRowAt(const QPoint &APos)
{
    const int rows = FModel->rowCount();
    if (rows == 0 || FModel->ColumnCount() == 0) {
        return false;
    }
    int row = FView->rowAt(APos.y());
    if (row < 0) {
        // Below the rows: the last row in view.
        row = FView->rowAt(FView->viewport()->height() - 1);
        if (row < 0) {
            row = rows - 1;
        }
    }
    const int column = std::max(0, FView->currentIndex().column());
    FView->setFocus(Qt::MouseFocusReason);
    const auto behaviour = FCellSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows;
    // Made without FSyncing, so CurrentRowChanged runs and the dataset moves to the row as well.
    FView->selectionModel()->setCurrentIndex(FModel->index(row, column),
                                             QItemSelectionModel::ClearAndSelect | behaviour);
    return true;
}

// ---------------------------------------------------------------------------
// Keys and clicks

bool TKorrinDBGridDX::ViewKeyDown(QKeyEvent *AEvent)
{
    int key = AEvent->key();
    FOnKeyDown(this, key, int(AEvent->modifiers()));
    // The handler may set the key to 0 to use it up. Returning true then keeps it from the table
    // view.
    if (key == 0) {
        return true;
    }
    // Only a printable character counts as a key press; Return or Backspace carry text too, but a
    // control character.
    if (!AEvent->text().isEmpty() && AEvent->text().at(0).isPrint()) {
        QChar ch = AEvent->text().at(0);
        FOnKeyPress(this, ch);
        if (ch.isNull()) {
            return true;
        }
    }
    // Insert adds a row above the current one; Escape drops the row being inserted or an unposted edit.
    if (AEvent->modifiers() == Qt::NoModifier && (key == Qt::Key_Insert || key == Qt::Key_Escape)) {
        TDLDataSet *dataSet = GridDataSet();
        const bool pending =
            dataSet && (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert);
        const bool inserts =
            key == Qt::Key_Insert && dataSet && dataSet->Active() && !FReadOnly && dataSet->CanModify();
        if (!inserts && !(key == Qt::Key_Escape && pending)) {
            // Insert where no row may be added, or Escape with nothing pending, goes on to the
            // table view.
            return false;
        }
        try {
            inserts ? dataSet->Insert() : dataSet->Cancel();
        } catch (...) {
            ReportEditError(ErrorText());
        }
        // Runs after a failure too, so the view shows the row the dataset stands on now.
        SyncCurrentFromDataSet();
        return true;
    }
    // Ctrl+Home and Ctrl+End reach the ends of the whole result, not of the buffer.
    if ((AEvent->modifiers() & Qt::ControlModifier) && (key == Qt::Key_Home || key == Qt::Key_End)) {
        TDLDataSet *dataSet = GridDataSet();
        if (dataSet && dataSet->Active()) {
            try {
                key == Qt::Key_Home ? dataSet->First() : dataSet->Last();
            } catch (...) {
                ReportEditError(ErrorText());
            }
            SyncCurrentFromDataSet();
        }
        // Used up even without an open dataset, so the table view does not jump to the ends of the
        // buffer.
        return true;
    }
    return false;
}

// The key is passed as a local copy, so a handler that changes it does not affect what the table
// view gets.
void TKorrinDBGridDX::ViewKeyUp(QKeyEvent *AEvent)
{
    int key = AEvent->key();
    FOnKeyUp(this, key, int(AEvent->modifiers()));
}

// Called by the cell editor's key filter after it has committed and closed the editor.
void TKorrinDBGridDX::EditKeyDown(int AKey)
{
    TDLDataSet *dataSet = GridDataSet();
    if (!dataSet || !dataSet->Active()) {
        return;
    }
    try {
        // Posts the row before leaving it. If that throws, the move is skipped, the error is
        // reported and the view returns to the row.
        dataSet->CheckBrowseMode();
        const int page = VisibleRowCount();
        switch (AKey) {
        case Qt::Key_PageUp:
            dataSet->MoveBy(-page);
            break;
        case Qt::Key_PageDown:
            dataSet->MoveBy(page);
            break;
        case Qt::Key_Up:
            dataSet->MoveBy(-1);
            break;
        case Qt::Key_Down:
            dataSet->MoveBy(1);
            break;
        default:
            break;
        }
    } catch (...) {
        ReportEditError(ErrorText());
    }
    SyncCurrentFromDataSet();
}

void TKorrinDBGridDX::ViewDoubleClick(const QModelIndex &AIndex)
{
    (void)AIndex;
    if (FRecordEditorOnDblClick) {
        EditRecord();
    } else {
        DoDblClick();
    }
}

void TKorrinDBGridDX::DoDblClick()
{
    FOnDblClick(this);
}

bool TKorrinDBGridDX::IsFilterRowFocused() const
{
    return FFilterRow->HasFocus();
}

// Commits an open editor while the model holds edits. Nothing happens when no editor is open.
void TKorrinDBGridDX::HoldEditorValue()
{
    if (!FView->OpenEditor()) {
        return;
    }
    FModel->SetHoldEdits(true);
    // The hold is released when the commit throws, too.
    const auto held = qScopeGuard([this] { FModel->SetHoldEdits(false); });
    FView->CommitOpenEditor();
}

// Keeps the text for later queries and passes the error to the application's handler without
// throwing, so callers go on and can still sync the view.
void TKorrinDBGridDX::ReportEditError(const QString &AText)
{
    FLastEditError = AText;
    HandleApplicationException(QStringLiteral("grid"), std::make_exception_ptr(EDatabaseError(AText)));
}

// ---------------------------------------------------------------------------
// Sorting

QString TKorrinDBGridDX::OrderClause() const
{
    // Sorting by Name descending and then by Id gives "order by", the quoted Name with DESC, a
    // comma and the quoted Id. Without sort columns the result is an empty string, with no keyword
    // left over.
    QStringList parts;
    for (const auto &[name, descending] : FSortColumns) {
        parts.append(QuoteIdentifierAlways(name) + (descending ? QStringLiteral(" DESC") : QString()));
    }
    const QString clause = parts.join(QStringLiteral(", ")).trimmed();
    return clause.isEmpty() ? QString() : QStringLiteral("order by ") + clause;
}

// Keeps the list of sort columns and raises the event; the rows are not reordered here. The order
// of the list is the order of importance.
void TKorrinDBGridDX::SortByField(const QString &AFieldName, bool ADescending, bool AAdd)
{
    if (!AAdd) {
        FSortColumns.clear();
    }
    auto it = std::find_if(FSortColumns.begin(), FSortColumns.end(),
                           [&](const auto &AColumn) { return AColumn.first == AFieldName; });
    if (it != FSortColumns.end()) {
        // A column already in the list keeps its place and only changes direction.
        it->second = ADescending;
    } else {
        FSortColumns.emplace_back(AFieldName, ADescending);
    }
    // The header can mark one column, so it shows the first of the list. The list is not empty
    // here, as a column was just found or added.
    const int column = FModel->ColumnOfField(GridDataSet() ? GridDataSet()->FindField(FSortColumns[0].first) : nullptr);
    FView->horizontalHeader()->setSortIndicator(column,
                                                FSortColumns[0].second ? Qt::DescendingOrder : Qt::AscendingOrder);
    FOnSortingChanged(this);
}

void TKorrinDBGridDX::ClearSorting()
{
    FSortColumns.clear();
    // A section of -1 takes the mark off every column.
    FView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    FOnSortingChanged(this);
}

void TKorrinDBGridDX::HeaderClicked(int ASection)
{
    TField *field = FModel->ColumnField(ASection);
    if (!FSorting || !field) {
        return;
    }
    // A click sorts by the column, again turns the order round; Shift adds the column.
    const bool add = QApplication::keyboardModifiers() & Qt::ShiftModifier;
    auto it = std::find_if(FSortColumns.begin(), FSortColumns.end(),
                           [&](const auto &AColumn) { return AColumn.first == field->FieldName(); });
    // Descending only if the column is sorted ascending now, so repeated clicks give ascending,
    // descending, ascending. It is read before SortByField clears the list.
    const bool descending = it != FSortColumns.end() && !it->second;
    SortByField(field->FieldName(), descending, add);
}

void TKorrinDBGridDX::SetSorting(bool AValue)
{
    FSorting = AValue;
    FView->horizontalHeader()->setSortIndicatorShown(AValue);
}

// ---------------------------------------------------------------------------
// Filter

void TKorrinDBGridDX::SetFilterRowText(int AColumn, const QString &AText)
{
    FFilterRow->SetText(AColumn, AText);
}

// Builds one condition per column from the cell with the same position and joins them. The loop
// stops at the shorter of the two, as cells and columns may differ in number for a while.
void TKorrinDBGridDX::ApplyFilterRow()
{
    std::vector<QString> conditions;
    for (int i = 0; i < FModel->ColumnCount() && i < FFilterRow->CellCount(); ++i) {
        TField *field = FModel->ColumnField(i);
        conditions.push_back(GridFilter::ConditionText(field->FieldName(), field->DataType(), FFilterRow->Text(i)));
    }
    FilterChanged(GridFilter::JoinConditions(conditions));
}

// The entry for signals from the filter row and box, where an exception has nowhere to go. The
// error ends up as text in the filter box.
void TKorrinDBGridDX::ApplyFilterRowGuarded()
{
    try {
        ApplyFilterRow();
    } catch (...) {
        // Taken first, while the exception is still the one being handled.
        const QString message = ErrorText();
        // No filter then hides rows while the box shows why none applies.
        try {
            FilterChanged(QString());
        } catch (...) {
        }
        // Set last, because FilterChanged writes to the box as well.
        FFilterBox->SetError(message);
    }
}

void TKorrinDBGridDX::SetFilterActive(bool AValue)
{
    FFilterBox->SetFilterActive(AValue);
}

// Applies the text to the dataset and rebuilds the model. If that fails, the filter is switched
// off, the model is rebuilt and the exception goes on to the caller. Without a dataset the text is
// only kept and shown.
void TKorrinDBGridDX::FilterChanged(const QString &AText)
{
    TDLDataSet *dataSet = GridDataSet();
    FFilterText = AText;
    FFilterBox->SetFilterText(AText);
    if (!dataSet) {
        return;
    }
    {
        TFilteringScope filtering(*FModel);
        TWaitCursorScope wait;
        try {
            dataSet->SetFilterText(AText);
            // An empty text or a box switched off turns filtering off, though the text itself
            // stays with the dataset.
            dataSet->SetFiltered(FFilterBox->FilterActive() && !AText.isEmpty());
            // A filter the dataset cannot apply would reject every row without a word.
            if (const QString problem = dataSet->Filtered() ? dataSet->FilterProblem() : QString();
                !problem.isEmpty()) {
                DataSetErrors::DatabaseError(problem);
            }
        } catch (...) {
            // A filter that cannot be applied is switched off: every row stays in view.
            const std::exception_ptr error = std::current_exception();
            try {
                dataSet->SetFiltered(false);
            } catch (...) {
            }
            // Needed here because the rethrow skips the reset at the end, and the events that
            // would have told the model were ignored.
            FModel->Reset();
            std::rethrow_exception(error);
        }
    }
    // The model ignored the dataset's events during the change, so it is rebuilt as a whole before
    // the current row is looked up.
    FModel->Reset();
    SyncCurrentFromDataSet();
}

void TKorrinDBGridDX::SetShowFilter(bool AValue)
{
    FShowFilter = AValue;
    FFilterRow->setVisible(AValue);
    FFilterBox->setVisible(AValue);
    // Called when hiding as well: cells that already exist are then disabled.
    BuildFilterRow();
    if (AValue) {
        QueueRebuild();
    }
}
