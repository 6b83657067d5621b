// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.MessageDlg.h"

#include "MessageAnswers.h"
#include "Screenshots.h"
#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "system/MainThreadBusy.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/images/Pictures.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using B = TMsgDlgBtn;

// Lists the object names in the order of the form's child list, so comparing with an expected list
// checks the order of the buttons as well as their presence.
QStringList ButtonNames(const TMessageForm &AForm)
{
    QStringList names;
    for (const TKorrinButton *button : AForm.findChildren<TKorrinButton *>()) {
        names.append(button->objectName());
    }
    return names;
}

// Takes the getter as a member pointer, so that one search serves both Default and Cancel. It
// stops at the first button whose flag is set, and "none" stands for a form without such a button.
QString NameWhere(const TMessageForm &AForm, bool (TKorrinButton::*AFlag)() const)
{
    for (const TKorrinButton *button : AForm.findChildren<TKorrinButton *>()) {
        if ((button->*AFlag)()) {
            return button->objectName();
        }
    }
    return QStringLiteral("none");
}

// Sends the key straight to the form, whatever has the focus. sendEvent returns after the event
// has been handled, so a caller can check the result on its next line.
void Press(QWidget &AForm, int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, AKey, AModifiers);
    QApplication::sendEvent(&AForm, &event);
}

// Presses a key in the modal dialog once it shows.
void PressInModalDialog(int AKey)
{
    // The timer fires once an event loop runs, which is the loop of the modal dialog, so this must
    // be called before the dialog is opened. The key is captured by value because the function has
    // returned by then. Without a modal dialog nothing is pressed.
    QTimer::singleShot(0, [AKey] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            Press(*dialog, AKey);
        }
    });
}

} // namespace

TEST(MessageDlg, ButtonSetsCaptionsAndResults)
{
    // The buttons are a set, so the order they are given in does not matter: {Cancel, OK} is shown
    // as OK, Cancel. In these rows Enter goes to OK, Yes or Retry, and Escape to Cancel if there
    // is one, else to No, else to OK. Abort, Retry and Ignore offer none of those three, so Escape
    // leaves the result at mrNone.
    const struct {
        const char *Name;
        TMsgDlgType Type;
        TMsgDlgButtons Buttons;
        const char *Caption;
        QStringList Names;
        const char *Default;
        const char *Cancel;
        // The modal result after each key; mrNone means that the key chose no button.
        int Escape;
        int Enter;
    } cases[] = {
        {"yes/no question",
         TMsgDlgType::mtConfirmation,
         {B::mbYes, B::mbNo},
         "Confirm",
         {"Yes", "No"},
         "Yes",
         "No",
         mrNo,
         mrYes},
        {"notice", TMsgDlgType::mtInformation, {B::mbOK}, "Information", {"OK"}, "OK", "OK", mrOk, mrOk},
        {"warning",
         TMsgDlgType::mtWarning,
         {B::mbCancel, B::mbOK},
         "Warning",
         {"OK", "Cancel"},
         "OK",
         "Cancel",
         mrCancel,
         mrOk},
        {"yes/no/cancel",
         TMsgDlgType::mtConfirmation,
         {B::mbYes, B::mbNo, B::mbCancel},
         "Confirm",
         {"Yes", "No", "Cancel"},
         "Yes",
         "Cancel",
         mrCancel,
         mrYes},
        {"error with retry",
         TMsgDlgType::mtError,
         {B::mbAbort, B::mbRetry, B::mbIgnore},
         "Error",
         {"Abort", "Retry", "Ignore"},
         "Retry",
         "none",
         mrNone,
         mrRetry},
        {"to all",
         TMsgDlgType::mtConfirmation,
         {B::mbYesToAll, B::mbNoToAll, B::mbYes, B::mbNo, B::mbAll},
         "Confirm",
         {"Yes", "No", "All", "NoToAll", "YesToAll"},
         "Yes",
         "No",
         mrNo,
         mrYes},
        {"close only", TMsgDlgType::mtWarning, {B::mbClose}, "Warning", {"Close"}, "none", "none", mrNone, mrNone},
        // Help has no help system to call: the button is left out.
        {"help", TMsgDlgType::mtInformation, {B::mbOK, B::mbHelp}, "Information", {"OK"}, "OK", "OK", mrOk, mrOk},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each key gets a form of its own, because the result left by the first press would hide a
        // second press that did nothing.
        for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
            std::unique_ptr<TMessageForm> form = CreateMessageDialog(QStringLiteral("Go on?"), c.Type, c.Buttons);
            EXPECT_EQ(form->Caption(), QString::fromLatin1(c.Caption));
            EXPECT_EQ(ButtonNames(*form), c.Names);
            EXPECT_EQ(NameWhere(*form, &TKorrinButton::Default), QString::fromLatin1(c.Default));
            EXPECT_EQ(NameWhere(*form, &TKorrinButton::Cancel), QString::fromLatin1(c.Cancel));
            Press(*form, key);
            EXPECT_EQ(form->ModalResult(), key == Qt::Key_Escape ? c.Escape : c.Enter);
        }
    }
    // The results are written as plain numbers, so that a change to the values behind the mr
    // constants fails here. Captions carry the "&" of the access key, while the object names
    // compared above have neither "&" nor blanks: "N&o to All" belongs to "NoToAll".
    const struct {
        B Button;
        const char *Caption;
        int Result;
    } buttons[] = {{B::mbYes, "&Yes", 6},
                   {B::mbNo, "&No", 7},
                   {B::mbOK, "OK", 1},
                   {B::mbCancel, "Cancel", 2},
                   {B::mbAbort, "&Abort", 3},
                   {B::mbRetry, "&Retry", 4},
                   {B::mbIgnore, "&Ignore", 5},
                   {B::mbAll, "&All", 12},
                   {B::mbNoToAll, "N&o to All", 13},
                   {B::mbYesToAll, "Yes to &All", 14},
                   {B::mbClose, "&Close", 8}};
    for (const auto &b : buttons) {
        EXPECT_EQ(MessageDialogs::ButtonCaption(b.Button), QString::fromLatin1(b.Caption));
        EXPECT_EQ(MessageDialogs::ButtonResult(b.Button), b.Result);
    }
}

