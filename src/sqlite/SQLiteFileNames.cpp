// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteFileNames.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace SQLiteFileNames {

// Compares the whole name without trimming, so ":Memory:" matches but " :memory:" counts as a
// file. OpenPath and FileExists both branch on this answer.
bool IsMemoryName(const QString &AFileName)
{
    return AFileName.compare(QLatin1String(":memory:"), Qt::CaseInsensitive) == 0;
}

QString OpenPath(const QString &AFileName)
{
    // A name such as "file:a.db" opened from /data becomes "/data/file:a.db", which no longer
    // starts with the URI scheme.
    return IsMemoryName(AFileName) ? QStringLiteral(":memory:") : QFileInfo(AFileName).absoluteFilePath();
}

bool FileExists(const QString &AFileName)
{
    return !IsMemoryName(AFileName) && !AFileName.isEmpty() && QFileInfo::exists(OpenPath(AFileName));
}

bool IsWalFile(const QString &AFileName)
{
    QFile file(AFileName);
    // A file that cannot be opened leaves the header empty, and the size test below then answers
    // false.
    const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(20) : QByteArray();
    // The length 16 takes in the literal's closing NUL, which is part of SQLite's magic. Bytes 18
    // and 19 are the write and read versions, and 2 means WAL.
    return header.size() == 20 && header.startsWith(QByteArray("SQLite format 3", 16)) && header[18] == 2 &&
           header[19] == 2;
}

QString OpenFailureText(const QString &ALibraryText, const QString &AFileName, int AErrorCode)
{
    const QString path = OpenPath(AFileName);
    const QByteArray name = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    QString why;
    // Extended result codes keep the primary code in the low byte: 526 & 0xFF is 14.
    const int primary = AErrorCode & 0xFF;
    // SQLITE_CANTOPEN, SQLITE_READONLY, SQLITE_PERM, SQLITE_IOERR.
    if (primary == 14 || primary == 8 || primary == 3 || primary == 10) {
        // The first reason that holds wins. Readability is tested before IsWalFile, which has to
        // read the header.
        if (!QFileInfo::exists(path)) {
            why = QStringLiteral("The file does not exist.");
        } else if (::access(name.constData(), R_OK) != 0) {
            why = QStringLiteral("The file cannot be read: you have no permission to read it.");
        } else if (IsWalFile(path) && ::access(folder.constData(), W_OK) != 0 &&
                   !QFileInfo::exists(path + QStringLiteral("-shm"))) {
            why = QStringLiteral("The database is in WAL mode, which needs a -shm file beside it, and its folder "
                                 "cannot be written (a read-only disk or folder). Copy it to a folder that can be "
                                 "written to open it.");
        } else if (::access(name.constData(), W_OK) != 0 && primary == 8) {
            why = QStringLiteral("The file cannot be written: you have no permission to write it.");
        }
    }
    const QString text = ALibraryText + QStringLiteral(": ") + path;
    return why.isEmpty() ? text : text + QStringLiteral("\r\n\r\n") + why;
}

} // namespace SQLiteFileNames
