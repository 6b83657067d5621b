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
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> DefaultMaxDisplayTextLengthValue{1024};
std::atomic<int> DefaultMaxCellLinesValue{16};

// A counter raised for the life of a block: the grid's guards against its own echoes.
class TCountScope {
public:
    explicit TCountScope(int &ACounter) : FCounter(ACounter) { ++FCounter; }
    ~TCountScope() { --FCounter; }
    TCountScope(const TCountScope &) = delete;
    TCountScope &operator=(const TCountScope &) = delete;

private:
    int &FCounter;
};

// The dataset's events are ignored while a filter is applied; the grid rebuilds afterwards.
class TFilteringScope {
public:
    explicit TFilteringScope(TKorrinGridModel &AModel) : FModel(AModel) { FModel.SetIgnoreEvents(true); }
    ~TFilteringScope() { FModel.SetIgnoreEvents(false); }
    TFilteringScope(const TFilteringScope &) = delete;
    TFilteringScope &operator=(const TFilteringScope &) = delete;

private:
    TKorrinGridModel &FModel;
};

bool IsDateTimeType(TFieldType AType)
{
    return AType == TFieldType::ftDate || AType == TFieldType::ftTime || AType == TFieldType::ftDateTime ||
           AType == TFieldType::ftTimeStamp;
}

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

    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption,
                          const QModelIndex &AIndex) const override
    {
        QWidget *editor = TKorrinCellDelegate::createEditor(AParent, AOption, AIndex);
        if (editor) {
            editor->installEventFilter(const_cast<TEditorKeys *>(this));
        }
        return editor;
    }

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(AEvent)->key();
            if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down) {
                auto *editor = qobject_cast<QWidget *>(AObject);
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                FGrid->EditKeyDown(key);
                return true;
            }
        }
        return TKorrinCellDelegate::eventFilter(AObject, AEvent);
    }

private:
    TKorrinDBGridDX *FGrid;
};

// ---------------------------------------------------------------------------
// TKorrinColumnHeader

TKorrinColumnHeader::TKorrinColumnHeader(QWidget *AParent) : QHeaderView(Qt::Horizontal, AParent)
{
    // As the view's own column header is.
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize TKorrinColumnHeader::sizeHint() const
{
    const QAbstractItemModel *titles = model();
    // No titles cost nothing to measure, and are not kept in place of the last ones.
    if (!titles || count() == 0) {
        return QHeaderView::sizeHint();
    }
    // What the measure depends on; a model that sizes, decorates or sets the font of a title is measured each time.
    QString key = font().key();
    key += QStringLiteral("|%1|%2|%3|%4|")
               .arg(quintptr(style()))
               .arg(int(isSortIndicatorShown()))
               .arg(int(highlightSections()))
               .arg(count());
    for (int section = 0; section < count(); ++section) {
        for (int role : {Qt::SizeHintRole, Qt::FontRole, Qt::DecorationRole}) {
            if (titles->headerData(section, Qt::Horizontal, role).isValid()) {
                return QHeaderView::sizeHint();
            }
        }
        key += QChar(isSectionHidden(section) ? u'-' : u'+');
        key += titles->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        key += QChar(0);
    }
    if (key != FHintKey) {
        ++FMeasures;
        FHint = QHeaderView::sizeHint();
        FHintKey = key;
    }
    return FHint;
}

// ---------------------------------------------------------------------------
// TKorrinRowIndicatorHeader

TKorrinRowIndicatorHeader::TKorrinRowIndicatorHeader(QWidget *AParent) : QHeaderView(Qt::Vertical, AParent)
{
    // As the view's own row header is.
    setSectionsClickable(true);
    setHighlightSections(true);
}

void TKorrinRowIndicatorHeader::SetCachedSections(bool AValue)
{
    if (AValue != FCachedSections) {
        FCachedSections = AValue;
        FSections.clear();
    }
}

void TKorrinRowIndicatorHeader::paintSection(QPainter *APainter, const QRect &ARect, int ALogicalIndex) const
{
    PaintPlainSection(APainter, ARect, ALogicalIndex);
    // The current row's section points at it.
    const auto *view = qobject_cast<const QAbstractItemView *>(parentWidget());
    if (view == nullptr || !ARect.isValid() || view->currentIndex().row() != ALogicalIndex) {
        return;
    }
    const qreal half = std::max(2.0, std::min(ARect.width(), ARect.height()) / 4.0);
    const QPointF centre = QRectF(ARect).center();
    const qreal sign = isRightToLeft() ? -1 : 1;
    const QPointF arrow[] = {QPointF(centre.x() - sign * half / 2, centre.y() - half),
                             QPointF(centre.x() - sign * half / 2, centre.y() + half),
                             QPointF(centre.x() + sign * half / 2 + sign, centre.y())};
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing);
    APainter->setPen(Qt::NoPen);
    APainter->setBrush(palette().color(QPalette::ButtonText));
    APainter->drawPolygon(arrow, 3);
    APainter->restore();
}

