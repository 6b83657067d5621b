// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window worked as a user works it: clicks and keys sent
// through the window (its QWindow, at the control's point), so that shortcuts,
// focus, the busy filter and modal dialogs all take part; questions asked in
// the real option dialog and answered, like every modal window, by key
// presses; the database read by SQL on a connection of its own.
#pragma once

#include "BrowserWindowTest.h"

#include "support/SQLiteTestDatabase.h"
#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.Services.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.MessageDlg.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace UserInput {

using BrowserTests::Pump;

inline QPoint InWindow(QWidget *AWidget, const QPoint &AAt)
{
    return AWidget->mapTo(AWidget->window(), AAt);
}

// A user acts in a window once it is active. After a dialog closed, a
// desktop's window manager gives the focus back to the window under it; the
// test's servers have none, so the window is activated as it would do (a
// modal window only when it is the one in front).
inline void WaitActive(QWidget *AWidget)
{
    QWidget *window = AWidget->window();
    QWidget *modal = QApplication::activeModalWidget();
    if (!window->isActiveWindow() && (modal == nullptr || modal == window)) {
        window->activateWindow();
    }
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

inline void Click(QWidget *AWidget, const QPoint &AAt, Qt::KeyboardModifiers AModifiers = {},
                  Qt::MouseButton AButton = Qt::LeftButton)
{
    WaitActive(AWidget);
    QTest::mouseClick(AWidget->window()->windowHandle(), AButton, AModifiers, InWindow(AWidget, AAt));
    Pump();
}

inline void Click(QWidget *AWidget)
{
    Click(AWidget, AWidget->rect().center());
}

inline void DoubleClick(QWidget *AWidget, const QPoint &AAt)
{
    WaitActive(AWidget);
    QTest::mouseDClick(AWidget->window()->windowHandle(), Qt::LeftButton, {}, InWindow(AWidget, AAt));
    Pump();
}

// A key pressed and released in AWidget's window. A command the press runs
// (a modal dialog) may swallow the modifier's release: it is sent again, so
// later keys are not taken as held with Ctrl.
inline void Key(QWidget *AWidget, int AKey, Qt::KeyboardModifiers AModifiers = {})
{
    WaitActive(AWidget);
    const QPointer<QWindow> window = AWidget->window()->windowHandle();
    QTest::keyClick(window, Qt::Key(AKey), AModifiers);
    Pump();
    if (window && (AModifiers & Qt::ControlModifier)) {
        QTest::keyRelease(window, Qt::Key_Control);
        Pump();
    }
}

// Each character as a key of its own with its text, as a keyboard types it.
inline void Type(QWidget *AWidget, const QString &AText)
{
    WaitActive(AWidget);
    QWindow *window = AWidget->window()->windowHandle();
    for (const QChar c : AText) {
        const Qt::Key key = c.isLetter() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key(c.unicode());
        QTest::sendKeyEvent(QTest::Click, window, key, QString(c), Qt::NoModifier);
    }
    Pump();
}

// Clicks the button of that caption in a dialog, through the dialog's window.
inline void ClickButton(QWidget &ADialog, const QString &ACaption)
{
    for (QPushButton *button : ADialog.findChildren<QPushButton *>()) {
        if (button->isVisible() && button->text().remove(u'&') == ACaption) {
            QTest::mouseClick(ADialog.windowHandle(), Qt::LeftButton, {},
                              button->mapTo(&ADialog, button->rect().center()));
            return;
        }
    }
    ADD_FAILURE() << "no button " << ACaption.toStdString() << " in " << ADialog.objectName().toStdString();
}

// What a dialog says: its labels' texts, one per line.
inline QString DialogText(const QWidget &ADialog)
{
    QStringList texts;
    for (const QLabel *label : ADialog.findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts.join(u'\n');
}

inline bool IsQuestion(const QWidget &AWindow)
{
    return qobject_cast<const TMessageForm *>(&AWindow) != nullptr ||
           qobject_cast<const TfrmOptionDialog *>(&AWindow) != nullptr;
}

// Answers each modal window of the kind it looks for, as it comes up, by the
// next of its steps; a step presses keys or clicks in the window. A timer of
// its own: a step that brings up another modal window runs inside it, where
// another object of this class answers that one. A window still open long
// after its answer is a failure, and is closed so the test goes on.
class TAnswers {
public:
    using TStep = std::function<void(QWidget &AWindow)>;

    explicit TAnswers(std::function<bool(const QWidget &)> AWhich = IsQuestion) : FWhich(std::move(AWhich))
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }
    // Answers the next window by pressing AKey in it.
    TAnswers &Press(int AKey)
    {
        return Then([AKey](QWidget &AWindow) { QTest::keyClick(AWindow.windowHandle(), Qt::Key(AKey)); });
    }
    TAnswers &Then(TStep AStep)
    {
        FSteps.append(std::move(AStep));
        return *this;
    }
    int StepsLeft() const { return int(FSteps.size()); }
    // The texts of the windows answered, in order.
    const QStringList &Texts() const { return FTexts; }

private:
    void Poll()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !window->isModal() || !FWhich(*window)) {
                continue;
            }
            if (window == FAnswered) {
                if (FAnsweredAt.hasExpired()) {
                    ADD_FAILURE() << "a modal window stayed open after its answer: "
                                  << DialogText(*window).toStdString();
                    window->close();
                }
                continue;
            }
            if (FSteps.isEmpty()) {
                continue;
            }
            FAnswered = window;
            FAnsweredAt = QDeadlineTimer(30000);
            FTexts << DialogText(*window);
            const TStep step = FSteps.takeFirst();
            step(*window);
            return;
        }
    }

    std::function<bool(const QWidget &)> FWhich;
    QTimer FTimer;
    QList<TStep> FSteps;
    QStringList FTexts;
    QPointer<QWidget> FAnswered;
    QDeadlineTimer FAnsweredAt;
};

