// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the message dialog a test makes come up, as a user would, noting
// what it said.
#pragma once

#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace MessageAnswers {

// Once the next message dialog shows: its text into AText, then AKey pressed in it.
inline void AnswerNext(int AKey, QString &AText)
{
    QTimer::singleShot(0, [AKey, &AText] {
        if (auto *form = qobject_cast<TMessageForm *>(QApplication::activeModalWidget())) {
            AText = form->findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
            QKeyEvent key(QEvent::KeyPress, AKey, Qt::NoModifier);
            QApplication::sendEvent(form, &key);
        }
    });
}

// Runs AAction, answering each message dialog it brings up once with Enter,
// pressed as the user does (the platform's key reaches the window first), and
// noting its text in ATexts. A timer of its own: one of the caller's may not
// fire while a step runs. An answered dialog is waited for until it closes,
// however slow the machine; one still open long after its answer is a
// failure, and is hidden so the run goes on.
inline void AnswerEach(const std::function<void()> &AAction, QStringList &ATexts)
{
    QPointer<TMessageForm> answered;
    QDeadlineTimer answeredAt;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *form = qobject_cast<TMessageForm *>(QApplication::activeModalWidget());
        if (form == nullptr || !form->isVisible()) {
            return;
        }
        if (form == answered) {
            if (answeredAt.hasExpired()) {
                ADD_FAILURE() << "a message stayed open after its answer";
                form->hide();
            }
            return;
        }
        answered = form;
        answeredAt = QDeadlineTimer(30000);
        ATexts << form->findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
        QTest::keyClick(form->windowHandle(), Qt::Key_Return);
    });
    timer.start();
    AAction();
}

} // namespace MessageAnswers
