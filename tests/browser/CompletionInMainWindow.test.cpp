// SPDX-License-Identifier: GPL-3.0-or-later
// The completion list and the code templates in the real main window,
// offscreen: a database opened from the File menu, an SQL tab from the SQL
// menu, keys typed into its editor the way the platform delivers them (the
// window's shortcuts see them first), and the settings switching both at once.
#include "browser/Tessaly.CompletionProposal.h"
#include "BrowserTesting.h"

#include "browser/CompletionPopup.h"
#include "browser/Tessaly.SchemaBrowser.h"
#include "editing/Tessaly.AutoComplete.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "shell/MainWindowFixture.h"
#include "support/QtPrinters.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/controls/Korrin.SynProposalScrollBar.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using BrowserTests::Pump;

namespace {

// Hosts the SQL tab's editor the way the SQL view attaches its own: an
// editor over the SQL highlighter, given to the completion list and the
// templates when the view is made.
class TSQLEditorViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override { return &TTessalySQLViewModel::staticMetaObject; }
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *) const override { return nullptr; }
    void BindViewModelToView(TViewModel *, TViewModel *, QObject *AView) const override
    {
        auto *sheet = qobject_cast<QWidget *>(AView);
        ASSERT_NE(sheet, nullptr);
        auto *editor = new TKorrinSynMemo(sheet);
        editor->setLexer(new THighlighterLexer(new TKorrinSynSQLiteSyn(editor), editor));
        auto *layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(editor);
        GetCompletionProposal()->AddEditor(editor);
        GetAutoComplete()->AddEditor(editor);
    }
};

class TCompletionWindowTest : public TMainWindowFixture {
protected:
    void RegisterServices() override
    {
        TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TSQLEditorViewFactory>());
        SchemaBrowser::SetScheduler(&FScheduler);
        SchemaBrowser::RegisterServices();
        SQLViewModel::RegisterServices();
        CompletionProposal::RegisterServices();
        SynProposalScrollBar::Install();
    }
    void DoneServices() override
    {
        SchemaBrowser::SetScheduler(nullptr);
        CompletionProposal::DoneServices();
        SynProposalScrollBar::Uninstall();
    }
    void OpenWindow() { TMainWindowFixture::OpenWindow(1000, 700); }
    void Trigger(const char *AAction)
    {
        TBarAction *action = Action(AAction);
        ASSERT_NE(action, nullptr) << AAction;
        ASSERT_TRUE(action->isEnabled()) << AAction;
        action->trigger();
        Pump();
    }
    // Replaces the editor's text, the caret at the "|".
    void Type(const QString &AText)
    {
        const qsizetype caret = AText.indexOf(u'|');
        FEditor->setText(QString(AText).remove(caret, 1));
        FEditor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, SynMemo::PositionLength(*FEditor, AText.left(caret)));
    }
    QStringList Shown() const
    {
        QStringList names;
        if (TCompletionPopup *popup = GetCompletionProposal()->Popup()) {
            for (int i = 0; i < popup->Count(); ++i) {
                names.append(popup->Item(i).Display);
            }
        }
        return names;
    }

    QPointer<TKorrinSynMemo> FEditor;
};

} // namespace

