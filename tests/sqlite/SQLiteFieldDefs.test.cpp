// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteFieldDefs.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

using enum FieldTypes::TFieldType;

// Pins down the default table that ties declared SQL types to field types. One test looks up
// declared types and turns field types back into SQL names, the next walks the rows one after
// another. A third changes a copy and checks that neither another copy nor the shared table
// follows. The last covers the scale of a field definition, before and after it is set. The row
// total and positions are written out here, so a row added to the table has to be entered in these
// tests too.
TEST(DefaultTypeMappings, HoldsTheFiftyRowsInOrder)
{
    const TDLTypeMappings &table = DefaultTypeMappings();
    // A shorter table ends the test here, before row 49 is read.
    ASSERT_EQ(table.Count(), 50);
    EXPECT_EQ(table.Item(0).DeclaredType(), QStringLiteral("INTEGER"));
    EXPECT_EQ(table.Item(13).DeclaredType(), QStringLiteral("BIGINT"));
    EXPECT_EQ(table.Item(49).DeclaredType(), QStringLiteral("ANY"));
    struct Case {
        const char *declared;
        TFieldType type;
    };
    // The lookup takes more than the bare names in the table. Lower case and a length are
    // accepted, UNSIGNED after the brackets does not matter, and a long length changes the result:
    // NVARCHAR is listed as ftWideString, but NVARCHAR(9000) must give ftWideMemo.
    const Case cases[] = {
        {"MONEY", ftCurrency},
        {"JSONB", ftBlob},
        {"JSON", ftWideString},
        {"CLOB", ftWideMemo},
        {"UNIQUEIDENTIFIER", ftGuid},
        {"TIMESTAMP", ftDateTime},
        {"BOOL", ftBoolean},
        {"PHOTO", ftGraphic},
        {"DOUBLE PRECISION", ftFloat},
        {"WORD", ftLargeint},
        {"varchar(10)", ftWideString},
        {"NVARCHAR(9000)", ftWideMemo},
        {"MEDIUMINT", ftLargeint},
        {"INT(11) UNSIGNED", ftLargeint},
        {"DECIMAL(10,2) UNSIGNED", ftFloat},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declared);
        // No case expects ftUnknown, so a lookup that leaves the type untouched fails.
        TFieldType type = ftUnknown;
        int size = 0;
        int scale = 0;
        table.SQLStrToDataType(QString::fromLatin1(c.declared), type, size, scale);
        EXPECT_EQ(type, c.type);
    }
    // Generated DDL names each field type by the table's first compatible row.
    EXPECT_EQ(table.DataTypeToSQLStr(ftInteger), QStringLiteral("INTEGER"));
    // TEXT is listed as ftWideString and stands before CLOB and MEMO, the two ftWideMemo rows.
    EXPECT_EQ(table.DataTypeToSQLStr(ftWideMemo), QStringLiteral("TEXT"));
    // FLOAT is expected although DEC is the first ftFloat row, so the order within a group does
    // not by itself predict the name.
    EXPECT_EQ(table.DataTypeToSQLStr(ftFloat, 10, 2), QStringLiteral("FLOAT(10,2)"));
    EXPECT_EQ(table.DataTypeToSQLStr(ftGuid), QStringLiteral("GUID"));
}

TEST(DefaultTypeMappings, EveryRowInItsPlace)
{
    // Order decides which declared type generated DDL writes, so every row is checked where it stands.
    struct Group {
        std::vector<const char *> declared;
        TFieldType type;
    };
    // Groups are runs of neighbouring rows, which is why ftLargeint comes up twice. The first two
    // hold 5 and 8 names, so BIGINT lands on row 13.
    const Group groups[] = {
        {{"INTEGER", "INT", "SMALLINT", "TINYINT", "WORD"}, ftLargeint},
        {{"DEC", "DECIMAL", "DOUBLE", "DOUBLE PRECISION", "FLOAT", "NUMERIC", "NUMBER", "REAL"}, ftFloat},
        {{"BIGINT", "LARGEINT", "INT64"}, ftLargeint},
        {{"GUID", "UNIQUEIDENTIFIER"}, ftGuid},
        {{"CHAR", "VARCHAR", "VARCHAR2", "TEXT", "DATETEXT", "NCHAR", "NVARCHAR", "NVARCHAR2", "NTEXT", "BLOB_TEXT"},
         ftWideString},
        {{"CLOB", "MEMO"}, ftWideMemo},
        {{"CURRENCY", "MONEY", "SMALLMONEY"}, ftCurrency},
        {{"BLOB", "RAW", "BINARY", "VARBINARY"}, ftBlob},
        {{"JSON"}, ftWideString},
        {{"JSONB"}, ftBlob},
        {{"DATE"}, ftDate},
        {{"TIME"}, ftTime},
        {{"DATETIME", "TIMESTAMP"}, ftDateTime},
        {{"BOOLEAN", "BOOL"}, ftBoolean},
        {{"GRAPHIC", "IMAGE", "PICTURE", "PHOTO"}, ftGraphic},
        {{"ANY"}, ftWideString},
    };
    const TDLTypeMappings &table = DefaultTypeMappings();
    int row = 0;
    for (const Group &group : groups) {
        for (const char *name : group.declared) {
            SCOPED_TRACE(name);
            ASSERT_LT(row, table.Count());
            EXPECT_EQ(table.Item(row).DeclaredType(), QString::fromLatin1(name));
            EXPECT_EQ(table.Item(row).DataType(), group.type);
            ++row;
        }
    }
    // Catches extra rows at the end of the table, which the loop would not reach.
    EXPECT_EQ(row, table.Count());
}

TEST(DefaultTypeMappings, ConnectionCopiesStayApart)
{
    TDLTypeMappings first = DefaultTypeMappings();
    TDLTypeMappings second = DefaultTypeMappings();
    // If copies shared their rows, this would turn MONEY into ftFloat for the second copy as well.
    first.Clear();
    first.AddTypeMapping(QStringLiteral("MONEY"), ftFloat);
    TFieldType type = ftUnknown;
    QString size;
    QString scale;
    second.SQLStrToDataType(QStringLiteral("MONEY"), type, size, scale);
    EXPECT_EQ(type, ftCurrency);
    EXPECT_EQ(DefaultTypeMappings().Count(), 50);
    // The lower-case name must find the MONEY row, so the search ignores case.
    EXPECT_EQ(DefaultTypeMappings().FindDeclaredType(QStringLiteral("money"))->DataType(), ftCurrency);
}

TEST(TSQLiteFieldDef, StartsWithoutScale)
{
    TSQLiteFieldDefs defs(nullptr);
    defs.Add(QStringLiteral("price"), ftFloat);
    TSQLiteFieldDef *def = defs.Item(0);
    // Minus one stands for no scale, which keeps it apart from a real scale of 0.
    EXPECT_EQ(def->Scale(), -1);
    def->SetFullSQLType(QStringLiteral("DECIMAL(10,2)"));
    def->SetSQLType(QStringLiteral("DECIMAL"));
    def->SetScale(2);
    def->SetOriginalFieldName(QStringLiteral("Price"));
    def->SetDefaultValue(QStringLiteral("0"));
    EXPECT_EQ(def->FullSQLType(), QStringLiteral("DECIMAL(10,2)"));
    EXPECT_EQ(def->Scale(), 2);
}