TEST(MessageDlg, ShownModallyItAnswersTheButtonPressed)
{
    // Queued before the call, since MessageDlg does not return until the dialog has been answered.
    PressInModalDialog(Qt::Key_Escape);
    EXPECT_EQ(MessageDlg(QStringLiteral("Save changes?"), TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}), mrNo);
    PressInModalDialog(Qt::Key_Return);
    EXPECT_EQ(MessageDlg(QStringLiteral("Save changes?"), TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}), mrYes);
    // Ignore is neither the default nor the cancel button of this set, so it is clicked by its
    // object name instead of being reached through Enter or Escape.
    QTimer::singleShot(0, [] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            dialog->findChild<TKorrinButton *>(QStringLiteral("Ignore"))->click();
        }
    });
    EXPECT_EQ(MessageDlgPosHelp(QStringLiteral("Disk error"), TMsgDlgType::mtError,
                                {B::mbAbort, B::mbRetry, B::mbIgnore}, 0, 20, 30, QString()),
              mrIgnore);
    // Closing the window answers mrCancel although the dialog has no Cancel button. Escape on the
    // same single OK button gives mrOk, so the two ways out must not be treated as one.
    QTimer::singleShot(0, [] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            dialog->close();
        }
    });
    EXPECT_EQ(MessageDlg(QStringLiteral("Closed by its frame"), TMsgDlgType::mtWarning, {B::mbOK}), mrCancel);
}

// Fault pinned: a message shown while a statement pumped the loop kept its
// first press back (or its closing until the statement ended), so the user
// had to answer it again.
TEST(MessageDlg, AnswersItsFirstPressWhileAStatementRuns)
{
    QStringList texts;
    int result = mrNone;
    // Stands for the running statement. It lives to the end of the test, so the message is opened
    // and answered inside it.
    TMainThreadBusy::TScope statement(nullptr);
    // The call is wrapped in a lambda that writes to result by reference, because the message has
    // to be opened while AnswerEach is there to answer it.
    MessageAnswers::AnswerEach(
        [&] {
            result = MessageDlg(QStringLiteral("Stop now?"), TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo});
        },
        texts);
    // The result shows that the press took effect, and the single text that the message did not
    // come up a second time.
    EXPECT_EQ(result, mrYes);
    EXPECT_EQ(texts, QStringList{"Stop now?"});
}

