// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/HighlighterLexer.h"

#include "ui/skins/Korrin.UI.ColorTools.h"

#include <QScrollBar>

#include <Qsci/qsciscintilla.h>

#include <vector>

namespace {

bool IsDark(const QColor &AColor)
{
    return IsDarkColor(ColorTools::FromQColor(AColor));
}

// A dark editor in a light look, or a light one in a dark look: its scroll
// bars take the editor's colours rather than stand out from it.
void FollowPaper(QScrollBar &ABar, const QColor &APaper, const QColor &AText)
{
    // Dropping any palette set by an earlier call makes the bar fall back to the inherited one, so
    // the comparison below measures the surrounding look and not the colours this function left
    // behind last time. It also undoes them when paper and look agree again.
    ABar.setPalette(QPalette());
    if (IsDark(ABar.palette().color(QPalette::Button)) == IsDark(APaper)) {
        return;
    }
    QPalette palette = ABar.palette();
    // All three groups get the same colours, so the bar keeps them when its window loses focus or
    // it is disabled.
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

// The margin after Scintilla's usual ones (numbers, symbols, folding) that
// draws the gutter's border.
constexpr int GutterBorderMargin = 4;

// A line of the document as text, with the byte offset of every UTF-16 unit
// (and one past the end) so token lengths can be handed back in bytes. Bytes
// that are no valid UTF-8 take one replacement character each, so offsets
// never drift from the document's bytes.
class TDecodedLine {
public:
    void Decode(const QByteArray &ABytes, bool AUtf8)
    {
        // Empty offsets mean one byte per UTF-16 unit, and ByteOffset then returns the index
        // itself. The early return below relies on this, also when the object held a UTF-8 line
        // before.
        FOffsets.clear();
        bool ascii = true;
        for (char c : ABytes) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        }
        // Latin-1 turns each byte into exactly one unit, so neither plain ASCII nor a single-byte
        // document needs an offset table.
        if (ascii || !AUtf8) {
            FText = QString::fromLatin1(ABytes);
            return;
        }
        FText.clear();
        FText.reserve(ABytes.size());
        const auto *bytes = reinterpret_cast<const unsigned char *>(ABytes.constData());
        const qsizetype size = ABytes.size();
        qsizetype i = 0;
        while (i < size) {
            const qsizetype start = i;
            char32_t code = 0xFFFD;
            const int length = SequenceLength(bytes, i, size, code);
            i += length;
            // A character beyond U+FFFF takes two units, and both point at its first byte. Four
            // bytes at offset 0 give the offsets 0, 0, 4: a token over both units measures 4
            // bytes, and one ending between them measures 0.
            if (code >= 0x10000) {
                FText.append(QChar::highSurrogate(code));
                FText.append(QChar::lowSurrogate(code));
                FOffsets.push_back(int(start));
                FOffsets.push_back(int(start));
            } else {
                FText.append(QChar(char16_t(code)));
                FOffsets.push_back(int(start));
            }
        }
        // The entry past the end lets a token that reaches the end of the line be measured. The
        // bytes 61 C3 A9 E2 82 AC give three units and the offsets 0, 1, 3, 6.
        FOffsets.push_back(int(size));
    }

    const QString &Text() const { return FText; }
    // AIndex must lie between 0 and the text's length, the end included; there is no bounds check.
    int ByteOffset(int AIndex) const { return FOffsets.empty() ? AIndex : FOffsets[std::size_t(AIndex)]; }

private:
    // The length in bytes of the sequence at AIndex, 1 for a byte that starts none.
    static int SequenceLength(const unsigned char *ABytes, qsizetype AIndex, qsizetype ASize, char32_t &ACode)
    {
        const unsigned char lead = ABytes[AIndex];
        int length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            ACode = lead;
            return 1;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            ACode = 0xFFFD;
            return 1;
        }
        // On any failure just the lead byte is consumed, so the bytes after it are decoded on
        // their own. E2 41 42 gives one replacement character, then "AB".
        if (AIndex + length > ASize) {
            ACode = 0xFFFD;
            return 1;
        }
        for (int k = 1; k < length; ++k) {
            const unsigned char next = ABytes[AIndex + k];
            if ((next & 0xC0) != 0x80) {
                ACode = 0xFFFD;
                return 1;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, values past Unicode's end and lone surrogates. C0 80 has the
        // right shape but decodes to 0, below the minimum 0x80, so it becomes two replacement
        // characters, one for each byte.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            ACode = 0xFFFD;
            return 1;
        }
        ACode = code;
        return length;
    }

    QString FText;
    std::vector<int> FOffsets;
};

} // namespace

