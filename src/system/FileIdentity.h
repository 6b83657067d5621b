// SPDX-License-Identifier: GPL-3.0-or-later
// Whether two names lead to one file, and the companion files (-journal, -wal,
// -shm) that SQLite keeps beside a database. Every command that writes a file
// asks this before it could write over an open database or one of its
// companions; the database connection and the list of open databases use it.
// Also the one way a rebuilt database takes the place of its original.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

namespace FileIdentity {

struct TFileId {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const TFileId &) const = default;
};

// The file behind a path, links followed; none when it does not exist.
std::optional<TFileId> Of(const QString &APath);
// The absolute path with every link resolved, also for a file not yet there
// (by its folder's real path, or through a dangling link); no "." or "..".
QString ResolvedPath(const QString &APath);
// The companion names beside ADatabaseFile, as named and with links resolved:
// SQLite names them after the resolved path.
QStringList CompanionNames(const QString &ADatabaseFile);
// Whether ATarget is ADatabaseFile or one of its companions, by device and
// inode when the file exists, by resolved name when it does not yet.
bool IsFileOrCompanion(const QString &ATarget, const QString &ADatabaseFile);
// Gives ATo the owner, group and permission bits of AFrom: the bits always,
// the owner and the group where the system allows it. False with AError when
// the bits could not be set.
bool CopyOwnerAndMode(const QString &AFrom, const QString &ATo, QString &AError);
// Creates ANewFile empty (it must not exist) with the owner, group and mode of
// AFrom, so that a copy of a private file is never readable by others, not
// even while it is written; with the default mode when AFrom names no file (a
// database in memory). False with AError when it could not be made so.
bool CreateEmptyLike(const QString &AFrom, const QString &ANewFile, QString &AError);
// Puts ANewFile in the place of the file ATarget names (through a link, the
// file it points to) and keeps the original as ABackup (which must not exist):
// ANewFile takes the original's owner and mode and is flushed to disk, the
// original gets ABackup as a second name, ANewFile is renamed over it and the
// folder is flushed. At every moment the target names a whole file. False
// with AError when a step failed; the target then still holds the original.
// True with AError set when only the folder's flush failed.
bool ReplaceKeepingOriginal(const QString &ANewFile, const QString &ATarget, const QString &ABackup, QString &AError);

// A file the user names as a target (a backup, a new file of a repair or a
// recovery, VACUUM INTO, an export) is written whole under this name beside
// it (beside the file a link names) and only then put in its place, so an
// existing target is never removed first. A name no file has: the target's
// with ".partial" added, and "_1", "_2"... while that is taken.
QString PartialNameFor(const QString &ATarget);
// Puts ANewFile, written whole, in the place of the file ATarget names
// (through a link, the file it points to): flushed to disk, given the mode,
// owner and group of a file it replaces, renamed over it, the folder flushed.
// The journal or WAL a replaced database left beside it is its own, not its
// successor's: it is moved aside before the rename and removed after it. False
// with AError when a step failed; ATarget then names what it named before.
// True with AError set when only the folder's flush failed.
bool ReplaceTarget(const QString &ANewFile, const QString &ATarget, QString &AError);
// Removes a partial file and the companions SQLite made beside it; false when one stays.
bool RemoveWithCompanions(const QString &AFileName);

} // namespace FileIdentity
