// SPDX-License-Identifier: GPL-3.0-or-later
// The code templates: the built-in text that is also the setting's default,
// what a shortcut expands to and where the caret goes, Ctrl+J in an SQL
// editor, and templates switched off or replaced.
#include "editing/Tessaly.AutoComplete.h"

#include "shell/settings/Tessaly.BaseSettings.h"
#include "support/QtPrinters.h"
#include "ui/InputEvents.h"
#include "ui/controls/Korrin.SynMemo.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

QString CaretText(const QsciScintilla &AEditor)
{
    const long caret = AEditor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    QString text = AEditor.text();
    text.insert(QString::fromUtf8(AEditor.text().toUtf8().left(caret)).size(), u'|');
    return text;
}

} // namespace

TEST(TAutoComplete, TheBuiltInTemplatesAreTheSettingsDefault)
{
    TAutoComplete *templates = GetAutoComplete();
    EXPECT_EQ(templates->Text(), TTessalyBaseSettings::DefaultCodeTemplates());
    EXPECT_TRUE(templates->Enabled());
    const QList<TAutoComplete::TTemplate> &list = templates->Templates();
    ASSERT_EQ(list.size(), 46);
    EXPECT_EQ(list.first().Shortcut, QStringLiteral("atr"));
    EXPECT_EQ(list.first().Description, QStringLiteral("ALTER TABLE RENAME"));
    EXPECT_EQ(list.first().Body, QStringLiteral("ALTER TABLE | RENAME TO ;"));
    EXPECT_EQ(list.last().Shortcut, QStringLiteral("vc"));
    // Headers of two blanks before the bar, and the empty line inside a trigger's body.
    EXPECT_TRUE(TTessalyBaseSettings::DefaultCodeTemplates().contains(QStringLiteral("\r\n\r\n[i  | INSERT]\r\n")));
    const auto find = [&](const char *AShortcut) {
        return *std::find_if(list.cbegin(), list.cend(), [&](const TAutoComplete::TTemplate &ATemplate) {
            return ATemplate.Shortcut == QLatin1String(AShortcut);
        });
    };
    EXPECT_EQ(find("i").Body, QStringLiteral("INSERT INTO\n  | ( )\nVALUES\n  ( );"));
    EXPECT_EQ(find("ir").Description, QStringLiteral("INSERT OR REPLACE"));
    EXPECT_EQ(find("ctbd").Body, QStringLiteral("CREATE TRIGGER | \nBEFORE DELETE\nON\nBEGIN\n\nEND;"));
}

TEST(TAutoComplete, AShortcutBeforeTheCaretExpandsWithTheCaretAtItsMark)
{
    TAutoComplete templates;
    templates.SetText(TTessalyBaseSettings::DefaultCodeTemplates());
    const struct {
        const char *Line;
        bool Expands;
        const char *Text;
        int Length;
    } cases[] = {
        {"cui", true, "CREATE UNIQUE INDEX | ON ( );", 3},
        {"select 1; CUI", true, "CREATE UNIQUE INDEX | ON ( );", 3},
        // Later lines start where the shortcut did; empty lines stay empty.
        {"  ctbd", true, "CREATE TRIGGER | \n  BEFORE DELETE\n  ON\n  BEGIN\n\n  END;", 4},
        {"\tx; i", true, "INSERT INTO\n\t     | ( )\n\t   VALUES\n\t     ( );", 1},
        // No mark: the caret goes to the end.
        {"vc", true, "VACUUM;|", 2},
        {"cuix", false, "", 0},
        {"cui ", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Line);
        TAutoComplete::TExpansion expansion;
        ASSERT_EQ(templates.Expansion(QString::fromUtf8(c.Line), expansion), c.Expands);
        if (c.Expands) {
            EXPECT_EQ(QString(expansion.Text).insert(expansion.Caret, u'|'), QString::fromUtf8(c.Text));
            EXPECT_EQ(expansion.Length, c.Length);
        }
    }
}

TEST(TAutoComplete, CtrlJExpandsInTheEditorUntilTemplatesAreSwitchedOff)
{
    TAutoComplete templates;
    templates.SetText(TTessalyBaseSettings::DefaultCodeTemplates());
    TKorrinSynMemo editor;
    editor.setEolMode(QsciScintilla::EolUnix);
    templates.AddEditor(&editor);
    editor.setText(QStringLiteral("cui"));
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    InputEvents::KeyClick(&editor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(CaretText(editor), QStringLiteral("CREATE UNIQUE INDEX | ON ( );"));
    // One undo step takes the expansion back.
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("cui"));

    // Lines end as the editor's do; the caret stands at the mark on its line.
    editor.setEolMode(QsciScintilla::EolWindows);
    editor.setText(QStringLiteral("select 1;\r\ndf"));
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    InputEvents::KeyClick(&editor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(CaretText(editor), QStringLiteral("select 1;\r\nDELETE FROM |\r\nWHERE ;"));

    // Off: Ctrl+J does nothing; on again, the templates of the text are back.
    templates.SetEnabled(false);
    EXPECT_TRUE(templates.Templates().isEmpty());
    editor.setText(QStringLiteral("cui"));
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    InputEvents::KeyClick(&editor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("cui"));
    // A new text takes effect at once, also while off.
    templates.SetText(QStringLiteral("[zz | Greeting]\r\nHELLO |WORLD\r\n\r\n[cui | mine]\r\nMINE"));
    templates.SetEnabled(true);
    InputEvents::KeyClick(&editor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(CaretText(editor), QStringLiteral("MINE|"));
    editor.setText(QStringLiteral("zz"));
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    InputEvents::KeyClick(&editor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(CaretText(editor), QStringLiteral("HELLO |WORLD"));

    // A read-only editor and one no longer attached are left alone.
    editor.setText(QStringLiteral("zz"));
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    editor.setReadOnly(true);
    InputEvents::KeyClick(&editor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("zz"));
    editor.setReadOnly(false);
    templates.RemoveEditor(&editor);
    InputEvents::KeyClick(&editor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(editor.text(), QStringLiteral("zz"));
}
