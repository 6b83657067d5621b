// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's display options and the program-wide display limits.
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "ui/grid/DBGridFormatRules.h"
#include "ui/grid/DBGridModel.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"

#include <QApplication>

#include <atomic>

namespace {

std::atomic<int> DefaultMaxDisplayTextLengthValue{1024};
// Used by RowHeightFor in grids whose own FMaxCellLines is -1; another value there overrides it.
std::atomic<int> DefaultMaxCellLinesValue{16};

} // namespace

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

// Row heights come last and only get queued: QueueRowHeights does nothing unless FCellAutoHeight
// is on, and repeated calls before the event loop runs end in one UpdateRowHeights.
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
    // The edit triggers depend on FReadOnly too, so they are worked out again; passing the field
    // its own value leaves the immediate-editor choice as it was.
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
    // MeasuredText gives a null cell "(null)" or nothing by this option, so the switch bears on
    // column widths as well as on painting.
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
    // A read-only grid keeps NoEditTriggers whatever AValue is. The choice is still stored above,
    // so it takes effect once SetReadOnly(false) calls back here.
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
    // While this is on, RebuildColumns, MeasureRestOfRows and NoteColumnText measure no cell
    // texts, and the header stretches its last section over the room left.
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
    // exchange stores the new value and returns the old in one step: with 1024 held, setting 1024
    // does nothing more, while 2048 gets 1024 back and lays out the grids.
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
    // Without a QApplication there are no widgets to reach; the new limit is already stored by
    // then.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        return;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // findChildren leaves out the window itself, so a grid that is its own top-level window is
        // handled here.
        if (auto *grid = qobject_cast<TKorrinDBGridDX *>(window)) {
            grid->RelayoutForDisplayLimits();
        }
        // The search goes down through all descendants. A grid in a dialog parented to another
        // window is found from both, which repeats the relayout but still queues its row heights
        // once.
        const QList<TKorrinDBGridDX *> grids = window->findChildren<TKorrinDBGridDX *>();
        for (TKorrinDBGridDX *grid : grids) {
            grid->RelayoutForDisplayLimits();
        }
    }
}
