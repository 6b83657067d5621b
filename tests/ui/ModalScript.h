// SPDX-License-Identifier: GPL-3.0-or-later
// Answers modal windows in tests: each step runs on the next modal window
// that comes up (a dialog, a message box, the same dialog shown again), in
// order, while the code under test waits in its modal loop.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class TModalScript {
public:
    using TStep = std::function<void(QWidget &ADialog)>;

    TModalScript()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    }

    // Queues a step and starts watching; a script started afresh answers
    // the window it answered last time too, when it comes up again.
    TModalScript &Then(TStep AStep)
    {
        if (FSteps.isEmpty()) {
            FLast = nullptr;
        }
        FSteps.append(std::move(AStep));
        FTimer.start();
        return *this;
    }
    int StepsLeft() const { return int(FSteps.size()); }

private:
    void Poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == FLast || !modal->isVisible()) {
            if (modal == nullptr) {
                FLast = nullptr;
            }
            return;
        }
        if (FSteps.isEmpty()) {
            FTimer.stop();
            return;
        }
        FLast = modal;
        const TStep step = FSteps.takeFirst();
        step(*modal);
    }

    QTimer FTimer;
    QList<TStep> FSteps;
    QPointer<QWidget> FLast;
};
