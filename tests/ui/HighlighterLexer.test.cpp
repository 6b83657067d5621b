// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/HighlighterLexer.h"

#include "Screenshots.h"
#include "support/PixelSamples.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"
#include "ui/highlighters/Tessaly.SynHighlighters.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QKeyEvent>

#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An SQL editor as the program builds one: a SQLite highlighter through the
// lexer adapter, coloured by the stored sets and the current editor theme.
struct TSqlEditor {
    // The highlighter is made first because the lexer's constructor takes it, and setLexer comes
    // after SetBaseFont so the editor receives a lexer that already has its font. No colours are
    // set here: a test calls ApplyTheme before it looks at pixels.
    TSqlEditor()
    {
        Editor.resize(520, 180);
        Highlighter = new TKorrinSynSQLiteSyn(&Editor);
        Lexer = new THighlighterLexer(Highlighter, &Editor);
        Lexer->SetBaseFont(QFont(QStringLiteral("DejaVu Sans Mono"), 14));
        Editor.setLexer(Lexer);
        // Margin 0 shows line numbers and is wide enough for five characters; margin 1 is closed,
        // so it adds nothing when the paint test sums the margin widths to find the gutter's edge.
        Editor.setMarginLineNumbers(0, true);
        Editor.setMarginWidth(0, QStringLiteral("00000"));
        Editor.setMarginWidth(1, 0);
        Editor.setEdgeMode(QsciScintilla::EdgeLine);
        Editor.setEdgeColumn(40);
    }

    // Dereferences the current editor theme, so one must be installed before the call; the
    // fixture's SetUp does that. The skin colours a test wants must also be active by then.
    void ApplyTheme()
    {
        ApplyHighlighterColors(*Highlighter);
        EditorThemes::ApplyEditorTheme(Editor, *EditorTheme());
    }

    // Passes a raw Scintilla message to the editor. Positions in these messages are byte offsets
    // into the document, not QString indexes, and the two differ as soon as the text holds a
    // character outside ASCII.
    long Send(unsigned AMessage, unsigned long AWParam = 0, long ALParam = 0)
    {
        return Editor.SendScintilla(AMessage, AWParam, ALParam);
    }

    // The widget rectangle of the characters [AFrom, ATo) of one line.
    QRect TextRect(int AFrom, int ATo)
    {
        // These messages take the position in the second parameter and leave the first unused,
        // hence the 0. The row comes from AFrom alone, so both ends must lie on the same displayed
        // line.
        const int x1 = int(Send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, AFrom));
        const int x2 = int(Send(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, ATo));
        const int y = int(Send(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, AFrom));
        const int height = int(Send(QsciScintillaBase::SCI_TEXTHEIGHT, 0));
        // Scintilla answers in coordinates of the text viewport, while the screenshots are of the
        // whole widget with its frame, so the corner is mapped before it is used on an image.
        return QRect(Editor.viewport()->mapTo(&Editor, QPoint(x1, y)), QSize(x2 - x1, height));
    }

    // The editor style that paints with the attribute.
    int StyleOf(const TSynHighlighterAttributes *AAttribute) const
    {
        // Attributes are compared by address, not by name, and attribute n paints with style n +
        // 1: the highlighter's first attribute, index 0, has style 1. That leaves 0 to mean that
        // the attribute does not belong to this highlighter.
        for (int i = 0; i < Highlighter->AttrCount(); ++i) {
            if (Highlighter->Attribute(i) == AAttribute) {
                return i + 1;
            }
        }
        return 0;
    }

    // Held by value, so it lives exactly as long as the struct; the two pointers below are set in
    // the constructor and must not be used after the editor is gone.
    QsciScintilla Editor;
    TKorrinSynSQLiteSyn *Highlighter;
    THighlighterLexer *Lexer;
};

// Sets up the process-wide state that TSqlEditor reads: the registered highlighter classes, the
// stored colour sets and the editor theme. Tests build their editors as locals, so these are
// destroyed before TearDown withdraws that state.
class THighlighterLexerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterHighlighterClasses();
        ResetDefaultHighlighters(SyntaxHighlighters());
        InstallEditorThemeDX();
    }
    // The sets, skin colours and theme are global and would otherwise leak into the next test; the
    // paint test, for one, ends with the dark skin colours active.
    void TearDown() override
    {
        SyntaxHighlighters().Clear();
        SetActiveSkinColors(nullptr);
        SetEditorTheme(nullptr);
    }
};