TEST(MessageDlg, CtrlCCopiesTheWholeText)
{
    std::unique_ptr<TMessageForm> form =
        CreateMessageDialog(QStringLiteral("Delete the table?"), TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo});
    QClipboard *clipboard = QGuiApplication::clipboard();
    // A known text in the clipboard makes a copy by the wrong key combination visible.
    clipboard->setText(QStringLiteral("before"));
    Press(*form, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << "Ctrl alone";
    Press(*form, Qt::Key_C, Qt::ControlModifier);
    // A divider is 27 dashes and a CR LF; it stands before the caption, between the parts and at
    // the end.
    const QString divider = QString(27, QLatin1Char('-')) + QStringLiteral("\r\n");
    // Each button adds its caption without the "&" and then three blanks, the last button
    // included, so the line for "&Yes" and "&No" ends in blanks.
    EXPECT_EQ(clipboard->text(), divider + QStringLiteral("Confirm\r\n") + divider +
                                     QStringLiteral("Delete the table?\r\n") + divider +
                                     QStringLiteral("Yes   No   \r\n") + divider);
    EXPECT_EQ(form->ModalResult(), mrNone) << "the dialog stays open";
}

TEST(MessageDlg, LaidOutInDialogUnitsOfItsFont)
{
    std::unique_ptr<TMessageForm> form = CreateMessageDialog(
        QStringLiteral("The database is locked.\nTry again later."), TMsgDlgType::mtWarning, {B::mbRetry, B::mbCancel});
    const QFontMetrics metrics(form->font());
    // The average letter width: the advance of the 52 sample letters divided by 52. A horizontal
    // dialog unit is a quarter of it and a vertical one an eighth of the font height. With an
    // average of 7 pixels, a margin of 8 units is 8 * 7 / 4 = 14 pixels.
    const int cx = metrics.horizontalAdvance(QLatin1String(UxGuide::AverageLetters)) / 52;
    const int cy = metrics.height();
    auto *image = form->findChild<TImageControl *>(QStringLiteral("Image"));
    auto *message = form->findChild<TKorrinLabel *>(QStringLiteral("Message"));
    auto *retry = form->findChild<TKorrinButton *>(QStringLiteral("Retry"));
    auto *cancel = form->findChild<TKorrinButton *>(QStringLiteral("Cancel"));
    // Stops the test if a control is missing, since the lines below use all four pointers.
    ASSERT_TRUE(image && message && retry && cancel);
    const int horzMargin = UxGuide::MulDiv(8, cx, 4);
    const int vertMargin = UxGuide::MulDiv(8, cy, 8);
    EXPECT_EQ(image->geometry().topLeft(), QPoint(horzMargin, vertMargin));
    EXPECT_EQ(message->x(), horzMargin + image->width() + UxGuide::MulDiv(10, cx, 4));
    EXPECT_EQ(message->y(), vertMargin);
    // Fifty units are the least width, which a longer caption may exceed. Both buttons then share
    // one width.
    EXPECT_GE(retry->width(), UxGuide::MulDiv(50, cx, 4));
    EXPECT_EQ(retry->width(), cancel->width());
    EXPECT_EQ(retry->height(), UxGuide::MulDiv(14, cy, 8));
    // In the table's order: Cancel before Retry.
    EXPECT_EQ(retry->x() - cancel->geometry().right() - 1, UxGuide::MulDiv(4, cx, 4));
    // Compares the space left of the first button with the space right of the last. One pixel of
    // difference is allowed because an odd remainder cannot be halved: 101 pixels split into 50
    // and 51. QRect::right() is the last column inside the rectangle, hence the extra 1 taken off.
    EXPECT_LE(std::abs(cancel->x() - (form->ClientWidth() - retry->geometry().right() - 1)), 1)
        << "the buttons are centred";
    EXPECT_EQ(form->ClientHeight() - retry->geometry().bottom() - 1, vertMargin);
    EXPECT_GE(form->ClientWidth(), UxGuide::MulDiv(120, cx, 4));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "a dialog border";

    form->show();
    const QImage shot = Screenshots::Save(*form, QStringLiteral("message_dialog_warning"));
    // This corner lies inside the margins, clear of the icon and the text, so it gives the plain
    // background.
    const QRgb background = shot.pixel(2, 2);
    int iconPixels = 0;
    const QRect icon = image->geometry();
    // Counts the pixels of the icon's rectangle that differ from the background. Asking for more
    // than a quarter leaves room for transparent corners: an icon of 32 by 32 would need more than
    // 256 of its 1024 pixels.
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
        for (int x = icon.left(); x <= icon.right(); ++x) {
            iconPixels += shot.pixel(x, y) != background ? 1 : 0;
        }
    }
    EXPECT_GT(iconPixels, icon.width() * icon.height() / 4) << "the warning icon is drawn";
    // Looks at the first 30 pixels of the first line, where the text starts, so that ink is not
    // lost in a large empty area.
    const QRect text = PixelSamples::InImage(shot, *message, *form, QRect(0, 0, 30, metrics.height()));
    const QColor ground = PixelSamples::Ground(shot, text);
    EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(shot, text, ground), ground), 4.5) << "the message is drawn";
}

