// SPDX-License-Identifier: GPL-3.0-or-later
// The data grid's table model: a data link of the dataset framework that shows
// a buffer of at most 256 rows of the dataset, read by row number from the
// dataset's row store without moving its cursor. The grid moves the buffer as
// it scrolls, so a result of any size costs the same to show. Used by
// TKorrinDBGridDX only.
#pragma once

#include "ui/grid/DBGridCells.h"

#include "dataset/DataSet.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDLDataSet;
class TField;
class TKorrinFormatRules;
struct TFormatRule;
struct TGridColors;

// What one cell shows, kept for the rows of the buffer.
struct TGridCell {
    enum : std::uint8_t {
        cfNull = 1,
        cfBlob = 2,
        cfSuspicious = 4,
        cfBinary = 8,
        cfLink = 16,
        cfOwnerText = 32,
        // The row could not be read (a damaged page, a failing view).
        cfUnreadable = 64,
        // The row is still to be loaded: the cell paints empty meanwhile.
        cfPending = 128
    };
    QString Text;
    std::uint8_t Flags = 0;
    // A picture a BLOB holds: its format (0: none), where it starts and a key of its bytes.
    std::uint8_t Picture = 0;
    std::uint8_t PictureOffset = 0;
    std::uint64_t PictureKey = 0;
    // Text is the row's display value of the field as the dataset gives it, nothing cut or
    // replaced: what sizes the column, so sizing need not turn the value into text again.
    bool WholeText = false;
};

// Everything a painted cell asks of the model, answered in one query: the
// display, background, foreground, alignment and editor roles.
struct TGridCellLook {
    QString Text;
    // Invalid: the view's own.
    QColor Background;
    QColor Foreground;
    Qt::Alignment Alignment;
    GridCells::TCellEditor Editor = GridCells::TCellEditor::ceDefault;
    // The cell offers an edit button (painted on the current row only).
    bool EditButton = false;
};

// The grid's options the model needs for display.
struct TGridDisplayOptions {
    bool ShowNullValues = true;
    bool HighlightSuspiciousValues = true;
    bool AlternateRowColor = false;
    bool ReadOnly = false;
    QColor OddRowColor;
    QColor EvenRowColor;
    int MaxDisplayTextLength = 1024;
    // Text of a BLOB or byte cell; false lets the grid write "(blob)".
    std::function<bool(TField *, QString &)> BlobText;
    bool ShowImages = true;
    bool ShowHyperlinks = false;
    // Whether a column's numbers are edited with a button.
    std::function<bool(int)> NeedsEditButton;
    // Whether a column's cells offer an edit button that opens the owner's editor.
    std::function<bool(int)> HasEditButton;
    // A field's alignment; unset: numbers right, everything else left, centred vertically.
    std::function<Qt::Alignment(TField *)> CellAlignment;
};

// Buffer rows: model row r is grid row Offset + r. Grid rows are the rows the
// dataset shows (0-based); while a row is being inserted, that row stands at
// grid row InsertedRow and the dataset's rows from there on one further down
// (DataSetRow, GridRow). Total counts grid rows; RowCount is min(BufferRows, Total). A paint never reads a
// row its dataset must load first: the cell paints empty, the rows wanted are
// loaded by one queued call after the paint (and after a running statement),
// and dataChanged paints them. A row that cannot be read shows marked as
// unreadable; the first such error of a load is reported, once. Owned by its
// grid; main thread.
class TKorrinGridModel : public QAbstractTableModel, public TDataLink {
    Q_OBJECT

public:
    static constexpr int BufferRows = 256;

    explicit TKorrinGridModel(QObject *AParent = nullptr);
    ~TKorrinGridModel() override;

    TDLDataSet *GridDataSet() const;
    int Offset() const { return FOffset; }
    // Grid rows of the whole result, as the dataset counts them now (with a row being inserted).
    int Total() const { return FTotal; }
    // The grid row of the row being inserted; -1 when none is.
    int InsertedRow() const { return FInsertAt; }
    // The dataset's row shown at grid row AGridRow; -1 for the row being inserted.
    int DataSetRow(int AGridRow) const
    {
        return FInsertAt < 0 || AGridRow < FInsertAt ? AGridRow : AGridRow == FInsertAt ? -1 : AGridRow - 1;
    }
    // The grid row that shows the dataset's row ADataSetRow.
    int GridRow(int ADataSetRow) const
    {
        return FInsertAt >= 0 && ADataSetRow >= FInsertAt ? ADataSetRow + 1 : ADataSetRow;
    }
    // Moves the buffer so that it starts at dataset row AOffset (clamped).
    void SetOffset(int AOffset);
    // nullptr once the columns are gone.
    TField *ColumnField(int AColumn) const;
    int ColumnOfField(const TField *AField) const;
    // Set when a column's field is destroyed, until the next reset: a dataset opened again
    // under disabled controls replaces its fields before the grid hears of it, and a paint
    // in between (a pump, a synchronous repaint) shows blank cells rather than read them.
    bool ColumnsGone() const { return FColumnsGone; }
    int ColumnCount() const { return int(FColumns.size()); }
    TGridDisplayOptions &Options() { return FOptions; }
    void SetFormatRules(TKorrinFormatRules *ARules) { FRules = ARules; }
    // Forgets the cached cells and repaints (display options changed).
    void Invalidate();
    // Rebuilds the columns and the buffer from the dataset.
    void Reset();
    // While set, dataset events are ignored (the grid is applying a filter).
    void SetIgnoreEvents(bool AValue) { FIgnoreEvents = AValue; }
    // While set, an edited cell's value goes into its row without posting it.
    void SetHoldEdits(bool AValue) { FHoldEdits = AValue; }
    // Rows the model has read from the dataset, for tests of the buffer.
    std::int64_t RowsRead() const { return FRowsRead; }
    // How often the model was rebuilt, so a caller can tell whether the link already did.
    int ResetCount() const { return FResetCount; }
    // The rows the view shows at once, as its grid measures them (0: not said).
    int ShownRows() const override { return FShownRows ? FShownRows() : 0; }
    void SetShownRows(std::function<int()> AMeasure) { FShownRows = std::move(AMeasure); }

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    // The text that sizes a column for buffer row ARow, when the cell holds the display value
    // whole (a null as the grid shows it); false otherwise. AReadRow reads a row not read yet.
    bool SizingText(int ARow, int AColumn, bool AReadRow, QString &AText) const;
    // The roles a painted cell needs, as data() answers them one by one.
    TGridCellLook CellLook(const QModelIndex &AIndex) const;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;

