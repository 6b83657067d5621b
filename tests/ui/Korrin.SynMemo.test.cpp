// SPDX-License-Identifier: GPL-3.0-or-later
// The themed editors: the SQL memo and the plain memo follow the editor
// theme when the look changes, and the SQL memo gets its editing options.
#include "ui/controls/Korrin.SynMemo.h"

#include "ui/controls/Korrin.Memo.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"

#include "InputEvents.h"
#include "Screenshots.h"
#include "support/PixelSamples.h"

#include <Qsci/qscicommandset.h>

#include <QAction>
#include <QApplication>
#include <QMap>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Gives each test an installed editor theme before it builds its editors. The skin colours and the
// theme outlive the widgets, so both are reset afterwards; otherwise a dark skin set by one test
// would reach the next.
class TKorrinSynMemoTest : public ::testing::Test {
protected:
    void SetUp() override { InstallEditorThemeDX(); }
    void TearDown() override
    {
        SetActiveSkinColors(nullptr);
        SetEditorTheme(nullptr);
    }
};

QColor Paper(QsciScintilla &AEditor)
{
    const long value = AEditor.SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, QsciScintillaBase::STYLE_DEFAULT);
    // Scintilla packs a colour with red in the lowest byte: 0x332211 becomes red 0x11, green 0x22
    // and blue 0x33.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

} // namespace

TEST_F(TKorrinSynMemoTest, TheEditorsFollowTheThemeWhenTheLookChanges)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *sql = new TKorrinSynMemo(&form);
    auto *memo = new TKorrinMemo(&form);
    layout->addWidget(sql);
    layout->addWidget(memo);
    sql->SetText(QStringLiteral("select name from planets;"));
    memo->SetText(QStringLiteral("plain text"));
    // The expected colour is read from the theme itself, so the test holds whatever shade the
    // theme picks.
    const QColor light = ColorTools::ToQColor(EditorTheme()->GetColor());
    EXPECT_EQ(Paper(*sql), light);

    // A dark skin arrives; the palette change that comes with it re-themes the editors.
    SetActiveSkinColors(std::make_shared<TDefaultSkinColors>(true));
    const QColor dark = ColorTools::ToQColor(EditorTheme()->GetColor());
    // If both looks gave the same colour, the checks below would pass without any re-theming.
    ASSERT_NE(dark, light);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, Qt::black);
    // The skin has to be active before this call, because the palette change is what makes the
    // editors read the theme again. Set on the form, the palette reaches both child editors.
    form.setPalette(palette);
    EXPECT_EQ(Paper(*sql), dark);
    EXPECT_EQ(Paper(*memo), dark);
    form.resize(400, 300);
    form.show();
    const QImage image = Screenshots::Save(form, QStringLiteral("memos_dark_theme"));
    // A point 30 pixels in from the bottom right corner, clear of the one short line of text. It
    // is mapped to the form because the picture shows the whole form.
    const QPoint blank = sql->mapTo(&form, QPoint(sql->width() - 30, sql->height() - 30));
    EXPECT_EQ(image.pixelColor(blank), dark) << "the editor's background";
    // Its scroll bar stays dark too, though the application's palette is light (it was white on black).
    QScrollBar *bar = sql->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    const QRect groove = PixelSamples::InImage(image, *bar, form, bar->rect());
    EXPECT_TRUE(IsDarkColor(ColorTools::FromQColor(PixelSamples::Ground(image, groove))));
    // With the application's button colour still light, the dark groove can't have come from the
    // application's palette.
    EXPECT_FALSE(IsDarkColor(ColorTools::FromQColor(QApplication::palette().color(QPalette::Button))));

    // Back in a light look the bar follows the look again.
    SetActiveSkinColors(nullptr);
    form.setPalette(QPalette());
    // Qt sets this attribute while a widget has a palette of its own; once it is cleared, the bar
    // inherits its colours again.
    EXPECT_FALSE(bar->testAttribute(Qt::WA_SetPalette));
}

TEST_F(TKorrinSynMemoTest, TheSqlMemoGetsItsOptionsWithItsFirstParentAndFocusesOnARightClick)
{
    QWidget form;
    // Built without a parent so that the state before the options are applied can be seen;
    // setParent below is what applies them.
    auto made = std::make_unique<TKorrinSynMemo>();
    TKorrinSynMemo &memo = *made;
    EXPECT_FALSE(memo.OptionsApplied());
    memo.setParent(&form);
    // The form owns it from here on.
    made.release();
    EXPECT_TRUE(memo.OptionsApplied());
    EXPECT_TRUE(memo.autoIndent());
    EXPECT_FALSE(memo.indentationsUseTabs()) << "tabs to spaces";
    EXPECT_TRUE(memo.SmartTabs());
    // The options are defaults, not fixed: a value set after they were applied wins.
    memo.SetSmartTabs(false);
    EXPECT_FALSE(memo.SmartTabs());

    auto *other = new QWidget(&form);
    other->setFocusPolicy(Qt::StrongFocus);
    form.show();
    // Focus moves only within the active window (a real X server takes its time to make it so).
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The focus has to sit elsewhere first, or the right click would have nothing to prove.
    other->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(other->hasFocus());
    // The click goes to the viewport, the child widget that receives a scroll area's mouse events.
    InputEvents::MouseClick(memo.viewport(), Qt::RightButton, QPoint(5, 5));
    EXPECT_TRUE(memo.hasFocus());
}

