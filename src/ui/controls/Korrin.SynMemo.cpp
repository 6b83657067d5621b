// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.SynMemo.h"

#include "ui/controls/ControlEvents.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace SynMemo {

// Keys the editor must leave alone: ReleaseWindowCommandKeys takes them from the editor's own
// commands, so a key added here stops working as an editing key.
QList<TShortCut> WindowCommandKeys()
{
    using ShortCut::Make;
    using ShortCut::scCtrl;
    using ShortCut::scShift;
    // Function key codes are consecutive, so F1 plus 2 is F3 and F1 plus 4 is F5.
    constexpr std::uint8_t f3 = ShortCut::vkF1 + 2;
    constexpr std::uint8_t f5 = ShortCut::vkF1 + 4;
    constexpr std::uint8_t slash = 0xBF;
    return {Make(f5),
            Make(f5, scShift),
            Make(f5, scCtrl),
            Make('L', scCtrl),
            Make('S', scCtrl),
            Make('F', scCtrl),
            Make(f3),
            Make(f3, scShift),
            Make('H', scCtrl),
            Make(slash, scCtrl),
            Make(ShortCut::vkAdd, scCtrl),
            Make(ShortCut::vkSubtract, scCtrl)};
}

QString LineBeforeCaret(QsciScintilla &AEditor)
{
    // Scintilla positions count bytes, not characters, so the line is fetched as bytes and decoded
    // in one go at the end. A caret at the line's start gives an empty string.
    const long caret = AEditor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long line = AEditor.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, caret);
    const long start = AEditor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    QByteArray bytes;
    if (caret > start) {
        // The range comes back with a terminating zero.
        bytes.resize(caret - start + 1);
        AEditor.SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, start, caret, bytes.data());
        bytes.resize(caret - start);
    }
    return AEditor.isUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

long PositionLength(const QsciScintilla &AEditor, const QString &AText)
{
    // In a UTF-8 editor an accented letter such as é takes two positions, in a Latin-1 editor one.
    return long(AEditor.isUtf8() ? AText.toUtf8().size() : AText.size());
}

} // namespace SynMemo

TKorrinSynMemo::TKorrinSynMemo(QWidget *AParent) : TSynMemoDX(AParent)
{
    ReleaseWindowCommandKeys();
    // Without a parent the options wait until event() sees the editor get one.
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
    // Runs once per editor, so moving it to another parent later does not undo settings changed
    // since, such as the tab width.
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
    // Lets the horizontal scroll range grow with the widest line shown.
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
}

void TKorrinSynMemo::ReleaseWindowCommandKeys()
{
    // The editor's commands know keys without the keypad flag: keypad plus is plus.
    for (const TShortCut key : SynMemo::WindowCommandKeys()) {
        const int qtKey = ShortCut::ToKeySequence(key)[0].toCombined() & ~int(Qt::KeypadModifier);
        // A command can hold a key as its main or its alternate one, so both are checked. Key 0
        // leaves that place unbound.
        for (QsciCommand *command : standardCommands()->commands()) {
            if (command->key() == qtKey) {
                command->setKey(0);
            }
            if (command->alternateKey() == qtKey) {
                command->setAlternateKey(0);
            }
        }
    }
}

bool TKorrinSynMemo::event(QEvent *AEvent)
{
    // The event also comes when the parent is taken away, which must not apply the options.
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
    // The base class goes first, so an OnResize handler finds the editor already adjusted to its
    // new size.
    TSynMemoDX::resizeEvent(AEvent);
    ControlEvents::Guarded(this, "OnResize", [this] { FOnResize(this); });
}

int TKorrinSynMemo::SmartTabColumn(int ALine, int AIndex) const
{
    // The column, unlike the index, counts a tab character as the columns it spans.
    const int column = static_cast<int>(
        const_cast<TKorrinSynMemo *>(this)->SendScintilla(SCI_GETCOLUMN, positionFromLineIndex(ALine, AIndex)));
    // Blank lines are passed over; the nearest line with text decides alone, and the search ends
    // there even if it has no word start far enough right.
    for (int above = ALine - 1; above >= 0; --above) {
        const QString text = this->text(above);
        if (text.trimmed().isEmpty()) {
            continue;
        }
        // The first word start of the line above that lies beyond the caret's column.
        for (int i = column + 1; i < text.size(); ++i) {
            // With "ab  cd" above and the caret in column 1, the c at 4 is the first non-space
            // after a space, so 4 is returned.
            if (!text.at(i).isSpace() && text.at(i - 1).isSpace()) {
                return i;
            }
        }
        break;
    }
    // Falls back to the next tab stop: with width 4, column 5 gives 8 and column 8 gives 12, never
    // the column itself.
    return (column / tabWidth() + 1) * tabWidth();
}

void TKorrinSynMemo::keyPressEvent(QKeyEvent *AEvent)
{
    // Only a plain Tab in an editable memo without a selection is handled here. With a selection,
    // or with a modifier held, it goes to the base class.
    if (FSmartTabs && AEvent->key() == Qt::Key_Tab && AEvent->modifiers() == Qt::NoModifier && !HasSelection() &&
        !isReadOnly()) {
        int line = 0;
        int index = 0;
        getCursorPosition(&line, &index);
        const int column = static_cast<int>(SendScintilla(SCI_GETCOLUMN, positionFromLineIndex(line, index)));
        // At least 1, as SmartTabColumn returns a column beyond the caret in both of its ways out.
        const int spaces = SmartTabColumn(line, index) - column;
        insert(QString(spaces, QLatin1Char(' ')));
        // Inserting does not move the caret, so it is put behind the new spaces by hand. Each
        // space is one character, so the index grows by the same number.
        setCursorPosition(line, index + spaces);
        return;
    }
    TSynMemoDX::keyPressEvent(AEvent);
    SyncSelectionFlag();
}

void TKorrinSynMemo::SyncSelectionFlag()
{
    const bool selection = HasSelection();
    // The base class updates hasSelectedText only when this signal arrives. Where it disagrees
    // with HasSelection after a key press, raising the signal by hand brings it and other
    // listeners into line.
    if (selection != hasSelectedText()) {
        emit QSCN_SELCHANGED(selection);
    }
}
