// SPDX-License-Identifier: GPL-3.0-or-later
// A file the user names takes a new file's place only whole: the file it
// replaces keeps its name until the rename, hands on its mode, stays a link's
// target, and takes its journal and WAL with it; a rename that fails leaves
// the target as it was.
#include "system/FileIdentity.h"

#include "support/QtPrinters.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray Bytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Write(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size();
}

// What stands at the target's name before: nothing, a file, a link to one, or a folder.
enum class TBefore { None, File, Link, Folder };

int Mode(const QString &AFileName)
{
    struct stat info {};
    return ::stat(QFile::encodeName(AFileName).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

TEST(FileIdentity, ATargetTakesTheNewFilesPlaceOnlyWhole)
{
    const struct {
        const char *Name;
        // What stands at the name before: nothing, a file of this mode, a link to one, or a folder.
        TBefore Before;
        int Mode;
        // Companions of a database beside the file replaced.
        QStringList Companions;
        bool Replaced;
    } cases[] = {
        {"a new name", TBefore::None, 0, {}, true},
        {"over a private file", TBefore::File, 0600, {}, true},
        {"through a link", TBefore::Link, 0640, {}, true},
        // Fault pinned: a replaced database's WAL stayed beside its successor, which SQLite would have read it into.
        {"over a database with its journal and WAL",
         TBefore::File,
         0644,
         {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")},
         true},
        {"over a folder", TBefore::Folder, 0, {}, false},
    };
    int number = 0;
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const TempFolder folder;
        const QString place = folder.FilePath(QStringLiteral("real/copy.db"));
        ASSERT_TRUE(QDir().mkpath(folder.FilePath(QStringLiteral("real"))));
        QString target = place;
        switch (test.Before) {
        case TBefore::None:
            break;
        case TBefore::Folder:
            ASSERT_TRUE(QDir().mkpath(place + QStringLiteral("/inside")));
            break;
        case TBefore::Link:
            target = folder.FilePath(QStringLiteral("link.db"));
            ASSERT_TRUE(QFile::link(place, target));
            [[fallthrough]];
        case TBefore::File:
            ASSERT_TRUE(Write(place, "the old file"));
            ASSERT_EQ(::chmod(QFile::encodeName(place).constData(), mode_t(test.Mode)), 0);
            break;
        }
        for (const QString &suffix : test.Companions) {
            ASSERT_TRUE(Write(place + suffix, "the old file's " + suffix.toLatin1()));
        }
        const QString partial = FileIdentity::PartialNameFor(target);
        EXPECT_EQ(QFileInfo(partial).absolutePath(), QFileInfo(place).absolutePath()) << "beside the file itself";
        EXPECT_FALSE(QFileInfo::exists(partial));
        ASSERT_TRUE(Write(partial, "the new file, whole " + QByteArray::number(++number)));
        QString error;
        const bool replaced = FileIdentity::ReplaceTarget(partial, target, error);

        EXPECT_EQ(replaced, test.Replaced) << error.toStdString();
        if (!test.Replaced) {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_TRUE(QFileInfo(place).isDir());
            EXPECT_TRUE(QFileInfo::exists(partial)) << "the whole new file is kept";
            continue;
        }
        EXPECT_EQ(Bytes(target), "the new file, whole " + QByteArray::number(number));
        EXPECT_FALSE(QFileInfo::exists(partial));
        if (test.Mode != 0) {
            EXPECT_EQ(Mode(place), test.Mode);
        }
        if (test.Before == TBefore::Link) {
            EXPECT_TRUE(QFileInfo(target).isSymLink());
        }
        EXPECT_EQ(QDir(folder.FilePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("copy.db")});
    }
}
