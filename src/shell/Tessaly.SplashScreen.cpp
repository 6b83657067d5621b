// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Tessaly.SplashScreen.h"

#include "shell/Tessaly.HelpAboutView.h"
#include "shell/Tessaly.HelpAboutViewModel.h"

#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"
#include "ui/forms/WindowPlacement.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.UI.FormPlacement.Intf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

// How long the splash waits for the window system to show it before it paints anyway.
constexpr qint64 ExposeWaitMs = 1000;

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
    auto model = std::make_unique<TTessalyHelpAboutViewModel>();
    Splash = TViewFactory::CreateView(model.get());
    if (QWidget *form = SplashForm()) {
        // A splash window: no frame or caption from the window manager, above the other windows.
        form->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // The splash goes by itself: the About box's close button is not its own.
        if (auto *view = form->findChild<TTessalyHelpAboutView *>()) {
            view->CloseButton()->hide();
        }
        PlaceSplashOnMainMonitor(form);
    }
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
