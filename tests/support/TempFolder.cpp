// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

// Makes the folder on construction and joins names to its stored path; a failure to create it or
// to write a file throws std::runtime_error.
TempFolder::TempFolder() : FDir(QDir::tempPath() + QStringLiteral("/tessaly-test-XXXXXX"))
{
    if (!FDir.isValid()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    FPath = FDir.path();
}

QString TempFolder::FilePath(const QString &AName) const
{
    return FPath + QLatin1Char('/') + AName;
}

QString TempFolder::WriteFile(const QString &AName, const QByteArray &ABytes) const
{
    QString path = FilePath(AName);
    QFile file(path);
    // A short write counts as failure, and so does a missing subfolder in AName.
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size()) {
        throw std::runtime_error("cannot write a test file");
    }
    return path;
}
