// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.SynMemo.h"

#include "ui/controls/ControlEvents.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

TKorrinSynMemo::TKorrinSynMemo(QWidget *AParent) : TSynMemoDX(AParent)
{
    if (AParent != nullptr) {
        ApplyOptions();
    }
}

void TKorrinSynMemo::SetSmartTabs(bool AValue)
{
    FSmartTabs = AValue;
}

void TKorrinSynMemo::ApplyOptions()
{
    if (FOptionsApplied) {
        return;
    }
    FOptionsApplied = true;
    setAutoIndent(true);
    setIndentationsUseTabs(false);
    setTabIndents(true);
    setBackspaceUnindents(true);
    setTabWidth(4);
    // Alt-drag selects a column.
    SendScintilla(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 1);
    SendScintilla(SCI_SETMULTIPLESELECTION, 0);
    // Home and End go to the text's start and end first.
    SendScintilla(SCI_ASSIGNCMDKEY, SCK_HOME, SCI_VCHOMEWRAP);
    SendScintilla(SCI_ASSIGNCMDKEY, SCK_END, SCI_LINEENDWRAP);
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
}

bool TKorrinSynMemo::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ParentChange && parentWidget() != nullptr) {
        ApplyOptions();
    }
    return TSynMemoDX::event(AEvent);
}

void TKorrinSynMemo::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
    }
    TSynMemoDX::mousePressEvent(AEvent);
}

void TKorrinSynMemo::resizeEvent(QResizeEvent *AEvent)
{
    TSynMemoDX::resizeEvent(AEvent);
    ControlEvents::Guarded(this, "OnResize", [this] { FOnResize(this); });
}

int TKorrinSynMemo::SmartTabColumn(int ALine, int AIndex) const
{
    const int column = static_cast<int>(
        const_cast<TKorrinSynMemo *>(this)->SendScintilla(SCI_GETCOLUMN, positionFromLineIndex(ALine, AIndex)));
    for (int above = ALine - 1; above >= 0; --above) {
        const QString text = this->text(above);
        if (text.trimmed().isEmpty()) {
            continue;
        }
        // The first word start of the line above that lies beyond the caret's column.
        for (int i = column + 1; i < text.size(); ++i) {
            if (!text.at(i).isSpace() && text.at(i - 1).isSpace()) {
                return i;
            }
        }
        break;
    }
    return (column / tabWidth() + 1) * tabWidth();
}

void TKorrinSynMemo::keyPressEvent(QKeyEvent *AEvent)
{
    if (FSmartTabs && AEvent->key() == Qt::Key_Tab && AEvent->modifiers() == Qt::NoModifier && !hasSelectedText() &&
        !isReadOnly()) {
        int line = 0;
        int index = 0;
        getCursorPosition(&line, &index);
        const int column = static_cast<int>(SendScintilla(SCI_GETCOLUMN, positionFromLineIndex(line, index)));
        const int spaces = SmartTabColumn(line, index) - column;
        insert(QString(spaces, QLatin1Char(' ')));
        setCursorPosition(line, index + spaces);
        return;
    }
    TSynMemoDX::keyPressEvent(AEvent);
}
