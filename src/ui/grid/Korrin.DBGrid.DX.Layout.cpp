// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's column widths, row heights and cell hints.
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "ui/grid/DBGridCells.h"
#include "ui/grid/DBGridDelegates.h"
#include "ui/grid/DBGridFilter.h"
#include "ui/grid/DBGridModel.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "sqlite/Korrin.SQLite3.CursorHolder.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace {

// Raised for the life of a block: a rebuild never runs inside another, and the
// widths the grid sets itself are not taken for the user's.
class TRaisedScope {
public:
    explicit TRaisedScope(int &ACounter) : FCounter(ACounter) { ++FCounter; }
    ~TRaisedScope() { --FCounter; }
    TRaisedScope(const TRaisedScope &) = delete;
    TRaisedScope &operator=(const TRaisedScope &) = delete;

private:
    int &FCounter;
};

// The text of a row's cell that sizes its column, and whether it is display text.
QString MeasuredText(TDLDataSet &ADataSet, const TGridDisplayOptions &AOptions, int ARow, TField *AField,
                     bool &AIsDisplayText)
{
    AIsDisplayText = false;
    const bool blob = GridCells::IsBlobLikeType(AField->DataType());
    QString text;
    if (blob && AOptions.BlobText) {
        bool owned = false;
        ADataSet.ReadAtRow(ARow, [&] { owned = AOptions.BlobText(AField, text); });
        if (owned) {
            AIsDisplayText = true;
            return text;
        }
        text.clear();
    }
    if (ADataSet.RowIsNull(ARow, AField)) {
        return !blob && AOptions.ShowNullValues ? QStringLiteral("(null)") : QString();
    }
    if (blob) {
        // What the cell shows: its bytes read as text would size a column for nothing it shows.
        return QStringLiteral("(blob)");
    }
    // Sized by what the cell shows: a value left out of its row by the start it holds.
    const TDLDataSet::TPreviewScope previews(ADataSet);
    ADataSet.RowDisplayValue(ARow, AField, text);
    return text;
}

} // namespace

QString TKorrinDBGridDX::BlobCellText(TField *AField)
{
    if (!AField || !GridCells::IsBlobLikeType(AField->DataType())) {
        return {};
    }
    QString text;
    bool handled = false;
    if (FOnGetBlobDisplayText.IsAssigned()) {
        FOnGetBlobDisplayText(this, AField, AField->AsVariant(), true, text, handled);
    }
    if (handled) {
        return text;
    }
    return AField->IsNull() ? QString() : QStringLiteral("(blob)");
}

TKorrinCellDelegate *TKorrinDBGridDX::CellDelegate() const
{
    return static_cast<TKorrinCellDelegate *>(FView->itemDelegate());
}

void TKorrinDBGridDX::SetTextMeasurer(std::unique_ptr<ITextMeasurer> AMeasurer)
{
    FMeasurer = std::move(AMeasurer);
    FMeasurerGiven = FMeasurer != nullptr;
}

const ITextMeasurer &TKorrinDBGridDX::TextMeasurer()
{
    if (!FMeasurer) {
        FMeasurer = std::make_unique<TFontMeasurer>(FView->font(), FView->horizontalHeader()->font());
    }
    return *FMeasurer;
}

void TKorrinDBGridDX::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange) {
        if (!FMeasurerGiven) {
            FMeasurer.reset();
        }
        QueueRebuild();
        QueueRowHeights();
    }
    // Colours given as system colours follow the new look.
    if (AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::StyleChange) {
        ApplyDisplayOptions();
    }
}

// Measured from the style once asked, where a grid component would learn them while painting.
TGridOverheads TKorrinDBGridDX::Overheads() const
{
    const QStyle *style = FView->style();
    TGridOverheads overheads;
    // The delegate insets a cell's text by 3 pixels on either side.
    overheads.CellText = 6 + FCellTextExtra;
    overheads.Editor = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, FView) + 4;
    overheads.Header = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, FView->horizontalHeader());
    if (FSorting) {
        overheads.Header += style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, FView->horizontalHeader());
    }
    return overheads;
}

QString TKorrinDBGridDX::FieldsSignature() const
{
    QString signature;
    const QChar zero(0);
    for (int i = 0; i < FModel->ColumnCount(); ++i) {
        const TField *field = FModel->ColumnField(i);
        signature += zero + field->FieldName() + zero + field->DisplayName() + zero +
                     QString::number(int(field->DataType())) + zero + QString::number(field->Size());
    }
    return signature;
}

void TKorrinDBGridDX::QueueRebuild()
{
    if (FRebuildQueued) {
        return;
    }
    FRebuildQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRebuildQueued = false;
            RebuildColumns();
        },
        Qt::QueuedConnection);
}

