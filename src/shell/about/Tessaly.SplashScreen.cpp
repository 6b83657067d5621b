// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/about/Tessaly.SplashScreen.h"

#include "shell/about/Tessaly.HelpAboutView.h"

#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/forms/WindowPlacement.h"
#include "ui/images/ScreenMetrics.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.UI.FormPlacement.Intf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <memory>

namespace {

// How long the splash waits for the window system to show it before it paints anyway.
constexpr qint64 ExposeWaitMs = 1000;

// The About card's pictures where the card shows them, on its black-framed
// white ground, at the screen's pixels per inch.
QImage CardPicture(int APixelsPerInch)
{
    const HelpAbout::TCardScale scale = HelpAbout::ScaleOf(HelpAbout::StepOf(APixelsPerInch));
    const auto scaled = [&scale](int AValue) { return AValue * scale.Percent / 100; };
    QImage card(scaled(460) + 2, scaled(340) + 2, QImage::Format_RGB32);
    card.fill(Qt::black);
    QPainter painter(&card);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect inner = card.rect().adjusted(1, 1, -1, -1);
    painter.fillRect(inner, Qt::white);
    const QImage header = HelpAbout::Picture(scale.Header);
    const int headerHeight = int(std::lround(header.height() * scale.PictureScale));
    painter.drawImage(QRect(inner.left(), inner.top(), inner.width(), headerHeight), header);
    const QImage logo = HelpAbout::Picture(scale.Logo);
    const QSize logoSize(int(std::lround(logo.width() * scale.PictureScale)),
                         int(std::lround(logo.height() * scale.PictureScale)));
    painter.drawImage(QRect(QPoint(inner.left() + scaled(20), inner.top() + headerHeight + scaled(56)), logoSize),
                      logo);
    return card;
}

// The splash window: one prepared picture, painted as it is. No layout, no
// text and no controls, so nothing of its making is work the main window
// does again. Owned by the splash state; main thread.
class TSplashCard : public QWidget {
public:
    TSplashCard()
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          FPicture(CardPicture(ScreenMetrics::HorzPixelsPerInch()))
    {
        setObjectName(QStringLiteral("SplashScreen"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(FPicture.size());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(rect(), FPicture);
    }

private:
    QImage FPicture;
};

// The splash's state, for the whole process.
std::unique_ptr<QObject> Splash;
std::unique_ptr<TSplashModalGuard> Guard;
bool GuardInstalled = false;

} // namespace

bool TSplashModalGuard::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::Show && AWatched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(AWatched);
        if (widget->isWindow() && widget->windowModality() != Qt::NonModal && widget != SplashForm()) {
            HideSplash(QStringLiteral("TSplashModalGuard.ModalBegin"));
        }
    }
    return false;
}

namespace SplashScreen {

std::optional<QPoint> MainMonitorPosition(const QSize &ASize)
{
    const auto settings = GetPlacementSettings();
    if (!settings) {
        return std::nullopt;
    }
    QString value;
    const QString key = QStringLiteral("TTessalyMainViewModel=");
    for (const QString &line : settings->Placements()) {
        if (line.startsWith(key)) {
            value = line.mid(key.size());
            break;
        }
    }
    if (value.isEmpty()) {
        return std::nullopt;
    }
    WindowPlacement::TWindowPlacement placement;
    try {
        placement = WindowPlacement::TextToPlacement(value);
    } catch (const ECustomException &) {
        return std::nullopt;
    }
    const QList<WindowPlacement::TMonitor> monitors = FormPlacement::Monitors();
    const int nearest = WindowPlacement::NearestMonitor(placement.NormalRect(), monitors);
    if (nearest < 0) {
        return std::nullopt;
    }
    const QRect bounds = monitors[nearest].Bounds;
    return QPoint(bounds.left() + (bounds.width() - ASize.width()) / 2,
                  bounds.top() + (bounds.height() - ASize.height()) / 2);
}

} // namespace SplashScreen

void CreateSplash(const QStringList &AArguments)
{
    for (qsizetype i = 1; i < AArguments.size(); ++i) {
        if (AArguments[i].compare(QStringLiteral("-ns"), Qt::CaseInsensitive) == 0) {
            return;
        }
    }
    if (Splash) {
        return;
    }
    // A splash window: no frame or caption from the window manager, above the other windows.
    Splash = std::make_unique<TSplashCard>();
    PlaceSplashOnMainMonitor(SplashForm());
    if (!Guard) {
        Guard = std::make_unique<TSplashModalGuard>();
    }
    if (!GuardInstalled && qApp != nullptr) {
        qApp->installEventFilter(Guard.get());
        GuardInstalled = true;
    }
}

void ShowSplash()
{
    QWidget *form = SplashForm();
    if (form == nullptr) {
        return;
    }
    form->show();
    // The window system shows the window a moment later: the card is painted
    // once it is there, else the building of the main window, which runs no
    // event loop, would leave an empty (black) window on the screen.
    QElapsedTimer waited;
    waited.start();
    while (form->windowHandle() != nullptr && !form->windowHandle()->isExposed() && waited.elapsed() < ExposeWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QCoreApplication::processEvents();
    form->repaint();
}

void HideSplash(const QString &)
{
    if (GuardInstalled) {
        if (qApp != nullptr) {
            qApp->removeEventFilter(Guard.get());
        }
        GuardInstalled = false;
    }
    if (Splash) {
        // Off the screen at once: a modal window's loop, which may be what
        // comes next, would keep a deferred deletion waiting on top of it.
        if (QWidget *form = SplashForm()) {
            form->hide();
        }
        // The guard may be reporting from inside the splash's own events.
        Splash.release()->deleteLater();
        TLogging::CheckStartupTime(14000);
    }
}

void PlaceSplashOnMainMonitor(QWidget *AForm)
{
    if (AForm == nullptr) {
        return;
    }
    if (const std::optional<QPoint> position = SplashScreen::MainMonitorPosition(AForm->frameGeometry().size())) {
        if (auto *form = qobject_cast<TKorrinForm *>(AForm)) {
            form->SetPosition(TPosition::poDesigned);
        }
        AForm->move(*position);
    }
}

QWidget *SplashForm()
{
    return qobject_cast<QWidget *>(Splash.get());
}
