// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/startup/Tessaly.Application.h"

#include "shell/TessalyVersion.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/ApplicationErrors.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"
#include "system/MainThreadBusy.h"
#include "system/ThreadIdentity.h"
#include "system/UnhandledErrors.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QThread>

#include <cxxabi.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <typeinfo>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>

namespace {

// The position of a signal here is also the position of its saved action in GPreviousActions;
// QuitOnSignals and RestoreSignals walk both arrays in step.
constexpr int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The signal handler's only way out: one byte (the signal's number) into a socket.
int GSignalSockets[2] = {-1, -1};
struct sigaction GPreviousActions[std::size(QuitSignals)];

// Runs at whatever instruction the signal interrupted, so it may only call async-signal-safe
// functions: write() is one, while logging, allocation and Qt are not. The real work is done by
// SignalArrived at the other end of the socket pair.
void OnQuitSignal(int ASignal)
{
    // The interrupted code may be about to read errno after a failed call of its own, and write()
    // could change it in between.
    const int saved = errno;
    const char byte = char(ASignal);
    if (::write(GSignalSockets[0], &byte, 1) < 0) {
        // Nothing can be done inside a signal handler.
    }
    errno = saved;
}

// __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. "St13runtime_error"
// becomes "std::runtime_error"; a name it cannot read comes back as it was.
QString Demangled(const char *AName)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(AName, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : AName);
}

// Whole words only: a short login name must not eat parts of other words.
QString ReplaceWord(const QString &AText, const QString &AWord, const QString &AReplacement)
{
    // An empty word would match between any two characters that are not part of a word and scatter
    // the replacement through the text.
    if (AWord.trimmed().isEmpty()) {
        return AText;
    }
    // Lookarounds instead of \b, which would miss a name that itself ends in a dot or another
    // non-word character. For "ann", both "Ann:" and "/ann/" match, "annual" and "ann_2" do not.
    // The escape keeps a dot in a name literal.
    const QRegularExpression word(QStringLiteral("(?<![\\p{L}\\p{N}_])") + QRegularExpression::escape(AWord) +
                                      QStringLiteral("(?![\\p{L}\\p{N}_])"),
                                  QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::UseUnicodePropertiesOption);
    QString text = AText;
    return text.replace(word, AReplacement);
}

// One dialog at a time: errors that come while it is open follow it.
struct TPendingDialogs {
    std::deque<QString> Texts;
    bool Showing = false;
};
// Touched only inside the call that QueueDialog posts to the application object, so it stays in
// that object's thread and needs no lock.
TPendingDialogs GDialogs;

void ShowDialogs()
{
    // A call that arrives while an outer one waits in GetOption leaves its text in the queue; the
    // outer loop shows it next, in order of arrival.
    if (GDialogs.Showing) {
        return;
    }
    GDialogs.Showing = true;
    while (!GDialogs.Texts.empty()) {
        // Copied and removed before the dialog opens, because the queue can grow while it is open.
        const QString text = GDialogs.Texts.front();
        GDialogs.Texts.pop_front();
        // An exception that escaped here would leave Showing true, and no later error would get a
        // dialog.
        try {
            GetOptionDialog()->GetOption(QStringLiteral("Tessaly"), text, {QStringLiteral("OK")}, 0, 0);
        } catch (...) {
            // No dialog to show it in: the run log and the report have it.
            qWarning("%s", qPrintable(text));
        }
    }
    GDialogs.Showing = false;
}

void QueueDialog(const QString &AText)
{
    // Without an application object there is no event loop to deliver the queued call.
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr) {
        qWarning("%s", qPrintable(AText));
        return;
    }
    // Never inside the failed handler (a paint event, a nested dispatch): at the next turn of the loop.
    QMetaObject::invokeMethod(
        app,
        [AText] {
            GDialogs.Texts.push_back(AText);
            ShowDialogs();
        },
        Qt::QueuedConnection);
}

