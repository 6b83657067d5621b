// SPDX-License-Identifier: GPL-3.0-or-later
// TKorrinDBGridDX, the grid in which the program shows and edits the rows of a
// dataset: a table view over a model that reads a 256-row buffer of the dataset
// by row number, a scroll bar of its own that follows the row number and the
// row count of the whole result, a filter row whose typed values become the
// dataset's filter, a filter box, sorting by header that becomes an ORDER BY
// clause, and conditional formatting rules. Table data, query results and the
// program's lists use it or a class derived from it.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/grid/DBGridLayout.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Variant.h"
#include "system/PropertyTypes.h"

#include <QFont>
#include <QHeaderView>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStyleOption>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QHelpEvent;
class QScrollBar;
class QTimer;
class TDLDataSet;
class TField;
class TKorrinDBGridDX;
class TKorrinFilterBox;
class TKorrinFilterRow;
class TKorrinCellDelegate;
class TKorrinFormatRules;
class TKorrinGridModel;

// procedure (Sender; var Key; Shift): a key went down or up in the grid's rows.
class TKeyEvent : public TEvent<QObject *, int &, int> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TKeyEvent";
};

// procedure (Sender; var Key): a character was typed in the grid's rows.
class TKeyPressEvent : public TEvent<QObject *, QChar &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TKeyPressEvent";
};

// procedure (Sender; Field; Value; NeedText; var Text; var Handled): the owner's
// text for a BLOB or byte cell. With NeedText false only Handled is asked for.
class TKorrinGetBlobDisplayTextEvent : public TEvent<QObject *, TField *, const Variant &, bool, QString &, bool &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TKorrinGetBlobDisplayTextEvent";
};

Q_DECLARE_METATYPE(TKeyEvent)
Q_DECLARE_METATYPE(TKeyPressEvent)
Q_DECLARE_METATYPE(TKorrinGetBlobDisplayTextEvent)

// The fields of a header section's style option that change how the style draws it,
// apart from its text, icon and rectangle.
struct THeaderOptionKey {
    qint64 Palette = 0;
    int State = 0;
    int Direction = 0;
    int TextAlignment = 0;
    int IconAlignment = 0;
    int Position = 0;
    int SelectedPosition = 0;
    int SortIndicator = 0;
    int Orientation = 0;
    int ElideMode = 0;
    bool DragTarget = false;
    static THeaderOptionKey Of(const QStyleOptionHeaderV2 &AOption);
    bool operator==(const THeaderOptionKey &) const = default;
};

// A header of the grid that repaints only when what it shows changed. A new
// result resets the model, lays the header out again and moves the current row
// and the selection; the base class repaints the header at each of these even
// when the same columns and rows come back. The look it last painted whole is
// kept; those paths repaint only when the look now differs from it. Owned by the grid's view.
class TKorrinGridHeader : public QHeaderView {
    Q_OBJECT

public:
    TKorrinGridHeader(Qt::Orientation AOrientation, QWidget *AParent);

    void doItemsLayout() override;
    // Repaints the header when what it shows is not what it last painted.
    void UpdateIfChanged();
    // While held, the checks wait for the last release: a new result passes through
    // looks that are never painted (no current row yet) on its way back to the same one.
    void HoldChecks() { ++FHolds; }
    void ReleaseChecks();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious) override;
    void selectionChanged(const QItemSelection &ASelected, const QItemSelection &ADeselected) override;
    // Whether a section carries a mark of the class's own over the style's section.
    virtual bool SectionMarked(int ALogicalIndex) const
    {
        (void)ALogicalIndex;
        return false;
    }

private:
    // What a section in view is painted from: where it stands and the style's option for it.
    struct TSectionLook {
        int Logical = 0;
        int Position = 0;
        int Size = 0;
        QString Text;
        QFont Font;
        qint64 Icon = 0;
        THeaderOptionKey Option;
        bool Marked = false;
        bool operator==(const TSectionLook &) const = default;
    };
    struct TLook {
        quintptr Style = 0;
        qreal Ratio = 1;
        QSize Size;
        QFont Font;
        qint64 Palette = 0;
        int State = 0;
        int Direction = 0;
        int Offset = 0;
        int Length = 0;
        std::vector<TSectionLook> Sections;
        bool operator==(const TLook &) const = default;
    };
    TLook Look() const;

    // What the whole viewport last showed; none when a part was painted with another look.
    std::optional<TLook> FPainted;
    int FHolds = 0;
    bool FCheckWaiting = false;
};

