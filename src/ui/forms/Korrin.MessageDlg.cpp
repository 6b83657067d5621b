// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.MessageDlg.h"

#include "system/MainThreadBusy.h"
#include "ui/Korrin.Localization.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/images/Pictures.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>

#include <algorithm>

namespace {

// Builds message boxes in code and runs them modally. CreateMessageDialog measures the icon, text
// and buttons first, derives the client size from them and then places the controls; MessageDlg
// goes through MessageDlgPosHelp, which may move the finished form before showing it. Captions,
// object names and modal results come from one table indexed by the button's enum value.
// TMessageForm registers itself, and once shown its native window, with TMainThreadBusy, and its
// destructor takes both back. CopyText finds the message label by the object name the builder
// gives it, so the two must agree.
struct TButtonInfo {
    TMsgDlgBtn Button;
    const char *Name;
    const char *Caption;
    int Result;
};

// Info indexes this table by enum value, so the rows must keep the order of TMsgDlgBtn: mbCancel
// is 3 and its row is at index 3. The same order is the order of the buttons on screen.
constexpr TButtonInfo Buttons[] = {
    {TMsgDlgBtn::mbYes, "Yes", "&Yes", mrYes},
    {TMsgDlgBtn::mbNo, "No", "&No", mrNo},
    {TMsgDlgBtn::mbOK, "OK", "OK", mrOk},
    {TMsgDlgBtn::mbCancel, "Cancel", "Cancel", mrCancel},
    {TMsgDlgBtn::mbAbort, "Abort", "&Abort", mrAbort},
    {TMsgDlgBtn::mbRetry, "Retry", "&Retry", mrRetry},
    {TMsgDlgBtn::mbIgnore, "Ignore", "&Ignore", mrIgnore},
    {TMsgDlgBtn::mbAll, "All", "&All", mrAll},
    {TMsgDlgBtn::mbNoToAll, "NoToAll", "N&o to All", mrNoToAll},
    {TMsgDlgBtn::mbYesToAll, "YesToAll", "Yes to &All", mrYesToAll},
    {TMsgDlgBtn::mbHelp, "Help", "&Help", mrNone},
    {TMsgDlgBtn::mbClose, "Close", "&Close", mrClose},
};

const TButtonInfo &Info(TMsgDlgBtn AButton)
{
    return Buttons[int(AButton)];
}

const QString Divider = QString(27, QLatin1Char('-')) + QStringLiteral("\r\n");

// AHasIcon tells whether the result counts: for mtCustom it is false and the returned
// SP_CustomBase is a mere filler.
QStyle::StandardPixmap IconOf(TMsgDlgType AType, bool &AHasIcon)
{
    AHasIcon = true;
    switch (AType) {
    case TMsgDlgType::mtWarning:
        return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError:
        return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation:
        return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::mtConfirmation:
        return QStyle::SP_MessageBoxQuestion;
    case TMsgDlgType::mtCustom:
        break;
    }
    AHasIcon = false;
    return QStyle::SP_CustomBase;
}

QFont DialogFont()
{
    // The guide's font is preferred; without a registered guide the application's font serves, so
    // a box can still be built.
    if (const std::shared_ptr<IUxGuide> guide = TryGetService<IUxGuide>()) {
        return guide->GetMainFont();
    }
    return QApplication::font();
}

// The primary monitor, where the dialog shows.
WindowPlacement::TMonitor DialogMonitor()
{
    const QList<WindowPlacement::TMonitor> monitors = FormPlacement::Monitors();
    // With no monitors reported, a fixed size keeps the layout arithmetic below working with
    // usable numbers.
    return monitors.isEmpty() ? WindowPlacement::TMonitor{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)}
                              : monitors.first();
}

int ScreenWidth()
{
    return DialogMonitor().Bounds.width();
}

// The room a dialog's client area has: the work area less what a window
// manager's frame and caption may take.
QSize ClientRoom(const QWidget &AForm)
{
    const QRect work = DialogMonitor().WorkArea;
    const int frame = AForm.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &AForm);
    const int caption = AForm.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &AForm);
    // With a work area of 1920 x 1040, a frame of 1 and a caption of 24 this gives 1916 x 988. The
    // lower bound of 1 keeps the size positive on a tiny work area or under a style with large
    // metrics.
    return QSize(std::max(1, work.width() - 4 * frame), std::max(1, work.height() - 2 * caption - 4 * frame));
}

} // namespace