// Connects a highlighter's two kinds of change to different work: changed attributes just send the
// styles' looks to the editor again, while changed scan rules make the text itself be tokenised
// again. AHighlighter may be null; the lexer then has the one style 0 in the base colours. The
// language name is kept in a member because language() hands out a pointer into it.
THighlighterLexer::THighlighterLexer(TSynCustomHighlighter *AHighlighter, QObject *AParent)
    : QsciLexerCustom(AParent), FHighlighter(AHighlighter)
{
    if (AHighlighter != nullptr) {
        FLanguage = AHighlighter->LanguageName().toUtf8();
        connect(AHighlighter, &TSynCustomHighlighter::HighlightChanged, this, &THighlighterLexer::RefreshStyles);
        connect(AHighlighter, &TSynCustomHighlighter::ScanRulesChanged, this, &THighlighterLexer::InvalidateStyling);
    }
}

const char *THighlighterLexer::language() const
{
    return FLanguage.constData();
}

// Style 0 is the default and style i + 1 belongs to attribute i, so five attributes give the
// styles 0 to 5 and a count of 6.
int THighlighterLexer::StyleCount() const
{
    return FHighlighter ? FHighlighter->AttrCount() + 1 : 1;
}

// Null for style 0 and for numbers out of range; color, paper and font then fall back to the base
// values.
TSynHighlighterAttributes *THighlighterLexer::StyleAttribute(int AStyle) const
{
    if (!FHighlighter || AStyle < 1 || AStyle > FHighlighter->AttrCount()) {
        return nullptr;
    }
    return FHighlighter->Attribute(AStyle - 1);
}

// QScintilla takes an empty description to mean that the style does not exist, which is the answer
// for numbers past the last attribute.
QString THighlighterLexer::description(int AStyle) const
{
    if (AStyle == 0) {
        return QStringLiteral("Default");
    }
    const TSynHighlighterAttributes *attribute = StyleAttribute(AStyle);
    return attribute != nullptr ? attribute->FriendlyName() : QString();
}

QColor THighlighterLexer::color(int AStyle) const
{
    const TSynHighlighterAttributes *attribute = StyleAttribute(AStyle);
    if (attribute == nullptr || attribute->Foreground() == clNone) {
        return FBaseText;
    }
    return ColorTools::ToQColor(attribute->Foreground());
}

QColor THighlighterLexer::paper(int AStyle) const
{
    const TSynHighlighterAttributes *attribute = StyleAttribute(AStyle);
    if (attribute == nullptr || attribute->Background() == clNone) {
        return FBasePaper;
    }
    return ColorTools::ToQColor(attribute->Background());
}

QFont THighlighterLexer::font(int AStyle) const
{
    // Family and size come from the base font. For an attribute's style the four flags are set
    // either way, so a bold base font turns regular where the attribute is not bold.
    QFont font = FBaseFont;
    if (const TSynHighlighterAttributes *attribute = StyleAttribute(AStyle)) {
        const TFontStyles style = attribute->Style();
        font.setBold(style.testFlag(TSynHighlighterAttributes::fsBold));
        font.setItalic(style.testFlag(TSynHighlighterAttributes::fsItalic));
        font.setUnderline(style.testFlag(TSynHighlighterAttributes::fsUnderline));
        font.setStrikeOut(style.testFlag(TSynHighlighterAttributes::fsStrikeOut));
    }
    return font;
}