TEST_F(TCompletionWindowTest, AnSQLTabCompletesFromTheOpenDatabaseAndExpandsTemplates)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    MakeDatabase(fileName, QStringLiteral("create table t(a);"
                                          "create table [order] (id integer primary key, item text);"
                                          "create table planets (id, [moon count]);"));
    OpenWindow();
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    ASSERT_NE(FModel->MetadataList()->CurrentMetadata(), nullptr);
    Trigger("acNewSQLTab");
    // The user brings the SQL tabs to the front; the new one is in front among them.
    TKorrinPageControl *tabs = Window()->findChild<TTessalyMainViewPanel *>()->PageControl();
    for (int i = 0; i < tabs->count(); ++i) {
        auto *sheet = qobject_cast<TKorrinTabSheet *>(tabs->widget(i));
        if (sheet != nullptr && sheet->Caption() == QLatin1String("SQL")) {
            tabs->setCurrentIndex(i);
        }
    }
    Pump();
    for (TKorrinSynMemo *editor : Window()->findChildren<TKorrinSynMemo *>()) {
        if (editor->isVisible()) {
            FEditor = editor;
        }
    }
    ASSERT_NE(FEditor, nullptr);
    ASSERT_TRUE(GetCompletionProposal()->HasEditor(FEditor));
    FEditor->setFocus();
    Pump();

    // A keyword for a name is inserted quoted.
    Type(QStringLiteral("SELECT * FROM ord|"));
    QTest::keyClick(FEditor, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(Shown(), QStringList{"[order]"});
    QTest::keyClick(FEditor, Qt::Key_Return);
    EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT * FROM [order]"));

    // An alias of the FROM list gives its table's columns; the picture of the
    // window with the list open.
    Type(QStringLiteral("SELECT p.| FROM planets p"));
    QTest::keyClick(FEditor, Qt::Key_Space, Qt::ControlModifier);
    TCompletionPopup *popup = GetCompletionProposal()->Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Shown().mid(0, 2), (QStringList{"id", "moon count"}));
    EXPECT_TRUE(Shown().contains(QStringLiteral("*")));
    Pump();
    QImage window = Window()->grab().toImage();
    {
        QPainter painter(&window);
        painter.drawImage(Window()->mapFromGlobal(popup->pos()), popup->grab().toImage());
    }
    window.save(Screenshots::Folder() + QStringLiteral("/CompletionInMainWindow.png"));
    const QPoint inList = Window()->mapFromGlobal(popup->pos()) + QPoint(2, popup->ItemRect(0).center().y());
    EXPECT_EQ(window.pixelColor(inList * window.devicePixelRatio()),
              QApplication::palette().color(QPalette::Active, QPalette::Highlight))
        << "the selected first line lies over the window";
    QTest::keyClicks(FEditor, QStringLiteral("mo"));
    QTest::keyClick(FEditor, Qt::Key_Tab);
    EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT p.[moon count] FROM planets p"));

    // Inside an open quote the word runs back to the quote, its blank included,
    // and the choice replaces all of it.
    for (const QString &typed :
         {QStringLiteral("SELECT p.[moon c| FROM planets p"), QStringLiteral("SELECT p.\"moon c| FROM planets p")}) {
        Type(typed);
        QTest::keyClick(FEditor, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_EQ(Shown(), QStringList{"moon count"});
        QTest::keyClick(FEditor, Qt::Key_Return);
        EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT p.[moon count] FROM planets p"));
    }

    // The settings reach the open editor at once.
    FSettings.SetCodeCompletionEnabled(false);
    Type(QStringLiteral("SELECT * FROM |"));
    QTest::keyClick(FEditor, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(GetCompletionProposal()->Popup(), nullptr);
    FSettings.SetCodeCompletionEnabled(true);

    Type(QStringLiteral("cui|"));
    QTest::keyClick(FEditor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(FEditor->text(), QStringLiteral("CREATE UNIQUE INDEX  ON ( );"));
    int line = 0;
    int index = 0;
    FEditor->getCursorPosition(&line, &index);
    EXPECT_EQ(index, int(QStringLiteral("CREATE UNIQUE INDEX ").size()));
    FSettings.SetCodeTemplateEnabled(false);
    Type(QStringLiteral("cui|"));
    QTest::keyClick(FEditor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(FEditor->text(), QStringLiteral("cui"));
    FSettings.SetCodeTemplates(QStringLiteral("[sp | Planets]\r\nSELECT * FROM planets WHERE |;"));
    FSettings.SetCodeTemplateEnabled(true);
    Type(QStringLiteral("sp|"));
    QTest::keyClick(FEditor, Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(FEditor->text(), QStringLiteral("SELECT * FROM planets WHERE ;"));

    // Closing the tab lets the editor go from both, its open list with it.
    // Regression: the list and the templates read their pointer to an editor
    // being destroyed as an editor (undefined behaviour).
    Type(QStringLiteral("SELECT * FROM |"));
    QTest::keyClick(FEditor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_NE(GetCompletionProposal()->Popup(), nullptr);
    QPointer<TKorrinSynMemo> editor = FEditor;
    for (int i = FModel->ViewModels()->Count() - 1; i >= 0; --i) {
        if (auto *tab = qobject_cast<TTessalySQLViewModel *>(FModel->ViewModels()->Items(i))) {
            FModel->ViewModels()->Remove(tab);
        }
    }
    Pump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    EXPECT_EQ(GetCompletionProposal()->Popup(), nullptr);
}