QString EventName(const QEvent *AEvent)
{
    // A type without a name in the enum, such as a custom event 1001, is given as its number.
    const QMetaEnum types = QMetaEnum::fromType<QEvent::Type>();
    const char *name = types.valueToKey(AEvent->type());
    return name ? QString::fromLatin1(name) : QString::number(int(AEvent->type()));
}

} // namespace

namespace CrashReport {

// Gathers the names Scrub has to remove. The environment and the account database are both asked,
// since they can disagree, for instance when HOME is overridden.
TIdentity TIdentity::Current()
{
    TIdentity identity;
    auto addHome = [&identity](const QString &AHome) {
        const QString home = QDir::cleanPath(AHome);
        // Leaves out an empty path and "/", which is no folder of one user and would match in
        // nearly every path.
        if (home.size() > 1 && !identity.HomeFolders.contains(home)) {
            identity.HomeFolders.append(home);
            // When the home is a symbolic link, a message may quote either path, so both are
            // listed. The canonical path is empty if the folder does not exist.
            const QString canonical = QFileInfo(home).canonicalFilePath();
            if (!canonical.isEmpty() && canonical != home) {
                identity.HomeFolders.append(canonical);
            }
        }
    };
    addHome(QDir::homePath());
    addHome(qEnvironmentVariable("HOME"));
    auto addUser = [&identity](const QString &AName) {
        const QString name = AName.trimmed();
        if (!name.isEmpty() && !identity.UserNames.contains(name, Qt::CaseInsensitive)) {
            identity.UserNames.append(name);
        }
    };
    // Null when the user id has no entry. The record lies in static storage that a later lookup
    // may overwrite, so its strings are converted at once.
    if (const passwd *account = ::getpwuid(::getuid())) {
        addUser(QString::fromLocal8Bit(account->pw_name));
        if (account->pw_dir) {
            addHome(QString::fromLocal8Bit(account->pw_dir));
        }
        if (account->pw_gecos) {
            // The field is a comma-separated list with the full name first: "Full Name,Room 5,,"
            // gives "Full Name".
            addUser(QString::fromLocal8Bit(account->pw_gecos).section(u',', 0, 0));
        }
    }
    addUser(qEnvironmentVariable("USER"));
    addUser(qEnvironmentVariable("LOGNAME"));
    identity.HostName = QSysInfo::machineHostName();
    identity.Elevated = ::geteuid() == 0;
    return identity;
}

// Homes go before user names: "/home/ann/x" becomes "<home>/x". The other way round,
// "/home/<user>/x" would no longer match the home folder.
QString Scrub(const QString &AText, const TIdentity &AIdentity)
{
    QString text = AText;
    // Longest first: a home inside another stays whole.
    QStringList homes = AIdentity.HomeFolders;
    std::sort(homes.begin(), homes.end(), [](const QString &A, const QString &B) { return A.size() > B.size(); });
    for (const QString &home : homes) {
        if (!home.isEmpty() && home != QStringLiteral("/")) {
            // "/home/ann" but not "/home/anne".
            const QRegularExpression folder(QRegularExpression::escape(home) + QStringLiteral("(?![\\p{L}\\p{N}_\\-])"),
                                            QRegularExpression::UseUnicodePropertiesOption);
            text.replace(folder, QStringLiteral("<home>"));
        }
    }
    QStringList users = AIdentity.UserNames;
    // Longest first here too: with "ann" and "ann example", replacing the short one first would
    // leave "<user> example" behind.
    std::sort(users.begin(), users.end(), [](const QString &A, const QString &B) { return A.size() > B.size(); });
    for (const QString &user : users) {
        text = ReplaceWord(text, user, QStringLiteral("<user>"));
    }
    text = ReplaceWord(text, AIdentity.HostName, QStringLiteral("<host>"));
    return text;
}

// Rethrowing is the way to see the type inside an exception_ptr. The handlers are tried in order,
// so an ECustomException gives its own class name; a null pointer or a thrown non-exception such
// as an int ends as "Exception".
QString ExceptionClassName(const std::exception_ptr &AError)
{
    try {
        if (AError) {
            std::rethrow_exception(AError);
        }
    } catch (const ECustomException &e) {
        return QString::fromLatin1(e.ClassName());
    } catch (const std::exception &e) {
        return Demangled(typeid(e).name());
    } catch (...) {
    }
    return QStringLiteral("Exception");
}

// Call it on the thread that failed, as the thread line describes the current one. Redaction and
// scrubbing run over the finished text, so the message and the place are covered along with the
// rest.
QString ReportText(const std::exception_ptr &AError, const QString &AWhere, const TIdentity &AIdentity)
{
    QStringList lines;
    lines << QStringLiteral("date/time          : ") +
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
          << QStringLiteral("program            : ") + QString::fromLatin1(TessalyVersion::ProductName) +
                 QStringLiteral(" ") + QString::fromLatin1(TessalyVersion::Text) + QStringLiteral(" (") +
                 QString::fromLatin1(TessalyVersion::Architecture) + QStringLiteral(")")
          << QStringLiteral("Qt                 : ") + QString::fromLatin1(qVersion())
          << QStringLiteral("operating system   : ") + QSysInfo::prettyProductName() + QStringLiteral(", kernel ") +
                 QSysInfo::kernelVersion();
    if (AIdentity.Elevated) {
        lines << QStringLiteral("elevated           : yes");
    }
    lines << QStringLiteral("thread             : ") + (ThreadIdentity::IsMainThread()
                                                            ? QStringLiteral("main")
                                                            : QString::number(ThreadIdentity::CurrentThreadId()))
          << QStringLiteral("exception class    : ") + ExceptionClassName(AError)
          << QStringLiteral("exception message  : ") + TLogging::Flatten(ApplicationErrors::ErrorText(AError))
          << QStringLiteral("where              : ") + AWhere << QString();
    // The message may quote SQL: keys go the way they go in the run log.
    return Scrub(TLogging::Redact(lines.join(QStringLiteral("\r\n"))), AIdentity);
}

// Returns the file name only if write() took the whole text. Logging switched off, a failed open,
// a short write or an exception all give an empty string, on which DialogText leaves out the
// sentence about the report.
QString WriteReport(const QString &AText)
{
    try {
        const QString fileName = DebugSwitches::GetCrashReportFileName();
        if (fileName.isEmpty() || !IsLoggingEnabled()) {
            return QString();
        }
        QFile file(fileName);
        // Append keeps the earlier reports in the file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return QString();
        }
        const QByteArray bytes = (AText + QStringLiteral("\r\n")).toUtf8();
        return file.write(bytes) == bytes.size() ? fileName : QString();
    } catch (...) {
        return QString();
    }
}