TEST(MessageDlg, LongTextWrapsAtHalfTheScreenAndNeverLeavesTheWorkArea)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // The available geometry leaves out panels and docks, so it can be smaller than the screen
    // whose half limits the text width.
    const QRect work = screen->availableGeometry();
    // The first two texts are too wide and have to wrap, one at its blanks and one inside a long
    // word. The third has 2000 short lines, so wrapping cannot help and the text has to scroll.
    const struct {
        const char *Name;
        QString Text;
        bool Scrolls;
    } cases[] = {
        {"words", QStringLiteral("word ").repeated(200).trimmed(), false},
        // A path is one long word: it grew the dialog to thousands of pixels.
        {"path", QStringLiteral("Cannot open /home/user/") + QString(590, u'x') + QStringLiteral(".db"), false},
        {"tall", QStringLiteral("line\n").repeated(2000), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TMessageForm> form = CreateMessageDialog(c.Text, TMsgDlgType::mtInformation, {B::mbOK});
        auto *message = form->findChild<TKorrinLabel *>(QStringLiteral("Message"));
        auto *image = form->findChild<TImageControl *>(QStringLiteral("Image"));
        const QFontMetrics metrics(form->font());
        // The icon and the gap of 10 units beside it count towards the half screen, so the text
        // gets what is left. On a screen 1920 pixels wide, with a 32 pixel icon and an average
        // letter of 8 pixels, that is 960 - 52 = 908, and the check allows 4 more.
        const int iconPart =
            image->width() +
            UxGuide::MulDiv(10, metrics.horizontalAdvance(QLatin1String(UxGuide::AverageLetters)) / 52, 4);
        EXPECT_LE(message->width(), screen->geometry().width() / 2 - iconPart + 4);
        EXPECT_GT(message->height(), 5 * metrics.height()) << "wrapped";
        EXPECT_EQ(form->findChild<QScrollArea *>() != nullptr, c.Scrolls);
        form->show();
        // Measured with the window frame and after show, because the frame is not known before the
        // window exists.
        EXPECT_TRUE(work.contains(form->frameGeometry()))
            << form->frameGeometry().width() << " x " << form->frameGeometry().height();
        auto *ok = form->findChild<TKorrinButton *>(QStringLiteral("OK"));
        // Compares the button's geometry with the form's own rectangle, which holds as long as the
        // button sits directly on the form and not inside the scroll area.
        EXPECT_TRUE(form->rect().contains(ok->geometry())) << "the button stays in reach";
        Screenshots::Save(*form, QStringLiteral("message_dialog_long_") + QString::fromLatin1(c.Name));
    }
}

TEST(MessageDlg, CustomDialogsRightToLeft)
{
    // A custom dialog has no caption of its own kind, such as "Warning", and takes the
    // application's display name.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tessaly Solo"));
    // The form picks up the direction while it is created, so it is set before that call and put
    // back right after it. Later tests are then laid out from left to right again.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    std::unique_ptr<TMessageForm> form = CreateMessageDialog(QStringLiteral("Hello"), TMsgDlgType::mtCustom, {B::mbOK});
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(form->Caption(), QStringLiteral("Tessaly Solo"));
    // Searched without a name, so an image control under another name would be found too.
    EXPECT_EQ(form->findChild<TImageControl *>(), nullptr) << "no icon";
    auto *message = form->findChild<TKorrinLabel *>(QStringLiteral("Message"));
    const QFontMetrics metrics(form->font());
    const int horzMargin =
        UxGuide::MulDiv(8, metrics.horizontalAdvance(QLatin1String(UxGuide::AverageLetters)) / 52, 4);
    // Without an icon the message itself starts at the margin, which is the right one here: its
    // right edge keeps the distance that the left edge would otherwise have.
    EXPECT_EQ(message->geometry().right() + 1, form->ClientWidth() - horzMargin) << "mirrored";
}