// A style's paper stops at the end of the text and does not run on to the editor's right edge.
bool THighlighterLexer::eolFill(int) const
{
    return false;
}

void THighlighterLexer::SetBaseColors(const QColor &AText, const QColor &APaper)
{
    // The members must change before RefreshStyles, which reads them back through color() and
    // paper().
    FBaseText = AText;
    FBasePaper = APaper;
    setDefaultColor(AText);
    setDefaultPaper(APaper);
    RefreshStyles();
}

void THighlighterLexer::SetBaseFont(const QFont &AFont)
{
    FBaseFont = AFont;
    setDefaultFont(AFont);
    RefreshStyles();
}

// Sends the looks of all styles to the attached editor through the lexer's signals. The style
// bytes in the document stay as they are, so nothing is tokenised again.
void THighlighterLexer::RefreshStyles()
{
    for (int style = 0; style < StyleCount(); ++style) {
        emit colorChanged(color(style), style);
        emit paperChanged(paper(style), style);
        emit fontChanged(font(style), style);
        emit eolFillChanged(eolFill(style), style);
    }
}

void THighlighterLexer::InvalidateStyling()
{
    if (QsciScintilla *editor = this->editor()) {
        // Moves the end of the styled text back to 0; the repaint requested next then makes
        // Scintilla ask for styling through styleText.
        startStyling(0);
        editor->viewport()->update();
    }
}

// Finds the style for a token kind, searching the attributes once per kind and keeping the answer
// in ACache, where -1 marks a kind not yet looked up. The highlighter must be standing on a token
// of AKind, since the attribute is read from its current token. If kind 3 has the attribute at
// index 2, the cache grows to four entries and the last becomes 3.
int THighlighterLexer::StyleOfKind(std::vector<int> &ACache, int AKind) const
{
    if (AKind < 0) {
        return 0;
    }
    if (std::size_t(AKind) >= ACache.size()) {
        ACache.resize(std::size_t(AKind) + 1, -1);
    }
    int &style = ACache[std::size_t(AKind)];
    if (style < 0) {
        // The attribute of a kind is the same for every token of it.
        const TSynHighlighterAttributes *attribute = FHighlighter->GetTokenAttribute();
        // A kind whose attribute is null or not in the list is cached as 0 too, so it is not
        // searched for again.
        style = 0;
        for (int i = 0; attribute != nullptr && i < FHighlighter->AttrCount(); ++i) {
            if (FHighlighter->Attribute(i) == attribute) {
                style = i + 1;
                break;
            }
        }
    }
    return style;
}