// Runs the same script through both looks and compares screenshot pixels with the theme's and the
// set's colours. Style numbers are checked as well, so a wrong token kind is told apart from a
// wrong colour.
TEST_F(THighlighterLexerTest, PaintsTheLightAndTheDarkSet)
{
    const struct {
        const char *Name;
        bool Dark;
        TColor Keyword;
        TColor Comment;
        TColor Literal;
    } looks[] = {
        {"HighlighterLexer.SQLLight", false, clNavy, clGray, clGreen},
        {"HighlighterLexer.SQLDark", true, clAqua, clSilver, clLime},
    };
    for (const auto &look : looks) {
        SCOPED_TRACE(look.Name);
        // The look has to be in place before ApplyTheme runs, because colours are applied to the
        // editor once at that point and not fetched while painting this test's image.
        SetActiveSkinColors(std::make_shared<TDefaultSkinColors>(look.Dark));
        TSqlEditor sql;
        sql.ApplyTheme();
        // The offsets used below count into this text: SELECT is 0 to 6, the comment runs from 12
        // to 26, and the literal starts at column 13 of the third line and is 7 characters long
        // with its quotes.
        sql.Editor.setText(QStringLiteral("SELECT name -- the comment\n"
                                          "FROM planets\n"
                                          "WHERE kind = 'rocky'"));
        sql.Editor.show();
        const QImage image = Screenshots::Save(sql.Editor, QString::fromLatin1(look.Name));
        const std::shared_ptr<IEditorTheme> theme = EditorTheme();

        // Background right of the text, gutter below the line numbers.
        const QRect text = sql.TextRect(0, 6);
        EXPECT_EQ(image.pixelColor(image.width() - 30, image.height() - 30), ColorTools::ToQColor(theme->GetColor()));
        EXPECT_EQ(image.pixelColor(text.left() - 20, image.height() - 30),
                  ColorTools::ToQColor(theme->GetGutterColor()));
        // The gutter is as wide as margins 0 to 3 together. Mapped to the widget, that sum is the
        // first column right of the margins, where the border is expected; the column before it
        // must still have the gutter's colour.
        int gutterWidth = 0;
        for (int margin = 0; margin < 4; ++margin) {
            gutterWidth += int(sql.Send(QsciScintillaBase::SCI_GETMARGINWIDTHN, margin));
        }
        const int border = sql.Editor.viewport()->mapTo(&sql.Editor, QPoint(gutterWidth, 0)).x();
        EXPECT_EQ(image.pixelColor(border, image.height() - 30), ColorTools::ToQColor(theme->GetGutterBorderColor()));
        EXPECT_EQ(image.pixelColor(border - 1, image.height() - 30), ColorTools::ToQColor(theme->GetGutterColor()));
        // Glyphs in the set's colours; the keyword not in the comment's.
        const QColor ground = ColorTools::ToQColor(theme->GetColor());
        const auto inked = [&](const QRect &ARect, TColor AColor) {
            return PixelSamples::Inked(image, ARect, ColorTools::ToQColor(AColor), ground);
        };
        EXPECT_GT(inked(text, look.Keyword), 10);
        // The zero matters as much as the counts above 10: it shows that the keyword's glyphs are
        // not simply matching any colour that is asked for.
        EXPECT_EQ(inked(text, look.Comment), 0);
        EXPECT_GT(inked(sql.TextRect(12, 26), look.Comment), 10);
        const int literal = int(sql.Send(QsciScintillaBase::SCI_POSITIONFROMLINE, 2)) + 13;
        const QRect literalRect = sql.TextRect(literal, literal + 7);
        EXPECT_GT(inked(literalRect, look.Literal), 10);
        EXPECT_EQ(int(sql.Send(QsciScintillaBase::SCI_GETSTYLEAT, literal)),
                  sql.StyleOf(sql.Highlighter->StringAttri()));
        // The scroll bar goes with the editor, though the application's look is light (it stayed light).
        QScrollBar *bar = sql.Editor.horizontalScrollBar();
        // Stops the test here if the bar is hidden, since the area sampled next would then show
        // something other than the bar.
        ASSERT_TRUE(bar->isVisible());
        const QRect barArea = PixelSamples::InImage(image, *bar, sql.Editor, bar->rect());
        EXPECT_EQ(IsDarkColor(ColorTools::FromQColor(PixelSamples::Ground(image, barArea))), look.Dark);
    }
}