// Widths by field name: what the user dragged stays (ColumnResized keeps it),
// the first rows' texts may only widen a column, and another set of fields
// starts afresh.
void TKorrinDBGridDX::RebuildColumns()
{
    TDLDataSet *dataSet = GridDataSet();
    if (FRebuilding ||
        (dataSet && (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert))) {
        return;
    }
    // A closed dataset leaves the widths alone, so a table opened again keeps them;
    // so do columns whose fields were freed (a paste opened the dataset again)
    // until the model holds the new ones: there is no field to measure.
    if (!dataSet || !dataSet->Active() || FModel->ColumnCount() == 0 || FModel->ColumnsGone()) {
        return;
    }
    TRaisedScope rebuilding(FRebuilding);
    FRestWidthsTimer->stop();
    const QString signature = FieldsSignature();
    if (signature != FFieldsSignature) {
        FWidths.Clear();
        FFieldsSignature = signature;
        ClearSelection();
        // Other fields are another table or result: the filter typed for the last one is not its own.
        if (!dataSet->Filtered() && !FFilterText.isEmpty()) {
            FFilterRow->Clear();
            FFilterText.clear();
            FFilterBox->SetFilterText(QString());
        }
    }
    if (!FColumnAutoWidth) {
        const TColumnSizer sizer(TextMeasurer(), Overheads());
        const TGridDisplayOptions &options = FModel->Options();
        const int columns = FModel->ColumnCount();
        const int current = dataSet->RecNo() - 1;
        // Without a row (an empty table) the captions alone size the columns.
        for (int column = 0; column < columns; ++column) {
            TField *field = FModel->ColumnField(column);
            try {
                bool display = false;
                const QString text =
                    current >= 0 ? MeasuredText(*dataSet, options, current, field, display) : QString();
                FWidths.UpdateWidth(field->FieldName(),
                                    sizer.FirstWidth(text, field->DataType(), field->DisplayName()));
            } catch (...) {
                // A field's display code failed: its caption still sizes it.
            }
        }
        // The rows a screen holds are measured before the paint, the rest of the first rows after it.
        const int rows = std::min(dataSet->RowCount(), GridLayout::MeasuredRecordLimit - 1);
        const int screen = std::min(
            rows, FView->viewport()->height() / std::max(1, FView->verticalHeader()->defaultSectionSize()) + 1);
        MeasureRows(*dataSet, sizer, 0, screen, true);
        FMeasuredRows = screen;
        if (screen < rows) {
            FRestWidthsTimer->start();
        }
    }
    // A column that filters is at least as wide as its filter cell's prompt.
    if (const int filterWidth = FilterCellWidth(); filterWidth > 0) {
        for (int column = 0; column < FModel->ColumnCount() && column < FFilterRow->CellCount(); ++column) {
            if (FFilterRow->Cell(column)->isEnabled()) {
                FWidths.UpdateWidth(FModel->ColumnField(column)->FieldName(), filterWidth);
            }
        }
    }
    if (TField *stretch = FModel->ColumnField(FStretchColumn)) {
        FStretchNaturalWidth = FWidths.GetWidthsByName(stretch->FieldName());
    }
    FWidths.Updated = true;
    ApplyColumnWidths();
}

void TKorrinDBGridDX::MeasureRows(TDLDataSet &ADataSet, const TColumnSizer &ASizer, int AFirst, int AEnd,
                                  bool AReadRows)
{
    const TGridDisplayOptions &options = FModel->Options();
    const int columns = FModel->ColumnCount();
    const int offset = FModel->Offset();
    for (int row = AFirst; row < AEnd; ++row) {
        for (int column = 0; column < columns; ++column) {
            TField *field = FModel->ColumnField(column);
            try {
                bool display = false;
                QString text;
                // The buffer's cells hold the texts of the rows it shows: each value becomes text once.
                if (GridCells::IsBlobLikeType(field->DataType()) ||
                    !FModel->SizingText(row - offset, column, AReadRows, text)) {
                    text = MeasuredText(ADataSet, options, row, field, display);
                }
                if (const std::optional<int> width =
                        ASizer.MeasureText(text, display, field->DataType(), field->DisplayName(),
                                           FWidths.GetWidthsByName(field->FieldName()), column == FStretchColumn)) {
                    FWidths.UpdateWidth(field->FieldName(), *width);
                }
            } catch (...) {
            }
        }
    }
}