// The row indicator: a fixed width and fixed row heights, so its size needs no
// measuring (the header's own hint measures up to 200 sections at every reset
// and relayout). An arrow marks the current row. Its sections carry no text and look alike: each look the style
// draws is kept as a picture and copied, where the style would draw every
// section of every paint anew. Owned by the grid's view.
class TKorrinRowIndicatorHeader : public TKorrinGridHeader {
    Q_OBJECT

public:
    explicit TKorrinRowIndicatorHeader(QWidget *AParent);

    QSize sizeHint() const override { return {minimumWidth(), defaultSectionSize()}; }
    // Copies of the style's sections (the default), or the style drawing each one; the same pixels.
    bool CachedSections() const { return FCachedSections; }
    void SetCachedSections(bool AValue);

protected:
    // The section as the style draws it, with an arrow on the current row's.
    void paintSection(QPainter *APainter, const QRect &ARect, int ALogicalIndex) const override;
    bool SectionMarked(int ALogicalIndex) const override;

private:
    void PaintPlainSection(QPainter *APainter, const QRect &ARect, int ALogicalIndex) const;

    // Everything of a section's picture a style may draw by, but where the section stands.
    struct TSectionKey {
        quintptr Style = 0;
        qreal Ratio = 1;
        QSize Size;
        THeaderOptionKey Option;
        bool operator==(const TSectionKey &) const = default;
    };
    struct TSection {
        TSectionKey Key;
        QPixmap Picture;
    };
    static constexpr int MaxCachedSections = 16;

    bool FCachedSections = true;
    mutable std::vector<TSection> FSections;
};

// The column titles. The header's own hint measures the title of every column
// (up to 200) again at each reset of the model; the grid resets it for every
// refresh, filter and sort of the same columns. The hint is kept while the
// titles, the font and the style it was measured with stay. Owned by the grid's view.
class TKorrinColumnHeader : public TKorrinGridHeader {
    Q_OBJECT

public:
    explicit TKorrinColumnHeader(QWidget *AParent);

    QSize sizeHint() const override;
    // How often the titles were measured, for tests.
    int Measures() const { return FMeasures; }

private:
    mutable QString FHintKey;
    mutable QSize FHint;
    mutable int FMeasures = 0;
};

// The one view of the grid: forwards keys, mouse presses and double clicks to
// it. Owned by the grid.
class TKorrinGridDBTableView : public QTableView {
    Q_OBJECT

public:
    explicit TKorrinGridDBTableView(TKorrinDBGridDX *AGrid);

    // The grid lines as filled one-pixel rectangles (the default) or stroked by
    // the table view; both give the same pixels, the stroke costs several times more.
    bool FilledGridLines() const { return FFilledGridLines; }
    void SetFilledGridLines(bool AValue);
    // No incremental search: a typed letter never moves the grid to another row.
    void keyboardSearch(const QString &) override {}
    // The cell editor open on the current cell; nullptr when none is.
    QWidget *OpenEditor() const;
    // Hands the open editor's text to the model and closes the editor.
    void CommitOpenEditor();
    // Every row of the dataset (Ctrl+A too), through the grid.
    void selectAll() override;
    // The scroll range and the bars follow the columns' widths now, not at the
    // view's next layout pass: no bar stays in view when every column fits.
    void SettleScrollBars();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void keyReleaseEvent(QKeyEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    bool viewportEvent(QEvent *AEvent) override;
    // A click or a move that starts the selection afresh drops the rows selected outside the buffer too.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &AIndex,
                                                         const QEvent *AEvent = nullptr) const override;

private:
    void FillGridLines(QPainter &APainter, const QRect &ADirty);

    TKorrinDBGridDX *FGrid;
    bool FFilledGridLines = false;
};