// Follows the lexer's count of styled lines through three stages: showing the top, typing in the
// middle, and jumping to the end. Styling is driven by painting, so each stage ends with a grab
// before anything is measured.
TEST_F(THighlighterLexerTest, ATypedKeystrokeRestylesOnlyWhatTheEditorShows)
{
    constexpr int LineCount = 100000;
    QString text;
    text.reserve(LineCount * 40);
    for (int i = 0; i < LineCount; ++i) {
        text += QStringLiteral("SELECT a%1, 'v' FROM t WHERE id = %1;\n").arg(i);
    }
    TSqlEditor sql;
    sql.Editor.resize(600, 400);
    sql.ApplyTheme();
    sql.Editor.setText(text);
    sql.Editor.show();
    // grab() renders at once, without waiting for the event loop, and painting is what makes the
    // editor ask the lexer for styles.
    sql.Editor.grab();
    const long onScreen = sql.Send(QsciScintillaBase::SCI_LINESONSCREEN);
    EXPECT_LE(sql.Lexer->StyledLineCount(), onScreen + 2) << "showing the top styled the whole document";

    // Show the middle: the lines above it are styled once, on the way.
    constexpr int Middle = LineCount / 2;
    sql.Editor.setFirstVisibleLine(Middle);
    sql.Editor.grab();
    // Must follow the grab above. Reset any earlier, the count would include the roughly 50,000
    // lines styled on the way to the middle and the limit below would fail.
    sql.Lexer->ResetStyledLineCount();

    // One keystroke, opening a block comment at the start of a shown line.
    sql.Editor.setCursorPosition(Middle + 3, 0);
    // The two characters go in as separate key events, as typing does. Each event carries its
    // text, which is what the editor inserts; the key code alone would not put anything in the
    // document.
    for (const QString &key : {QStringLiteral("/"), QStringLiteral("*")}) {
        QKeyEvent press(QEvent::KeyPress, key == QStringLiteral("/") ? Qt::Key_Slash : Qt::Key_Asterisk, Qt::NoModifier,
                        key);
        QApplication::sendEvent(&sql.Editor, &press);
    }
    sql.Editor.grab();
    const qint64 restyled = sql.Lexer->StyledLineCount();
    // The lower limit proves that the keystrokes caused styling at all; without it a lexer that
    // did nothing would meet the upper one.
    EXPECT_GE(restyled, 1);
    EXPECT_LE(restyled, onScreen + 2) << "restyled " << restyled << " of " << LineCount << " lines";

    // The comment reaches the shown lines below it, and later lines once shown.
    const int commentStyle = sql.StyleOf(sql.Highlighter->CommentAttri());
    // Reads the stored style of a line's first byte. Reading does not cause styling, so the line
    // must have been painted since the last change.
    const auto styleAtLine = [&sql](int ALine) {
        return int(sql.Send(QsciScintillaBase::SCI_GETSTYLEAT,
                            static_cast<unsigned long>(sql.Send(QsciScintillaBase::SCI_POSITIONFROMLINE, ALine))));
    };
    EXPECT_EQ(styleAtLine(Middle + 3), commentStyle);
    EXPECT_EQ(styleAtLine(Middle + 5), commentStyle);
    // The line above the opened comment still begins with its own SELECT.
    EXPECT_NE(styleAtLine(Middle + 2), commentStyle);
    // The comment is never closed, so it reaches the end of the text. Lines down there were not
    // restyled by the keystroke and get the comment's style only when this scroll and grab show
    // them.
    sql.Editor.setFirstVisibleLine(LineCount - 10);
    sql.Editor.grab();
    EXPECT_EQ(styleAtLine(LineCount - 2), commentStyle);
}

