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

#include "MaintenanceTestPaths.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"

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
    // A sound file that only a connection like the user's reads whole: a view
    // over the sample extension's half(), an index in its collation "backwards",
    // and an indexed table in the collation "mystery", which nothing registers
    // and only the generic collations serve.
    QString MakeFileNeedingTheUsersConnection(const QString &AName)
    {
        const QString fileName = FFolder.FilePath(AName);
        {
            TDLSQLiteDatabaseExt maker;
            maker.SetFileName(fileName);
            maker.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
            maker.LoadExtension(MaintenanceTestPaths::SampleExtension(), QStringLiteral("sqlite3_testext_init"));
            maker.Execute(QStringLiteral("create table t(a text collate backwards, b);"
                                         "insert into t values ('apple', 2), ('pear', 4), ('fig', 6);"
                                         "create index t_a on t(a);"
                                         "create view v as select half(b) as h from t;"
                                         "create table m(a text); insert into m values ('x'), ('y'), ('z');"
                                         "create index m_a on m(a);"));
        }
        RewriteSchema(fileName, QStringLiteral("m"), QStringLiteral("CREATE TABLE m(a text collate mystery)"));
        return fileName;
    }
    // What a user's connection reads of such a file: t in its collation, m in
    // the generic one, the view over half(), the schema's names and the integrity check.
    QStringList ReadAsTheUser(const QString &AFileName)
    {
        auto database = OpenAsTheUser(AFileName);
        QStringList seen;
        for (const char *sql : {"select group_concat(a) from (select a from t order by a)",
                                "select group_concat(a) from (select a from m order by a)",
                                "select group_concat(h) from (select h from v order by h)",
                                "select group_concat(name) from (select name from sqlite_master order by name)",
                                "pragma integrity_check"}) {
            seen << database->QuerySingleValue(QString::fromLatin1(sql));
        }
        return seen;
    }
    // The user's connection to AFileName: the sample extension loaded, the generic collations on.
    std::unique_ptr<TDLSQLiteDatabaseExt> OpenAsTheUser(const QString &AFileName)
    {
        auto database = std::make_unique<TDLSQLiteDatabaseExt>();
        database->SetFileName(AFileName);
        database->SetAutoInstallGenericCollations(true);
        database->Open();
        database->LoadExtension(MaintenanceTestPaths::SampleExtension(), QStringLiteral("sqlite3_testext_init"));
        return database;
    }

    TempFolder FFolder;
};
