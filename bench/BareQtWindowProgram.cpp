// SPDX-License-Identifier: GPL-3.0-or-later
// The reference of the main-window start benchmark: the least a Qt Widgets
// program does to put one empty main window on screen. At the window's first
// paint (the event the program logs as "main window shown") it prints its peak
// memory and quits.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>

#include <cstdio>

namespace {

// The process's peak resident size in kB, as the harness reads it for the program.
long PeakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// Quits at the window's first expose or paint, the events the program's start-up watches.
class TFirstPaintQuit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Expose || AEvent->type() == QEvent::Paint) {
            AWatched->removeEventFilter(this);
            std::printf("main window shown %ld\n", PeakKilobytes());
            std::fflush(stdout);
            QCoreApplication::quit();
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    TFirstPaintQuit quit;
    window.installEventFilter(&quit);
    window.show();
    return QApplication::exec();
}
