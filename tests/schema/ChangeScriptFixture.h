// SPDX-License-Identifier: GPL-3.0-or-later
// A real database for the change-script tests, once per library: a file in a
// temporary folder with an empty database attached as "aux", set up by a
// script, with the schema model bound to the connection, and the questions
// the tests ask of it afterwards.
#pragma once

#include "schema/ChangePlan.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/SchemaTestSetup.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Rtti.h"

#include <memory>

// The configured name quoting (the quote pair and when to quote) for one scope.
class TQuotingScope {
public:
    TQuotingScope(const QString &AChars, int AQuoting) : FChars(IdentifierQuoteChars()), FQuoting(IdentifierQuoting())
    {
        SetIdentifierQuoteChars(AChars);
        SetIdentifierQuoting(AQuoting);
    }
    ~TQuotingScope()
    {
        SetIdentifierQuoteChars(FChars);
        SetIdentifierQuoting(FQuoting);
    }
    TQuotingScope(const TQuotingScope &) = delete;
    TQuotingScope &operator=(const TQuotingScope &) = delete;

private:
    QString FChars;
    int FQuoting;
};

class TChangeScriptTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("main.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        FDatabase.Attach(FFolder.WriteFile(QStringLiteral("aux.db"), QByteArray()), QStringLiteral("aux"),
                         QByteArray());
        FDatabase.Execute(QStringLiteral("PRAGMA main.synchronous = OFF; PRAGMA aux.synchronous = OFF"));
        FModel.SetDatabase(&FDatabase);
    }

    // Runs the script and reads the schema again.
    void Setup(const QString &AScript)
    {
        FDatabase.Execute(AScript);
        FModel.Refresh();
    }

    TSQLiteTableInfo *Table(const QString &AName, const QString &ASchema = QStringLiteral("main"))
    {
        return static_cast<TSQLiteTableInfo *>(FModel.FindTable(ASchema, AName));
    }

    // The designer's copy of a stored table.
    std::unique_ptr<TSQLiteTableInfo> Copy(const QString &AName, const QString &ASchema = QStringLiteral("main"))
    {
        return CloneObject(Table(AName, ASchema));
    }

    // Applies the plan; the error's text, empty on success.
    QString Apply(const TChangePlan &APlan, ChangePlan::TApplyResult *AResult = nullptr)
    {
        try {
            const ChangePlan::TApplyResult result = ChangePlan::Apply(FDatabase, APlan, &FModel);
            if (AResult) {
                *AResult = result;
            }
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    }

    QString Value(const QString &ASQL) { return FDatabase.QuerySingleValue(ASQL); }
    QStringList Values(const QString &ASQL)
    {
        QStringList values;
        FDatabase.QueryValueList(ASQL, values);
        return values;
    }
    // What the schema table holds, for comparing before and after.
    QStringList SchemaRows()
    {
        return Values(QStringLiteral("SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM (SELECT * FROM "
                                     "main.sqlite_master UNION ALL SELECT * FROM temp.sqlite_master UNION ALL "
                                     "SELECT * FROM aux.sqlite_master) ORDER BY 1"));
    }
    QString Settings()
    {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(FDatabase.InTransaction() ? 0 : 1)
            .arg(Value(QStringLiteral("PRAGMA foreign_keys")), Value(QStringLiteral("PRAGMA legacy_alter_table")),
                 Value(QStringLiteral("PRAGMA writable_schema")));
    }

    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
    TDLSQLiteMetadata FModel;
};
