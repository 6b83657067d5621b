// SPDX-License-Identifier: GPL-3.0-or-later
// What the main view model's tests share: running the queued calls and
// making a small database file.
#pragma once

#include "sqlite/Korrin.SQLite3.Database.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

namespace MainViewModelTests {

inline void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A database with one empty table t(a), encrypted with AKey when given.
inline void CreateDatabase(const QString &AFileName, const QByteArray &AKey = {})
{
    TDLSQLiteDatabase database;
    database.SetFileName(AFileName);
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), AKey);
    database.Execute(QStringLiteral("create table t(a)"));
}

} // namespace MainViewModelTests