// Owned by its parent widget; main thread.
class TKorrinDBGridDX : public QWidget {
    Q_OBJECT
    Q_PROPERTY(TDataSource *DataSource READ DataSource WRITE SetDataSource)
    Q_PROPERTY(bool DynamicColumns READ DynamicColumns WRITE SetDynamicColumns)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(bool AdjustColumnByText READ AdjustColumnByText WRITE SetAdjustColumnByText)
    Q_PROPERTY(bool AlternateRowColor READ AlternateRowColor WRITE SetAlternateRowColor)
    Q_PROPERTY(TColor OddRowColor READ OddRowColor WRITE SetOddRowColor)
    Q_PROPERTY(TColor EvenRowColor READ EvenRowColor WRITE SetEvenRowColor)
    Q_PROPERTY(QString OrderClause READ OrderClause)
    Q_PROPERTY(QFont ProportionalFont READ ProportionalFont WRITE SetProportionalFont)
    Q_PROPERTY(bool RecordEditorOnDblClick READ RecordEditorOnDblClick WRITE SetRecordEditorOnDblClick)
    Q_PROPERTY(TField *SelectedField READ SelectedField WRITE SetSelectedField)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(bool CellAutoHeight READ CellAutoHeight WRITE SetCellAutoHeight)
    Q_PROPERTY(int MaxDisplayTextLength READ MaxDisplayTextLength WRITE SetMaxDisplayTextLength)
    Q_PROPERTY(int MaxCellLines READ MaxCellLines WRITE SetMaxCellLines)
    Q_PROPERTY(bool ShowCellHints READ ShowCellHints WRITE SetShowCellHints)
    Q_PROPERTY(bool Sorting READ Sorting WRITE SetSorting)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(int StretchColumn READ StretchColumn WRITE SetStretchColumn)
    Q_PROPERTY(bool ShowFilter READ ShowFilter WRITE SetShowFilter)
    Q_PROPERTY(bool HighlightSuspiciousValues READ HighlightSuspiciousValues WRITE SetHighlightSuspiciousValues)
    Q_PROPERTY(bool ShowNullValues READ ShowNullValues WRITE SetShowNullValues)
    Q_PROPERTY(bool ShowHyperlinks READ ShowHyperlinks WRITE SetShowHyperlinks)
    Q_PROPERTY(bool ImmediateEditor READ ImmediateEditor WRITE SetImmediateEditor)
    Q_PROPERTY(
        TKorrinGetBlobDisplayTextEvent OnGetBlobDisplayText READ OnGetBlobDisplayText WRITE SetOnGetBlobDisplayText)
    Q_PROPERTY(TKorrinNotifyEvent OnDblClick READ OnDblClick WRITE SetOnDblClick)
    Q_PROPERTY(TKorrinNotifyEvent OnSelectedFieldChange READ OnSelectedFieldChange WRITE SetOnSelectedFieldChange)
    Q_PROPERTY(TKeyEvent OnKeyDown READ OnKeyDown WRITE SetOnKeyDown)
    Q_PROPERTY(TKeyEvent OnKeyUp READ OnKeyUp WRITE SetOnKeyUp)
    Q_PROPERTY(TKeyPressEvent OnKeyPress READ OnKeyPress WRITE SetOnKeyPress)
    Q_PROPERTY(TKorrinNotifyEvent OnSortingChanged READ OnSortingChanged WRITE SetOnSortingChanged)

public:
    explicit TKorrinDBGridDX(QWidget *AOwner = nullptr);
    ~TKorrinDBGridDX() override;

