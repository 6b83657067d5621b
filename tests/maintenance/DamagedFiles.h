// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged database files for the repair and recover tests and benchmarks, made
// from fixed seeds: a table of generated rows, then a truncation, zeroed leaf
// pages, a zeroed interior page, page 1 overwritten, a stale WAL, a hot
// journal left by a process that ended in its transaction, a hostile schema.
// Pages are found through dbstat, which both libraries have. Also the sqlite3
// shell, where one is installed, as the reference for content hashes.
#pragma once

#include "MaintenanceTestPaths.h"
#include "support/SQLiteTestDatabase.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <cstdint>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace DamagedFiles {

constexpr int PageSize = 4096;

// AScript through the bare library into a new file of 4096-byte pages.
inline void Make(const TSQLite3Driver &ADriver, const QString &AFileName, const QString &AScript)
{
    TTestDatabase database(ADriver, AFileName);
    const QString error = database.Exec(QStringLiteral("pragma page_size = 4096;") + AScript);
    if (!error.isEmpty()) {
        ADD_FAILURE() << "making " << AFileName.toStdString() << ": " << error.toStdString();
    }
}

// A table t(id integer primary key, a, b, c) of ARows rows whose values come
// from ASeed: integers, reals, text of varying length and blobs.
inline QString RowsScript(int ARows, std::uint32_t ASeed)
{
    std::mt19937 random(ASeed);
    QString script = QStringLiteral("create table t(id integer primary key, a, b, c); begin;");
    for (int i = 1; i <= ARows; ++i) {
        const int length = 40 + int(random() % 400);
        script += QStringLiteral("insert into t values (%1, %2, %3, '%4');")
                      .arg(i)
                      .arg(qint64(random() % 1000000) - 500000)
                      .arg(double(random() % 100000) / 7.0, 0, 'g', 17)
                      .arg(QString(length, QChar(u'a' + int(random() % 26))));
    }
    return script + QStringLiteral("commit;");
}

// Pages of a table or index by dbstat's kind ("leaf", "internal").
inline QList<int> PagesOf(const TSQLite3Driver &ADriver, const QString &AFileName, const QString &AName,
                          const QString &AKind)
{
    TTestDatabase database(ADriver, AFileName);
    QList<int> pages;
    for (const QString &row : database.Rows(QStringLiteral("select pageno from dbstat where name = '%1' and "
                                                           "pagetype = '%2' order by pageno")
                                                .arg(AName, AKind))) {
        pages << row.toInt();
    }
    return pages;
}

// The leaf pages of a table or a WITHOUT ROWID table in key order, each with its number of rows.
inline QList<QPair<int, int>> LeavesInKeyOrder(const TSQLite3Driver &ADriver, const QString &AFileName,
                                               const QString &ATable)
{
    TTestDatabase database(ADriver, AFileName);
    QList<QPair<int, int>> leaves;
    for (const QString &row : database.Rows(QStringLiteral("select pageno, ncell from dbstat where name = '%1' and "
                                                           "pagetype = 'leaf' order by path")
                                                .arg(ATable))) {
        leaves << qMakePair(row.section(u'|', 0, 0).toInt(), row.section(u'|', 1, 1).toInt());
    }
    return leaves;
}

// The rows on the leaves at or under APage of ATable (dbstat's paths nest).
inline int RowsUnder(const TSQLite3Driver &ADriver, const QString &AFileName, const QString &ATable, int APage)
{
    TTestDatabase database(ADriver, AFileName);
    return database
        .Rows(QStringLiteral("select coalesce(sum(ncell), 0) from dbstat where name = '%1' and pagetype = 'leaf' and "
                             "path like (select path from dbstat where name = '%1' and pageno = %2) || '%'")
                  .arg(ATable)
                  .arg(APage))
        .value(0)
        .toInt();
}

inline void OverwritePage(const QString &AFileName, int APage, char AByte = 0)
{
    QFile file(AFileName);
    if (file.open(QIODevice::ReadWrite) && file.seek(qint64(APage - 1) * PageSize)) {
        file.write(QByteArray(PageSize, AByte));
    }
}

