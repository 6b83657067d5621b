// SPDX-License-Identifier: GPL-3.0-or-later
// Declared types against SQLite's own affinity rule: where the mapping falls
// back to its rules (the declared type is not in the table), the field type's
// family must be the one SQLite's typeof() shows for the column.
#include "sqlite/SQLiteFieldDefs.h"

#include "SQLiteOracle.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"

#include <gtest/gtest.h>

using enum FieldTypes::TFieldType;

namespace {

class TTypeMappingsOracle : public SQLiteLibraryTest {};

// SQLite's affinity as two probes show it: the text '12' and the integer 5 stored in the column.
QString Affinity(const QString &AProbe)
{
    if (AProbe == QLatin1String("integer|integer")) {
        return QStringLiteral("INTEGER or NUMERIC");
    }
    if (AProbe == QLatin1String("real|real")) {
        return QStringLiteral("REAL");
    }
    if (AProbe == QLatin1String("text|text")) {
        return QStringLiteral("TEXT");
    }
    if (AProbe == QLatin1String("text|integer")) {
        return QStringLiteral("BLOB");
    }
    return AProbe;
}

} // namespace

TEST_P(TTypeMappingsOracle, FallbackFamiliesFollowSQLiteAffinity)
{
    struct Case {
        const char *declared;
        const char *affinity;
        TFieldType type;
    };
    const Case cases[] = {
        {"POINT", "INTEGER or NUMERIC", ftLargeint},
        {"FLOATING POINT", "INTEGER or NUMERIC", ftLargeint},
        {"MEDIUMINT", "INTEGER or NUMERIC", ftLargeint},
        {"UNSIGNED BIG INT", "INTEGER or NUMERIC", ftLargeint},
        {"UNSIGNED INT(11)", "INTEGER or NUMERIC", ftLargeint},
        {"INT2", "INTEGER or NUMERIC", ftLargeint},
        {"CHARACTER(20)", "TEXT", ftWideString},
        {"VARYING CHARACTER(255)", "TEXT", ftWideString},
        {"NATIVE CHARACTER(70)", "TEXT", ftWideString},
        {"LONGTEXT", "TEXT", ftWideString},
        {"CLOB2", "TEXT", ftWideString},
        {"DOUBLE(10)", "REAL", ftFloat},
        {"REALLY", "REAL", ftFloat},
        {"FLOAT8", "REAL", ftFloat},
        {"MEDIUMBLOB", "BLOB", ftBlob},
        {"TINYBLOB", "BLOB", ftBlob},
        // Declared types in the table keep their own field types whatever SQLite's affinity.
        {"DECIMAL(10,2)", "INTEGER or NUMERIC", ftFloat},
        {"DATETIME", "INTEGER or NUMERIC", ftDateTime},
        {"BOOLEAN", "INTEGER or NUMERIC", ftBoolean},
        {"GUID", "INTEGER or NUMERIC", ftGuid},
        {"INTEGER", "INTEGER or NUMERIC", ftLargeint},
        {"TEXT", "TEXT", ftWideString},
    };
    SQLiteOracle db(Driver());
    const TDLTypeMappings &table = DefaultTypeMappings();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declared);
        const QString tableName = QStringLiteral("t%1").arg(index++);
        ASSERT_EQ(
            db.Exec(QStringLiteral("CREATE TABLE %1 (v %2); INSERT INTO %1 VALUES ('12'), (5);")
                        .arg(Identifiers::MakeRawObjectName(QString(), tableName), QString::fromLatin1(c.declared))),
            QString());
        const QString affinity = Affinity(
            db.Rows(QStringLiteral("SELECT typeof(v) FROM %1 ORDER BY rowid").arg(tableName)).join(QLatin1Char('|')));
        EXPECT_EQ(affinity, QString::fromLatin1(c.affinity));
        TFieldType type = ftUnknown;
        int size = 0;
        int scale = 0;
        table.SQLStrToDataType(QString::fromLatin1(c.declared), type, size, scale);
        EXPECT_EQ(type, c.type);
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TTypeMappingsOracle);
