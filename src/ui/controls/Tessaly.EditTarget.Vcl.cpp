// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Tessaly.EditTarget.Vcl.h"

namespace {

// The factory of the adapter for controls of class TControl and its descendants.
template <typename TControl> TEditTargetFactory FactoryFor()
{
    // A null result says that the control is not of this class. The cast also accepts descendants,
    // which is how derived editors get an adapter.
    return [](QWidget *AControl) -> TEditTargetRef {
        if (auto *control = qobject_cast<TControl *>(AControl)) {
            return std::make_shared<TControlEditTarget<TControl>>(control);
        }
        return nullptr;
    };
}

template <typename TDocumentEdit> void DeleteDocumentSelection(TDocumentEdit &AControl)
{
    // textCursor() returns a copy. Removing through it changes the document, and setting it back
    // leaves the control's own cursor where the text was, with nothing selected. Without a
    // selection the removal does nothing.
    QTextCursor cursor = AControl.textCursor();
    cursor.removeSelectedText();
    AControl.setTextCursor(cursor);
}

} // namespace

void EditTargets::SelectAllText(QsciScintilla &AControl)
{
    // The argument chooses between selecting and deselecting everything.
    AControl.selectAll(true);
}

void EditTargets::SelectAllText(QPlainTextEdit &AControl)
{
    AControl.selectAll();
}

void EditTargets::SelectAllText(QTextEdit &AControl)
{
    AControl.selectAll();
}

void EditTargets::SelectAllText(QLineEdit &AControl)
{
    AControl.selectAll();
}

void EditTargets::DeleteSelection(QsciScintilla &AControl)
{
    AControl.removeSelectedText();
}

void EditTargets::DeleteSelection(QPlainTextEdit &AControl)
{
    DeleteDocumentSelection(AControl);
}

void EditTargets::DeleteSelection(QTextEdit &AControl)
{
    DeleteDocumentSelection(AControl);
}

void EditTargets::DeleteSelection(QLineEdit &AControl)
{
    // del() without a selection would delete the character after the cursor.
    if (AControl.hasSelectedText()) {
        AControl.del();
    }
}

void EditTargets::RegisterVclEditTargets()
{
    // None of the four classes derives from another, so a control matches at most one of these
    // factories and their order among themselves does not matter.
    RegisterEditTargetFactory(FactoryFor<QsciScintilla>());
    RegisterEditTargetFactory(FactoryFor<QPlainTextEdit>());
    RegisterEditTargetFactory(FactoryFor<QTextEdit>());
    RegisterEditTargetFactory(FactoryFor<QLineEdit>());
}
