// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteFileNames.h"

#include <QFileInfo>

namespace SQLiteFileNames {

bool IsMemoryName(const QString &AFileName)
{
    return AFileName.compare(QLatin1String(":memory:"), Qt::CaseInsensitive) == 0;
}

QString OpenPath(const QString &AFileName)
{
    return IsMemoryName(AFileName) ? QStringLiteral(":memory:") : QFileInfo(AFileName).absoluteFilePath();
}

bool FileExists(const QString &AFileName)
{
    return !IsMemoryName(AFileName) && !AFileName.isEmpty() && QFileInfo::exists(OpenPath(AFileName));
}

} // namespace SQLiteFileNames
