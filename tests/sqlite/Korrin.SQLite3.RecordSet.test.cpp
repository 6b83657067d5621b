// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.RecordSet.h"

#include "sqlite/Korrin.SQLite3.Database.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"

TEST(TRecordSet, AddsColumnsOnlyWhileEmpty)
{
    const IRecordSetPtr records = CreateRecordSet();
    records->AddField(QStringLiteral("Name"));
    records->AddField(QStringLiteral("name")); // same name in another case: the first wins
    records->Append();
    // Append gives the new row an empty string for each field.
    EXPECT_EQ(records->GetValue(0, 1), QString());
    records->SetValueByName(0, QStringLiteral("NAME"), QStringLiteral("x"));
    EXPECT_EQ(records->GetValue(0, 0), QStringLiteral("x"));
    // Names are matched without regard to case, so "NAME" reached column 0 and the second column,
    // of the same name, is still empty.
    EXPECT_EQ(records->GetValue(0, 1), QString());
    EXPECT_THROW(records->AddField(QStringLiteral("late")), EAssertionFailed);
    // With one row and two columns, row 1 and column 2 are the first indexes out of range.
    EXPECT_THROW(records->GetValue(1, 0), EAssertionFailed);
    EXPECT_THROW(records->GetValue(0, 2), EAssertionFailed);
    EXPECT_THROW(records->GetValueByName(0, QStringLiteral("missing")), EAssertionFailed);
    // Clear drops the field names as well as the rows, which is why a field can be added again and
    // is then the only one.
    records->Clear();
    records->AddField(QStringLiteral("again"));
    EXPECT_EQ(records->GetNames(), QStringList{QStringLiteral("again")});
    EXPECT_EQ(records->GetRecordCount(), 0);
}

class TRecordSetQuery : public SQLiteLibraryTest {};

TEST_P(TRecordSetQuery, HoldsNamesAndRowsOfAQuery)
{
    TDLSQLiteDatabase database;
    database.SetFileName(QStringLiteral(":memory:"));
    database.SetConnected(true);
    // "where 0" yields no row, so the names must come from the statement and not from a first row.
    IRecordSetPtr records = database.GetRecordSet(QStringLiteral("select 1 as a, null as b, 'x' as c where 0"));
    EXPECT_EQ(records->GetNames(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(records->GetRecordCount(), 0);
    records = database.GetRecordSet(QStringLiteral("select 1 as a, null as b union all select 2.5, x'41'"));
    ASSERT_EQ(records->GetRecordCount(), 2);
    // Values are held as text: a null becomes an empty string and can't be told from an empty
    // text.
    EXPECT_EQ(records->GetRecs().at(0), (QStringList{"1", ""}));
    EXPECT_EQ(records->GetValueByName(1, QStringLiteral("A")), QStringLiteral("2.5"));
    // The blob x'41' is the single byte 0x41, which reads as the text "A".
    EXPECT_EQ(records->GetValue(1, 1), QStringLiteral("A"));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TRecordSetQuery);