// The first rows past the first screen, once it is painted.
void TKorrinDBGridDX::MeasureRestOfRows()
{
    TDLDataSet *dataSet = GridDataSet();
    if (FRebuilding || FColumnAutoWidth || !dataSet || !dataSet->Active() ||
        dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert ||
        FieldsSignature() != FFieldsSignature) {
        return;
    }
    // A load lets the loop through (its progress panel): its rows are measured once it is over.
    if (auto *holder = dynamic_cast<IDLCursorHolder *>(dataSet); holder && holder->IsLoading()) {
        FRestWidthsTimer->start();
        return;
    }
    TRaisedScope rebuilding(FRebuilding);
    // The stretching column is measured from its own width, not the one it stretched to.
    TField *stretch = FModel->ColumnField(FStretchColumn);
    if (stretch) {
        FWidths.SetWidthsByName(stretch->FieldName(), FStretchNaturalWidth);
    }
    const int rows = std::min(dataSet->RowCount(), GridLayout::MeasuredRecordLimit - 1);
    MeasureRows(*dataSet, TColumnSizer(TextMeasurer(), Overheads()), FMeasuredRows, rows, false);
    FMeasuredRows = std::max(FMeasuredRows, rows);
    if (stretch) {
        FStretchNaturalWidth = FWidths.GetWidthsByName(stretch->FieldName());
    }
    ApplyColumnWidths();
}

int TKorrinDBGridDX::FilterCellWidth() const
{
    if (!FShowFilter || FFilterRow->CellCount() == 0) {
        return 0;
    }
    // As a line edit sizes itself: its text, 2 pixels either side, its margins, then its frame.
    const QLineEdit *cell = FFilterRow->Cell(0);
    const QMargins text = cell->textMargins();
    const QMargins contents = cell->contentsMargins();
    const int width = cell->fontMetrics().horizontalAdvance(cell->placeholderText()) + 2 * 2 + text.left() +
                      text.right() + contents.left() + contents.right();
    QStyleOptionFrame option;
    option.initFrom(cell);
    option.lineWidth = cell->hasFrame() ? cell->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, cell) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    return cell->style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, cell->fontMetrics().height()), cell)
        .width();
}

void TKorrinDBGridDX::ApplyColumnWidths()
{
    // Columns whose fields are gone wait for the reset that brings the new ones.
    if (!FWidths.Updated || FModel->ColumnsGone()) {
        return;
    }
    TRaisedScope applying(FApplyingWidths);
    ComputeStretchWidth();
    bool resized = false;
    for (int column = 0; column < FModel->ColumnCount(); ++column) {
        // A column the list does not know keeps its width rather than vanish.
        const int width = FWidths.GetWidthsByName(FModel->ColumnField(column)->FieldName());
        if (width > 0 && FView->columnWidth(column) != width) {
            FView->setColumnWidth(column, width);
            resized = true;
        }
    }
    FWidths.Updated = false;
    // The bars follow the columns' length and the room for them; when neither moved they stand as settled.
    const std::pair<int, QSize> extent(FView->horizontalHeader()->length(), FView->viewport()->size());
    if (resized || extent != FSettledExtent) {
        FView->SettleScrollBars();
        FSettledExtent = std::pair(FView->horizontalHeader()->length(), FView->viewport()->size());
    }
}

void TKorrinDBGridDX::ComputeStretchWidth()
{
    TField *stretch = FModel->ColumnField(FStretchColumn);
    if (!stretch) {
        return;
    }
    const int indicator = FView->verticalHeader()->isVisible() ? FView->verticalHeader()->width() : 0;
    const int client = FView->viewport()->width() + indicator;
    int used = indicator;
    bool unset = false;
    for (int column = 0; column < FModel->ColumnCount(); ++column) {
        if (column != FStretchColumn) {
            const int width = FWidths.GetWidthsByName(FModel->ColumnField(column)->FieldName());
            unset = unset || width <= 0;
            used += width;
        }
    }
    if (const std::optional<int> width = GridLayout::StretchWidth(client, used, unset, FStretchNaturalWidth)) {
        FWidths.SetWidthsByName(stretch->FieldName(), *width);
    }
}

void TKorrinDBGridDX::ColumnResized(int AColumn, int ASize)
{
    if (FApplyingWidths || FResettingModel || AColumn == FStretchColumn) {
        return;
    }
    if (TField *field = FModel->ColumnField(AColumn)) {
        FWidths.SetWidthByHand(field->FieldName(), ASize);
    }
}

void TKorrinDBGridDX::NoteColumnText(int AColumn, const QString &AText, bool AIsDisplayText)
{
    TField *field = FModel->ColumnField(AColumn);
    if (FColumnAutoWidth || !field) {
        return;
    }
    const TColumnSizer sizer(TextMeasurer(), Overheads());
    if (const std::optional<int> width =
            sizer.MeasureText(AText, AIsDisplayText, field->DataType(), field->DisplayName(),
                              FView->columnWidth(AColumn), AColumn == FStretchColumn)) {
        FWidths.UpdateWidth(field->FieldName(), *width);
    }
    if (FWidths.Updated && !FApplyTimer->isActive()) {
        FApplyTimer->start();
    }
}