QString DialogText(const std::exception_ptr &AError, const QString &AReportFile)
{
    QString text = ApplicationErrors::ErrorText(AError);
    if (!AReportFile.isEmpty()) {
        text += QStringLiteral("\n\nA report of this error was saved as:\n") + AReportFile;
    }
    return text;
}

// Called from a catch block, so nothing may escape. The two steps are guarded separately: if the
// report fails, the log line and the dialog still follow.
void Report(const std::exception_ptr &AError, const QString &AWhere)
{
    QString fileName;
    try {
        fileName = WriteReport(ReportText(AError, AWhere, TIdentity::Current()));
    } catch (...) {
    }
    try {
        TLogging::Log(QStringLiteral("unhandled exception: %1 \"%2\" -- see %3")
                          .arg(ExceptionClassName(AError), TLogging::Flatten(ApplicationErrors::ErrorText(AError)),
                               QFileInfo(fileName).fileName()));
        QueueDialog(DialogText(AError, fileName));
    } catch (...) {
    }
}

} // namespace CrashReport

TTessalyApplication::TTessalyApplication(int &AArgc, char **AArgv) : QApplication(AArgc, AArgv) {}

TTessalyApplication::~TTessalyApplication()
{
    RestoreSignals();
}

// Event delivery passes through here, which makes it the place to stop exceptions before they
// unwind through Qt's event loop, which does not support that. A failed event counts as not
// handled.
bool TTessalyApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        // Every paint of the program, the window's backing-store update with it.
        if (AEvent->type() == QEvent::Paint || AEvent->type() == QEvent::UpdateRequest) {
            // Lives until the base call returns or throws, so it spans the whole delivery.
            const TMainThreadBusy::TPaintScope painting;
            return QApplication::notify(AReceiver, AEvent);
        }
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        QString where;
        // If describing the place fails, the error is still reported with whatever text was built.
        try {
            where = QStringLiteral("event %1 to %2")
                        .arg(EventName(AEvent), AReceiver ? QString::fromLatin1(AReceiver->metaObject()->className())
                                                          : QStringLiteral("nothing"));
            // Gives, for example, event Paint to QWidget "grid".
            if (AReceiver && !AReceiver->objectName().isEmpty()) {
                where += QStringLiteral(" \"") + AReceiver->objectName() + QStringLiteral("\"");
            }
        } catch (...) {
        }
        CrashReport::Report(error, where);
        return false;
    }
}