    TDataSource *DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *AValue);
    bool DynamicColumns() const { return FDynamicColumns; }
    void SetDynamicColumns(bool AValue) { FDynamicColumns = AValue; }
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool AValue);
    bool AdjustColumnByText() const { return FAdjustColumnByText; }
    void SetAdjustColumnByText(bool AValue) { FAdjustColumnByText = AValue; }
    bool AlternateRowColor() const { return FAlternateRowColor; }
    void SetAlternateRowColor(bool AValue);
    TColor OddRowColor() const { return FOddRowColor; }
    void SetOddRowColor(TColor AValue);
    TColor EvenRowColor() const { return FEvenRowColor; }
    void SetEvenRowColor(TColor AValue);
    // "order by " and the sorted columns, each always quoted; empty when unsorted.
    QString OrderClause() const;
    const QFont &ProportionalFont() const { return FProportionalFont; }
    void SetProportionalFont(const QFont &AValue) { FProportionalFont = AValue; }
    bool RecordEditorOnDblClick() const { return FRecordEditorOnDblClick; }
    void SetRecordEditorOnDblClick(bool AValue) { FRecordEditorOnDblClick = AValue; }
    TField *SelectedField() const { return FSelectedField; }
    void SetSelectedField(TField *AValue);
    bool CellSelect() const { return FCellSelect; }
    void SetCellSelect(bool AValue);
    bool CellAutoHeight() const { return FCellAutoHeight; }
    void SetCellAutoHeight(bool AValue);
    int MaxDisplayTextLength() const { return FMaxDisplayTextLength; }
    void SetMaxDisplayTextLength(int AValue);
    int MaxCellLines() const { return FMaxCellLines; }
    void SetMaxCellLines(int AValue);
    bool ShowCellHints() const { return FShowCellHints; }
    void SetShowCellHints(bool AValue);
    bool Sorting() const { return FSorting; }
    void SetSorting(bool AValue);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue);
    int StretchColumn() const { return FStretchColumn; }
    // Measured widths wait for their batch (the columns have not taken them yet).
    bool WidthsPending() const;
    void SetStretchColumn(int AValue);
    bool ShowFilter() const { return FShowFilter; }
    void SetShowFilter(bool AValue);
    bool HighlightSuspiciousValues() const { return FHighlightSuspiciousValues; }
    void SetHighlightSuspiciousValues(bool AValue);
    bool ShowNullValues() const { return FShowNullValues; }
    void SetShowNullValues(bool AValue);
    bool ShowHyperlinks() const { return FShowHyperlinks; }
    void SetShowHyperlinks(bool AValue);
    bool ImmediateEditor() const { return FImmediateEditor; }
    void SetImmediateEditor(bool AValue);
    bool ColumnAutoWidth() const { return FColumnAutoWidth; }
    void SetColumnAutoWidth(bool AValue);

    TKorrinGetBlobDisplayTextEvent OnGetBlobDisplayText() const { return FOnGetBlobDisplayText; }
    void SetOnGetBlobDisplayText(const TKorrinGetBlobDisplayTextEvent &AValue);
    TKorrinNotifyEvent OnDblClick() const { return FOnDblClick; }
    void SetOnDblClick(const TKorrinNotifyEvent &AValue) { FOnDblClick = AValue; }
    TKorrinNotifyEvent OnSelectedFieldChange() const { return FOnSelectedFieldChange; }
    void SetOnSelectedFieldChange(const TKorrinNotifyEvent &AValue) { FOnSelectedFieldChange = AValue; }
    TKeyEvent OnKeyDown() const { return FOnKeyDown; }
    void SetOnKeyDown(const TKeyEvent &AValue) { FOnKeyDown = AValue; }
    TKeyEvent OnKeyUp() const { return FOnKeyUp; }
    void SetOnKeyUp(const TKeyEvent &AValue) { FOnKeyUp = AValue; }
    TKeyPressEvent OnKeyPress() const { return FOnKeyPress; }
    void SetOnKeyPress(const TKeyPressEvent &AValue) { FOnKeyPress = AValue; }
    TKorrinNotifyEvent OnSortingChanged() const { return FOnSortingChanged; }
    void SetOnSortingChanged(const TKorrinNotifyEvent &AValue) { FOnSortingChanged = AValue; }

    // Operations.
    void ClearSelection();
    // Selects every row of the dataset, not only those the grid holds (Ctrl+A);
    // the selection stays "every row" until a row is deselected or it is cleared.
    void SelectAll();
    bool AllRowsSelected() const { return FAllSelected; }
    virtual void EditRecord() {}
    // Whole rows the view shows now; 0 without a dataset.
    int VisibleRowCount() const;
    void DeleteSelected(bool AConfirm);
    int GetSelectedCount() const;
    // The selected rows, as row numbers of the dataset counted from 0, ascending (a row being
    // inserted is none of them).
    std::vector<int> SelectedRows() const;
    void EnableEditing(bool AValue);
    bool IsFilterRowFocused() const;
    // The text typed into an open cell editor goes into its row, which is left unposted
    // (a pending edit, as one the record editor leaves), and the editor closes: the
    // closing questions then cover it. Nothing when no editor is open.
    void HoldEditorValue();
    void ShowCustomFormatDialog();
    // The focused row's distance from the top row; -1 without one or when it is above the top.
    int SaveScrollPosition() const;
    void RestoreScrollPosition(int ASaved);
    void RelayoutForDisplayLimits();

    // Column widths measured from the data and kept by field name; rows as tall
    // as their text up to MaxCellLines; hints of long cells.
    void RebuildColumns();
    void ApplyColumnWidths();
    // Measures one text for a column and applies the widths a little later.
    void NoteColumnText(int AColumn, const QString &AText, bool AIsDisplayText);
    TColumnWidths &ColumnWidths() { return FWidths; }
    // The measures of the grid's fonts; tests give their own.
    void SetTextMeasurer(std::unique_ptr<ITextMeasurer> AMeasurer);
    const ITextMeasurer &TextMeasurer();
    // Fits the heights of the rows in view to their text (with CellAutoHeight).
    void UpdateRowHeights();
    TCellHints &CellHints() { return FHints; }
    // Paints and edits the cells; its link opener and thumbnail cache are reachable for tests.
    TKorrinCellDelegate *CellDelegate() const;
    // "(blob)" for a BLOB-like field of the current row that is not null and whose
    // text the owner does not supply; else the owner's text, or empty.
    QString BlobCellText(TField *AField);
    // What the cells, their editors and the headers take beyond their text (from the view's style).
    TGridOverheads Overheads() const;
    // How long the shortest hint stays, in milliseconds.
    static constexpr int HintHidePause = 2500;

    // Sorting: by AFieldName, descending or not; AAdd keeps the columns sorted so far.
    void SortByField(const QString &AFieldName, bool ADescending, bool AAdd);
    void ClearSorting();
    const std::vector<std::pair<QString, bool>> &SortColumns() const { return FSortColumns; }

    // The filter row: the typed text of a column, and applying what is typed.
    void SetFilterRowText(int AColumn, const QString &AText);
    void ApplyFilterRow();
    // The filter text the filter row built; the box switches it on and off.
    const QString &FilterText() const { return FFilterText; }
    void SetFilterActive(bool AValue);

    // Rows: the top row shown and the row the dataset stands on (grid rows, 0-based: a row being
    // inserted is one of them); moving the top.
    int TopRow() const;
    void SetTopRow(int ARow);
    int FocusedRow() const;
    void FocusRow(int ARow);
    int RowCount() const;
    // The text a cell shows, by dataset row and column; for tests and hints.
    QString CellText(int ARow, int AColumn);

    TKorrinGridDBTableView *View() const { return FView; }
    TKorrinGridModel *Model() const { return FModel; }
    QScrollBar *RowScrollBar() const { return FScrollBar; }
    TKorrinFilterRow *FilterRow() const { return FFilterRow; }
    TKorrinFilterBox *FilterBox() const { return FFilterBox; }
    TKorrinFormatRules *FormatRules() const { return FRules; }
    // The last edit that could not be posted, for the status line and tests.
    const QString &LastEditError() const { return FLastEditError; }
    // Asks before DeleteSelected(true) deletes; the default asks the user.
    std::function<bool(int ACount)> OnConfirmDelete;