    // The grid hears of these: the count or buffer changed, the dataset's
    // current row moved, the columns were rebuilt, an edit failed.
    std::function<void()> OnCountChanged;
    std::function<void()> OnCurrentChanged;
    std::function<void()> OnColumnsChanged;
    // True before a reset, false once the grid heard of its columns and count (also when that failed).
    std::function<void(bool)> OnResetting;
    std::function<void(const QString &)> OnEditError;
    // A row could not be read; told once per load of the dataset, never from inside a paint.
    std::function<void(const QString &)> OnLoadError;
    // Reports a read failure met elsewhere (moving the current row) as the rows' own are.
    void ReportLoadError(const QString &AText) const;

protected:
    void ActiveChanged() override;
    void LayoutChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled(int ADistance) override;
    void RecordChanged(TField *AField) override;

private:
    const std::vector<TGridCell> &Row(int ARow) const;
    // Reads buffer row ARow into ACells, not into the buffer: reading may run
    // the loop (a slow statement), which may rebuild the buffer meanwhile.
    void LoadRow(int ARow, std::vector<TGridCell> &ACells) const;
    // Notes ARow for the queued load and queues it, once.
    void QueueLoad(int ARow) const;
    void LoadQueuedRows();
    // The cell roles of the editor choice, pictures and links.
    QVariant CellData(const QModelIndex &AIndex, int ARole) const;
    // The roles of a cell, each from what the buffer keeps of it.
    QString DisplayText(const TGridCell &ACell) const;
    // The format rule that matches the cell, if any; the colours take it found once.
    const TFormatRule *MatchingRule(const TGridCell &ACell, TField *AField) const;
    QColor Background(const TGridCell &ACell, const TFormatRule *ARule, int ARow) const;
    // The text colour on a background (invalid: the view's base).
    QColor Foreground(const TGridCell &ACell, const TFormatRule *ARule, const QColor &ABackground) const;
    // The colours of the application's palette, worked out once per palette and options.
    TGridColors &Colors() const;
    Qt::Alignment Alignment(TField *AField) const;
    bool EditButton(const TGridCell &ACell, int AColumn) const;
    GridCells::TCellEditor Editor(const TGridCell &ACell, TField *AField, int AColumn) const;
    void RefreshCount();
    void ConnectDataSet();
    void EmitAllChanged();
    // Moves the dataset to buffer row ARow; false when it could not.
    bool MoveToRow(int ARow);
    // Whether buffer row ARow shows the row being inserted.
    bool IsInsertedRow(int ARow) const { return FInsertAt >= 0 && FOffset + ARow == FInsertAt; }
    // Whether buffer row ARow shows the values of an unposted edit or insert (the fields' own).
    bool IsPendingRow(TDLDataSet &ADataSet, int ARow) const;
    // The counts from the dataset: its rows and the row being inserted.
    void ReadCounts(TDLDataSet *ADataSet);

    std::vector<TField *> FColumns;
    std::vector<QMetaObject::Connection> FColumnWatches;
    bool FColumnsGone = false;
    int FOffset = 0;
    int FTotal = 0;
    int FInsertAt = -1;
    int FRowCount = 0;
    bool FIgnoreEvents = false;
    bool FHoldEdits = false;
    TGridDisplayOptions FOptions;
    TKorrinFormatRules *FRules = nullptr;
    mutable std::unique_ptr<TGridColors> FColors;
    mutable std::vector<std::vector<TGridCell>> FCells;
    mutable std::vector<bool> FLoaded;
    // What a row read while the buffer changed shows for this once.
    mutable std::vector<TGridCell> FStandIn;
    mutable std::int64_t FRowsRead = 0;
    int FResetCount = 0;
    std::function<int()> FShownRows;
    // Moves whenever the buffer's rows stand for other rows (a reset, a new offset, a new count).
    std::uint64_t FGeneration = 0;
    // The buffer rows the queued load reads (a range; -1 when none).
    mutable int FQueuedFirst = -1;
    mutable int FQueuedLast = -1;
    mutable bool FLoadQueued = false;
    // Whether this load of the dataset already reported an unreadable row.
    mutable bool FLoadErrorReported = false;
    QPointer<TDLDataSet> FConnected;
    QMetaObject::Connection FCountConnection;
};
