// SPDX-License-Identifier: GPL-3.0-or-later
// Answers the message dialog a test makes come up, as a user would, noting
// what it said.
#pragma once

#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QTimer>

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

} // namespace MessageAnswers