void TKorrinRowIndicatorHeader::PaintPlainSection(QPainter *APainter, const QRect &ARect, int ALogicalIndex) const
{
    if (!FCachedSections || !ARect.isValid()) {
        // The base class leaves the painter changed.
        APainter->save();
        QHeaderView::paintSection(APainter, ARect, ALogicalIndex);
        APainter->restore();
        return;
    }
    // The option the base class gives the style; a section with its own text,
    // icon or colours is left to the base class.
    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    const QBrush button = option.palette.brush(QPalette::Button);
    const QBrush window = option.palette.brush(QPalette::Window);
    initStyleOptionForIndex(&option, ALogicalIndex);
    if (!option.text.isEmpty() || !option.icon.isNull() || option.palette.brush(QPalette::Button) != button ||
        option.palette.brush(QPalette::Window) != window) {
        // The base class leaves the painter changed.
        APainter->save();
        QHeaderView::paintSection(APainter, ARect, ALogicalIndex);
        APainter->restore();
        return;
    }
    const qreal ratio = devicePixelRatio();
    const TSectionKey key{quintptr(style()),
                          option.palette.cacheKey(),
                          ratio,
                          ARect.size(),
                          int(option.state),
                          int(option.direction),
                          int(option.textAlignment),
                          int(option.iconAlignment),
                          int(option.position),
                          int(option.selectedPosition),
                          int(option.sortIndicator),
                          int(option.orientation),
                          int(option.textElideMode),
                          bool(option.isSectionDragTarget)};
    auto found = std::find_if(FSections.begin(), FSections.end(), [&](const TSection &A) { return A.Key == key; });
    if (found == FSections.end()) {
        if (int(FSections.size()) >= MaxCachedSections) {
            FSections.erase(FSections.begin());
        }
        QPixmap picture(ARect.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            option.rect = QRect(QPoint(0, 0), ARect.size());
            style()->drawControl(QStyle::CE_Header, &option, &painter, this);
        }
        FSections.push_back({key, picture});
        found = FSections.end() - 1;
    }
    APainter->drawPixmap(ARect.topLeft(), found->Picture);
}

// ---------------------------------------------------------------------------
// TKorrinGridDBTableView

TKorrinGridDBTableView::TKorrinGridDBTableView(TKorrinDBGridDX *AGrid) : QTableView(AGrid), FGrid(AGrid)
{
    SetFilledGridLines(true);
}

void TKorrinGridDBTableView::SetFilledGridLines(bool AValue)
{
    FFilledGridLines = AValue;
    // The table view's own stroke draws nothing with no pen, but keeps the cells' room for the lines.
    setGridStyle(AValue ? Qt::NoPen : Qt::SolidLine);
}

void TKorrinGridDBTableView::SettleScrollBars()
{
    updateGeometries();
    // Setting a policy lays the bars out at once; the range's own notice is queued.
    setHorizontalScrollBarPolicy(horizontalScrollBarPolicy());
}

void TKorrinGridDBTableView::paintEvent(QPaintEvent *AEvent)
{
    if (!FFilledGridLines || !showGrid()) {
        QTableView::paintEvent(AEvent);
        return;
    }
    const QRegion &region = AEvent->region();
    if (region.rectCount() <= 1) {
        QTableView::paintEvent(AEvent);
        QPainter painter(viewport());
        FillGridLines(painter, region.boundingRect());
        return;
    }
    // Rectangle by rectangle, as the table view paints them: the lines of one
    // go over its cells and under those of the next.
    for (const QRect &rect : region) {
        QPaintEvent part(rect);
        QTableView::paintEvent(&part);
        QPainter painter(viewport());
        FillGridLines(painter, rect);
    }
}

