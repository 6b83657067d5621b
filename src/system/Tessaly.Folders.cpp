// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Tessaly.Folders.h"

#include "system/IniText.h"
#include "system/Korrin.System.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>

namespace {

std::atomic<bool> GPortable{false};
// The environment the product's folders were resolved from.
TFolderEnvironment GEnv;
bool GEnvSet = false;

const TFolderEnvironment &Env()
{
    if (!GEnvSet) {
        GEnv = TFolderEnvironment::Current();
        GEnvSet = true;
    }
    return GEnv;
}

QString UserDataPath()
{
    QString path;
    AppFolders()->GetUserDataPath(path);
    return path;
}

} // namespace

TTessalyAppFolders::TTessalyAppFolders(TFolderEnvironment AEnv, bool APortable)
    : TAppFolders(std::move(AEnv)), FPortable(APortable)
{
}

bool TTessalyAppFolders::IsPortable()
{
    return FPortable;
}

QString TTessalyAppFolders::GetAppDir()
{
    return TessalyAppDirName();
}

QString TessalyAppDirName()
{
    return QStringLiteral("Tessaly/Solo 6 - %1bit/").arg(QT_POINTER_SIZE * 8);
}

QString PortableMode::ExecutableIniPath(const QString &AExecutablePath)
{
    QFileInfo exe(AExecutablePath);
    if (exe.fileName().isEmpty()) {
        return {};
    }
    return exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".ini");
}

bool PortableMode::ReadPortableSwitch(const QString &AExecutablePath)
{
    const QString ini = PortableMode::ExecutableIniPath(AExecutablePath);
    if (ini.isEmpty() || !QFileInfo::exists(ini)) {
        return false;
    }
    std::optional<QString> value = IniText::ReadValue(ini, QStringLiteral("Settings"), QStringLiteral("Portable"));
    return value && IniText::IsTrue(*value);
}

void InitTessalyFolders(const TFolderEnvironment &AEnv)
{
    GEnv = AEnv;
    GEnvSet = true;
    GPortable = PortableMode::ReadPortableSwitch(AEnv.ExecutablePath);
    SetAppFolders(std::make_shared<TTessalyAppFolders>(AEnv, GPortable));
}

bool PortableMode::IsPortableMode()
{
    return GPortable;
}

QString GetAppCommonDataPath()
{
    QString path;
    AppFolders()->GetCommonDataPath(path);
    return path;
}

QString GetAppUserDataPath()
{
    return UserDataPath();
}

QString FindPreviousSettingsFolder()
{
    if (GPortable || QFileInfo::exists(UserDataPath() + QStringLiteral("Settings/Settings.json"))) {
        return {};
    }
    const QString base = FolderPaths::GetSpecialFolderPath(TSpecialFolder::sfAppData, Env());
    // Builds before the folder was named for their bitness used "Solo 6 - 32bit" on 64 bits too.
    QStringList older{QStringLiteral("Tessaly/Solo 5 - 64bit/"), QStringLiteral("Tessaly/Solo 5 - 32bit/")};
    if (TessalyAppDirName() != QStringLiteral("Tessaly/Solo 6 - 32bit/")) {
        older.prepend(QStringLiteral("Tessaly/Solo 6 - 32bit/"));
    }
    for (const QString &name : std::as_const(older)) {
        QString folder = base + name + QStringLiteral("Settings/");
        if (QFileInfo::exists(folder + QStringLiteral("Settings.json"))) {
            return folder;
        }
    }
    return {};
}

void CopyPreviousSettings(const QString &AFolder)
{
    const QString target = UserDataPath() + QStringLiteral("Settings/");
    if (!QDir().mkpath(target)) {
        throw EInOutError(QStringLiteral("Cannot create the folder ") + target);
    }
    QDir source(AFolder);
    if (!source.exists()) {
        return;
    }
    const QFileInfoList files = source.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        QString destination = target + file.fileName();
        if (QFile::exists(destination)) {
            QFile::remove(destination);
        }
        QFile input(file.absoluteFilePath());
        if (!input.copy(destination)) {
            throw EInOutError(input.errorString());
        }
    }
}
