// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.SynMemo.DX.h"

#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/skins/Korrin.UI.EditorThemes.h"

#include <QEvent>

// Puts the editor theme on at creation and again on a style or palette change. If the lexer has a
// highlighter, its colours are set first; then the theme goes on and the viewport is repainted.
TSynMemoDX::TSynMemoDX(QWidget *AParent) : QsciScintilla(AParent)
{
    ApplyTheme();
}

void TSynMemoDX::ApplyTheme()
{
    // Putting the colours on raises palette changes of its own.
    if (FApplying) {
        // Without this, changeEvent would start the work again from within. A nested call is not
        // counted.
        return;
    }
    FApplying = true;
    ++FThemeApplications;
    if (auto *lexer = qobject_cast<THighlighterLexer *>(this->lexer()); lexer != nullptr && lexer->Highlighter()) {
        ApplyHighlighterColors(*lexer->Highlighter());
    }
    EditorThemes::ApplyEditorTheme(*this, *EditorTheme());
    viewport()->update();
    FApplying = false;
}

void TSynMemoDX::changeEvent(QEvent *AEvent)
{
    QsciScintilla::changeEvent(AEvent);
    if (AEvent->type() == QEvent::StyleChange || AEvent->type() == QEvent::PaletteChange) {
        ApplyTheme();
    }
}