// Zeroes ACount leaf pages of ATable, chosen from ASeed.
// The record whose values end in AEnd (the text values ALast and then AEnd)
// made to claim that its last value runs past the record: AEnd's type in the
// record's header, the byte after ALast's, becomes a text of 57 bytes. SQL
// reads the values before it and fails with "malformed" on it.
inline void StretchLastValue(const QString &AFileName, const QByteArray &ALast, const QByteArray &AEnd)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadWrite)) {
        ADD_FAILURE() << "cannot open " << AFileName.toStdString();
        return;
    }
    QByteArray data = file.readAll();
    const qsizetype body = data.indexOf(ALast + AEnd);
    const QByteArray types = QByteArray(1, char(13 + 2 * ALast.size())) + char(13 + 2 * AEnd.size());
    const qsizetype header = body < 0 ? -1 : data.lastIndexOf(types, body);
    if (header < 0 || body - header > 16) {
        ADD_FAILURE() << "no record ending in " << AEnd.toStdString();
        return;
    }
    file.seek(header + 1);
    file.write(QByteArray(1, char(0x7f)));
}

inline QList<int> ZeroLeaves(const TSQLite3Driver &ADriver, const QString &AFileName, const QString &ATable, int ACount,
                             std::uint32_t ASeed)
{
    QList<int> leaves = PagesOf(ADriver, AFileName, ATable, QStringLiteral("leaf"));
    std::mt19937 random(ASeed);
    std::shuffle(leaves.begin(), leaves.end(), random);
    leaves = leaves.mid(0, ACount);
    for (int page : leaves) {
        OverwritePage(AFileName, page);
    }
    return leaves;
}

// Reverses the cell pointer array of a leaf page: its rows come in reverse key order.
inline void ReverseCellPointers(const QString &AFileName, int APage)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(qint64(APage - 1) * PageSize)) {
        return;
    }
    QByteArray page = file.read(PageSize);
    const int header = APage == 1 ? 100 : 0;
    const int cells =
        (static_cast<unsigned char>(page[header + 3]) << 8) | static_cast<unsigned char>(page[header + 4]);
    for (int i = 0, j = cells - 1; i < j; ++i, --j) {
        const int a = header + 8 + 2 * i;
        const int b = header + 8 + 2 * j;
        std::swap(page[a], page[b]);
        std::swap(page[a + 1], page[b + 1]);
    }
    file.seek(qint64(APage - 1) * PageSize);
    file.write(page);
}

// Leaves a hot journal: a child process changes every row of t, spills the
// change into the file and ends without committing.
inline bool LeaveHotJournal(const TSQLite3Driver &ADriver, const QString &AFileName)
{
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3 *db = nullptr;
        ADriver.sqlite3_open(AFileName.toUtf8().constData(), &db);
        ADriver.sqlite3_exec(db, "pragma cache_size = 1; begin; update t set c = 'changed';", nullptr, nullptr,
                             nullptr);
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child &&
           QFileInfo::exists(AFileName + QStringLiteral("-journal"));
}

// sqlite3 damaged.db .recover | sqlite3 new.db, as a user runs it, with the
// shell built on the bundled library; false when that shell is missing.
inline bool ShellRecover(const QString &ASource, const QString &ADest)
{
    if (MaintenanceTestPaths::SQLiteShell().isEmpty()) {
        return false;
    }
    QProcess reader;
    QProcess writer;
    reader.setStandardOutputProcess(&writer);
    reader.start(MaintenanceTestPaths::SQLiteShell(), {ASource, QStringLiteral(".recover")});
    writer.start(MaintenanceTestPaths::SQLiteShell(), {ADest});
    return reader.waitForFinished(-1) && writer.waitForFinished(-1) && writer.exitCode() == 0;
}

// The sqlite3 shell's path; empty when none is installed.
inline QString Shell()
{
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

// What the shell prints for ACommands on AFileName.
inline QString RunShell(const QString &AFileName, const QString &ACommands)
{
    QProcess process;
    process.start(Shell(), {AFileName});
    process.write(ACommands.toUtf8());
    process.closeWriteChannel();
    process.waitForFinished(600000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace DamagedFiles
