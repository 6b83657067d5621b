// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.InfoRecs.h"

#include <gtest/gtest.h>

// Checks that AddFieldInfoRec answers the index of the record it appends, 0 and then 1, that the
// new record starts with its empty defaults, and that a name set on the first record survives the
// second append.
TEST(TFieldInfoRec, AddFieldInfoRecAppendsAnEmptyRecord)
{
    TFieldInfoRecs infos;
    EXPECT_EQ(AddFieldInfoRec(infos), 0);
    infos[0].FieldName = QStringLiteral("a");
    EXPECT_EQ(AddFieldInfoRec(infos), 1);
    const TFieldInfoRec &added = infos[1];
    EXPECT_EQ(added.TableIndex, 0);
    EXPECT_TRUE(added.FieldName.isEmpty() && added.OriginalFieldName.isEmpty() && added.FieldAlias.isEmpty() &&
                added.FinalName.isEmpty() && added.DeclaredType.isEmpty());
    EXPECT_EQ(added.DataType, FieldTypes::TFieldType::ftUnknown);
    EXPECT_FALSE(added.Hidden || added.Generated);
    EXPECT_EQ(infos[0].FieldName, QStringLiteral("a"));
}