// Styles whole lines, because the highlighter scans a line at a time: the start moves back to the
// beginning of its line and the last line is finished even beyond AEnd. Each line is decoded,
// tokenised, and turned into one style byte per document byte, and the highlighter's state at its
// end is stored as the line state for the line that follows.
void THighlighterLexer::styleText(int AStart, int AEnd)
{
    QsciScintilla *editor = this->editor();
    if (editor == nullptr || AEnd <= AStart) {
        return;
    }
    const long firstLine = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, AStart);
    const long lastLine = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, AEnd - 1);
    const long from = editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, firstLine);
    startStyling(int(from));
    if (!FHighlighter) {
        setStyling(int(AEnd - from), 0);
        return;
    }
    // Each styling message makes the editor walk its whole layout cache, which
    // holds every line when wrapping: the range goes over in one message.
    QByteArray styled;
    styled.reserve(AEnd - from);
    // The state left by the line before lets a construct that spans lines continue when styling
    // begins in the middle of the document; the first line starts from 0.
    int range = firstLine > 0 ? int(editor->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, firstLine - 1)) : 0;
    const bool utf8 = editor->isUtf8();
    QByteArray bytes;
    TDecodedLine line;
    // The cache lives for one call, so a change to the highlighter's attributes cannot leave stale
    // styles in it.
    std::vector<int> styles;
    for (long lineNo = firstLine; lineNo <= lastLine; ++lineNo) {
        const long length = editor->SendScintilla(QsciScintillaBase::SCI_LINELENGTH, lineNo);
        // The length includes the line end characters, and SCI_GETLINE adds no terminating zero,
        // so the buffer fits exactly. The last line can have length 0.
        bytes.resize(length);
        if (length > 0) {
            editor->SendScintilla(QsciScintillaBase::SCI_GETLINE, static_cast<unsigned long>(lineNo),
                                  static_cast<void *>(bytes.data()));
        }
        line.Decode(bytes, utf8);
        // The carried state goes in before the text, so that it is in place when the line is
        // scanned.
        FHighlighter->SetRange(range);
        FHighlighter->SetLine(line.Text());
        const qsizetype lineStart = styled.size();
        while (!FHighlighter->GetEol()) {
            const int pos = FHighlighter->GetTokenPos();
            // Token positions count UTF-16 units while Scintilla wants bytes. In a UTF-8 line
            // "aé", the token "é" at position 1 with length 1 runs from byte 1 to 3 and gets two
            // style bytes.
            const int end = line.ByteOffset(pos + FHighlighter->GetTokenLength());
            const int bytesOfToken = end - line.ByteOffset(pos);
            if (bytesOfToken > 0) {
                styled.append(bytesOfToken, char(StyleOfKind(styles, FHighlighter->GetTokenKind())));
            }
            FHighlighter->Next();
        }
        const qsizetype styledOfLine = styled.size() - lineStart;
        // Bytes that no token covered, such as line ends, get style 0. Without the filling, the
        // styles of all later lines in the run would shift: 10 styled bytes of a 12-byte line need
        // two more.
        if (styledOfLine < length) {
            styled.append(length - styledOfLine, char(0));
        }
        range = FHighlighter->GetRange();
        editor->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, static_cast<unsigned long>(lineNo),
                              static_cast<long>(range));
        ++FStyledLines;
    }
    // The bytes are applied from the position given to startStyling above, the start of the first
    // line.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSTYLINGEX, static_cast<unsigned long>(styled.size()),
                          styled.constData());
}

void EditorThemes::ApplyEditorTheme(QsciScintilla &AEditor, const IEditorTheme &ATheme)
{
    const QColor paper = ColorTools::ToQColor(ATheme.GetColor());
    const QColor text = ColorTools::ToQColor(ATheme.GetFontColor());
    // These two colours serve an editor without a lexer; a THighlighterLexer gets them below as
    // its base colours.
    AEditor.setPaper(paper);
    AEditor.setColor(text);
    if (auto *lexer = qobject_cast<THighlighterLexer *>(AEditor.lexer())) {
        lexer->SetBaseColors(text, paper);
        // The default style also paints the area that holds no text, such as below the last line,
        // which the lexer's own styles do not reach.
        AEditor.SendScintilla(QsciScintillaBase::SCI_STYLESETFORE, QsciScintillaBase::STYLE_DEFAULT, text);
        AEditor.SendScintilla(QsciScintillaBase::SCI_STYLESETBACK, QsciScintillaBase::STYLE_DEFAULT, paper);
    }
    AEditor.setCaretForegroundColor(text);
    AEditor.setMarginsBackgroundColor(ColorTools::ToQColor(ATheme.GetGutterColor()));
    AEditor.setMarginsForegroundColor(ColorTools::ToQColor(ATheme.GetGutterFontColor()));
    // This margin type is filled with the margin's own background colour, so one pixel of width
    // shows as a vertical line beside the text.
    AEditor.setMarginType(GutterBorderMargin, QsciScintilla::SymbolMarginColor);
    AEditor.setMarginBackgroundColor(GutterBorderMargin, ColorTools::ToQColor(ATheme.GetGutterBorderColor()));
    AEditor.setMarginWidth(GutterBorderMargin, 1);
    AEditor.setEdgeColor(ColorTools::ToQColor(ATheme.GetRightEdgeColor()));
    for (QScrollBar *bar : {AEditor.horizontalScrollBar(), AEditor.verticalScrollBar()}) {
        FollowPaper(*bar, paper, text);
    }
}