// The lines the table view strokes for one dirty rectangle: the bottom row and
// right column of pixels of every cell in it.
void TKorrinGridDBTableView::FillGridLines(QPainter &APainter, const QRect &ADirty)
{
    const QHeaderView *columns = horizontalHeader();
    const QHeaderView *rows = verticalHeader();
    if (columns->count() == 0 || rows->count() == 0 || !itemDelegate()) {
        return;
    }
    const bool rightToLeft = isRightToLeft();
    const int lastX = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
    const int lastY = rows->length() - rows->offset() - 1;
    QRect dirty = ADirty;
    dirty.setBottom(std::min(dirty.bottom(), lastY));
    if (rightToLeft) {
        dirty.setLeft(std::max(dirty.left(), viewport()->width() - lastX));
    } else {
        dirty.setRight(std::min(dirty.right(), lastX));
    }
    if (!dirty.isValid()) {
        return;
    }
    int left = columns->visualIndexAt(dirty.left());
    int right = columns->visualIndexAt(dirty.right());
    if (rightToLeft) {
        std::swap(left, right);
    }
    left = left == -1 ? 0 : left;
    right = right == -1 ? columns->count() - 1 : right;
    int bottom = rows->visualIndexAt(dirty.bottom());
    bottom = bottom == -1 ? rows->count() - 1 : bottom;
    const int top = rows->visualIndexAt(dirty.top());
    if (top == -1 || top > bottom) {
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor color =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    for (int visual = top; visual <= bottom; ++visual) {
        const int row = rows->logicalIndex(visual);
        if (!rows->isSectionHidden(row)) {
            APainter.fillRect(QRect(dirty.left(), rowViewportPosition(row) + rowHeight(row) - 1, dirty.width(), 1),
                              color);
        }
    }
    for (int visual = left; visual <= right; ++visual) {
        const int column = columns->logicalIndex(visual);
        if (!columns->isSectionHidden(column)) {
            const int x = columnViewportPosition(column) + (rightToLeft ? 0 : columnWidth(column) - 1);
            APainter.fillRect(QRect(x, dirty.top(), 1, dirty.height()), color);
        }
    }
}

void TKorrinGridDBTableView::keyPressEvent(QKeyEvent *AEvent)
{
    if (!FGrid->ViewKeyDown(AEvent)) {
        QTableView::keyPressEvent(AEvent);
    }
}

void TKorrinGridDBTableView::keyReleaseEvent(QKeyEvent *AEvent)
{
    FGrid->ViewKeyUp(AEvent);
    QTableView::keyReleaseEvent(AEvent);
}

void TKorrinGridDBTableView::mousePressEvent(QMouseEvent *AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    if (!indexAt(pos).isValid() && AEvent->button() == Qt::LeftButton && FGrid->SelectRowAt(pos)) {
        AEvent->accept();
    } else {
        QTableView::mousePressEvent(AEvent);
    }
    if (TField *field = FGrid->FModel->ColumnField(currentIndex().column())) {
        FGrid->SetSelectedField(field);
    }
    if (AEvent->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
    }
}

void TKorrinGridDBTableView::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    const QModelIndex index = indexAt(AEvent->position().toPoint());
    if (index.isValid() && (index.flags() & Qt::ItemIsEditable) && (editTriggers() & DoubleClicked)) {
        QTableView::mouseDoubleClickEvent(AEvent);
        return;
    }
    FGrid->ViewDoubleClick(index);
    AEvent->accept();
}

void TKorrinGridDBTableView::resizeEvent(QResizeEvent *AEvent)
{
    QTableView::resizeEvent(AEvent);
    FGrid->UpdateScrollBar();
    if (FGrid->FStretchColumn >= 0) {
        FGrid->FWidths.Updated = true;
        FGrid->ApplyColumnWidths();
    }
    FGrid->QueueRowHeights();
}