protected:
    virtual void DoDblClick();
    virtual void DataLayoutChanged();
    virtual void InitColumns();
    virtual void InitColumn(int AColumn);
    virtual bool NeedsEditButton(int AColumn)
    {
        (void)AColumn;
        return false;
    }
    // Whether AColumn's cells offer an edit button on the current row, and what clicking it does.
    virtual bool HasEditButton(int AColumn)
    {
        (void)AColumn;
        return false;
    }
    virtual void EditButtonClicked(TField *AField) { (void)AField; }
    // Numbers right, everything else left, centred vertically.
    virtual Qt::Alignment CellAlignment(TField *AField);
    // Room every cell keeps beside its text (for edit buttons); columns are measured with it.
    void SetCellTextExtra(int AValue) { FCellTextExtra = AValue; }
    virtual void InitView();
    void changeEvent(QEvent *AEvent) override;

private:
    friend class TKorrinGridDBTableView;
    class TEditorKeys;

    TDLDataSet *GridDataSet() const;
    void ApplyDisplayOptions();
    void UpdateScrollBar();
    void ScrollTo(int ATop);
    // With rows grown to their text: scrolls so that the row of the result ARow stands whole at the view's foot.
    void ShowRowAtFoot(int ARow);
    void ShiftBuffer(int AOffset);
    void SelectBufferRows();
    // Shift+click: the rows from the current row to AIndex's, those outside the
    // buffer included, and AIndex's row current; false when the view's own
    // handling does it (no current row, cell selection).
    bool SelectRangeTo(const QModelIndex &AIndex);
    void ViewScrolled();
    void SyncCurrentFromDataSet();
    // Makes the dataset's current row the one shown at grid row ARow.
    void MoveDataSetTo(TDLDataSet &ADataSet, int ARow);
    void CurrentRowChanged(const QModelIndex &ACurrent);
    void CurrentColumnChanged(const QModelIndex &ACurrent);
    void HeaderClicked(int ASection);
    void FilterChanged(const QString &AText);
    void ApplyFilterRowGuarded();
    void BuildFilterRow();
    void EditKeyDown(int AKey);
    // Presses on the empty part of the view select the row beside or above them.
    bool SelectRowAt(const QPoint &APos);
    bool ViewKeyDown(QKeyEvent *AEvent);
    void ViewKeyUp(QKeyEvent *AEvent);
    void ViewDoubleClick(const QModelIndex &AIndex);
    void ReportEditError(const QString &AText);
    QString FieldsSignature() const;
    void QueueRebuild();
    // Widens the columns for the texts of rows AFirst up to AEnd (exclusive); AReadRows reads them
    // into the buffer (the rows a screen shows, which its paint reads anyway).
    void MeasureRows(TDLDataSet &ADataSet, const TColumnSizer &ASizer, int AFirst, int AEnd, bool AReadRows);
    void MeasureRestOfRows();
    void QueueRowHeights();
    int RowHeightFor(int ARow);
    // The width a filter cell needs to show its prompt whole; 0 without a filter row.
    int FilterCellWidth() const;
    void ComputeStretchWidth();
    void ColumnResized(int AColumn, int ASize);
    bool ShowCellHint(QHelpEvent *AEvent);
    void HintMouseAt(const QPoint &APos);

    QPointer<TDataSource> FDataSource;
    TKorrinGridDBTableView *FView;
    TKorrinGridModel *FModel;
    QScrollBar *FScrollBar;
    TKorrinFilterRow *FFilterRow;
    TKorrinFilterBox *FFilterBox;
    TKorrinFormatRules *FRules;
    QPointer<TField> FSelectedField;
    std::vector<std::pair<QString, bool>> FSortColumns;
    std::set<int> FSelectedOutside;
    // Every row is selected, the rows outside the buffer included.
    bool FAllSelected = false;
    QString FFilterText;
    QString FLastEditError;
    QFont FProportionalFont;
    int FSyncing = 0;
    int FScrolling = 0;
    bool FDynamicColumns = true;
    bool FShowImages = true;
    bool FAdjustColumnByText = false;
    bool FAlternateRowColor = false;
    TColor FOddRowColor;
    TColor FEvenRowColor;
    bool FRecordEditorOnDblClick = false;
    bool FCellSelect = false;
    bool FCellAutoHeight = false;
    int FMaxDisplayTextLength = -1;
    int FMaxCellLines = -1;
    bool FShowCellHints = false;
    bool FSorting = false;
    bool FReadOnly = false;
    int FStretchColumn = -1;
    bool FShowFilter = false;
    bool FHighlightSuspiciousValues = true;
    bool FShowNullValues = true;
    bool FShowHyperlinks = false;
    bool FImmediateEditor = true;
    bool FColumnAutoWidth = false;
    int FCellTextExtra = 0;
    TKorrinGetBlobDisplayTextEvent FOnGetBlobDisplayText;
    TKorrinNotifyEvent FOnDblClick;
    TKorrinNotifyEvent FOnSelectedFieldChange;
    TKeyEvent FOnKeyDown;
    TKeyEvent FOnKeyUp;
    TKeyPressEvent FOnKeyPress;
    TKorrinNotifyEvent FOnSortingChanged;
    TColumnWidths FWidths;
    QString FFieldsSignature;
    int FStretchNaturalWidth = 0;
    // The columns' length and the viewport's size the scroll bars were last settled for.
    std::pair<int, QSize> FSettledExtent{-1, QSize()};
    int FRebuilding = 0;
    int FApplyingWidths = 0;
    bool FResettingModel = false;
    bool FRebuildQueued = false;
    bool FRowHeightsQueued = false;
    std::unique_ptr<ITextMeasurer> FMeasurer;
    bool FMeasurerGiven = false;
    QTimer *FApplyTimer;
    // Measures the first rows past the first screen once the loop is past its paint.
    QTimer *FRestWidthsTimer;
    int FMeasuredRows = 0;
    QTimer *FHintTimer;
    TCellHints FHints;
};

namespace DBGrids {

// The program-wide display limits of grids whose own value is -1 (1024 characters, 16 lines).
int DefaultMaxDisplayTextLength();
int DefaultMaxCellLines();

} // namespace DBGrids

// Each stores a new default and, when it changed, lays out every grid of every window again.
void SetDefaultMaxDisplayTextLength(int AValue);
void SetDefaultMaxCellLines(int AValue);
void RelayoutAllGrids();