namespace MessageDialogs {

QString Caption(TMsgDlgType AType)
{
    switch (AType) {
    case TMsgDlgType::mtWarning:
        return Localize(QStringLiteral("Warning"));
    case TMsgDlgType::mtError:
        return Localize(QStringLiteral("Error"));
    case TMsgDlgType::mtInformation:
        return Localize(QStringLiteral("Information"));
    case TMsgDlgType::mtConfirmation:
        return Localize(QStringLiteral("Confirm"));
    case TMsgDlgType::mtCustom:
        break;
    }
    return QGuiApplication::applicationDisplayName();
}

QString ButtonName(TMsgDlgBtn AButton)
{
    return QString::fromLatin1(Info(AButton).Name);
}

QString ButtonCaption(TMsgDlgBtn AButton)
{
    return Localize(QString::fromLatin1(Info(AButton).Caption));
}

int ButtonResult(TMsgDlgBtn AButton)
{
    return Info(AButton).Result;
}

QSize TextRoom(const QWidget &AForm)
{
    const QSize room = ClientRoom(AForm);
    return QSize(std::min(ScreenWidth() / 2, room.width()), room.height());
}

} // namespace MessageDialogs

TMessageForm::TMessageForm(QWidget *AOwner) : TViewForm(AOwner)
{
    // Shown from inside a statement's pump (a Cancel pressed while work runs),
    // or with work running under its own loop, it still answers the first press.
    TMainThreadBusy::Instance().AllowDuringBusy(this, true);
}

TMessageForm::~TMessageForm()
{
    TMainThreadBusy &busy = TMainThreadBusy::Instance();
    // A form that was never shown may have no native window, hence the check.
    if (QWindow *window = windowHandle()) {
        busy.DisallowDuringBusy(window);
    }
    busy.DisallowDuringBusy(this);
}

void TMessageForm::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    // The platform's key presses and its closing reach the window first.
    if (QWindow *window = windowHandle()) {
        TMainThreadBusy::Instance().AllowDuringBusy(window, true);
    }
}

QString TMessageForm::CopyText() const
{
    QString buttons;
    // Captions lose their hotkey marks, so "&Yes" is copied as "Yes" and three spaces.
    for (const TKorrinButton *button : findChildren<TKorrinButton *>()) {
        buttons += button->Caption().remove(QLatin1Char('&')) + QStringLiteral("   ");
    }
    const auto *message = findChild<TKorrinLabel *>(QStringLiteral("Message"));
    return Divider + windowTitle() + QStringLiteral("\r\n") + Divider + (message ? message->Caption() : QString()) +
           QStringLiteral("\r\n") + Divider + buttons + QStringLiteral("\r\n") + Divider;
}

