// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many as the system follows before it gives up (ELOOP).
constexpr int MaxLinkHops = 40;

// CompanionNames and ReplaceTarget both walk this list, so a suffix added here is recognized as a
// companion and is also moved aside and deleted when a database is replaced.
const char *const CompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// Reads errno, so it has to run right after the failing call, before any clean-up such as an
// unlink or a rename can overwrite the cause.
QString SystemError(const QString &AStep, const QString &AName)
{
    return AStep + QStringLiteral(" \"") + AName + QStringLiteral("\": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

// Flushes a file's or a folder's content to the disk.
bool Flush(const QString &AName, int AFlags)
{
    const int fd = ::open(QFile::encodeName(AName).constData(), AFlags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

} // namespace

// An inode number is unique only within its device, so the two are compared as a pair. Any stat
// failure gives no value, a folder that may not be searched as well as a missing file.
std::optional<FileIdentity::TFileId> FileIdentity::Of(const QString &APath)
{
    struct stat info {};
    if (APath.isEmpty() || ::stat(QFile::encodeName(APath).constData(), &info) != 0) {
        return std::nullopt;
    }
    return TFileId{info.st_dev, info.st_ino};
}

QString FileIdentity::ResolvedPath(const QString &APath)
{
    if (APath.isEmpty()) {
        return {};
    }
    QString path = QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
    // canonicalFilePath() is empty while the final file is missing, so each pass steps over one
    // dangling link. With /a/l pointing to a missing /a/b.db, the first pass moves path to
    // /a/b.db; the second finds no link there and leaves the loop. The hop limit ends a ring of
    // links, which never gets a canonical path.
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        const QFileInfo info(path);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty()) {
            return canonical;
        }
        if (!info.isSymLink()) {
            break;
        }
        // A dangling link: the file it names, once created, is what a write reaches.
        path = QDir::cleanPath(info.symLinkTarget());
    }
    // The file itself is missing here, so only its folder can be resolved and the name is put back
    // behind it. When the folder is missing too, the cleaned path is returned as it stands.
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? path : QDir(folder).filePath(info.fileName());
}

QStringList FileIdentity::CompanionNames(const QString &ADatabaseFile)
{
    QStringList names;
    if (ADatabaseFile.isEmpty()) {
        return names;
    }
    const QString absolute = QDir::cleanPath(QFileInfo(ADatabaseFile).absoluteFilePath());
    const QString resolved = ResolvedPath(ADatabaseFile);
    for (const QString &base : {absolute, resolved}) {
        for (const char *suffix : CompanionSuffixes) {
            const QString name = base + QLatin1String(suffix);
            // Without a link both bases are equal and three names remain. With /tmp/l.db pointing
            // to /data/m.db there are six, three beside each name.
            if (!names.contains(name)) {
                names.append(name);
            }
        }
    }
    return names;
}

bool FileIdentity::IsFileOrCompanion(const QString &ATarget, const QString &ADatabaseFile)
{
    if (ATarget.isEmpty() || ADatabaseFile.isEmpty()) {
        return false;
    }
    const std::optional<TFileId> target = Of(ATarget);
    // Two empty optionals compare equal, so target must hold a value first; otherwise two missing
    // files would count as one. Comparing ids also catches hard links, whose paths differ.
    if (target && target == Of(ADatabaseFile)) {
        return true;
    }
    const QString targetPath = ResolvedPath(ATarget);
    if (targetPath == ResolvedPath(ADatabaseFile)) {
        return true;
    }
    // Each companion gets the same two tests as the database: by id when it exists, by resolved
    // path when SQLite has not created it yet.
    for (const QString &companion : CompanionNames(ADatabaseFile)) {
        if ((target && target == Of(companion)) || targetPath == ResolvedPath(companion)) {
            return true;
        }
    }
    return false;
}

bool FileIdentity::CopyOwnerAndMode(const QString &AFrom, const QString &ATo, QString &AError)
{
    struct stat from {};
    struct stat to {};
    const QByteArray name = QFile::encodeName(ATo);
    if (::stat(QFile::encodeName(AFrom).constData(), &from) != 0) {
        AError = SystemError(QStringLiteral("Cannot read the mode of"), AFrom);
        return false;
    }
    if (::stat(name.constData(), &to) != 0) {
        AError = SystemError(QStringLiteral("Cannot read the mode of"), ATo);
        return false;
    }
    // Owner first: changing it may clear the set-id bits the mode then restores.
    if ((to.st_uid != from.st_uid || to.st_gid != from.st_gid) &&
        ::chown(name.constData(), from.st_uid, from.st_gid) != 0 && to.st_gid != from.st_gid) {
        // Not allowed to give the file away: the group alone may still be allowed.
        [[maybe_unused]] const int ignored = ::chown(name.constData(), uid_t(-1), from.st_gid);
    }
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits:
    // 0100640 becomes 0640. Unlike a refused chown, a failure here fails the whole call.
    if (::chmod(name.constData(), from.st_mode & 07777) != 0) {
        AError = SystemError(QStringLiteral("Cannot set the mode of"), ATo);
        return false;
    }
    return true;
}

bool FileIdentity::CreateEmptyLike(const QString &AFrom, const QString &ANewFile, QString &AError)
{
    const bool like = !AFrom.isEmpty() && QFileInfo(AFrom).isFile();
    // Private until it has the source's mode: nothing is ever more open than the source.
    const int fd =
        ::open(QFile::encodeName(ANewFile).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, like ? 0600 : 0666);
    // O_EXCL makes the open fail on any existing name, a dangling link included. The unlink
    // further down can therefore rely on the file having been created by this call.
    if (fd < 0) {
        AError = SystemError(QStringLiteral("Cannot create"), ANewFile);
        return false;
    }
    ::close(fd);
    if (like && !CopyOwnerAndMode(AFrom, ANewFile, AError)) {
        ::unlink(QFile::encodeName(ANewFile).constData());
        return false;
    }
    return true;
}

bool FileIdentity::ReplaceKeepingOriginal(const QString &ANewFile, const QString &ATarget, const QString &ABackup,
                                          QString &AError)
{
    // A link stays a link: the file it points to is the one replaced.
    const QString targetPath = ResolvedPath(ATarget);
    const QByteArray target = QFile::encodeName(targetPath);
    // Owner and mode are set before the flush, so that fsync carries them to the disk together
    // with the content.
    if (!CopyOwnerAndMode(targetPath, ANewFile, AError)) {
        return false;
    }
    if (!Flush(ANewFile, O_RDONLY)) {
        AError = SystemError(QStringLiteral("Cannot flush"), ANewFile);
        return false;
    }
    // A second name, not a copy: the original's bytes stay where they are.
    if (::link(target.constData(), QFile::encodeName(ABackup).constData()) != 0) {
        // ::link does not overwrite, so an existing ABackup ends the call here with the target
        // untouched. ANewFile is left for the caller to remove.
        AError = SystemError(QStringLiteral("Cannot keep the original as"), ABackup);
        return false;
    }
    // rename swaps the name in one step, and the old file lives on through ABackup. Both the link
    // and the rename work only within one file system, so the three names must share it.
    if (::rename(QFile::encodeName(ANewFile).constData(), target.constData()) != 0) {
        AError = SystemError(QStringLiteral("Cannot rename"), ANewFile);
        ::unlink(QFile::encodeName(ABackup).constData());
        return false;
    }
    // The swap is done: a folder that cannot be flushed is told, not undone.
    if (!Flush(QFileInfo(targetPath).absolutePath(), O_RDONLY | O_DIRECTORY)) {
        AError = SystemError(QStringLiteral("Cannot flush the folder of"), targetPath);
    }
    return true;
}

QString FileIdentity::PartialNameFor(const QString &ATarget)
{
    // Built on the resolved path, so the partial file lies in the real file's folder and the later
    // rename does not have to cross file systems, even when ATarget is a link from elsewhere.
    const QString base = ResolvedPath(ATarget) + QStringLiteral(".partial");
    QString name = base;
    // exists() follows links and is false for a dangling one, hence the second test. With
    // m.db.partial taken, the next names tried are m.db.partial_1 and m.db.partial_2.
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i) {
        name = base + QStringLiteral("_%1").arg(i);
    }
    return name;
}

