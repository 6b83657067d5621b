// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.AppFolders.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace {

QString WithSlash(const QString &APath)
{
    return APath.endsWith(QLatin1Char('/')) ? APath : APath + QLatin1Char('/');
}

// XDG ignores relative entries: they would depend on the working directory.
bool Usable(const QString &APath)
{
    return !APath.isEmpty() && QDir::isAbsolutePath(APath);
}

QString AccountHomeFolder()
{
    // sysconf gives -1 when the system states no size, and 16384 bytes are used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? size : 16384, '\0');
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r returns 0 even for an unknown user and reports that through a null found. pw_dir
    // points into buffer, so it is turned into a QString before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        return QString::fromLocal8Bit(found->pw_dir);
    }
    return {};
}

std::mutex GFoldersLock;
std::shared_ptr<IAppFolders> GFolders;

} // namespace

TFolderEnvironment TFolderEnvironment::Current()
{
    TFolderEnvironment env;
    env.XdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    env.XdgConfigHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    env.XdgDataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    env.Home = qEnvironmentVariable("HOME");
    env.AccountHome = AccountHomeFolder();
    // On Linux this link leads to the running binary, independent of the working directory and of
    // how the program was started.
    env.ExecutablePath = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return env;
}

QString FolderPaths::GetSpecialFolderPath(TSpecialFolder AFolder, const TFolderEnvironment &AEnv,
                                          QStringList *AWarnings)
{
    if (AFolder == TSpecialFolder::sfCommonAppData) {
        const QStringList dirs = AEnv.XdgDataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // The first absolute entry wins: "rel:/opt/share" gives "/opt/share/". The fixed path
        // below serves when the variable is unset or has no such entry.
        for (const QString &dir : dirs) {
            if (Usable(dir)) {
                return WithSlash(QDir::cleanPath(dir));
            }
        }
        return QStringLiteral("/usr/local/share/");
    }
    const bool config = AFolder == TSpecialFolder::sfUserConfig;
    const QString home = config ? AEnv.XdgConfigHome : AEnv.XdgDataHome;
    const QString below = config ? QStringLiteral(".config/") : QStringLiteral(".local/share/");
    // An XDG variable names the data or config folder itself, so nothing is added to it; only a
    // home folder gets ".config/" or ".local/share/" behind it.
    if (Usable(home)) {
        return WithSlash(QDir::cleanPath(home));
    }
    if (Usable(AEnv.Home)) {
        return WithSlash(QDir::cleanPath(AEnv.Home)) + below;
    }
    // The account's home is treated like HOME, while the temporary folder is used directly. Either
    // choice is reported, since the files may end up where the user does not expect them.
    QString fallback =
        Usable(AEnv.AccountHome) ? WithSlash(QDir::cleanPath(AEnv.AccountHome)) + below : WithSlash(QDir::tempPath());
    if (AWarnings) {
        AWarnings->append((config
                               ? QStringLiteral("no usable XDG_CONFIG_HOME or HOME; user config folder falls back to ")
                               : QStringLiteral("no usable XDG_DATA_HOME or HOME; user data folder falls back to ")) +
                          fallback);
    }
    return fallback;
}

QString FolderPaths::ExecutableFolder(const TFolderEnvironment &AEnv)
{
    return WithSlash(QFileInfo(AEnv.ExecutablePath).absolutePath());
}

TAppFolders::TAppFolders(TFolderEnvironment AEnv) : FEnv(std::move(AEnv)) {}

bool TAppFolders::IsPortable()
{
    return false;
}

QString TAppFolders::GetAppDir()
{
    return {};
}

QString TAppFolders::Resolve(TSpecialFolder AFolder)
{
    if (IsPortable()) {
        return FolderPaths::ExecutableFolder(FEnv);
    }
    // The result ends in a slash before GetAppDir() is added. Warnings collect in FWarnings until
    // TakeWarnings fetches them.
    return FolderPaths::GetSpecialFolderPath(AFolder, FEnv, &FWarnings) + GetAppDir();
}

void TAppFolders::GetCommonDataPath(QString &APath)
{
    APath = Resolve(TSpecialFolder::sfCommonAppData);
}

void TAppFolders::GetUserDataPath(QString &APath)
{
    APath = Resolve(TSpecialFolder::sfAppData);
}

void TAppFolders::GetUserConfigPath(QString &APath)
{
    APath = Resolve(TSpecialFolder::sfUserConfig);
}

QStringList TAppFolders::TakeWarnings()
{
    QStringList result;
    // The swap empties the field, so a warning is handed out once. Each lookup adds its warning
    // again, hence the removal of duplicates.
    result.swap(FWarnings);
    result.removeDuplicates();
    return result;
}

std::shared_ptr<IAppFolders> AppFolders()
{
    // The lock covers both the test and the creation, so threads asking at the same time share one
    // object. The returned shared_ptr keeps that object alive even if SetAppFolders replaces it
    // meanwhile.
    std::lock_guard<std::mutex> guard(GFoldersLock);
    if (!GFolders) {
        GFolders = std::make_shared<TAppFolders>();
    }
    return GFolders;
}

// Callers that already hold the previous object go on using it. Passing null makes the next
// AppFolders() call create a default TAppFolders, which reads the environment through its own
// constructor argument.
void SetAppFolders(std::shared_ptr<IAppFolders> AFolders)
{
    std::lock_guard<std::mutex> guard(GFoldersLock);
    GFolders = std::move(AFolders);
}
