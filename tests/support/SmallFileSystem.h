// SPDX-License-Identifier: GPL-3.0-or-later
// A full disk of its own: a file system of a few hundred kilobytes (tmpfs)
// mounted on a folder for the scope, where the process may mount one, so a
// write past its size fails with ENOSPC as on a real full disk. Where it may
// not, Mounted() says so and the test takes TFileSizeLimit instead.
// Header-only: any test executable may include it.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

class TSmallFileSystem {
public:
    TSmallFileSystem(const QString &AFolder, qint64 ABytes) : FFolder(QFile::encodeName(AFolder))
    {
        QDir().mkpath(AFolder);
        const QByteArray options = "size=" + QByteArray::number(ABytes);
        FMounted = ::mount("tmpfs", FFolder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~TSmallFileSystem()
    {
        if (FMounted) {
            ::umount2(FFolder.constData(), MNT_DETACH);
        }
    }
    TSmallFileSystem(const TSmallFileSystem &) = delete;
    TSmallFileSystem &operator=(const TSmallFileSystem &) = delete;
    bool Mounted() const { return FMounted; }

private:
    QByteArray FFolder;
    bool FMounted = false;
};
