// SPDX-License-Identifier: GPL-3.0-or-later
// The layout rules of the data grid: column widths measured from the data and
// remembered by field name, the column that stretches over the rest of the
// client area, row heights capped at a number of lines, and the word-wrapped,
// timed hints of long cells. Texts are measured through ITextMeasurer (the grid
// font's QFontMetrics; tests give a fake), so the rules are plain arithmetic.
// Used by TKorrinDBGridDX; main thread.
#pragma once

#include "dataset/FieldTypes.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// Pixel measures of texts in the grid's fonts.
class ITextMeasurer {
public:
    virtual ~ITextMeasurer() = default;
    virtual int TextWidth(const QString &AText) const = 0;
    virtual int HeaderTextWidth(const QString &AText) const = 0;
    // The height of one line ("Wg").
    virtual int LineHeight() const = 0;
    // The height of the text word-wrapped into AWidth pixels, tabs expanded; 0 for none.
    virtual int WrappedHeight(const QString &AText, int AWidth) const = 0;
};

// The measures of a cell font and a header font.
// Widths and wrapped heights of short texts are remembered: a layout measures
// the rows' texts and their paint measures them again, and a result run again
// shows the same texts.
class TFontMeasurer : public ITextMeasurer {
public:
    // Texts longer than this are measured each time; at most KeptWidths of each measure are remembered.
    static constexpr qsizetype KeptTextLength = 128;
    static constexpr qsizetype KeptWidths = 4096;

    TFontMeasurer(const QFont &ACellFont, const QFont &AHeaderFont) : FCell(ACellFont), FHeader(AHeaderFont) {}
    int TextWidth(const QString &AText) const override { return Width(FCell, FCellWidths, AText); }
    int HeaderTextWidth(const QString &AText) const override { return Width(FHeader, FHeaderWidths, AText); }
    int LineHeight() const override;
    int WrappedHeight(const QString &AText, int AWidth) const override;

private:
    static int Width(const QFontMetrics &AMetrics, QHash<QString, int> &AKept, const QString &AText);

    QFontMetrics FCell;
    QFontMetrics FHeader;
    mutable QHash<QString, int> FCellWidths;
    mutable QHash<QString, int> FHeaderWidths;
    mutable QHash<std::pair<QString, int>, int> FWrappedHeights;
};

// Remembered widths in pixels by field name (names compare ignoring case), in
// the order they were first recorded. Updated is set by every change and
// cleared by whoever applies the widths.
class TColumnWidths {
public:
    int Count() const { return int(FItems.size()); }
    const QString &Names(int AIndex) const { return FItems[std::size_t(AIndex)].Name; }
    int GetWidths(int AIndex) const { return FItems[std::size_t(AIndex)].Width; }
    void SetWidths(int AIndex, int AValue);
    // 0 for a name not in the list.
    int GetWidthsByName(const QString &AFieldName) const;
    void SetWidthsByName(const QString &AFieldName, int AValue);
    // Records AValue only when it is larger than the remembered width and the
    // user has not sized the column by hand.
    void UpdateWidth(const QString &AFieldName, int AValue);
    // A width the user dragged: texts drawn later no longer widen the column.
    void SetWidthByHand(const QString &AFieldName, int AValue);
    void Clear();

    bool Updated = true;

private:
    struct TItem {
        QString Name;
        int Width = 0;
        bool ByHand = false;
    };
    int IndexOf(const QString &AFieldName) const;

    std::vector<TItem> FItems;
};

// What the grid's cells, editors and headers take beyond their text, in pixels.
struct TGridOverheads {
    int CellText = 0;
    int Editor = 0;
    // 0: not measured.
    int Header = 0;
};

// The margins and limits widths are measured with, from the width of "W".
class TColumnSizer {
public:
    TColumnSizer(const ITextMeasurer &AMeasurer, const TGridOverheads &AOverheads)
        : FMeasurer(AMeasurer), FOverheads(AOverheads)
    {
    }

    int W() const;
    // 50 widths of "W"; no limit (INT_MAX) when W is not positive.
    int MaxColumnWidth() const;
    int CellTextMargin() const;
    int CellMargin() const;
    int HeaderMargin() const;

    // The width one text asks of its column: the longest line of the text (the
    // empty text for a BLOB or boolean that is not display text, "$" before a
    // currency) and the caption, each with its margin, within 24 and
    // MaxColumnWidth, never below the current width unless the column is the
    // stretch column. Nothing (nullopt) when the column is clearly wide enough
    // already and is the stretch column; its current width when it is wide
    // enough and is not.
    std::optional<int> MeasureText(const QString &AText, bool AIsDisplayText, TFieldType AType, const QString &ACaption,
                                   int ACurrentWidth, bool AIsStretch) const;
    // The first width of a column from the current row's text: text and caption
    // with their margins, BLOB columns at least 5 W, at most MaxColumnWidth.
    int FirstWidth(const QString &AText, TFieldType AType, const QString &ACaption) const;

private:
    const ITextMeasurer &FMeasurer;
    TGridOverheads FOverheads;
    mutable int FW = 0;
};

namespace GridLayout {

// Rows read to size the columns: record numbers below this, so the first 49.
inline constexpr int MeasuredRecordLimit = 50;
// Characters a hint line holds before it breaks at its last blank.
inline constexpr int HintLineLength = 80;

// The stretch column's width: AUsed is the indicator plus the other visible
// columns; nullopt when nothing changes (no client width, or an other column
// without a positive width, given as AOtherUnset).
std::optional<int> StretchWidth(int AClientWidth, int AUsed, bool AOtherUnset, int ANaturalWidth);

// The height of a row from the height its tallest cell proposes: at most
// AMaxLines lines (AMaxLines <= 0: no cap), the first of them AOneLineHeight.
int CappedRowHeight(int AProposed, int ALineHeight, int AOneLineHeight, int AMaxLines);

// A blank before the HintLineLength-th counted character of a line becomes CR
// LF; CR and LF start a new line; blanks are not counted.
QString WrapHintText(const QString &AText);
// How long a hint stays: 100 ms a character, at least AHidePause, at most ten times it.
int HintDisplayTime(const QString &AWrapped, int AHidePause);

} // namespace GridLayout

// Which cell hints and for how long. A cell whose hint has run its time does not
// hint again until the mouse has been over another cell. Owned by its grid.
class TCellHints {
public:
    struct TCell {
        int Row = -1;
        int Column = -1;
        bool operator==(const TCell &) const = default;
    };
    struct THint {
        QString Text;
        int DisplayTime = 0;
    };

    // The hint of ACell with its text; nullopt when the cell hinted last.
    std::optional<THint> Request(const TCell &ACell, const QString &AText, int AHidePause);
    // The shown hint's time ran out.
    void Expired();
    // The mouse is over ACell (an invalid cell: outside the cells).
    void MouseAt(const TCell &ACell);
    const TCell &LastHinted() const { return FLast; }

private:
    TCell FCurrent;
    TCell FLast;
    QString FLastText;
};