bool TKorrinGridDBTableView::viewportEvent(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::ToolTip:
        if (FGrid->ShowCellHint(static_cast<QHelpEvent *>(AEvent))) {
            return true;
        }
        break;
    case QEvent::MouseMove:
        FGrid->HintMouseAt(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
        break;
    case QEvent::Leave:
        FGrid->HintMouseAt(QPoint(-1, -1));
        break;
    default:
        break;
    }
    return QTableView::viewportEvent(AEvent);
}

// ---------------------------------------------------------------------------
// Construction

TKorrinDBGridDX::TKorrinDBGridDX(QWidget *AOwner)
    : QWidget(AOwner), FView(new TKorrinGridDBTableView(this)), FModel(new TKorrinGridModel(this)),
      FScrollBar(new QScrollBar(Qt::Vertical, this)), FFilterRow(new TKorrinFilterRow(this)),
      FFilterBox(new TKorrinFilterBox(this)), FRules(new TKorrinFormatRules(this)),
      FProportionalFont(QStringLiteral("Courier New"), 11), FOddRowColor(clBtnFace), FEvenRowColor(clWindow),
      FApplyTimer(new QTimer(this)), FHintTimer(new QTimer(this))
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FFilterRow, 0, 0);
    layout->addWidget(FView, 1, 0);
    layout->addWidget(FScrollBar, 1, 1);
    layout->addWidget(FFilterBox, 2, 0, 1, 2);

    FView->setHorizontalHeader(new TKorrinColumnHeader(FView));
    FView->setModel(FModel);
    auto *cells = new TEditorKeys(this);
    FView->setItemDelegate(cells);
    cells->OnCellPainted = [this](const QModelIndex &AIndex, const QString &AText) {
        if (FAdjustColumnByText) {
            NoteColumnText(AIndex.column(), AText, true);
        }
    };
    // Widths are applied in batches, half a second after the texts that asked for them.
    FApplyTimer->setSingleShot(true);
    FApplyTimer->setInterval(500);
    connect(FApplyTimer, &QTimer::timeout, this, [this] { ApplyColumnWidths(); });
    FHintTimer->setSingleShot(true);
    connect(FHintTimer, &QTimer::timeout, this, [this] { FHints.Expired(); });
    // The view scrolls only inside the buffer; the grid's own bar stands for the whole result.
    FView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    FView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    FView->setVerticalHeader(new TKorrinRowIndicatorHeader(FView));
    QHeaderView *rows = FView->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(FView->fontMetrics().height() + 6);
    rows->setFixedWidth(14);
    FView->horizontalHeader()->setSectionsClickable(true);
    FView->horizontalHeader()->setHighlightSections(false);
    FView->setWordWrap(false);
    FView->setTextElideMode(Qt::ElideRight);
    FRules->setParent(this);

    FModel->SetFormatRules(FRules);
    FModel->OnCountChanged = [this] { UpdateScrollBar(); };
    FModel->OnCurrentChanged = [this] { SyncCurrentFromDataSet(); };
    FModel->OnColumnsChanged = [this] { DataLayoutChanged(); };
    FModel->OnEditError = [this](const QString &AText) { ReportEditError(AText); };
    connect(FRules, &QAbstractItemModel::dataChanged, FModel, [this] { FModel->Invalidate(); });
    connect(FRules, &QAbstractItemModel::modelReset, FModel, [this] { FModel->Invalidate(); });

    connect(FScrollBar, &QScrollBar::valueChanged, this, [this](int AValue) {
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
        if (!FApplyingWidths) {
            FView->SettleScrollBars();
        }
    });
    connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &ACurrent) { CurrentRowChanged(ACurrent); });
    connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, rows->viewport(),
            qOverload<>(&QWidget::update));
    connect(FView->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
            [this](const QModelIndex &ACurrent) { CurrentColumnChanged(ACurrent); });
    connect(FView->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int ASection) {
        try {
            HeaderClicked(ASection);
        } catch (...) {
            HandleApplicationException(QStringLiteral("grid sorting"));
        }
    });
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

void TKorrinDBGridDX::SetDataSource(TDataSource *AValue)
{
    FDataSource = AValue;
    InitView();
    const int resets = FModel->ResetCount();
    FModel->SetDataSource(AValue);
    if (FModel->ResetCount() == resets) {
        FModel->Reset();
    }
    SyncCurrentFromDataSet();
}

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
    options.NeedsEditButton = [this](int AColumn) { return NeedsEditButton(AColumn); };
    options.MaxDisplayTextLength =
        FMaxDisplayTextLength == -1 ? DBGrids::DefaultMaxDisplayTextLength() : FMaxDisplayTextLength;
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
    SyncCurrentFromDataSet();
}