void TMessageForm::keyPressEvent(QKeyEvent *AEvent)
{
    // Ctrl alone: Ctrl+Shift+C and the like are left to others.
    if (AEvent->key() == Qt::Key_C && (AEvent->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        QApplication::beep();
        QGuiApplication::clipboard()->setText(CopyText());
        AEvent->accept();
        return;
    }
    TViewForm::keyPressEvent(AEvent);
}

std::unique_ptr<TMessageForm> CreateMessageDialog(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons)
{
    auto form = std::make_unique<TMessageForm>();
    form->setObjectName(QStringLiteral("MessageForm"));
    auto *panel = new QWidget(form.get());
    form->setCentralWidget(panel);
    form->setFont(DialogFont());
    panel->setFont(form->font());
    form->setLayoutDirection(QGuiApplication::layoutDirection());
    const bool rightToLeft = form->layoutDirection() == Qt::RightToLeft;
    form->SetCaption(MessageDialogs::Caption(ADlgType));

    // Dialog units of the dialog font: the average of the 52 letters.
    const QFontMetrics metrics(form->font());
    // The divisor must equal the number of characters in AverageLetters, or each horizontal
    // measure below shifts with it.
    const int cx = metrics.horizontalAdvance(QLatin1String(UxGuide::AverageLetters)) / 52;
    const int cy = metrics.height();
    // A horizontal unit is a quarter of the average letter width, a vertical one an eighth of the
    // font height. With cx 8 and cy 16, dluX(50) is 100 pixels and dluY(14) is 28.
    const auto dluX = [cx](int AUnits) { return UxGuide::MulDiv(AUnits, cx, 4); };
    const auto dluY = [cy](int AUnits) { return UxGuide::MulDiv(AUnits, cy, 8); };
    const int horzMargin = dluX(8);
    const int vertMargin = dluY(8);
    const int horzSpacing = dluX(10);
    const int vertSpacing = dluY(10);
    const int buttonHeight = dluY(14);
    const int buttonSpacing = dluX(4);

    QList<TMsgDlgBtn> shown;
    // The buttons share one width: 50 units, or more if the widest caption, measured without its
    // hotkey mark, plus 8 pixels needs it.
    int buttonWidth = dluX(50);
    // The loop runs over the table and not over the caller's set, so the order in which the caller
    // listed the buttons has no effect.
    for (const TButtonInfo &info : Buttons) {
        // Help has no help system to call here.
        if (AButtons.Contains(info.Button) && info.Button != TMsgDlgBtn::mbHelp) {
            shown.append(info.Button);
            const QString caption = ToolsVcl::StripHotkey(MessageDialogs::ButtonCaption(info.Button));
            buttonWidth = std::max(buttonWidth, metrics.horizontalAdvance(caption) + 8);
        }
    }

    bool hasIcon = false;
    const QStyle::StandardPixmap iconKind = IconOf(ADlgType, hasIcon);
    QSize iconSize(0, 0);
    // Stays 0 without an icon, so the text then starts right at the margin.
    int iconPart = 0;
    TImageControl *image = nullptr;
    if (hasIcon) {
        const int extent = form->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, form.get());
        const QIcon icon = form->style()->standardIcon(iconKind, nullptr, form.get());
        image = new TImageControl(panel);
        image->setObjectName(QStringLiteral("Image"));
        // A device pixel ratio of 1.0 makes the image's pixel size equal to its layout size.
        image->SetPicture(TPicture(icon.pixmap(QSize(extent, extent), 1.0).toImage()));
        // Read back from the picture, as QIcon may return a pixmap smaller than the size asked
        // for.
        iconSize = image->Picture().Graphic().size();
        iconPart = iconSize.width() + horzSpacing;
    }

    // Half the screen wide at most, and never past the work area: a word
    // longer than that breaks where the line ends, a text taller scrolls.
    const QSize room = ClientRoom(*form);
    auto *message = new TKorrinLabel(panel);
    message->setObjectName(QStringLiteral("Message"));
    message->SetWordWrap(true);
    message->SetAlignment(TAlignment::taLeftJustify);
    message->SetCaption(AMsg);
    const int scrollBar = form->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form.get());
    // On a 1920 wide screen with room for 1916, a margin of 16 and an icon part of 52, the limit
    // is min(960, 1884) - 52 = 908. The icon's share comes off after the halving, so icon and text
    // together keep within half the screen.
    const int textWidthLimit = std::max(1, std::min(ScreenWidth() / 2, room.width() - 2 * horzMargin) - iconPart);
    QSize textSize = message->TextSize(textWidthLimit);
    // What the work area leaves once the button row, the spacing and both margins are taken, but
    // no less than one button's height.
    const int textHeightLimit = std::max(buttonHeight, room.height() - buttonHeight - vertSpacing - 2 * vertMargin);
    QScrollArea *scroller = nullptr;
    if (textSize.height() > textHeightLimit) {
        scroller = new QScrollArea(panel);
        scroller->setObjectName(QStringLiteral("MessageScroller"));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroller->setBackgroundRole(QPalette::Window);
        scroller->viewport()->setBackgroundRole(QPalette::Window);
        scroller->viewport()->setAutoFillBackground(true);
        // The scroll bar takes its width from the text, so the text is wrapped and measured again
        // for the narrower column.
        textSize = message->TextSize(std::max(1, textWidthLimit - scrollBar));
        // Scrolled, the label paints its own ground.
        message->setAttribute(Qt::WA_TranslucentBackground, false);
        message->setAttribute(Qt::WA_NoSystemBackground, false);
        message->setBackgroundRole(QPalette::Window);
        message->setAutoFillBackground(true);
        message->setParent(scroller);
        // The scroll area does not resize its widget by default, so the label needs its full size
        // here. The 4 pixels are the same slack the unscrolled label gets below.
        message->setGeometry(0, 0, textSize.width() + 4, textSize.height());
        // The scroll area takes ownership of the label. It is still a descendant of the form, so
        // CopyText goes on finding it.
        scroller->setWidget(message);
    }
    // When scrolled, this is the visible part: the text's width plus the bar, and the height limit
    // in place of the text's full height.
    const QRect textRect(QPoint(0, 0),
                         scroller != nullptr ? QSize(textSize.width() + scrollBar, textHeightLimit) : textSize);

    const int count = int(shown.size());
    // Three buttons of 100 with a spacing of 8 need 316. The check for none keeps the spacing term
    // from going negative.
    const int groupWidth = count > 0 ? buttonWidth * count + buttonSpacing * (count - 1) : 0;
    const int textAreaHeight = std::max(iconSize.height(), textRect.height());
    const int clientHeight = buttonHeight + textAreaHeight + vertSpacing + 2 * vertMargin;
    // The wider of the icon with its text and the button row decides, plus both margins, with a
    // floor of 120 units (240 pixels when cx is 8).
    const int clientWidth =
        std::max(std::max(iconPart + textRect.width(), groupWidth) + 2 * horzMargin, UxGuide::MulDiv(120, cx, 4));
    form->setFixedSize(clientWidth, clientHeight);
    form->SetPosition(TPosition::poScreenCenter);
    QRect bounds = form->frameGeometry();
    bounds.moveCenter(DialogMonitor().Bounds.center());
    // Centred already here, because MessageDlgPosHelp may replace just one coordinate and keeps
    // the other from this position.
    form->move(bounds.topLeft());

    // Right-to-left reading mirrors the icon and the text.
    const auto place = [&](QWidget *AWidget, int ALeft, int ATop, int AWidth, int AHeight) {
        // In a client area 400 wide, a 32 wide icon meant for x 16 lands at 400 - 16 - 32 = 352
        // when mirrored.
        AWidget->setGeometry(rightToLeft ? clientWidth - ALeft - AWidth : ALeft, ATop, AWidth, AHeight);
    };
    if (image != nullptr) {
        place(image, horzMargin, vertMargin, iconSize.width(), iconSize.height());
    }
    if (scroller != nullptr) {
        place(scroller, horzMargin + iconPart, vertMargin, textRect.width() + 4, textRect.height());
    } else {
        place(message, horzMargin + iconPart, vertMargin, textRect.width() + 4, textRect.height());
    }

    // With Yes and No, Enter goes to Yes and Escape to No; a lone OK takes both. The last choice
    // may be a button that is not shown: then no button in the loop below matches and none is
    // marked.
    const TMsgDlgBtn defaultButton = AButtons.Contains(TMsgDlgBtn::mbOK)    ? TMsgDlgBtn::mbOK
                                     : AButtons.Contains(TMsgDlgBtn::mbYes) ? TMsgDlgBtn::mbYes
                                                                            : TMsgDlgBtn::mbRetry;
    const TMsgDlgBtn cancelButton = AButtons.Contains(TMsgDlgBtn::mbCancel) ? TMsgDlgBtn::mbCancel
                                    : AButtons.Contains(TMsgDlgBtn::mbNo)   ? TMsgDlgBtn::mbNo
                                                                            : TMsgDlgBtn::mbOK;
    // The row is centred on the whole client width and runs left to right in both reading
    // directions, since it does not go through place.
    int left = (clientWidth - groupWidth) / 2;
    const int top = vertMargin + textAreaHeight + vertSpacing;
    for (TMsgDlgBtn kind : shown) {
        auto *button = new TKorrinButton(panel);
        button->setObjectName(MessageDialogs::ButtonName(kind));
        button->SetCommandButton(false);
        button->SetCaption(MessageDialogs::ButtonCaption(kind));
        button->SetModalResult(MessageDialogs::ButtonResult(kind));
        button->setGeometry(left, top, buttonWidth, buttonHeight);
        if (kind == defaultButton) {
            button->SetDefault(true);
            button->setFocus();
        }
        button->SetCancel(kind == cancelButton);
        left += buttonWidth + buttonSpacing;
    }
    return form;
}

// The help context and help file are accepted but have no effect, so their parameters are unnamed.
int MessageDlgPosHelp(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons, int, int AX, int AY,
                      const QString &)
{
    std::unique_ptr<TMessageForm> form = CreateMessageDialog(AMsg, ADlgType, AButtons);
    // A negative coordinate means "not given": (200, -1) sets the left edge and leaves the box
    // centred vertically.
    if (AX >= 0 || AY >= 0) {
        // Takes back the poScreenCenter set by the builder, so that showing the form does not
        // centre it over the given coordinates.
        form->SetPosition(TPosition::poDesigned);
        QRect bounds = form->frameGeometry();
        if (AX >= 0) {
            bounds.moveLeft(AX);
        }
        if (AY >= 0) {
            bounds.moveTop(AY);
        }
        form->move(bounds.topLeft());
    }
    return form->ShowModal();
}

int MessageDlg(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons, int AHelpCtx)
{
    return MessageDlgPosHelp(AMsg, ADlgType, AButtons, AHelpCtx, -1, -1, QString());
}
