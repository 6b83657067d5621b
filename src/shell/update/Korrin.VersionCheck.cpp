// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/update/Korrin.VersionCheck.h"

#include "shell/about/Korrin.System.Version.h"
#include "shell/update/Korrin.WebUpdate.Tools.h"
#include "shell/window/Tessaly.MainServices.h"
#include "shell/TessalyVersion.h"

#include "system/Korrin.System.Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>

namespace {

// Fetches a short version text, compares it with the running program's version and tells the user
// the outcome. CheckForUpdate picks the program's version and StartVersionCheck starts the
// download and returns at once; the rest happens in the Finished handler, which validates the
// text, calls Report and notes the time. The single state object carries the running mark from the
// start to the end of that handler, so checks do not overlap. It has no lock, so its users must
// share one thread. The service at the end offers the same path through IUpdateCheck.
struct TCheckState {
    bool Running = false;
    QDateTime LastCheck;
    QString Site = QString::fromLatin1(VersionCheck::DefaultUpdateSite);
    std::function<bool()> DebuggerProbe;
};

TCheckState &State()
{
    // Built on first use, so code running during static initialization can call in too. It lives
    // in memory only: the site and the last check time are gone at exit unless a caller stores
    // them.
    static TCheckState state;
    return state;
}

// Linux names the tracing process in /proc/self/status.
bool TracedByDebugger()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // A status file that cannot be opened counts as no debugger.
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:")) {
            // Skips the 10 characters of "TracerPid:"; the tab after them is trimmed.
            // "TracerPid:\t1234" gives true, a tracer id of 0 means nobody is tracing.
            return line.mid(10).trimmed().toInt() != 0;
        }
    }
    return false;
}

// Clears the running mark however the report ends.
class TRunningScope {
public:
    TRunningScope() = default;
    // The mark is set in StartVersionCheck, not by this class; a copy would clear it a second
    // time, perhaps during a later check.
    ~TRunningScope() { State().Running = false; }
    TRunningScope(const TRunningScope &) = delete;
    TRunningScope &operator=(const TRunningScope &) = delete;
};

// A fetched text is a version when it starts with a number: an error page
// answered with success is no version, and not "the most recent" either.
bool LooksLikeVersion(const QString &AText)
{
    // Expects trimmed text, since a final line feed would fail it. "6.1.0" passes; "v6.1",
    // "<html>" and a number followed by further lines do not.
    return !AText.isEmpty() && AText.at(0).isDigit() && !AText.contains(QLatin1Char('\n'));
}

void Report(const QString &AOldVersion, const QString &ANewVersion, const TUpdateInfo &AInfo, bool ASilent)
{
    WebUpdate::TUserInterface &ui = WebUpdate::UserInterface();
    // Empty stands for a failed download as well as for a rejected text, so both give the same
    // message.
    if (ANewVersion.isEmpty()) {
        if (!ASilent) {
            ui.Message(QStringLiteral("Could not connect to %1. Please check your Internet connection.")
                           .arg(AInfo.UrlHomePage),
                       TMsgDlgType::mtWarning);
        }
        return;
    }
    // A newer version opens the dialog even in a silent check; ASilent suppresses only the other
    // outcomes.
    if (WebUpdate::CompareVersions(AOldVersion, ANewVersion) < 0) {
        ui.ShowDialog(AOldVersion, ANewVersion, AInfo);
    } else if (!ASilent) {
        ui.Message(QStringLiteral("You are running the most recent version of") + QLatin1Char(' ') + AInfo.ProductName +
                       QStringLiteral(": ") + AOldVersion + QLatin1Char('.'),
                   TMsgDlgType::mtInformation);
    }
}

} // namespace

namespace VersionCheck {

QString UpdateSite()
{
    return State().Site;
}

bool SetUpdateSite(const QString &AValue)
{
    const QUrl url(AValue.trimmed());
    // A refused value leaves the current site as it was.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return false;
    }
    QString site = url.toString();
    // DefaultUpdateInfo appends paths that begin with "/", so a slash kept here would be doubled
    // in each of them.
    while (site.endsWith(QLatin1Char('/'))) {
        site.chop(1);
    }
    State().Site = site;
    return true;
}

QString InstallerFileName()
{
    return QStringLiteral("TessalySolo-%1.tar.gz").arg(QString::fromLatin1(TessalyVersion::Architecture));
}

