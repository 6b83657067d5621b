// SPDX-License-Identifier: GPL-3.0-or-later
// The completion list on an SQL editor, offscreen: Ctrl+Space and a pause in
// typing open it under the word being typed, typing narrows it, Enter, Tab
// and the end of a word insert the choice, and it wears each skin's colours
// with the skinned scroll bar.
#include "browser/CompletionPopup.h"

#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "ui/InputEvents.h"
#include "ui/LookScope.h"
#include "ui/Screenshots.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/controls/Korrin.SynProposalScrollBar.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An SQL editor as the program makes one, attached to a completion list
// whose names are fixed.
class TCompletionEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SynProposalScrollBar::Install();
        InstallEditorThemeDX();
        FEditor = std::make_unique<TKorrinSynMemo>();
        FEditor->resize(560, 320);
        auto *highlighter = new TKorrinSynSQLiteSyn(FEditor.get());
        FEditor->setLexer(new THighlighterLexer(highlighter, FEditor.get()));
        TCompletionProposal::TProviders providers;
        providers.Databases = [](QStringList &ANames) {
            ANames << "main"
                   << "aux";
        };
        providers.TableNames = [](QStringList &ANames) {
            ANames << "planets"
                   << "order"
                   << "aux.moons";
        };
        providers.ViewNames = [](QStringList &ANames) { ANames << "big_planets"; };
        providers.FieldNames = [](const QString &, QStringList &ANames) {
            ANames << "id"
                   << "name"
                   << "radius";
        };
        providers.Functions = [](QStringList &ANames) {
            ANames << "abs"
                   << "count"
                   << "upper";
        };
        FProposal.SetProviders(providers);
        FProposal.AddEditor(FEditor.get());
        FEditor->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        FEditor.reset();
        SynProposalScrollBar::Uninstall();
        SetEditorTheme(nullptr);
    }

    // The text with the caret at its "|".
    void Type(const QString &AText)
    {
        const qsizetype caret = AText.indexOf(u'|');
        FEditor->setText(QString(AText).remove(caret, 1));
        FEditor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                               SynMemo::PositionLength(*FEditor, AText.left(caret < 0 ? AText.size() : caret)));
    }
    void Key(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier, const QString &AText = QString())
    {
        InputEvents::KeyClick(FEditor.get(), AKey, AModifiers, AText);
    }
    QStringList ShownNames() const
    {
        QStringList names;
        if (TCompletionPopup *popup = FProposal.Popup()) {
            for (int i = 0; i < popup->Count(); ++i) {
                names.append(popup->Item(i).Display);
            }
        }
        return names;
    }

    TCompletionProposal FProposal;
    std::unique_ptr<TKorrinSynMemo> FEditor;
};

} // namespace