void TKorrinDBGridDX::InitColumns()
{
    for (int i = 0; i < FModel->ColumnCount(); ++i) {
        InitColumn(i);
    }
    FView->horizontalHeader()->setStretchLastSection(FColumnAutoWidth);
}

void TKorrinDBGridDX::InitColumn(int AColumn)
{
    // Cells choose their editors one by one (the model reports each cell's kind); columns only get their widths.
    (void)AColumn;
}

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
    FFilterRow->Follow(FView->horizontalHeader(), FView->frameWidth() + FView->verticalHeader()->width());
}

// ---------------------------------------------------------------------------
// Rows and scrolling

int TKorrinDBGridDX::RowCount() const
{
    return FModel->Total();
}

int TKorrinDBGridDX::VisibleRowCount() const
{
    if (!GridDataSet()) {
        return 0;
    }
    const QHeaderView *rows = FView->verticalHeader();
    const int viewport = FView->viewport()->height();
    const int oneLine = std::max(1, rows->defaultSectionSize());
    if (!FCellAutoHeight) {
        return std::max(1, viewport / oneLine);
    }
    // Rows grown with their text: those that fit whole from the top (rows past the buffer are one line).
    int count = 0;
    int y = 0;
    for (int row = FView->verticalScrollBar()->value();; ++row) {
        y += row < FModel->rowCount() ? std::max(1, rows->sectionSize(row)) : oneLine;
        if (y > viewport) {
            break;
        }
        ++count;
    }
    return std::max(1, count);
}

int TKorrinDBGridDX::TopRow() const
{
    return FModel->Offset() + FView->verticalScrollBar()->value();
}

void TKorrinDBGridDX::SetTopRow(int ARow)
{
    ScrollTo(ARow);
}

int TKorrinDBGridDX::FocusedRow() const
{
    TDLDataSet *dataSet = GridDataSet();
    if (!dataSet || !dataSet->Active()) {
        return -1;
    }
    const int recNo = dataSet->RecNo();
    return recNo >= 1 ? recNo - 1 : -1;
}

void TKorrinDBGridDX::FocusRow(int ARow)
{
    TDLDataSet *dataSet = GridDataSet();
    if (!dataSet || ARow < 0 || ARow >= FModel->Total()) {
        return;
    }
    dataSet->SetRecNo(ARow + 1);
    SyncCurrentFromDataSet();
}

QString TKorrinDBGridDX::CellText(int ARow, int AColumn)
{
    if (ARow < FModel->Offset() || ARow >= FModel->Offset() + FModel->rowCount()) {
        ShiftBuffer(ARow - TKorrinGridModel::BufferRows / 2);
    }
    return FModel->index(ARow - FModel->Offset(), AColumn).data().toString();
}

void TKorrinDBGridDX::UpdateScrollBar()
{
    TCountScope scrolling(FScrolling);
    const int visible = VisibleRowCount();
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
    TCountScope scrolling(FScrolling);
    const int total = FModel->Total();
    const int visible = std::max(1, VisibleRowCount());
    const int top = std::clamp(ATop, 0, std::max(0, total - visible));
    const int rows = FModel->rowCount();
    const int offset = FModel->Offset();
    const int margin = std::max(0, std::min(visible, (rows - visible) / 4));
    const bool inside = top >= offset && top + visible <= offset + rows;
    const bool nearStart = offset > 0 && top < offset + margin;
    const bool nearEnd = offset + rows < total && top + visible + margin > offset + rows;
    if (!inside || nearStart || nearEnd) {
        ShiftBuffer(top - (rows - visible) / 2);
    }
    FView->verticalScrollBar()->setValue(top - FModel->Offset());
    FScrollBar->setValue(top);
}

