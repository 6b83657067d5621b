// SPDX-License-Identifier: GPL-3.0-or-later
// The QScintilla side of highlighting: a custom lexer that styles the lines
// the editor asks for with one of our highlighters, and the editor theme put
// onto an editor's background, text, gutter and margin. The range each line
// leaves is kept as the line's state in the document, so an edit restyles
// from the changed line on, and only as far as the editor shows.
#pragma once

#include "ui/highlighters/SyntaxHighlighterBase.h"
#include "ui/skins/Korrin.UI.EditorThemes.h"

#include <Qsci/qscilexercustom.h>

#include <QColor>
#include <QFont>
#include <QPointer>

#include <vector>

class QsciScintilla;

// Style 0 is the editor's default text; style i + 1 paints with the
// highlighter's attribute i. Attribute colours of clNone fall back to the
// default colours. The highlighter is not owned and may go first. Main thread.
class THighlighterLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    THighlighterLexer(TSynCustomHighlighter *AHighlighter, QObject *AParent);

    TSynCustomHighlighter *Highlighter() const { return FHighlighter; }

    const char *language() const override;
    QString description(int AStyle) const override;
    QColor color(int AStyle) const override;
    QColor paper(int AStyle) const override;
    QFont font(int AStyle) const override;
    bool eolFill(int AStyle) const override;
    void styleText(int AStart, int AEnd) override;

    // The text colour, paper and font the styles start from.
    void SetBaseColors(const QColor &AText, const QColor &APaper);
    void SetBaseFont(const QFont &AFont);

    // Lines styled since the last reset: what an edit costs.
    qint64 StyledLineCount() const { return FStyledLines; }
    void ResetStyledLineCount() { FStyledLines = 0; }

private:
    int StyleCount() const;
    TSynHighlighterAttributes *StyleAttribute(int AStyle) const;
    // The style of the current token's kind, remembered per kind in ACache.
    int StyleOfKind(std::vector<int> &ACache, int AKind) const;
    // Sends every style's colours and font to the editor again.
    void RefreshStyles();
    // Forgets all styling: the editor asks again for what it shows.
    void InvalidateStyling();

    QPointer<TSynCustomHighlighter> FHighlighter;
    QByteArray FLanguage;
    QColor FBaseText = Qt::black;
    QColor FBasePaper = Qt::white;
    QFont FBaseFont;
    qint64 FStyledLines = 0;
};

namespace EditorThemes {
// Puts the theme's colours on the editor: background and text (also through
// its lexer when that is a THighlighterLexer), caret, gutter background and
// numbers, a one-pixel gutter border and the right-edge line; a dark editor in
// a light look (or the reverse) gets scroll bars in its own colours.
void ApplyEditorTheme(QsciScintilla &AEditor, const IEditorTheme &ATheme);
} // namespace EditorThemes