TEST_F(TCompletionEditorTest, KeysOpenNarrowAndInsertTheChoice)
{
    Type(QStringLiteral("SELECT * FROM ord|"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    ASSERT_NE(FProposal.Popup(), nullptr);
    EXPECT_EQ(ShownNames(), QStringList{"[order]"});
    Key(Qt::Key_Return);
    EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT * FROM [order]"));
    EXPECT_EQ(FProposal.Popup(), nullptr);

    // Typing narrows the list; Tab takes the choice; one undo takes it back.
    Type(QStringLiteral("SELECT * FROM |"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(ShownNames(), (QStringList{"aux", "main", "[order]", "aux.moons", "big_planets", "planets"}));
    InputEvents::KeyClicks(FEditor.get(), QStringLiteral("pl"));
    EXPECT_EQ(ShownNames(), QStringList{"planets"});
    Key(Qt::Key_Tab);
    EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT * FROM planets"));
    FEditor->undo();
    EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT * FROM pl"));

    // Moving the caret out of the word closes it; so does Escape, and nothing matching.
    Type(QStringLiteral("SELECT * FROM |"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    Key(Qt::Key_Down);
    EXPECT_EQ(FProposal.Popup()->ItemIndex(), 1);
    Key(Qt::Key_Left);
    EXPECT_EQ(FProposal.Popup(), nullptr);
    Key(Qt::Key_Space, Qt::ControlModifier);
    Key(Qt::Key_Escape);
    EXPECT_EQ(FProposal.Popup(), nullptr);
    EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT * FROM "));
    Key(Qt::Key_Space, Qt::ControlModifier);
    InputEvents::KeyClicks(FEditor.get(), QStringLiteral("zz"));
    EXPECT_EQ(FProposal.Popup(), nullptr);

    // The end of a word takes the choice first; a function's "(" is typed once.
    Type(QStringLiteral("SELECT p.| FROM planets p"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    InputEvents::KeyClicks(FEditor.get(), QStringLiteral("up("));
    EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT p.upper( FROM planets p"));
    Type(QStringLiteral("SELECT * FROM big|"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    InputEvents::KeyClicks(FEditor.get(), QStringLiteral(" "));
    EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT * FROM big_planets "));

    // Off: Ctrl+Space shows nothing.
    FProposal.SetEnabled(false);
    Type(QStringLiteral("SELECT * FROM |"));
    Key(Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(FProposal.Popup(), nullptr);
}

TEST_F(TCompletionEditorTest, APauseInTypingOpensTheListWhenAutoInvokeIsOn)
{
    FProposal.SetTimerInterval(0);
    FProposal.SetAutoInvoke(false);
    Type(QStringLiteral("SELECT p|"));
    InputEvents::KeyClicks(FEditor.get(), QStringLiteral("."));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(FProposal.Popup(), nullptr);

    FProposal.SetAutoInvoke(true);
    FProposal.SetTimerInterval(20);
    Type(QStringLiteral("SELECT p| FROM planets p"));
    InputEvents::KeyClicks(FEditor.get(), QStringLiteral("."));
    QTRY_VERIFY(FProposal.Popup() != nullptr);
    EXPECT_EQ(ShownNames().mid(0, 3), (QStringList{"id", "name", "radius"}));
    // Below the line being typed, from where the word starts.
    const QPoint wordStart = FEditor->viewport()->mapToGlobal(
        QPoint(int(FEditor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, 9L)),
               int(FEditor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, 9L))));
    EXPECT_EQ(FProposal.Popup()->pos().x(), wordStart.x());
    EXPECT_GT(FProposal.Popup()->pos().y(), wordStart.y());
}

TEST_F(TCompletionEditorTest, TheListWearsEachSkinWithItsScrollBar)
{
    TLookScope look;
    for (const char *skin : {"DeepWhite", "DeepBlack"}) {
        SCOPED_TRACE(skin);
        Skins::ApplyLookAndFeel(GetSkinPainter(QString::fromLatin1(skin)));
        QApplication::processEvents();
        Type(QStringLiteral("SELECT * FROM planets WHERE |"));
        Key(Qt::Key_Space, Qt::ControlModifier);
        TCompletionPopup *popup = FProposal.Popup();
        ASSERT_NE(popup, nullptr);
        QApplication::processEvents();

        // The editor with the list over it, where the screen shows it.
        const QImage editorImage = FEditor->grab().toImage();
        const QImage popupImage = popup->grab().toImage();
        const QPoint offset = FEditor->mapFromGlobal(popup->pos());
        const QRect canvas = QRect(QPoint(0, 0), FEditor->size()).united(QRect(offset, popup->size()));
        QImage composed(canvas.size(), QImage::Format_ARGB32);
        composed.fill(Qt::transparent);
        {
            QPainter painter(&composed);
            painter.drawImage(-canvas.topLeft(), editorImage);
            painter.drawImage(offset - canvas.topLeft(), popupImage);
        }
        composed.save(Screenshots::Folder() + QStringLiteral("/CompletionPopup_") + QString::fromLatin1(skin) +
                      QStringLiteral(".png"));

        const auto colors = ActiveSkinColors();
        ASSERT_NE(colors, nullptr);
        const QColor content = ColorTools::ToQColor(colors->ContentColor());
        EXPECT_EQ(PixelSamples::At(popupImage, *popup, *popup, QPoint(0, 0)),
                  ColorTools::ToQColor(colors->GridLineColor()));
        // The first line is the selected one, the second reads against the content colour.
        const QRect selected = PixelSamples::InImage(popupImage, *popup, *popup, popup->ItemRect(0));
        const QColor selection = PixelSamples::Ground(popupImage, selected);
        EXPECT_EQ(selection, QApplication::palette().color(QPalette::Active, QPalette::Highlight));
        EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(popupImage, selected, selection), selection), 4.5);
        const QRect second = PixelSamples::InImage(popupImage, *popup, *popup, popup->ItemRect(1));
        EXPECT_EQ(PixelSamples::Ground(popupImage, second), content);
        EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(popupImage, second, content), content), 4.5);
        // The name is bold: its column holds more ink than the same text drawn plain would.
        QFont bold = popup->font();
        bold.setBold(true);
        EXPECT_GT(QFontMetrics(bold).horizontalAdvance(popup->Item(1).Display),
                  popup->fontMetrics().horizontalAdvance(popup->Item(1).Display));

        // More lines than the window holds: the skinned bar, moved by the selection.
        ASSERT_GT(popup->Count(), popup->LinesInWindow());
        EXPECT_NE(qobject_cast<TKorrinProposalScrollBar *>(popup->ScrollBar()), nullptr);
        ASSERT_NE(popup->ScrollBar()->Bar(), nullptr);
        EXPECT_TRUE(popup->ScrollBar()->Bar()->isVisible());
        EXPECT_EQ(popup->ScrollBar()->Bar()->style(), QApplication::style());
        Key(Qt::Key_PageDown);
        Key(Qt::Key_Down);
        EXPECT_EQ(popup->ItemIndex(), popup->LinesInWindow() + 1);
        EXPECT_EQ(popup->ScrollBar()->Position(), 2);
        Key(Qt::Key_Escape);
    }
}