TUpdateInfo DefaultUpdateInfo()
{
    const QString site = UpdateSite();
    TUpdateInfo info;
    info.CompanyName = QStringLiteral("Tessaly");
    info.ProductName = QString::fromLatin1(TessalyVersion::ProductName);
    info.UrlHomePage = site;
    info.UrlVersion = site + QStringLiteral("/v6/version.txt");
    info.UrlInstaller = site + QStringLiteral("/v6/") + InstallerFileName();
    info.UrlSignature = info.UrlInstaller + QStringLiteral(".sig");
    return info;
}

bool Running()
{
    return State().Running;
}

bool DebuggerPresent()
{
    const auto &probe = State().DebuggerProbe;
    // An empty probe brings back the real test, so passing an empty function to SetDebuggerProbe
    // undoes an earlier one.
    return probe ? probe() : TracedByDebugger();
}

void SetDebuggerProbe(std::function<bool()> AProbe)
{
    State().DebuggerProbe = std::move(AProbe);
}

} // namespace VersionCheck

QDateTime LastUpdateCheck()
{
    return State().LastCheck;
}

void SetLastUpdateCheck(const QDateTime &AValue)
{
    State().LastCheck = AValue;
}

bool CheckForUpdate(bool ASilent, const TUpdateInfo &AInfo)
{
    QString version = ProgramVersionInfo().FileVersion();
    if (version.isEmpty()) {
        version = QString::fromLatin1(TessalyVersion::Text);
    }
    return StartVersionCheck(version, AInfo, ASilent);
}

bool StartVersionCheck(const QString &AOldVersion, const TUpdateInfo &AInfo, bool ASilent)
{
    // The debugger holds back silent checks only; a running check refuses both kinds. False means
    // that nothing was started and no report will follow.
    if ((ASilent && VersionCheck::DebuggerPresent()) || State().Running) {
        return false;
    }
    // Marked before Start: if Finished came during that call, a mark set afterwards would stay on
    // and block later checks.
    State().Running = true;
    auto *download =
        new TDownload(AInfo.UrlVersion, false, WebUpdate::MaxVersionTextSize, QCoreApplication::instance());
    // The arguments are captured by value because the handler runs after this function has
    // returned.
    QObject::connect(download, &TDownload::Finished, download, [download, AOldVersion, AInfo, ASilent] {
        const TRunningScope running;
        // The download is still emitting its signal and its data is read below, so deletion has to
        // wait for the event loop.
        download->deleteLater();
        QString text;
        if (download->Succeeded()) {
            text = QString::fromUtf8(download->Data());
            // A byte-order mark is not white space: trimmed would leave it, and the digit test
            // would then reject a good version.
            if (text.startsWith(QChar(0xFEFF))) {
                text.remove(0, 1);
            }
            text = text.trimmed();
            if (!LooksLikeVersion(text)) {
                TLogging::Log(QStringLiteral("update: not a version text at ") + AInfo.UrlVersion);
                text.clear();
            }
        } else {
            TLogging::Log(QStringLiteral("update: ") + download->ErrorText());
        }
        // Qt does not support exceptions leaving a signal handler, so they end here in the log.
        try {
            Report(AOldVersion, text, AInfo, ASilent);
        } catch (...) {
            TLogging::LogUnhandled(QStringLiteral("the update check"));
        }
        // Only a usable version moves the time, even when Report threw; a failed check keeps the
        // previous one.
        if (!text.isEmpty()) {
            SetLastUpdateCheck(QDateTime::currentDateTime());
        }
    });
    download->Start();
    return true;
}

namespace {

class TUpdateCheckService : public IUpdateCheck {
public:
    // The result is dropped, so a caller of the service does not learn that a check was refused.
    void CheckForUpdates(bool ASilent) override { CheckForUpdate(ASilent, VersionCheck::DefaultUpdateInfo()); }
};

class TUpdateCheckFactory : public TServiceFactory {
public:
    // Each call hands out the same shared object, which holds no data of its own.
    TInterfaceRef CreateService() const override { return FService; }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TUpdateCheckService, IUpdateCheck>(QStringLiteral("TUpdateCheckService"));
    }

private:
    std::shared_ptr<TUpdateCheckService> FService = std::make_shared<TUpdateCheckService>();
};

} // namespace

void RegisterUpdateCheckService()
{
    RegisterServiceFactory(std::make_unique<TUpdateCheckFactory>());
}
