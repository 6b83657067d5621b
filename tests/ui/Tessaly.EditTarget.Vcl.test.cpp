// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Tessaly.EditTarget.Vcl.h"

#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.SynMemo.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Checks that clipboard commands reach whatever text widget has the focus through the adapter
// GetEditTarget picks for it. The fixture registers the adapter factories before each test and
// clears them afterwards, since the lookup depends on that shared registry. Tables of controls
// then run through one sequence of select, copy, cut, paste and delete, with the system clipboard
// and the control's text as the evidence. The cases cover editable controls, read-only ones, and
// widgets that must get no target.
class TEditTargetTest : public ::testing::Test {
protected:
    void SetUp() override { EditTargets::RegisterVclEditTargets(); }
    void TearDown() override { EditTargets::ClearEditTargetFactories(); }
};

struct TTextControl {
    const char *Name;
    std::function<QWidget *(QWidget *AParent)> Make;
    std::function<void(QWidget *, const QString &)> SetText;
    std::function<QString(QWidget *)> Text;
    // The typeid name of the adapter class expected for this control, compared as text with that
    // of the target found.
    const char *Adapter;
};

// Tries the control itself first, then its descendants at any depth, and returns null when neither
// is a T. A composite control and a bare edit can thus share the same table functions.
template <typename T> T *Inner(QWidget *AControl)
{
    if (auto *self = qobject_cast<T *>(AControl)) {
        return self;
    }
    return AControl->findChild<T *>();
}

} // namespace

TEST_F(TEditTargetTest, ClipboardCommandsReachEachKindOfTextControl)
{
    // The table's functions copy these two helpers into their captures, and call them only with
    // controls that are or contain the widget sought.
    auto sci = [](QWidget *AControl) { return Inner<QsciScintilla>(AControl); };
    auto line = [](QWidget *AControl) { return Inner<QLineEdit>(AControl); };
    const TTextControl controls[] = {
        {"code editor", [](QWidget *AParent) { return new TKorrinSynMemo(AParent); },
         [sci](QWidget *AControl, const QString &AText) { sci(AControl)->setText(AText); },
         [sci](QWidget *AControl) { return sci(AControl)->text(); }, typeid(TSynEditTarget).name()},
        {"memo", [](QWidget *AParent) { return new TKorrinMemo(AParent); },
         [sci](QWidget *AControl, const QString &AText) { sci(AControl)->setText(AText); },
         [sci](QWidget *AControl) { return sci(AControl)->text(); }, typeid(TSynEditTarget).name()},
        {"plain text", [](QWidget *AParent) { return new QPlainTextEdit(AParent); },
         [](QWidget *AControl, const QString &AText) { static_cast<QPlainTextEdit *>(AControl)->setPlainText(AText); },
         [](QWidget *AControl) { return static_cast<QPlainTextEdit *>(AControl)->toPlainText(); },
         typeid(TcxMemoTarget).name()},
        {"rich text", [](QWidget *AParent) { return new QTextEdit(AParent); },
         [](QWidget *AControl, const QString &AText) { static_cast<QTextEdit *>(AControl)->setPlainText(AText); },
         [](QWidget *AControl) { return static_cast<QTextEdit *>(AControl)->toPlainText(); },
         typeid(TcxRichEditTarget).name()},
        {"one-line edit", [](QWidget *AParent) { return new TKorrinEdit(AParent); },
         [line](QWidget *AControl, const QString &AText) { line(AControl)->setText(AText); },
         [line](QWidget *AControl) { return line(AControl)->text(); }, typeid(TcxTextEditTarget).name()},
        {"editable combo box",
         [](QWidget *AParent) {
             auto *combo = new QComboBox(AParent);
             combo->setEditable(true);
             return combo;
         },
         [line](QWidget *AControl, const QString &AText) { line(AControl)->setText(AText); },
         [line](QWidget *AControl) { return line(AControl)->text(); }, typeid(TcxTextEditTarget).name()},
    };
    QWidget window;
    for (const TTextControl &c : controls) {
        SCOPED_TRACE(c.Name);
        QWidget *control = c.Make(&window);
        // The focused widget is the inner edit where the control has one.
        QWidget *focused = Inner<QsciScintilla>(control) ? static_cast<QWidget *>(Inner<QsciScintilla>(control))
                           : Inner<QLineEdit>(control)   ? static_cast<QWidget *>(Inner<QLineEdit>(control))
                                                         : control;
        const TEditTargetRef target = GetEditTarget(focused);
        // Fatal on purpose: the lines below dereference the target. Leaving here leaks nothing, as
        // the window still owns the control.
        ASSERT_TRUE(target);
        // The target is dereferenced so that typeid reports the class of the object and not that
        // of the reference's declared type.
        EXPECT_STREQ(typeid(*target).name(), c.Adapter);

        c.SetText(control, QStringLiteral("hello world"));
        // A known text goes in first, so that the copy, and not a leftover of the previous
        // control, accounts for what is read back.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        target->SelectAll();
        target->CopyToClipboard();
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello world"));
        // ClearSelection deletes the selected text; it does not merely drop the selection. With
        // everything selected the control ends up empty.
        target->ClearSelection();
        EXPECT_EQ(c.Text(control), QString());
        // Delete with nothing selected leaves the text alone.
        target->PasteFromClipboard();
        // Pasting leaves the caret behind the text with no selection, which is the state this
        // second call needs.
        target->ClearSelection();
        EXPECT_EQ(c.Text(control), QStringLiteral("hello world"));
        c.SetText(control, QStringLiteral("cut me"));
        target->SelectAll();
        target->CutToClipboard();
        EXPECT_EQ(c.Text(control), QString());
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("cut me"));

        // The control goes while its target is still held. Deleting a child also removes it from
        // its parent, so the window does not delete it again.
        delete control;
        // A target outliving its control does nothing.
        target->PasteFromClipboard();
    }
}

