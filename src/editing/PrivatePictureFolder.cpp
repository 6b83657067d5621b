// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/PrivatePictureFolder.h"

#include "system/Guid.h"
#include "system/Korrin.System.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a chain of private folders, writes pictures into the last of them and clears out old
// ones. The chain is walked from the root down, and a level is made and checked before the next
// one is made inside it. Writing a file goes through the chain again, so a folder that changed in
// between is noticed. A folder that fails its check throws EInOutError with the reason; the
// emptying catches this and returns. Emptying also makes no folder, and picks sub-folders by the
// process number in their names.
[[noreturn]] void Refuse(const QString &AFolder, const QString &AWhy)
{
    throw EInOutError(QStringLiteral("The folder for pictures given to other programs, \"%1\", cannot be used: %2")
                          .arg(AFolder, AWhy));
}

// Makes AFolder 0700 when missing (AMake); refuses a link, a non-folder or a folder of
// another user, and takes group and other rights away from a folder of ours. False when
// AFolder is missing and not to be made.
bool EnsurePrivateFolder(const QString &AFolder, bool AMake = true)
{
    const QByteArray path = QFile::encodeName(AFolder);
    // An existing entry is no error yet: the checks below decide whether it can be used. mkdir
    // makes one level, so the parent must be there.
    if (AMake && ::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        Refuse(AFolder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info {};
    // lstat looks at a link itself, where stat would describe the folder it points to.
    if (::lstat(path.constData(), &info) != 0) {
        if (!AMake && errno == ENOENT) {
            return false;
        }
        Refuse(AFolder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(info.st_mode)) {
        Refuse(AFolder, QStringLiteral("it is a symbolic link"));
    }
    if (!S_ISDIR(info.st_mode)) {
        Refuse(AFolder, QStringLiteral("it is not a folder"));
    }
    if (info.st_uid != ::geteuid()) {
        Refuse(AFolder, QStringLiteral("it belongs to another user"));
    }
    // 0077 masks the rights of group and others: 0755 leaves 0055 and is reset to 0700, while 0700
    // leaves 0 and is not touched.
    if ((info.st_mode & 0077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        Refuse(AFolder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return true;
}

// The runtime folder when it is the user's own and private, else the cache folder (made when AMake).
QString RootFolder(bool AMake = true)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A relative value is ignored, as it would depend on the working directory. A runtime folder
    // that fails the test is not refused or changed; the cache folder is taken instead.
    if (!runtime.isEmpty() && runtime.startsWith('/')) {
        struct stat info {};
        if (::lstat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 0077) == 0) {
            return QFile::decodeName(runtime);
        }
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty()) {
        Refuse(QStringLiteral("Tessaly/Pictures"), QStringLiteral("there is neither a runtime nor a cache folder"));
    }
    if (AMake) {
        QDir().mkpath(cache);
    }
    return cache;
}

// Whether a process folder is to be emptied: ours, or one whose process is gone.
bool ProcessIsGone(const QString &AName)
{
    bool ok = false;
    const qint64 pid = AName.toLongLong(&ok);
    // Numbers below 1 are turned away because kill gives them another meaning, such as a process
    // group.
    if (!ok || pid <= 0) {
        return false;
    }
    // This process counts as gone, so that Empty clears its own folder.
    if (pid == ::getpid()) {
        return true;
    }
    // Signal 0 sends nothing and just tests for the process. EPERM means that it exists under
    // another user, so only ESRCH counts as gone.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

namespace PrivatePictureFolder {

QString BaseFolder()
{
    const QString tessaly = RootFolder() + QStringLiteral("/Tessaly");
    EnsurePrivateFolder(tessaly);
    const QString pictures = tessaly + QStringLiteral("/Pictures");
    EnsurePrivateFolder(pictures);
    return pictures;
}

QString ProcessFolder()
{
    const QString folder = BaseFolder() + QLatin1Char('/') + QString::number(::getpid());
    EnsurePrivateFolder(folder);
    return folder;
}

QString WriteNewFile(const QString &AExtension, const QByteArray &ABytes)
{
    const QString folder = ProcessFolder();
    for (;;) {
        const QString name = folder + QLatin1Char('/') + Guid::GuidToString(QUuid::createUuid()) + AExtension;
        const QByteArray path = QFile::encodeName(name);
        // O_EXCL makes an existing name fail with EEXIST, and the loop tries another GUID.
        // O_CLOEXEC closes the descriptor in programs started by exec.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2")
                                  .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        }
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(name, file.errorString()));
        }
        // write may only fill QFile's buffer, so flush is part of the test: a full disk may show
        // up there.
        if (file.write(ABytes) != ABytes.size() || !file.flush()) {
            // Read first, because close resets the error.
            const QString why = file.errorString();
            file.close();
            QFile::remove(name);
            throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(name, why));
        }
        return name;
    }
}

void Empty()
{
    // Nothing is made only to be emptied.
    QString base;
    try {
        const QString tessaly = RootFolder(false) + QStringLiteral("/Tessaly");
        base = tessaly + QStringLiteral("/Pictures");
        if (!EnsurePrivateFolder(tessaly, false) || !EnsurePrivateFolder(base, false)) {
            return;
        }
    } catch (const std::exception &) {
        return;
    }
    const QDir folder(base);
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (!ProcessIsGone(name)) {
            continue;
        }
        const QString path = base + QLatin1Char('/') + name;
        struct stat info {};
        // A link is left alone: never followed.
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == ::geteuid()) {
            QDir(path).removeRecursively();
        }
    }
}

} // namespace PrivatePictureFolder
