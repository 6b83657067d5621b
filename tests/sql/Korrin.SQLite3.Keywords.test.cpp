// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.Keywords.h"

#include <gtest/gtest.h>

// Checks the keyword list, which the whole process shares: setting a list replaces the built-in
// one and a reset brings it back, so the first test resets before it counts and the second resets
// after its change.
TEST(SQLiteKeywords, BuiltInListIgnoresCase)
{
    ResetSQLiteKeywords();
    EXPECT_EQ(SQLiteKeywords().size(), 147);
    EXPECT_TRUE(IsSQLiteKeyword(QStringLiteral("select")));
    EXPECT_TRUE(IsSQLiteKeyword(QStringLiteral("Select")));
    EXPECT_FALSE(IsSQLiteKeyword(QStringLiteral("ROWID")));
    EXPECT_FALSE(IsReservedWord(QStringLiteral("KEY")));
    EXPECT_TRUE(IsReservedWord(QStringLiteral("table")));
}

TEST(SQLiteKeywords, ResetRestoresBuiltInList)
{
    SetSQLiteKeywords({QStringLiteral("ROWID"), QStringLiteral("abc")});
    EXPECT_TRUE(IsSQLiteKeyword(QStringLiteral("rowid")));
    // SELECT is gone because the two given words replace the list instead of extending it.
    EXPECT_FALSE(IsSQLiteKeyword(QStringLiteral("SELECT")));
    ResetSQLiteKeywords();
    EXPECT_EQ(SQLiteKeywords().size(), 147);
    EXPECT_FALSE(IsSQLiteKeyword(QStringLiteral("rowid")));
}