// Qt's one-line edit cuts from and pastes into a read-only text.
TEST_F(TEditTargetTest, AReadOnlyControlKeepsItsText)
{
    struct TReadOnlyControl {
        const char *Name;
        std::function<QWidget *(QWidget *AParent)> Make;
    };
    const TReadOnlyControl controls[] = {
        {"one-line edit",
         [](QWidget *AParent) {
             auto *edit = new TKorrinEdit(AParent);
             edit->setReadOnly(true);
             return edit;
         }},
        {"line of a combo box",
         [](QWidget *AParent) {
             auto *combo = new QComboBox(AParent);
             combo->setEditable(true);
             combo->lineEdit()->setReadOnly(true);
             // Returns the inner line, not the combo box, because this test hands the control
             // straight to GetEditTarget and to the text helpers. The window still owns the combo
             // box and, through it, the line.
             return combo->lineEdit();
         }},
        {"code editor",
         [](QWidget *AParent) {
             auto *memo = new TKorrinSynMemo(AParent);
             memo->setReadOnly(true);
             return memo;
         }},
        {"plain text",
         [](QWidget *AParent) {
             auto *edit = new QPlainTextEdit(AParent);
             edit->setReadOnly(true);
             return edit;
         }},
        {"rich text",
         [](QWidget *AParent) {
             auto *edit = new QTextEdit(AParent);
             edit->setReadOnly(true);
             return edit;
         }},
    };
    // Picks the accessor by the widget's actual class. The final cast is unchecked, so only a
    // QTextEdit may get that far; a further kind of control in the table needs its own branch here
    // and in setText.
    const auto textOf = [](QWidget *AControl) {
        if (auto *line = qobject_cast<QLineEdit *>(AControl)) {
            return line->text();
        }
        if (auto *code = qobject_cast<QsciScintilla *>(AControl)) {
            return code->text();
        }
        if (auto *plain = qobject_cast<QPlainTextEdit *>(AControl)) {
            return plain->toPlainText();
        }
        return static_cast<QTextEdit *>(AControl)->toPlainText();
    };
    const auto setText = [](QWidget *AControl, const QString &AText) {
        if (auto *line = qobject_cast<QLineEdit *>(AControl)) {
            line->setText(AText);
        } else if (auto *code = qobject_cast<QsciScintilla *>(AControl)) {
            code->setText(AText);
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(AControl)) {
            plain->setPlainText(AText);
        } else {
            static_cast<QTextEdit *>(AControl)->setPlainText(AText);
        }
    };
    QWidget window;
    for (const TReadOnlyControl &c : controls) {
        SCOPED_TRACE(c.Name);
        QWidget *control = c.Make(&window);
        const TEditTargetRef target = GetEditTarget(control);
        ASSERT_TRUE(target);
        // Read-only bars edits by the user, not text set from code, so the control can be filled
        // after it was locked.
        setText(control, QStringLiteral("keep me"));

        QApplication::clipboard()->setText(QStringLiteral("pasted"));
        // This one selection serves the whole sequence: the refused cut, paste and delete must
        // leave it standing for the copy at the end to find "keep me".
        target->SelectAll();
        target->CutToClipboard();
        EXPECT_EQ(textOf(control), QStringLiteral("keep me"));
        // A refused cut must leave the clipboard alone too, otherwise it would have acted as a
        // copy.
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("pasted"));
        target->PasteFromClipboard();
        EXPECT_EQ(textOf(control), QStringLiteral("keep me"));
        target->ClearSelection();
        EXPECT_EQ(textOf(control), QStringLiteral("keep me"));
        // Copy still serves.
        target->CopyToClipboard();
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("keep me"));
    }
}

TEST_F(TEditTargetTest, OtherControlsHaveNoTarget)
{
    // Declared before its children so that they are destroyed first and detach themselves; in the
    // other order the window would try to delete objects that live on the stack.
    QWidget window;
    QTreeWidget tree(&window);
    QPushButton button(&window);
    QSpinBox spin(&window);
    EXPECT_FALSE(GetEditTarget(&tree));
    EXPECT_FALSE(GetEditTarget(&button));
    // Null is a valid question, as when no widget has the focus, and the answer is an empty
    // target.
    EXPECT_FALSE(GetEditTarget(nullptr));
    // The spin box itself is no text control; the line inside it is.
    EXPECT_FALSE(GetEditTarget(&spin));
    EXPECT_TRUE(GetEditTarget(spin.findChild<QLineEdit *>()));
}
