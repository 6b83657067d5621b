// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.SynMemo.DX.h"

#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.h"

#include <QEvent>
#include <QScrollBar>

namespace {

bool IsDark(const QColor &AColor)
{
    return IsDarkColor(ColorTools::FromQColor(AColor));
}

// A dark editor in a light look, or a light one in a dark look: its scroll
// bars take the editor's colours rather than stand out from it.
void FollowPaper(QScrollBar &ABar, const QColor &APaper, const QColor &AText)
{
    ABar.setPalette(QPalette());
    if (IsDark(ABar.palette().color(QPalette::Button)) == IsDark(APaper)) {
        return;
    }
    QPalette palette = ABar.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, APaper);
        palette.setColor(group, QPalette::Base, APaper);
        palette.setColor(group, QPalette::Button, ColorTools::Mix(AText, APaper, 20));
        palette.setColor(group, QPalette::Light, ColorTools::Mix(AText, APaper, 30));
        palette.setColor(group, QPalette::Midlight, ColorTools::Mix(AText, APaper, 25));
        palette.setColor(group, QPalette::Mid, ColorTools::Mix(AText, APaper, 15));
        palette.setColor(group, QPalette::Dark, ColorTools::Mix(AText, APaper, 10));
        palette.setColor(group, QPalette::ButtonText, AText);
        palette.setColor(group, QPalette::WindowText, AText);
    }
    ABar.setPalette(palette);
}

} // namespace

TSynMemoDX::TSynMemoDX(QWidget *AParent) : QsciScintilla(AParent)
{
    ApplyTheme();
}

void TSynMemoDX::ApplyTheme()
{
    // Putting the colours on raises palette changes of its own.
    if (FApplying) {
        return;
    }
    FApplying = true;
    ++FThemeApplications;
    if (auto *lexer = qobject_cast<THighlighterLexer *>(this->lexer()); lexer != nullptr && lexer->Highlighter()) {
        ApplyHighlighterColors(*lexer->Highlighter());
    }
    const IEditorTheme &theme = *EditorTheme();
    EditorThemes::ApplyEditorTheme(*this, theme);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()}) {
        FollowPaper(*bar, ColorTools::ToQColor(theme.GetColor()), ColorTools::ToQColor(theme.GetFontColor()));
    }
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
