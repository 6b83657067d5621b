// SPDX-License-Identifier: GPL-3.0-or-later
// The edit targets of the four kinds of text control the program uses: the code
// editor, the plain memo, the rich-text editor and the one-line edits (which
// include the grid's cell editors and the line of a spin edit or combo box).
// Each adapter calls the control's own operation; it does not own the control.
#pragma once

#include "ui/actions/Korrin.UI.EditTarget.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include <Qsci/qsciscintilla.h>

// The two operations whose form differs between the control classes.
namespace EditTargets {

void SelectAllText(QsciScintilla &AControl);
void SelectAllText(QPlainTextEdit &AControl);
void SelectAllText(QTextEdit &AControl);
void SelectAllText(QLineEdit &AControl);
void DeleteSelection(QsciScintilla &AControl);
void DeleteSelection(QPlainTextEdit &AControl);
void DeleteSelection(QTextEdit &AControl);
void DeleteSelection(QLineEdit &AControl);

} // namespace EditTargets

// The adapter of one control class and its descendants. The control may go while
// a command holds the target: then every operation does nothing.
template <typename TControl> class TControlEditTarget : public IEditTarget {
public:
    explicit TControlEditTarget(TControl *AControl) : FControl(AControl) {}
    void CopyToClipboard() override
    {
        if (FControl) {
            FControl->copy();
        }
    }
    // Qt's one-line edit cuts from and pastes into a read-only text.
    void CutToClipboard() override
    {
        if (FControl && !FControl->isReadOnly()) {
            FControl->cut();
        }
    }
    void PasteFromClipboard() override
    {
        if (FControl && !FControl->isReadOnly()) {
            FControl->paste();
        }
    }
    void SelectAll() override
    {
        if (FControl) {
            EditTargets::SelectAllText(*FControl);
        }
    }
    void ClearSelection() override
    {
        if (FControl && !FControl->isReadOnly()) {
            EditTargets::DeleteSelection(*FControl);
        }
    }

private:
    QPointer<TControl> FControl;
};

// QsciScintilla and its descendants (TSynMemoDX, TKorrinSynMemo, TKorrinMemo).
using TSynEditTarget = TControlEditTarget<QsciScintilla>;
using TcxMemoTarget = TControlEditTarget<QPlainTextEdit>;
using TcxRichEditTarget = TControlEditTarget<QTextEdit>;
// QLineEdit and its descendants.
using TcxTextEditTarget = TControlEditTarget<QLineEdit>;

namespace EditTargets {

// Registers the four factories: code editor, memo, rich edit, one-line edit.
void RegisterVclEditTargets();

} // namespace EditTargets
