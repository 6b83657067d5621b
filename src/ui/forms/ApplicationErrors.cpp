// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/ApplicationErrors.h"

#include "ui/forms/Korrin.MessageDlg.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/UnhandledErrors.h"

#include <QApplication>
#include <QThread>

#include <deque>
#include <optional>

namespace {

// Main thread only: the texts waiting for the dialog, and whether one is open.
std::deque<QString> GPending;
bool GShowing = false;
std::optional<TApplicationExceptionHandler> GPrevious;

// The dialog's nested loop may meet further errors: they wait their turn.
void ShowText(const QString &AText)
{
    // Queued before the check, so a call made while a dialog is open just leaves its text for the
    // outer call's loop to show.
    GPending.push_back(AText);
    if (GShowing) {
        return;
    }
    GShowing = true;
    while (!GPending.empty()) {
        const QString text = GPending.front();
        // Taken out before the dialog opens, because errors met in its nested loop push to the
        // same deque.
        GPending.pop_front();
        try {
            MessageDlg(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        } catch (...) {
            // The error is in the run log already.
        }
    }
    GShowing = false;
}

} // namespace

namespace ApplicationErrors {

QString ErrorText(const std::exception_ptr &AError)
{
    try {
        // Rethrowing a null exception_ptr is undefined, so a null one goes straight to the last
        // return.
        if (AError) {
            std::rethrow_exception(AError);
        }
    } catch (const ECustomException &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

void ShowError(const std::exception_ptr &AError)
{
    // The text is made on the calling thread, so the queued call carries a string and not the
    // exception.
    const QString text = ErrorText(AError);
    QCoreApplication *app = QCoreApplication::instance();
    if (qobject_cast<QApplication *>(app) == nullptr) {
        qWarning("%s", qPrintable(text));
        return;
    }
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [text] { ShowText(text); }, Qt::QueuedConnection);
        return;
    }
    ShowText(text);
}

void InstallHandler()
{
    TApplicationExceptionHandler previous = UnhandledErrors::SetApplicationExceptionHandler(&ShowError);
    // A repeated install gets ShowError itself back; keeping that would lose the handler from
    // before the first install.
    if (!GPrevious) {
        GPrevious = std::move(previous);
    }
}

void RemoveHandler()
{
    if (GPrevious) {
        UnhandledErrors::SetApplicationExceptionHandler(std::move(*GPrevious));
        // Emptied so that a second RemoveHandler does nothing and a later InstallHandler keeps a
        // handler afresh.
        GPrevious.reset();
    }
}

} // namespace ApplicationErrors