bool FileIdentity::ReplaceTarget(const QString &ANewFile, const QString &ATarget, QString &AError)
{
    const QString targetPath = ResolvedPath(ATarget);
    const QByteArray target = QFile::encodeName(targetPath);
    // The target may be missing here, unlike in ReplaceKeepingOriginal; ANewFile then keeps the
    // owner and mode it was created with.
    if (QFileInfo::exists(targetPath) && !CopyOwnerAndMode(targetPath, ANewFile, AError)) {
        return false;
    }
    if (!Flush(ANewFile, O_RDONLY)) {
        AError = SystemError(QStringLiteral("Cannot flush"), ANewFile);
        return false;
    }
    // The replaced file's companions go aside first: beside its successor SQLite would take them for its own.
    QList<QPair<QByteArray, QByteArray>> aside;
    const auto putBack = [&aside] {
        for (const auto &moved : aside) {
            ::rename(moved.second.constData(), moved.first.constData());
        }
    };
    for (const char *suffix : CompanionSuffixes) {
        const QString companion = targetPath + QLatin1String(suffix);
        if (!QFileInfo::exists(companion)) {
            continue;
        }
        const QByteArray from = QFile::encodeName(companion);
        // The name derives from ANewFile, for example m.db.partial.replaced-wal, which is not a
        // name SQLite would look for beside either database.
        const QByteArray to = QFile::encodeName(ANewFile + QStringLiteral(".replaced") + QLatin1String(suffix));
        if (::rename(from.constData(), to.constData()) != 0) {
            AError = SystemError(QStringLiteral("Cannot move aside"), companion);
            putBack();
            return false;
        }
        // Recorded only after its rename succeeded, so putBack touches just the files that were
        // really moved.
        aside.append({from, to});
    }
    if (::rename(QFile::encodeName(ANewFile).constData(), target.constData()) != 0) {
        AError = SystemError(QStringLiteral("Cannot rename"), ANewFile);
        putBack();
        return false;
    }
    // Deleted only now: until the rename succeeded, the old database could still have needed its
    // journal or WAL to recover, and putBack had to be able to return them.
    for (const auto &moved : aside) {
        ::unlink(moved.second.constData());
    }
    // The file is in place: a folder that cannot be flushed is told, not undone.
    if (!Flush(QFileInfo(targetPath).absolutePath(), O_RDONLY | O_DIRECTORY)) {
        AError = SystemError(QStringLiteral("Cannot flush the folder of"), targetPath);
    }
    return true;
}

bool FileIdentity::RemoveWithCompanions(const QString &AFileName)
{
    bool removed = true;
    // The whole list is built before the first removal, while a link at AFileName can still be
    // resolved to find the companions beside its target. A link itself is removed, not the file it
    // points to.
    for (const QString &name : QStringList{AFileName} + CompanionNames(AFileName)) {
        // A name that does not exist counts as removed, and one failure does not stop the loop, so
        // the remaining files are still tried.
        if ((QFileInfo::exists(name) || QFileInfo(name).isSymLink()) && !QFile::remove(name)) {
            removed = false;
        }
    }
    return removed;
}