void TKorrinDBGridDX::ShiftBuffer(int AOffset)
{
    const int before = FModel->Offset();
    for (int row : SelectedRows()) {
        FSelectedOutside.insert(row);
    }
    FModel->SetOffset(AOffset);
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
    for (auto it = FSelectedOutside.lower_bound(offset); it != FSelectedOutside.end() && *it < end;) {
        inBuffer.select(FModel->index(*it - offset, 0), FModel->index(*it - offset, lastColumn));
        it = FSelectedOutside.erase(it);
    }
    selection->select(inBuffer, QItemSelectionModel::ClearAndSelect);
    const int focused = FocusedRow();
    const int column = std::max(0, FView->currentIndex().column());
    if (focused >= offset && focused < end) {
        selection->setCurrentIndex(FModel->index(focused - offset, column), QItemSelectionModel::NoUpdate);
    } else {
        selection->clearCurrentIndex();
    }
}

void TKorrinDBGridDX::ViewScrolled()
{
    if (FScrolling) {
        return;
    }
    ScrollTo(TopRow());
}

void TKorrinDBGridDX::SyncCurrentFromDataSet()
{
    if (FSyncing) {
        return;
    }
    const int row = FocusedRow();
    if (row < 0) {
        return;
    }
    TCountScope syncing(FSyncing);
    const int top = TopRow();
    const int visible = VisibleRowCount();
    if (row < top) {
        ScrollTo(row);
    } else if (row >= top + visible) {
        ScrollTo(row - visible + 1);
    }
    const int local = row - FModel->Offset();
    if (local < 0 || local >= FModel->rowCount()) {
        return;
    }
    int column = FView->currentIndex().column();
    if (column < 0) {
        column = std::max(0, FModel->ColumnOfField(FSelectedField));
    }
    const QModelIndex index = FModel->index(local, column);
    if (FView->currentIndex() != index) {
        const auto rows = FCellSelect ? QItemSelectionModel::NoUpdate : QItemSelectionModel::Rows;
        FSelectedOutside.clear();
        FView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | rows);
    }
}

void TKorrinDBGridDX::CurrentRowChanged(const QModelIndex &ACurrent)
{
    if (FSyncing || !ACurrent.isValid()) {
        return;
    }
    TDLDataSet *dataSet = GridDataSet();
    if (!dataSet || !dataSet->Active()) {
        return;
    }
    {
        TCountScope syncing(FSyncing);
        try {
            dataSet->SetRecNo(FModel->Offset() + ACurrent.row() + 1);
        } catch (...) {
            // Leaving a row posts its edit; when that fails the grid goes back to it.
            ReportEditError(ErrorText());
        }
    }
    if (FocusedRow() != FModel->Offset() + ACurrent.row()) {
        SyncCurrentFromDataSet();
    }
}

void TKorrinDBGridDX::CurrentColumnChanged(const QModelIndex &ACurrent)
{
    if (TField *field = FModel->ColumnField(ACurrent.column())) {
        SetSelectedField(field);
    }
}

