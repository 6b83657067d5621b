// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Capabilities.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Counts come out ascending, each once, and negative ones have their own text: {3, -1, -4} sorts
// to -4, -1, 3 and reads "2+, any, 3". -3 means at least 1 and -4 at least 2, while -2 adds
// nothing to the text.
TEST(TSQLiteRoutine, WritesItsArgumentCountsAscending)
{
    struct TCase {
        std::vector<int> Counts;
        const char *Text;
    };
    const TCase cases[] = {
        {{3, 2, 3}, "2, 3"}, {{-1, 1}, "any, 1"}, {{-3}, "1+"}, {{-2, 0}, "0"}, {{3, -1, -4}, "2+, any, 3"}, {{}, ""},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Text);
        TSQLiteRoutine routine;
        for (int count : test.Counts) {
            routine.AddArgCount(count);
        }
        EXPECT_EQ(routine.ArgCountText(), QString::fromUtf8(test.Text));
    }
}

// False can also mean unknown: with both bits set, the answers stay false until FlagsKnown is
// true.
TEST(TSQLiteRoutine, TellsFlagsOnlyWhenTheLibraryListedThem)
{
    TSQLiteRoutine routine;
    routine.Flags = TSQLiteRoutine::DeterministicFlag | TSQLiteRoutine::DirectOnlyFlag;
    EXPECT_FALSE(routine.Deterministic());
    EXPECT_FALSE(routine.DirectOnly());
    routine.FlagsKnown = true;
    EXPECT_TRUE(routine.Deterministic());
    EXPECT_TRUE(routine.DirectOnly());
    routine.Flags = TSQLiteRoutine::DeterministicFlag;
    EXPECT_FALSE(routine.DirectOnly());
}

// The same name may stand under several kinds, so a lookup needs both. The pointer from the first
// Add is compared after the second, so the list must not move its routines when it grows.
TEST(TSQLiteRoutineList, FindsByNameIgnoringCaseAndKind)
{
    TSQLiteRoutineList list;
    TSQLiteRoutine *scalar = list.Add();
    scalar->Name = QStringLiteral("rtrim");
    scalar->Kind = TSQLiteRoutineKind::rkScalar;
    TSQLiteRoutine *collation = list.Add();
    collation->Name = QStringLiteral("RTRIM");
    collation->Kind = TSQLiteRoutineKind::rkCollation;
    EXPECT_EQ(list.Find(QStringLiteral("RTrim"), TSQLiteRoutineKind::rkScalar), scalar);
    EXPECT_EQ(list.Find(QStringLiteral("rtrim"), TSQLiteRoutineKind::rkCollation), collation);
    EXPECT_EQ(list.Find(QStringLiteral("rtrim"), TSQLiteRoutineKind::rkModule), nullptr);
    EXPECT_EQ(list.Count(), 2);
}