TEST_F(TKorrinSynMemoTest, SmartTabsReachTheNextWordOfTheLineAbove)
{
    QWidget form;
    auto *memo = new TKorrinSynMemo(&form);
    // In the upper line "name" starts at column 7 and "size" at column 16. The first Tab therefore
    // inserts 7 spaces, "x" moves the caret to column 8, and the second Tab inserts 8 more to
    // reach 16.
    memo->SetText(QStringLiteral("select name,    size\n"));
    memo->setCursorPosition(1, 0);
    InputEvents::KeyClick(memo, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    InputEvents::KeyClicks(memo, QStringLiteral("x"));
    InputEvents::KeyClick(memo, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    EXPECT_EQ(memo->text(1), QStringLiteral("       x        ")) << "under name, then under size";
    memo->SetSmartTabs(false);
    memo->setText(QStringLiteral("ab"));
    memo->setCursorPosition(0, 2);
    InputEvents::KeyClick(memo, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    // Without smart tabs the line above plays no part: from column 2 the caret goes to column 4,
    // which takes two spaces.
    EXPECT_EQ(memo->text(0), QStringLiteral("ab  ")) << "to the next tab stop";
}

TEST_F(TKorrinSynMemoTest, TheWindowsCommandKeysPassTheSqlMemoAndTheClipboardKeysStay)
{
    // A bare editor keeps Ctrl+L (cut line) and Ctrl+/ for itself, and Explain Query Plan never ran.
    QsciScintilla bare;
    // Makes sure the conflict exists at all: if the stock editor had no command on Ctrl+L, passing
    // the key on would prove nothing.
    ASSERT_NE(bare.standardCommands()->boundTo((Qt::CTRL | Qt::Key_L).toCombined()), nullptr);

    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *memo = new TKorrinSynMemo(&form);
    layout->addWidget(memo);
    const QString text = QStringLiteral("select 1;\nselect 2;");
    memo->SetText(text);
    QMap<TShortCut, int> fired;
    for (const TShortCut key : SynMemo::WindowCommandKeys()) {
        auto *action = new QAction(&form);
        action->setShortcut(ShortCut::ToKeySequence(key));
        // The key is captured by value, since the loop variable is gone by the time the action
        // fires; the counters live as long as the test body.
        QObject::connect(action, &QAction::triggered, &form, [&fired, key] { ++fired[key]; });
        form.addAction(action);
    }
    int selectAllFired = 0;
    auto *selectAll = new QAction(&form);
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    QObject::connect(selectAll, &QAction::triggered, &form, [&selectAllFired] { ++selectAllFired; });
    form.addAction(selectAll);
    form.resize(300, 200);
    form.show();
    form.activateWindow();
    // Window shortcuts fire only in the active window, so going on without it would fail every key
    // below for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    memo->setFocus();
    memo->setCursorPosition(1, 3);

    for (const TShortCut key : SynMemo::WindowCommandKeys()) {
        const QKeyCombination combination = ShortCut::ToKeySequence(key)[0];
        SCOPED_TRACE(ShortCut::ToKeySequence(key).toString().toStdString());
        QTest::keyClick(memo, combination.key(), combination.keyboardModifiers());
        // Exactly one: zero means the editor swallowed the key.
        EXPECT_EQ(fired.value(key), 1) << "the window's command ran";
    }
    EXPECT_EQ(memo->text().toStdString(), text.toStdString()) << "no key of the window's commands edited the text";

    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    // The form has an action on Ctrl+A as well, so a count of zero shows that the editor took the
    // key first.
    EXPECT_EQ(selectAllFired, 0);
    EXPECT_EQ(memo->selectedText().toStdString(), text.toStdString()) << "Ctrl+A stays the editor's own";
    for (const int key : {Qt::Key_C, Qt::Key_V, Qt::Key_X}) {
        // Only the bindings are looked up; pressing the keys would involve the system clipboard.
        EXPECT_NE(memo->standardCommands()->boundTo(Qt::CTRL | key), nullptr);
    }
    // Del is the window's delete command too: in the editor it deletes the character after the caret.
    int deleteFired = 0;
    auto *deleteAction = new QAction(&form);
    deleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
    QObject::connect(deleteAction, &QAction::triggered, &form, [&deleteFired] { ++deleteFired; });
    form.addAction(deleteAction);
    // Placing the caret also drops the selection left by Ctrl+A; with it, Del would remove the
    // whole text instead of one character.
    memo->setCursorPosition(1, 0);
    QTest::keyClick(memo, Qt::Key_Delete);
    EXPECT_EQ(deleteFired, 0) << "the window's delete ran";
    EXPECT_EQ(memo->text(1).toStdString(), "elect 2;");
}
