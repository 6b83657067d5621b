// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/IndexDefs.h"

#include "dataset/DataSet.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Looks up index definitions by name and by field list, then copies the whole set. Find throws for
// an unknown name, while FindIndexForName returns null. The three definitions are chosen to
// compete: two of them begin with the same field, and only one consists of it alone.
TEST(TIndexDefs, FindsByNameAndByFields)
{
    TIndexDefs defs;
    defs.Add(QStringLiteral("pk"), QStringLiteral("id"), int(TIndexOption::ixPrimary) | int(TIndexOption::ixUnique));
    defs.Add(QStringLiteral("by_name"), QStringLiteral("Last;First"), 0);
    defs.Add(QStringLiteral("by_name_ci"), QStringLiteral("last"), int(TIndexOption::ixCaseInsensitive));

    EXPECT_EQ(defs.Find(QStringLiteral("PK"))->Fields(), QStringLiteral("id"));
    EXPECT_TRUE(defs.Find(QStringLiteral("pk"))->HasOption(TIndexOption::ixPrimary));
    try {
        defs.Find(QStringLiteral("nope"));
        ADD_FAILURE() << "found";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Index 'nope' not found"));
    }
    EXPECT_EQ(defs.FindIndexForName(QStringLiteral("nope")), nullptr);

    // The exact field list wins over one that only begins with the fields.
    EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("LAST"), false)->Name(), QStringLiteral("by_name_ci"));
    EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("last"), true)->Name(), QStringLiteral("by_name_ci"));
    EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("last;first"), false)->Name(), QStringLiteral("by_name"));
    // Whole field names are compared, so a piece of "last" matches nothing.
    EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("las"), false), nullptr);
    // "First" is only the second field of by_name; an index serves a list only from its leading
    // field on.
    EXPECT_EQ(defs.GetIndexForFields(QStringLiteral("first"), false), nullptr);

    TIndexDefs copy;
    copy.Assign(defs);
    // Emptying the source before reading the copy proves that the copy has entries of its own.
    defs.Clear();
    EXPECT_EQ(copy.Count(), 3);
    EXPECT_EQ(copy.Items(1)->Fields(), QStringLiteral("Last;First"));
}