// A later call only replaces the callback. On the first, the sockets and the notifier come before
// the handlers, because a signal may arrive as soon as a handler is installed and needs a valid
// socket to write to.
void TTessalyApplication::QuitOnSignals(std::function<void(int)> AOnSignal)
{
    FOnSignal = std::move(AOnSignal);
    if (FSignalNotifier != nullptr) {
        return;
    }
    // SOCK_CLOEXEC keeps both ends out of programs started from this one. If the call fails, the
    // signals keep their previous actions.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, GSignalSockets) != 0) {
        TLogging::Log(QStringLiteral("no quit on signals: socketpair failed"));
        return;
    }
    FSignalNotifier = std::make_unique<QSocketNotifier>(GSignalSockets[1], QSocketNotifier::Read);
    connect(FSignalNotifier.get(), &QSocketNotifier::activated, this, &TTessalyApplication::SignalArrived);
    for (size_t i = 0; i < std::size(QuitSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = &OnQuitSignal;
        ::sigemptyset(&action.sa_mask);
        // System calls that can be restarted resume after the handler instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(QuitSignals[i], &action, &GPreviousActions[i]);
    }
}

void TTessalyApplication::RestoreSignals()
{
    // Cleared before the early return, so it is reset even if no handler was installed.
    FQuitRequested = false;
    if (FSignalNotifier == nullptr) {
        return;
    }
    // The old actions come back first, so that no handler writes to a closed descriptor whose
    // number may already belong to another file. The notifier goes next, before the descriptor it
    // watches is closed.
    for (size_t i = 0; i < std::size(QuitSignals); ++i) {
        ::sigaction(QuitSignals[i], &GPreviousActions[i], nullptr);
    }
    FSignalNotifier.reset();
    ::close(GSignalSockets[0]);
    ::close(GSignalSockets[1]);
    GSignalSockets[0] = GSignalSockets[1] = -1;
}

// Called by the notifier from the event loop, outside signal context, so logging and the callback
// are allowed. It takes one byte per call; while more are waiting, the notifier fires again.
void TTessalyApplication::SignalArrived()
{
    char byte = 0;
    if (::read(GSignalSockets[1], &byte, 1) != 1) {
        return;
    }
    const int signal = int(static_cast<unsigned char>(byte));
    TLogging::Log(QStringLiteral("quit requested by signal %1").arg(signal));
    if (FOnSignal) {
        UnhandledErrors::RunGuarded("a quit signal", [this, signal] { FOnSignal(signal); });
    }
    // Set before exit(), so code that resumes when a nested loop ends already sees it.
    FQuitRequested = true;
    // No window is closed on this way out (a session's end): where each stood is kept as a close keeps it.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // The cast gives null for windows that are not a TKorrinForm; hidden forms and those that
        // do not persist their placement are skipped too.
        if (auto *form = qobject_cast<TKorrinForm *>(window); form && form->isVisible() && form->PersistPlacement()) {
            UnhandledErrors::RunGuarded("keeping a window's placement", [form] { form->SavePlacement(); });
        }
    }
    // Every running loop ends, a modal dialog's too; quit() would wait for the main loop.
    QCoreApplication::exit(0);
}
