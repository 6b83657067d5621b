// SPDX-License-Identifier: GPL-3.0-or-later
// The hex editor of binary values: offsets, the bytes as hex digits and as
// characters, a selection that copies and pastes, keyboard and mouse
// movement, editing by overwriting or inserting (the Insert key switches),
// deleting, files loaded and saved, and colours that follow the skin. It
// paints only the rows in view, so a value of hundreds of megabytes scrolls
// as smoothly as a small one. Owned by its parent widget; main thread.
#pragma once

#include "ui/binding/EventProperties.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>

#include <algorithm>

// The twenty colours of the editor.
struct THexEditorColors {
    QColor AddressText;
    QColor AddressBackground;
    QColor Background;
    QColor DigitTextOdd;
    QColor DigitTextEven;
    QColor DigitBackground;
    QColor HorzLines;
    QColor VertLines;
    QColor LinesHighlight;
    QColor InactiveCaretBackground;
    QColor InactiveCaretSelBackground;
    QColor InactiveCaretSelText;
    QColor InactiveCaretText;
    QColor SelBackground;
    QColor SelBackgroundFocused;
    QColor SelText;
    QColor SelTextFocused;
    QColor Separators;
    QColor Text;
    QColor TextBackground;
};

// The clipboard form that carries the bytes themselves.
inline constexpr const char *HexBytesMimeType = "application/x-korrin-hex-bytes";

class TKorrinHexEditor : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QByteArray AsBytes READ AsBytes WRITE SetAsBytes)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool InsertMode READ InsertMode WRITE SetInsertMode)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
    Q_PROPERTY(qint64 TopRow READ TopRow WRITE SetTopRow)
    Q_PROPERTY(qint64 RowCount READ RowCount)
    Q_PROPERTY(int VisibleRowCount READ VisibleRowCount)
    Q_PROPERTY(int ContentWidth READ ContentWidth)
    Q_PROPERTY(bool ParentFont READ ParentFont WRITE SetParentFont)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    static constexpr int BytesPerRow = 16;
    // Characters of one row: 8 offset digits, 2 blanks, 16 x 3 digit cells, 1 blank, 16 characters.
    static constexpr int AddressChars = 8;
    static constexpr int DigitsStart = AddressChars + 2;
    static constexpr int TextStart = DigitsStart + BytesPerRow * 3 + 1;
    static constexpr int RowChars = TextStart + BytesPerRow;

    enum class TArea { Digits, Text };
    Q_ENUM(TArea)

    explicit TKorrinHexEditor(QWidget *AParent = nullptr);

    // A copy of the data (shared until either side changes); writing replaces
    // it, puts the caret at the start and clears Modified.
    QByteArray AsBytes() const { return FData; }
    void SetAsBytes(const QByteArray &AValue);
    qint64 Size() const { return FData.size(); }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    // Typing inserts bytes rather than overwriting them (the Insert key switches).
    bool InsertMode() const { return FInsertMode; }
    void SetInsertMode(bool AValue);
    // Set by every edit, load and clear; SetAsBytes clears it. A flag, so that
    // asking costs nothing whatever the size.
    bool Modified() const { return FModified; }
    void SetModified(bool AValue) { FModified = AValue; }
    // The file's bytes replace the data (an edit: Modified, OnChange); raises
    // EInOutError when the file cannot be read.
    void LoadFromFile(const QString &AFileName);
    // Writes the data to the file, replacing it whole; raises EInOutError on failure.
    void SaveToFile(const QString &AFileName) const;
    // Empties the data (an edit unless read-only).
    void Clear();
    // The first row in view.
    qint64 TopRow() const;
    void SetTopRow(qint64 AValue);
    // Rows of the data; one more when the last row is full, for the caret at the end.
    qint64 RowCount() const;
    // Client height / character height.
    int VisibleRowCount() const;
    // Characters of a row x character width.
    int ContentWidth() const;
    bool ParentFont() const { return !testAttribute(Qt::WA_SetFont); }
    void SetParentFont(bool AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    // The caret as a byte offset (0..Size) and the area it types into.
    qint64 Caret() const { return FCaret; }
    TArea Area() const { return FArea; }
    void SetArea(TArea AValue);
    // Moves the caret; AExtend keeps the anchor so the selection grows.
    void MoveCaret(qint64 APosition, bool AExtend = false);
    // The selected bytes are [SelStart, SelEnd).
    qint64 SelStart() const { return std::min(FAnchor, FCaret); }
    qint64 SelEnd() const { return std::max(FAnchor, FCaret); }
    // The digit of the caret's byte that typing sets next: 0 the high, 1 the low.
    int CaretDigit() const { return FLowNibble ? 1 : 0; }
    void Select(qint64 AStart, qint64 AEnd);
    QByteArray SelectedBytes() const;

    bool CanCopy() const { return SelEnd() > SelStart(); }
    bool CanPaste() const;
    // The selection as hex digits ("0A FF") or as characters, by the caret's
    // area, together with the bytes themselves.
    Q_INVOKABLE void Copy();
    // Replaces the selection with the clipboard's bytes, else with its text:
    // hex digits in the digits area, UTF-8 bytes otherwise.
    Q_INVOKABLE void Paste();
    // Replaces the selection with ABytes; the caret ends after them.
    void ReplaceSelection(const QByteArray &ABytes);

    // The skin's colours when one of the program's skins is active, else nothing changes.
    void SetDefaultThemeColors();
    const THexEditorColors &Colors() const { return FColors; }
    void SetColors(const THexEditorColors &AValue);
    // The colours derived from a palette, as SetDefaultThemeColors takes them.
    static THexEditorColors ColorsFromPalette(const QPalette &APalette);

    // Rows painted by the last paint: what a paint cost.
    int PaintedRows() const { return FPaintedRows; }
    // Row text as painted: offset, digits and characters.
    static QString RowText(const QByteArray &AData, qint64 ARow);
    // Where a point of the viewport falls: the byte and its area; false off the rows.
    bool HitTest(const QPoint &APoint, qint64 &AByte, TArea &AArea) const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    bool focusNextPrevChild(bool ANext) override;

private:
    int CharWidth() const;
    int LineHeight() const;
    void UpdateScrollBars();
    void EnsureCaretVisible();
    void TypeCharacter(const QString &AText);
    void Changed();

    QByteArray FData;
    qint64 FCaret = 0;
    qint64 FAnchor = 0;
    // In the digits area: typing the low half of the caret's byte next.
    bool FLowNibble = false;
    TArea FArea = TArea::Digits;
    bool FReadOnly = false;
    bool FInsertMode = false;
    bool FModified = false;
    bool FMouseSelecting = false;
    int FPaintedRows = 0;
    THexEditorColors FColors;
    TKorrinNotifyEvent FOnChange;
};
