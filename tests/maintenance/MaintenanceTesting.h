// SPDX-License-Identifier: GPL-3.0-or-later
// What the maintenance tests share: database files made by a script on the
// bare library (no defensive mode, foreign keys off, so a test can leave
// orphans behind and rewrite the schema table), the program's connection to
// them, and the damage the checks must find: a schema row rewritten, a page
// zeroed. Every test runs once per loaded library.
#pragma once

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"

#include "sqlite/Korrin.SQLite3.Database.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace MaintenanceTests {

inline void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace MaintenanceTests

class TMaintenanceTest : public SQLiteLibraryTest {
protected:
    // A database file made by AScript through the bare library; the script may
    // set writable_schema and rewrite the schema table.
    QString MakeFile(const QString &AName, const QString &AScript)
    {
        const QString fileName = FFolder.FilePath(AName);
        TTestDatabase database(Driver(), fileName);
        const QString error = database.Exec(QStringLiteral("pragma foreign_keys = off;") + AScript);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return fileName;
    }
    // Runs AScript on the closed file through the bare library.
    void Alter(const QString &AFileName, const QString &AScript)
    {
        TTestDatabase database(Driver(), AFileName);
        const QString error = database.Exec(AScript);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // Rewrites the CREATE text of a schema object, as a damaged file would hold it.
    void RewriteSchema(const QString &AFileName, const QString &AName, const QString &ASQL)
    {
        Alter(AFileName, QStringLiteral("pragma writable_schema = on;"
                                        "update sqlite_master set sql = '%1' where name = '%2';"
                                        "pragma writable_schema = off;")
                             .arg(QString(ASQL).replace(u'\'', QStringLiteral("''")),
                                  QString(AName).replace(u'\'', QStringLiteral("''"))));
    }
    // Overwrites page APage (from 1) of a file of 4096-byte pages with zeros.
    static void ZeroPage(const QString &AFileName, int APage)
    {
        QFile file(AFileName);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(qint64(APage - 1) * 4096));
        ASSERT_EQ(file.write(QByteArray(4096, '\0')), 4096);
    }
    std::unique_ptr<TDLSQLiteDatabase> Open(const QString &AFileName)
    {
        auto database = std::make_unique<TDLSQLiteDatabase>();
        database->SetFileName(AFileName);
        database->Open();
        return database;
    }

    TempFolder FFolder;
};
