// SPDX-License-Identifier: GPL-3.0-or-later
// The window of the SQL completion list: frameless, under the caret of an
// editor, one line per item with its category in the first column and its
// name in bold in the second, in the colours of the skin, scrolled by the
// completion lists' scroll bar. It shows the items whose name starts with the
// word being typed; the completion list drives it. Owned by the completion
// list; main thread.
#pragma once

#include "browser/Tessaly.CompletionProposal.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

class TSynProposalScrollBar;

// The list's colours: those of the active skin (its content, header and grid
// lines, its palette's selection), else the system's.
struct TCompletionColors {
    QColor SelectedText;
    QColor Selection;
    QColor Title;
    QColor Background;
    QColor Border;
    QColor Text;

    static TCompletionColors Current();
};

class TCompletionPopup : public QWidget {
    Q_OBJECT
public:
    explicit TCompletionPopup(QWidget *AParent = nullptr);
    ~TCompletionPopup() override;

    // All the items; Filter chooses the ones shown.
    void SetItems(const TCompletionItems &AItems);
    // Shows the items whose name (or inserted text) starts with AInput,
    // ignoring case and an opening quote, and selects the first; the number shown.
    int Filter(const QString &AInput);
    int Count() const { return int(FShown.size()); }
    const TCompletionItem &Item(int AIndex) const;
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int AValue);
    // Moves the selection by ADelta lines, within the list.
    void MoveSelection(int ADelta);
    int TopIndex() const { return FTopIndex; }
    int LinesInWindow() const { return TCompletionProposal::LinesInWindow; }

    const TCompletionColors &Colors() const { return FColors; }
    void SetColors(const TCompletionColors &AColors);
    TSynProposalScrollBar *ScrollBar() const { return FScrollBar.get(); }
    int LineHeight() const;
    // Where the shown item AIndex is drawn, in the popup's coordinates.
    QRect ItemRect(int AIndex) const;

    // Called with the chosen item (a double click).
    void SetOnAccept(std::function<void()> AValue) { FOnAccept = std::move(AValue); }

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void wheelEvent(QWheelEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void ScrollBarChange(QObject *ASender);
    void SetTopIndex(int AValue);
    void UpdateScrollBar();
    int IndexAt(const QPoint &APoint) const;
    int CategoryWidth() const;

    TCompletionItems FItems;
    std::vector<int> FShown;
    int FItemIndex = -1;
    int FTopIndex = 0;
    TCompletionColors FColors;
    std::unique_ptr<TSynProposalScrollBar> FScrollBar;
    std::function<void()> FOnAccept;
};
