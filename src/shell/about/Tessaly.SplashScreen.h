// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up splash: the About card's pictures on top of everything while
// the main window is built, centred on the monitor the main window was last on. The
// main routine creates it, the main view model shows it once the
// single-instance hand-over let the process go on, and the first modal
// window, the main window's splash timer or the open-database path removes
// it. Main thread.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QStringList>

#include <optional>

class QWidget;

// Removes the splash when a modal window comes up, so that it never covers one.
class TSplashModalGuard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
};

namespace SplashScreen {

// Top-left of a window of ASize centred on the monitor the main window's
// stored placement is nearest to; nullopt when there is no usable placement.
std::optional<QPoint> MainMonitorPosition(const QSize &ASize);

} // namespace SplashScreen

// Creates the splash unless an argument after the program's name is "-ns"
// (any case); does not show it.
void CreateSplash(const QStringList &AArguments = QCoreApplication::arguments());
void ShowSplash();
// AReason names the caller, for the reader of the code only.
void HideSplash(const QString &AReason);
void PlaceSplashOnMainMonitor(QWidget *AForm);
// The splash form, or null.
QWidget *SplashForm();