// Right-clicks AWidget at AAt and chooses AEntry in the popup menu that comes
// up, clicking it through the menu's window.
inline void ChooseFromPopup(QWidget *AWidget, const QPoint &AAt, const QString &AEntry)
{
    bool chosen = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu == nullptr || chosen || !menu->isVisible()) {
            return;
        }
        for (QAction *action : menu->actions()) {
            if (action->isVisible() && action->text().remove(u'&') == AEntry) {
                chosen = true;
                timer.stop();
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        ADD_FAILURE() << "no entry " << AEntry.toStdString() << " in the popup";
        chosen = true;
        menu->close();
    });
    timer.start();
    Click(AWidget, AAt, {}, Qt::RightButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen && QApplication::activePopupWidget() == nullptr; }, 20000))
        << AEntry.toStdString();
    Pump();
}

// The Qt warnings issued while it lives.
class TWarnings {
public:
    TWarnings()
    {
        Current() = this;
        FPrevious =
            qInstallMessageHandler([](QtMsgType AType, const QMessageLogContext &AContext, const QString &AMessage) {
                if (Current() != nullptr && AType == QtWarningMsg) {
                    Current()->FTexts << AMessage;
                }
                if (Current() != nullptr && Current()->FPrevious != nullptr) {
                    Current()->FPrevious(AType, AContext, AMessage);
                }
            });
    }
    ~TWarnings()
    {
        qInstallMessageHandler(FPrevious);
        Current() = nullptr;
    }
    TWarnings(const TWarnings &) = delete;
    TWarnings &operator=(const TWarnings &) = delete;
    QStringList Containing(const QString &AText) const { return FTexts.filter(AText); }

private:
    static TWarnings *&Current()
    {
        static TWarnings *current = nullptr;
        return current;
    }
    QtMessageHandler FPrevious = nullptr;
    QStringList FTexts;
};

// The real option dialog (Confirm, Error, Information) in place of the
// scripted one: registered before the fixture's scripted services, it answers first.
class TRealOptionDialogFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TOptionDialogVcl>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TOptionDialogVcl, IOptionDialog>(QStringLiteral("TOptionDialogVcl"));
    }
};

} // namespace UserInput

namespace BrowserTests {

class TUserWindowTest : public TBrowserWindowTest {
protected:
    static void SetUpTestSuite()
    {
        TBrowserWindowTest::SetUpTestSuite();
        // As the program's start registers them.
        ClipTools::RegisterClipboardFormats();
    }
    void RegisterServices() override
    {
        TBrowserWindowTest::RegisterServices();
        RegisterServiceFactory(std::make_unique<UserInput::TRealOptionDialogFactory>());
    }
    // Every row of ASQL on the file, read on a connection of its own.
    QStringList Rows(const QString &AFileName, const QString &ASQL) const
    {
        const TTestDatabase reader(*SQLite3DriverList().SQLite3Driver(), AFileName);
        return reader.Rows(ASQL);
    }
    QString Value(const QString &AFileName, const QString &ASQL) const { return Rows(AFileName, ASQL).value(0); }
    // The point of a grid's cell in its view's viewport.
    static QPoint CellPoint(TKorrinDBGrid &AGrid, int ARow, int AColumn)
    {
        return AGrid.View()->visualRect(AGrid.View()->model()->index(ARow, AColumn)).center();
    }
    static int ColumnOf(TKorrinDBGrid &AGrid, const QString &AName)
    {
        QAbstractItemModel *model = AGrid.View()->model();
        for (int i = 0; i < model->columnCount(); ++i) {
            if (model->headerData(i, Qt::Horizontal).toString() == AName) {
                return i;
            }
        }
        return -1;
    }
    void ClickCell(TKorrinDBGrid &AGrid, int ARow, const QString &AColumn)
    {
        const int column = ColumnOf(AGrid, AColumn);
        ASSERT_GE(column, 0) << AColumn.toStdString();
        UserInput::Click(AGrid.View()->viewport(), CellPoint(AGrid, ARow, column));
    }
    // Clicks the tree node of that name (with or without its count).
    void ClickNode(const QStringList &APath)
    {
        QTreeWidgetItem *node = Node(APath);
        ASSERT_NE(node, nullptr) << APath.join(u'/').toStdString();
        Tree()->scrollToItem(node);
        Pump();
        UserInput::Click(Tree()->viewport(), Tree()->visualItemRect(node).center());
    }
    void Key(int AKey, Qt::KeyboardModifiers AModifiers = {}) { UserInput::Key(Window(), AKey, AModifiers); }
    // Lets the window's delayed calls (the coalesced action update) run.
    void Settle() { Advance(500); }
};

} // namespace BrowserTests