// Checks token borders after characters of two and four bytes, then that a new table name list
// alone, with no edit to the text, changes the style of a word already painted.
TEST_F(THighlighterLexerTest, ChangedWordListsRestyleAndMultiByteTextKeepsItsBytes)
{
    TSqlEditor sql;
    sql.ApplyTheme();
    sql.Editor.setText(QStringLiteral("SELECT 'é😀', planets FROM planets"));
    sql.Editor.show();
    sql.Editor.grab();
    const auto styleAt = [&sql](int APos) { return int(sql.Send(QsciScintillaBase::SCI_GETSTYLEAT, APos)); };
    const int stringStyle = sql.StyleOf(sql.Highlighter->StringAttri());
    const int identifierStyle = sql.StyleOf(sql.Highlighter->IdentifierAttri());
    const int tableStyle = sql.StyleOf(sql.Highlighter->TableNameAttri());
    // Byte positions: the string holds 2 + 4 bytes of letters between its quotes.
    EXPECT_EQ(styleAt(7), stringStyle);
    // Position 14, the closing quote: the opening quote is at 7, é takes bytes 8 and 9 and the
    // emoji bytes 10 to 13. The comma follows at 15.
    EXPECT_EQ(styleAt(7 + 1 + 2 + 4), stringStyle);
    EXPECT_EQ(styleAt(7 + 1 + 2 + 4 + 1), sql.StyleOf(sql.Highlighter->SymbolAttri()));
    // Byte 17. In the QString the same word starts at index 14, so a lexer that mixed up the two
    // units would style the wrong bytes here.
    const int planets = 7 + 1 + 2 + 4 + 1 + 2;
    EXPECT_EQ(styleAt(planets), identifierStyle);
    sql.Highlighter->SetTableNames({QStringLiteral("planets")});
    sql.Editor.grab();
    EXPECT_EQ(styleAt(planets), tableStyle);
}

} // namespace

// A wrapped editor keeps a layout of every line, and each styling message the
// lexer sends walks all of them: showing the end of a large script must not
// cost a message per token.
TEST_F(THighlighterLexerTest, ShowingTheEndOfAWrappedScriptStylesInFewMessages)
{
    QString text;
    text.reserve(2 * 1024 * 1024 + 256);
    // The size ends the loop, not the counter: lines are added until the text reaches 2 Mi
    // characters, and the last one may run past it, which the extra 256 reserved characters allow
    // for.
    for (int i = 0; text.size() < 2 * 1024 * 1024; ++i) {
        text += QStringLiteral("SELECT a%1, 'v', b + 1 FROM t WHERE id = %1 AND x <> :p; -- note\n").arg(i);
    }
    TSqlEditor sql;
    sql.Editor.resize(600, 400);
    sql.ApplyTheme();
    sql.Editor.setWrapMode(QsciScintilla::WrapWord);
    sql.Editor.setText(text);
    sql.Editor.show();
    sql.Editor.grab();
    qint64 styleMessages = 0;
    // Connected after the first grab so that styling the opening screen is not counted. The line
    // count is reset below for the same reason: both numbers must cover the same jump to the end.
    QObject::connect(&sql.Editor, &QsciScintillaBase::SCN_MODIFIED, &sql.Editor,
                     [&styleMessages](int, int AType, const char *, int, int, int, int, int, int, int) {
                         // The type is a set of flags and other kinds of modification arrive
                         // through the same signal, so the flag is tested rather than the whole
                         // value compared.
                         if ((AType & QsciScintillaBase::SC_MOD_CHANGESTYLE) != 0) {
                             ++styleMessages;
                         }
                     });
    sql.Lexer->ResetStyledLineCount();
    const int lines = sql.Editor.lines();
    sql.Editor.setCursorPosition(lines - 1, 0);
    sql.Editor.ensureLineVisible(lines - 1);
    sql.Editor.grab();
    const qint64 styledLines = sql.Lexer->StyledLineCount();
    // Makes the next limit meaningful: the jump must really have styled at least half the script.
    // The messages may then not outnumber the styled lines, though each line holds many tokens.
    EXPECT_GE(styledLines, lines / 2);
    EXPECT_LE(styleMessages, styledLines) << styleMessages << " styling messages for " << styledLines << " lines";
    // The end is styled as it reads: a keyword and a trailing comment.
    const long lastLine = lines - 2;
    const long start = sql.Send(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine);
    // The line end position excludes the break, so end - 1 is the last letter of the trailing
    // comment.
    const long end = sql.Send(QsciScintillaBase::SCI_GETLINEENDPOSITION, lastLine);
    EXPECT_EQ(sql.Send(QsciScintillaBase::SCI_GETSTYLEAT, start), sql.StyleOf(sql.Highlighter->KeyAttri()));
    EXPECT_EQ(sql.Send(QsciScintillaBase::SCI_GETSTYLEAT, end - 1), sql.StyleOf(sql.Highlighter->CommentAttri()));
}

