// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Tessaly.Folders.h"

#include "system/IniText.h"
#include "system/Korrin.System.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <sys/stat.h>

#include <atomic>

namespace {

// Resolves the program's data, configuration and settings paths and brings settings from earlier
// places to the current ones. InitTessalyFolders stores the environment, reads the portable switch
// from the ini file next to the executable and installs the folder object that the path getters
// reach through AppFolders. It belongs before the other calls, since GPortable is false until
// then. MoveFormerSettingsFile moves one file from the data path to the config path, while
// FindPreviousSettingsFolder finds an older build's folder for CopyPreviousSettings.
std::atomic<bool> GPortable{false};
// The environment the product's folders were resolved from.
TFolderEnvironment GEnv;
bool GEnvSet = false;

// Falls back to the current process environment when InitTessalyFolders has not supplied one. The
// flag is a plain bool, so the first call must not race with another thread.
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

// Appended directly to the user paths, which therefore have to end with a slash.
const QString SettingsFileName = QStringLiteral("Settings/Settings.json");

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
    // Pointer size 8 gives "Tessaly/Solo 6 - 64bit/", so 32-bit and 64-bit builds keep separate
    // folders.
    return QStringLiteral("Tessaly/Solo 6 - %1bit/").arg(QT_POINTER_SIZE * 8);
}

QString PortableMode::ExecutableIniPath(const QString &AExecutablePath)
{
    QFileInfo exe(AExecutablePath);
    if (exe.fileName().isEmpty()) {
        return {};
    }
    // Only the last suffix is replaced: "/opt/x/tool.v2.bin" gives "/opt/x/tool.v2.ini". A path
    // without a file name has already returned empty.
    return exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".ini");
}

bool PortableMode::ReadPortableSwitch(const QString &AExecutablePath)
{
    const QString ini = PortableMode::ExecutableIniPath(AExecutablePath);
    if (ini.isEmpty() || !QFileInfo::exists(ini)) {
        return false;
    }
    std::optional<QString> value = IniText::ReadValue(ini, QStringLiteral("Settings"), QStringLiteral("Portable"));
    // A missing file, a missing entry and a value that IsTrue does not accept all mean not
    // portable.
    return value && IniText::IsTrue(*value);
}

void InitTessalyFolders(const TFolderEnvironment &AEnv)
{
    GEnv = AEnv;
    GEnvSet = true;
    // The switch must be read before the folder object is built, because that object keeps its own
    // copy of it.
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

QString GetAppUserConfigPath()
{
    QString path;
    AppFolders()->GetUserConfigPath(path);
    return path;
}

QString UserSettingsFilePath()
{
    return GetAppUserConfigPath() + SettingsFileName;
}

QString FormerUserSettingsFilePath()
{
    const QString former = UserDataPath() + SettingsFileName;
    // Empty when both paths coincide, which keeps MoveFormerSettingsFile and
    // FindPreviousSettingsFolder from treating the current file as an old one.
    return former == UserSettingsFilePath() ? QString() : former;
}

bool MoveFormerSettingsFile()
{
    const QString former = FormerUserSettingsFilePath();
    const QString target = UserSettingsFilePath();
    // An existing target wins: the former file is then neither read nor removed.
    if (former.isEmpty() || !QFileInfo::exists(former) || QFileInfo::exists(target)) {
        return false;
    }
    QFile input(former);
    if (!input.open(QIODevice::ReadOnly)) {
        throw EInOutError(QStringLiteral("Cannot read ") + former + QStringLiteral(": ") + input.errorString());
    }
    const QByteArray bytes = input.readAll();
    if (input.error() != QFileDevice::NoError) {
        throw EInOutError(QStringLiteral("Cannot read ") + former + QStringLiteral(": ") + input.errorString());
    }
    input.close();
    // Throws when the target cannot be written, so the former file is removed only after its
    // content is in place.
    WritePrivateFile(target, bytes);
    QFile::remove(former);
    return true;
}

// Replaces the file as a whole and leaves it readable and writable by its owner only. The
// containing folder is narrowed too, for example from 0755 to 0700, which affects everything else
// stored in it.
void WritePrivateFile(const QString &AFileName, const QByteArray &ABytes)
{
    const QString folder = QFileInfo(AFileName).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(folderName.constData(), &info) != 0) {
        if (!QDir().mkpath(folder)) {
            throw EInOutError(QStringLiteral("Failed to create folder: ") + folder + QLatin1Char('/'));
        }
        ::chmod(folderName.constData(), S_IRWXU);
    } else {
        // Others lose their access; what the owner took from himself stays taken, even where the
        // system would let a write through (root).
        if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            ::chmod(folderName.constData(), info.st_mode & S_IRWXU);
        }
        if ((info.st_mode & S_IWUSR) == 0) {
            throw EInOutError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": the folder ") + folder +
                              QStringLiteral(" is read-only"));
        }
    }
    // Committing renames a temporary file over the target, and a rename needs rights on the folder
    // rather than on the old file, so the file's own mode is checked here.
    if (::stat(QFile::encodeName(AFileName).constData(), &info) == 0 && (info.st_mode & S_IWUSR) == 0) {
        throw EInOutError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": the file is read-only"));
    }
    // The bytes go to a temporary file until commit, so a failure on the way leaves the old
    // content intact. The mode is set before the first byte is written.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw EInOutError(QStringLiteral("Cannot create ") + AFileName + QStringLiteral(": ") + file.errorString());
    }
    ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    if (file.write(ABytes) != ABytes.size() || !file.commit()) {
        throw EInOutError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": ") + file.errorString());
    }
}

QString FindPreviousSettingsFolder()
{
    if (GPortable || QFileInfo::exists(UserSettingsFilePath())) {
        return {};
    }
    // A file at the former path is left to MoveFormerSettingsFile and takes precedence over older
    // builds.
    const QString former = FormerUserSettingsFilePath();
    if (!former.isEmpty() && QFileInfo::exists(former)) {
        return {};
    }
    const QString base = FolderPaths::GetSpecialFolderPath(TSpecialFolder::sfAppData, Env());
    // Builds before the folder was named for their bitness used "Solo 6 - 32bit" on 64 bits too.
    QStringList older{QStringLiteral("Tessaly/Solo 5 - 64bit/"), QStringLiteral("Tessaly/Solo 5 - 32bit/")};
    // In a 32-bit build this name is the program's own folder, not an older one. Candidates are
    // tried newest first, and the first with a Settings.json is returned.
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

// Copies the files directly inside AFolder, not its subfolders. AFolder must not be the target
// itself, as each file would be removed before it is copied. An exception leaves the files copied
// so far in place.
void CopyPreviousSettings(const QString &AFolder)
{
    // This is below the data path; where the config path differs, MoveFormerSettingsFile picks up
    // Settings.json from here.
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
        // QFile::copy does not overwrite, so a file of the same name has to go first.
        if (QFile::exists(destination)) {
            QFile::remove(destination);
        }
        QFile input(file.absoluteFilePath());
        if (!input.copy(destination)) {
            throw EInOutError(input.errorString());
        }
    }
}
