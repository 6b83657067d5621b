// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL editor control: the themed editor with the editing options of a
// code editor, set when it first gets a parent (tabs, indents as spaces,
// auto indent, smart tabs). A right-button press focuses it before the
// editor handles the press, so its popup acts on it. Its own key map gives up
// the keys of the main window's commands, so they reach the window. Owned by
// its parent widget; main thread.
#pragma once

#include "ui/actions/ShortCut.h"
#include "ui/binding/EventProperties.h"
#include "ui/controls/Korrin.SynMemo.DX.h"

#include <QList>

namespace SynMemo {

// The keys of the window's commands that an editor would otherwise take
// (execute, explain, save, find, replace, comment, font size). The clipboard
// and delete keys stay with the editor.
QList<TShortCut> WindowCommandKeys();

// The caret's line up to the caret, in UTF-16 units, in any QScintilla editor.
QString LineBeforeCaret(QsciScintilla &AEditor);
// How far the editor's positions (bytes of its encoding) run over AText.
long PositionLength(const QsciScintilla &AEditor, const QString &AText);

} // namespace SynMemo

class TKorrinSynMemo : public TSynMemoDX {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool SmartTabs READ SmartTabs WRITE SetSmartTabs)
    Q_PROPERTY(TKorrinNotifyEvent OnResize READ OnResize WRITE SetOnResize)
public:
    explicit TKorrinSynMemo(QWidget *AParent = nullptr);

    // All lines as one text.
    QString Text() const { return text(); }
    void SetText(const QString &AValue) { setText(AValue); }
    // Tab moves to the next column of the line above.
    bool SmartTabs() const { return FSmartTabs; }
    void SetSmartTabs(bool AValue);
    TKorrinNotifyEvent OnResize() const { return FOnResize; }
    void SetOnResize(const TKorrinNotifyEvent &AValue) { FOnResize = AValue; }

    // Whether any text is selected, asked of the editor itself: hasSelectedText() is a flag
    // the editor does not clear when typing replaces the selection.
    bool HasSelection() const { return SendScintilla(SCI_GETSELECTIONEMPTY) == 0; }

    // Whether the editing options have been set (on the first parent).
    bool OptionsApplied() const { return FOptionsApplied; }

protected:
    bool event(QEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void ApplyOptions();
    void ReleaseWindowCommandKeys();
    // Brings hasSelectedText() and the selectionChanged signal up to date with the editor.
    void SyncSelectionFlag();
    // The column the next tab reaches: the next word start of the line above
    // beyond the caret, else the next tab stop.
    int SmartTabColumn(int ALine, int AIndex) const;

    bool FSmartTabs = true;
    bool FOptionsApplied = false;
    TKorrinNotifyEvent FOnResize;
};