// A comment or string opened far above the shown lines still styles them, with
// and without wrapping, in one request or many.
TEST_F(THighlighterLexerTest, TextOpenedAboveTheShownLinesKeepsItsStyle)
{
    // Head opens a comment or string on the first line and Tail, when not empty, closes it on the
    // last. Comment selects which of the two styles the lines between must have.
    struct TCase {
        const char *Name;
        QString Head;
        QString Tail;
        bool Comment;
    };
    const QString filler = QStringLiteral("SELECT 1 FROM t;\n");
    const std::vector<TCase> cases = {
        {"block comment", QStringLiteral("/* open\n"), QString(), true},
        {"block comment closed at the end", QStringLiteral("SELECT 2; /* open\n"), QStringLiteral("*/ SELECT 3;\n"),
         true},
        {"string", QStringLiteral("SELECT 'open\n"), QString(), false},
        {"string closed at the end", QStringLiteral("SELECT 'open\n"), QStringLiteral("' AS s;\n"), false},
    };
    for (const bool wrap : {false, true}) {
        for (const TCase &c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (wrap ? ", wrapped" : ""));
            QString text = c.Head;
            for (int i = 0; i < 20000; ++i) {
                text += filler;
            }
            text += c.Tail;
            // A new editor for each case, so that no styling is carried over from the one before.
            TSqlEditor sql;
            sql.Editor.resize(600, 400);
            sql.ApplyTheme();
            sql.Editor.setWrapMode(wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
            sql.Editor.setText(text);
            sql.Editor.show();
            sql.Editor.grab();
            const int lines = sql.Editor.lines();
            sql.Editor.setFirstVisibleLine(lines - 5);
            sql.Editor.grab();
            const int expected =
                sql.StyleOf(c.Comment ? sql.Highlighter->CommentAttri() : sql.Highlighter->StringAttri());
            // Picks the last filler line. With no tail there are 20,002 lines (head, 20,000
            // fillers, the empty end), giving 20,000; a tail makes it 20,003 and one more is taken
            // off, giving 20,000 again.
            const long fillerLine = lines - 2 - (c.Tail.isEmpty() ? 0 : 1);
            // Two bytes into the filler's SELECT, which would have the keyword style if the open
            // comment or string had been lost on the way down.
            const long at = sql.Send(QsciScintillaBase::SCI_POSITIONFROMLINE, fillerLine) + 2;
            EXPECT_EQ(sql.Send(QsciScintillaBase::SCI_GETSTYLEAT, at), expected);
            if (!c.Tail.isEmpty()) {
                // Past the closing mark the text is plain SQL again.
                const long tail = sql.Send(QsciScintillaBase::SCI_POSITIONFROMLINE, lines - 2);
                // Finds the keyword after the closing mark: SELECT at index 3 of the comment's
                // tail, or, when that search gives -1, AS at index 2 of the string's tail.
                const qsizetype select = c.Tail.indexOf(QStringLiteral("SELECT"));
                const long after = tail + long(select >= 0 ? select : c.Tail.indexOf(QStringLiteral("AS")));
                EXPECT_EQ(sql.Send(QsciScintillaBase::SCI_GETSTYLEAT, after), sql.StyleOf(sql.Highlighter->KeyAttri()));
            }
        }
    }
}
