// SPDX-License-Identifier: GPL-3.0-or-later
// The program's application object and its last-resort error handling: an
// exception that escapes an event handler is caught where Qt dispatches the
// event, written to this run's bug report beside the run log (without the
// user's name, host or home folder), logged, and shown to the user through
// the option-dialog service. Termination signals end the event loop through a
// socket notifier, so nothing but a write runs in the signal handler. Start-up
// makes the object; main thread.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace CrashReport {

// Who runs the program: the words a report must not carry.
struct TIdentity {
    QStringList HomeFolders;
    // Login name and, when the account has one, the person's name.
    QStringList UserNames;
    QString HostName;
    bool Elevated = false;

    static TIdentity Current();
};

// AText with each home folder replaced by "<home>", each user name by
// "<user>" and the host name by "<host>" (names as whole words, any case).
QString Scrub(const QString &AText, const TIdentity &AIdentity);
// The exception's class name ("Exception" for what is none); its message is
// ApplicationErrors::ErrorText.
QString ExceptionClassName(const std::exception_ptr &AError);
// The whole report of one error caught in AWhere, already scrubbed.
QString ReportText(const std::exception_ptr &AError, const QString &AWhere, const TIdentity &AIdentity);
// Appends AText to this run's bug report ("<run log>.bugreport.txt") while
// diagnostics are on; the file's name, or empty when nothing was written.
// Never throws.
QString WriteReport(const QString &AText);
// Writes, logs ('unhandled exception: %s "%s" -- see %s') and queues the
// dialog; never throws. Any thread (the dialog waits for the main thread).
void Report(const std::exception_ptr &AError, const QString &AWhere);

// The dialog's text for one error.
QString DialogText(const std::exception_ptr &AError, const QString &AReportFile);

} // namespace CrashReport

class TTessalyApplication : public QApplication {
    Q_OBJECT
public:
    TTessalyApplication(int &AArgc, char **AArgv);
    ~TTessalyApplication() override;

    // Catches what an event handler lets escape and reports it; the event then
    // counts as not handled.
    bool notify(QObject *AReceiver, QEvent *AEvent) override;

    // From now on SIGTERM, SIGINT and SIGHUP end the event loop (exit code 0);
    // AOnSignal runs first, on the main thread, with the signal's number.
    void QuitOnSignals(std::function<void(int)> AOnSignal = {});
    // The signals' earlier handling back, and no quit request pending.
    void RestoreSignals();
    // A signal asked the program to end (also before its main loop runs).
    bool QuitRequested() const { return FQuitRequested; }

private:
    void SignalArrived();

    std::unique_ptr<QSocketNotifier> FSignalNotifier;
    std::function<void(int)> FOnSignal;
    bool FQuitRequested = false;
};