void TKorrinDBGridDX::SetSelectedField(TField *AValue)
{
    const int column = FModel->ColumnOfField(AValue);
    if (column >= 0 && FView->currentIndex().column() != column) {
        const int row = FView->currentIndex().isValid() ? FView->currentIndex().row() : -1;
        if (row >= 0) {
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
    ScrollTo(std::max(0, focused - ASaved));
}

// ---------------------------------------------------------------------------
// Selection

std::vector<int> TKorrinDBGridDX::SelectedRows() const
{
    std::set<int> rows(FSelectedOutside);
    const QModelIndexList indexes = FView->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : indexes) {
        rows.insert(FModel->Offset() + index.row());
    }
    return {rows.begin(), rows.end()};
}

int TKorrinDBGridDX::GetSelectedCount() const
{
    return int(SelectedRows().size());
}

void TKorrinDBGridDX::ClearSelection()
{
    FSelectedOutside.clear();
    FView->selectionModel()->clearSelection();
}

void TKorrinDBGridDX::DeleteSelected(bool AConfirm)
{
    TDLDataSet *dataSet = GridDataSet();
    const std::vector<int> rows = SelectedRows();
    if (!dataSet || rows.empty()) {
        return;
    }
    if (AConfirm && !(OnConfirmDelete && OnConfirmDelete(int(rows.size())))) {
        return;
    }
    TWaitCursorScope wait;
    // Bookmarks first: deleting renumbers the rows after the deleted one.
    std::vector<TBookmark> bookmarks;
    for (int row : rows) {
        bookmarks.push_back(dataSet->GetBookmarkForRecNo(row + 1));
    }
    {
        TDisabledControlsScope controls(*dataSet);
        for (const TBookmark &bookmark : bookmarks) {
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
    if (key == 0) {
        return true;
    }
    if (!AEvent->text().isEmpty() && AEvent->text().at(0).isPrint()) {
        QChar ch = AEvent->text().at(0);
        FOnKeyPress(this, ch);
        if (ch.isNull()) {
            return true;
        }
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
        return true;
    }
    return false;
}

void TKorrinDBGridDX::ViewKeyUp(QKeyEvent *AEvent)
{
    int key = AEvent->key();
    FOnKeyUp(this, key, int(AEvent->modifiers()));
}

void TKorrinDBGridDX::EditKeyDown(int AKey)
{
    TDLDataSet *dataSet = GridDataSet();
    if (!dataSet || !dataSet->Active()) {
        return;
    }
    try {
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

void TKorrinDBGridDX::ReportEditError(const QString &AText)
{
    FLastEditError = AText;
    HandleApplicationException(QStringLiteral("grid"), std::make_exception_ptr(EDatabaseError(AText)));
}

// ---------------------------------------------------------------------------
// Sorting

QString TKorrinDBGridDX::OrderClause() const
{
    QStringList parts;
    for (const auto &[name, descending] : FSortColumns) {
        parts.append(QuoteIdentifierAlways(name) + (descending ? QStringLiteral(" DESC") : QString()));
    }
    const QString clause = parts.join(QStringLiteral(", ")).trimmed();
    return clause.isEmpty() ? QString() : QStringLiteral("order by ") + clause;
}

void TKorrinDBGridDX::SortByField(const QString &AFieldName, bool ADescending, bool AAdd)
{
    if (!AAdd) {
        FSortColumns.clear();
    }
    auto it = std::find_if(FSortColumns.begin(), FSortColumns.end(),
                           [&](const auto &AColumn) { return AColumn.first == AFieldName; });
    if (it != FSortColumns.end()) {
        it->second = ADescending;
    } else {
        FSortColumns.emplace_back(AFieldName, ADescending);
    }
    const int column = FModel->ColumnOfField(GridDataSet() ? GridDataSet()->FindField(FSortColumns[0].first) : nullptr);
    FView->horizontalHeader()->setSortIndicator(column,
                                                FSortColumns[0].second ? Qt::DescendingOrder : Qt::AscendingOrder);
    FOnSortingChanged(this);
}

void TKorrinDBGridDX::ClearSorting()
{
    FSortColumns.clear();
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

void TKorrinDBGridDX::ApplyFilterRow()
{
    std::vector<QString> conditions;
    for (int i = 0; i < FModel->ColumnCount() && i < FFilterRow->CellCount(); ++i) {
        TField *field = FModel->ColumnField(i);
        conditions.push_back(GridFilter::ConditionText(field->FieldName(), field->DataType(), FFilterRow->Text(i)));
    }
    FilterChanged(GridFilter::JoinConditions(conditions));
}

void TKorrinDBGridDX::ApplyFilterRowGuarded()
{
    try {
        ApplyFilterRow();
    } catch (...) {
        const QString message = ErrorText();
        // No filter then hides rows while the box shows why none applies.
        try {
            FilterChanged(QString());
        } catch (...) {
        }
        FFilterBox->SetError(message);
    }
}

void TKorrinDBGridDX::SetFilterActive(bool AValue)
{
    FFilterBox->SetFilterActive(AValue);
}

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
            FModel->Reset();
            std::rethrow_exception(error);
        }
    }
    FModel->Reset();
    SyncCurrentFromDataSet();
}

void TKorrinDBGridDX::SetShowFilter(bool AValue)
{
    FShowFilter = AValue;
    FFilterRow->setVisible(AValue);
    FFilterBox->setVisible(AValue);
    BuildFilterRow();
    if (AValue) {
        QueueRebuild();
    }
}

// ---------------------------------------------------------------------------
// Options

void TKorrinDBGridDX::SetShowImages(bool AValue)
{
    FShowImages = AValue;
    ApplyDisplayOptions();
}

void TKorrinDBGridDX::SetAlternateRowColor(bool AValue)
{
    FAlternateRowColor = AValue;
    ApplyDisplayOptions();
}

void TKorrinDBGridDX::SetOddRowColor(TColor AValue)
{
    FOddRowColor = AValue;
    ApplyDisplayOptions();
}

void TKorrinDBGridDX::SetEvenRowColor(TColor AValue)
{
    FEvenRowColor = AValue;
    ApplyDisplayOptions();
}

void TKorrinDBGridDX::SetMaxDisplayTextLength(int AValue)
{
    if (AValue != FMaxDisplayTextLength) {
        FMaxDisplayTextLength = AValue;
        RelayoutForDisplayLimits();
    }
}

void TKorrinDBGridDX::SetMaxCellLines(int AValue)
{
    if (AValue != FMaxCellLines) {
        FMaxCellLines = AValue;
        RelayoutForDisplayLimits();
    }
}

void TKorrinDBGridDX::RelayoutForDisplayLimits()
{
    ApplyDisplayOptions();
    FView->viewport()->update();
    QueueRowHeights();
}

void TKorrinDBGridDX::SetReadOnly(bool AValue)
{
    FReadOnly = AValue;
    ApplyDisplayOptions();
    SetImmediateEditor(FImmediateEditor);
}

void TKorrinDBGridDX::SetHighlightSuspiciousValues(bool AValue)
{
    FHighlightSuspiciousValues = AValue;
    ApplyDisplayOptions();
}

void TKorrinDBGridDX::SetShowNullValues(bool AValue)
{
    FShowNullValues = AValue;
    ApplyDisplayOptions();
    DataLayoutChanged();
}

void TKorrinDBGridDX::SetShowHyperlinks(bool AValue)
{
    FShowHyperlinks = AValue;
    ApplyDisplayOptions();
    DataLayoutChanged();
}

void TKorrinDBGridDX::SetImmediateEditor(bool AValue)
{
    FImmediateEditor = AValue;
    QAbstractItemView::EditTriggers triggers = QAbstractItemView::NoEditTriggers;
    if (!FReadOnly) {
        triggers = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed;
        if (AValue) {
            triggers |= QAbstractItemView::AnyKeyPressed;
        }
    }
    FView->setEditTriggers(triggers);
}

void TKorrinDBGridDX::SetColumnAutoWidth(bool AValue)
{
    FColumnAutoWidth = AValue;
    FView->horizontalHeader()->setStretchLastSection(AValue);
}

void TKorrinDBGridDX::SetOnGetBlobDisplayText(const TKorrinGetBlobDisplayTextEvent &AValue)
{
    FOnGetBlobDisplayText = AValue;
    ApplyDisplayOptions();
}

void TKorrinDBGridDX::ShowCustomFormatDialog()
{
    QStringList names;
    for (int i = 0; i < FModel->ColumnCount(); ++i) {
        names.append(FModel->ColumnField(i)->FieldName());
    }
    TKorrinFormatRulesDialog dialog(*FRules, names, this);
    dialog.exec();
}

// ---------------------------------------------------------------------------
// Program-wide display limits

namespace DBGrids {

int DefaultMaxDisplayTextLength()
{
    return DefaultMaxDisplayTextLengthValue.load();
}

int DefaultMaxCellLines()
{
    return DefaultMaxCellLinesValue.load();
}

} // namespace DBGrids

void SetDefaultMaxDisplayTextLength(int AValue)
{
    if (DefaultMaxDisplayTextLengthValue.exchange(AValue) != AValue) {
        RelayoutAllGrids();
    }
}

void SetDefaultMaxCellLines(int AValue)
{
    if (DefaultMaxCellLinesValue.exchange(AValue) != AValue) {
        RelayoutAllGrids();
    }
}

void RelayoutAllGrids()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        return;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *grid = qobject_cast<TKorrinDBGridDX *>(window)) {
            grid->RelayoutForDisplayLimits();
        }
        const QList<TKorrinDBGridDX *> grids = window->findChildren<TKorrinDBGridDX *>();
        for (TKorrinDBGridDX *grid : grids) {
            grid->RelayoutForDisplayLimits();
        }
    }
}
