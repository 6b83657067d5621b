// SPDX-License-Identifier: GPL-3.0-or-later
// The files a repair or a recovery in place meets, and what each must end as:
// a full disk leaves the original untouched and no partial copy behind; a
// private file, a link, a WAL database and the empty journal a truncating or
// persistent journal mode leaves end as the user had them, rebuilt; a table
// the new file cannot take leaves the original untouched, the rebuilt copy
// beside it; a file whose schema SQL cannot read is swapped, by the engine
// that reads it, without SQL reading that schema. Shared by the repair and the
// recover tests.
#pragma once

#include "DamagedFiles.h"

#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace InPlaceCases {

// What differs between the two engines.
struct TEngine {
    // Whether it reads a file whose schema SQL cannot read (the page reader does; SQL does not).
    bool ReadsDamagedSchema;
    QString Success;
    QString WriteFailed;
    QString Incomplete;
    QString TemporarySuffix;
    // Runs the engine in place on a file; its log.
    std::function<QStringList(const QString &AFileName)> Run;
    // How often the engine closed the program's connections to swap.
    std::function<int()> Swaps;
};

inline QByteArray Bytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline int Mode(const QString &AFileName)
{
    struct stat info {};
    return ::stat(QFile::encodeName(AFileName).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

inline void RunAll(const TSQLite3Driver &ADriver, const TempFolder &AFolder, const TEngine &AEngine)
{
    const QString rows = DamagedFiles::RowsScript(3000, 5);
    const auto rowsOf = [&](const QString &AFileName) {
        TTestDatabase database(ADriver, AFileName);
        return database.Rows(QStringLiteral("select count(*) from t")).value(0).toInt();
    };
    const auto healthy = [&](const QString &AFileName) {
        TTestDatabase database(ADriver, AFileName);
        return database.Rows(QStringLiteral("pragma integrity_check")) == QStringList{QStringLiteral("ok")};
    };
    const struct {
        const char *Name;
        QString Script;
        // The file is reached through a link in the folder above it.
        bool Link;
        int Mode;
        // Files of the process cannot grow past this (0: no limit).
        rlim_t SizeLimit;
        // The table whose CREATE text names a collation no library knows.
        bool UnknownCollation;
        // The journal mode the file is in afterwards; none to look at when empty.
        QString JournalMode;
        // What damages the file's schema once it is made; none when empty.
        std::function<void(const QString &)> Damage = {};
        // Whether the new file lacks what the original holds, so that the original stays.
        bool KeptAside = false;
    } cases[] = {
        // Fault pinned: the swap read the damaged schema, failed, and blamed another program.
        {"a text encoding field naming UTF-16", rows, false, 0644, 0, false, QString(),
         [](const QString &AFileName) {
             QFile file(AFileName);
             if (file.open(QIODevice::ReadWrite) && file.seek(56)) {
                 file.write(QByteArray("\x00\x00\x00\x02", 4));
             }
         }},
        // A table without schema text cannot be made again: its rows stay in the original.
        {"no schema text for a table", rows + QStringLiteral("create table n(x); insert into n values (1);"), false,
         0644, 0, false, QString(),
         [&ADriver](const QString &AFileName) {
             TTestDatabase database(ADriver, AFileName);
             database.Exec(QStringLiteral("pragma writable_schema = on; update sqlite_master set sql = null where "
                                          "name = 'n';"));
         },
         true},
        // Fault pinned: on a full disk an empty new file was swapped in for the user's database.
        {"full disk", rows, false, 0644, 256 * 1024, false, QString()},
        // Fault pinned: the rebuilt file took the default mode, widening a private file's.
        {"private file", rows, false, 0600, 0, false, QString()},
        // Fault pinned: the link was replaced by the rebuilt file and the database it points to stayed damaged.
        {"through a link", rows, true, 0644, 0, false, QString()},
        // Fault pinned: a WAL database came back in rollback-journal mode.
        {"WAL", QStringLiteral("pragma journal_mode = wal;") + rows, false, 0644, 0, false, QStringLiteral("wal")},
        // Fault pinned: the empty journal these modes leave was taken for another program's open file.
        {"truncated journal", QStringLiteral("pragma journal_mode = truncate;") + rows, false, 0644, 0, false,
         QStringLiteral("delete")},
        {"persistent journal", QStringLiteral("pragma journal_mode = persist;") + rows, false, 0644, 0, false,
         QStringLiteral("delete")},
        {"a table the new file cannot take",
         rows + QStringLiteral("create table c(a collate nocase); insert into c values ('x'), ('y'), ('z');"), false,
         0644, 0, true, QString()},
    };
    int number = 0;
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        ++number;
        if (test.Damage && !AEngine.ReadsDamagedSchema) {
            continue;
        }
        const QString folder = AFolder.FilePath(QStringLiteral("case%1").arg(number));
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/real")));
        const QString real = folder + QStringLiteral("/real/place.db");
        DamagedFiles::Make(ADriver, real, test.Script);
        if (test.UnknownCollation) {
            TTestDatabase database(ADriver, real);
            database.Exec(QStringLiteral("pragma writable_schema = on; update sqlite_master set sql = 'CREATE TABLE "
                                         "c(a collate no_such_collation)' where name = 'c';"));
        }
        if (!test.JournalMode.isEmpty() && test.JournalMode != QLatin1String("wal")) {
            ASSERT_TRUE(QFileInfo::exists(real + QStringLiteral("-journal")));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), mode_t(test.Mode)), 0);
        QString name = real;
        if (test.Link) {
            name = folder + QStringLiteral("/link.db");
            ASSERT_TRUE(QFile::link(real, name));
        }
        const int originalRows = rowsOf(real);
        if (test.Damage) {
            test.Damage(real);
        }
        const QByteArray original = Bytes(real);
        const int swapsBefore = AEngine.Swaps();
        QStringList log;
        if (test.SizeLimit > 0) {
            TFileSizeLimit limit(test.SizeLimit);
            ASSERT_TRUE(limit.Set());
            ASSERT_GT(original.size(), qint64(test.SizeLimit));
            log = AEngine.Run(name);
        } else {
            log = AEngine.Run(name);
        }
        const QString text = log.join(u'\n');
        const QStringList files =
            QDir(folder + QStringLiteral("/real")).entryList(QDir::Files | QDir::Hidden | QDir::System);

        if (test.SizeLimit > 0) {
            EXPECT_EQ(log.last(), AEngine.WriteFailed) << text.toStdString();
            EXPECT_TRUE(log.contains(
                QStringLiteral("The partial copy has been removed, and the database has been left as it was.")));
            EXPECT_EQ(Bytes(real), original);
            EXPECT_EQ(files, QStringList{QStringLiteral("place.db")});
            EXPECT_EQ(AEngine.Swaps(), swapsBefore);
            continue;
        }
        if (test.UnknownCollation || test.KeptAside) {
            EXPECT_TRUE(log.last().startsWith(AEngine.Incomplete)) << text.toStdString();
            EXPECT_EQ(Bytes(real), original);
            EXPECT_TRUE(files.contains(QStringLiteral("place.db") + AEngine.TemporarySuffix));
            EXPECT_EQ(AEngine.Swaps(), swapsBefore);
            continue;
        }
        EXPECT_EQ(log.last(), AEngine.Success) << text.toStdString();
        EXPECT_EQ(AEngine.Swaps(), swapsBefore + 1);
        EXPECT_TRUE(healthy(real));
        EXPECT_EQ(rowsOf(real), originalRows);
        EXPECT_EQ(Mode(real), test.Mode);
        // The original is kept beside the file it was, under its own mode.
        EXPECT_EQ(files, QStringList({QStringLiteral("place.db"), QStringLiteral("place.db.bak")}));
        EXPECT_EQ(Mode(real + QStringLiteral(".bak")), test.Mode);
        if (test.Link) {
            EXPECT_TRUE(QFileInfo(name).isSymLink());
            EXPECT_EQ(QFileInfo(name).symLinkTarget(), real);
        }
        if (!test.JournalMode.isEmpty()) {
            TTestDatabase database(ADriver, real);
            EXPECT_EQ(database.Rows(QStringLiteral("pragma journal_mode")), QStringList{test.JournalMode});
        }
    }
}

} // namespace InPlaceCases