bool TKorrinDBGridDX::WidthsPending() const
{
    return FApplyTimer->isActive() || FRestWidthsTimer->isActive();
}

void TKorrinDBGridDX::SetStretchColumn(int AValue)
{
    FStretchColumn = AValue;
    if (TField *stretch = FModel->ColumnField(AValue)) {
        FStretchNaturalWidth = FWidths.GetWidthsByName(stretch->FieldName());
        FWidths.Updated = true;
        ApplyColumnWidths();
    }
}

// ---------------------------------------------------------------------------
// Row heights

void TKorrinDBGridDX::SetCellAutoHeight(bool AValue)
{
    FCellAutoHeight = AValue;
    if (AValue) {
        QueueRowHeights();
        return;
    }
    QHeaderView *rows = FView->verticalHeader();
    for (int row = 0; row < FModel->rowCount(); ++row) {
        if (rows->sectionSize(row) != rows->defaultSectionSize()) {
            rows->resizeSection(row, rows->defaultSectionSize());
        }
    }
}

void TKorrinDBGridDX::QueueRowHeights()
{
    if (!FCellAutoHeight || FRowHeightsQueued) {
        return;
    }
    FRowHeightsQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FRowHeightsQueued = false;
            UpdateRowHeights();
        },
        Qt::QueuedConnection);
}

// Only the rows in view are measured, from the top down until the view is full.
void TKorrinDBGridDX::UpdateRowHeights()
{
    if (!FCellAutoHeight) {
        return;
    }
    QHeaderView *rows = FView->verticalHeader();
    const int viewport = FView->viewport()->height();
    int y = 0;
    for (int row = FView->verticalScrollBar()->value(); row < FModel->rowCount() && y < viewport; ++row) {
        const int height = RowHeightFor(row);
        if (rows->sectionSize(row) != height) {
            rows->resizeSection(row, height);
        }
        y += height;
    }
}

int TKorrinDBGridDX::RowHeightFor(int ARow)
{
    const ITextMeasurer &measurer = TextMeasurer();
    const int line = measurer.LineHeight();
    const int oneLine = FView->verticalHeader()->defaultSectionSize();
    const int lines = FMaxCellLines == -1 ? DBGrids::DefaultMaxCellLines() : FMaxCellLines;
    int proposed = oneLine;
    for (int column = 0; column < FModel->ColumnCount(); ++column) {
        const QString text = FModel->index(ARow, column).data().toString();
        if (text.isEmpty()) {
            continue;
        }
        const int width = std::max(1, FView->columnWidth(column) - 8);
        // No line holds fewer characters than the cell has pixels, so the capped lines need no more text.
        const QString measured = lines > 0 ? text.left(qsizetype(lines) * (width + 1)) : text;
        const int height = measurer.WrappedHeight(measured, width);
        proposed = std::max(proposed, std::max(oneLine - line, 2) + height);
    }
    return GridLayout::CappedRowHeight(proposed, line, oneLine, lines);
}

// ---------------------------------------------------------------------------
// Hints

void TKorrinDBGridDX::SetShowCellHints(bool AValue)
{
    FShowCellHints = AValue;
    if (AValue) {
        FView->viewport()->setMouseTracking(true);
    }
}

// The tool-tip event comes after the desktop's hint pause; the hint then stays
// for its display time, and the cell does not hint again until the mouse moved on.
bool TKorrinDBGridDX::ShowCellHint(QHelpEvent *AEvent)
{
    if (!FShowCellHints) {
        return false;
    }
    const QModelIndex index = FView->indexAt(AEvent->pos());
    const QString text = index.isValid() ? index.data().toString() : QString();
    const QRect cell = index.isValid() ? FView->visualRect(index) : QRect();
    const QFontMetrics metrics(FView->font());
    // Only a text the cell cannot show whole hints.
    const bool fits = !text.contains(u'\n') && !text.contains(u'\r') &&
                      metrics.horizontalAdvance(text.left(cell.width() + 1)) <= cell.width() - 6;
    std::optional<TCellHints::THint> hint;
    if (!text.isEmpty() && !fits) {
        hint = FHints.Request({FModel->Offset() + index.row(), index.column()}, text, HintHidePause);
    }
    if (!hint) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(AEvent->globalPos(), hint->Text, FView->viewport(), cell, hint->DisplayTime);
    FHintTimer->start(hint->DisplayTime);
    return true;
}

void TKorrinDBGridDX::HintMouseAt(const QPoint &APos)
{
    if (!FShowCellHints) {
        return;
    }
    const QModelIndex index = FView->indexAt(APos);
    FHints.MouseAt(index.isValid() ? TCellHints::TCell{FModel->Offset() + index.row(), index.column()}
                                   : TCellHints::TCell());
}
