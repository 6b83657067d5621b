// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.LockWatch.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

// Checks the register of held locks: Hold records an owner and a description and returns a token,
// Release gives the lock up by that token, and Snapshot lists what is still held. Tokens count up
// from 1 and are not reused, which is why a late or repeated Release cannot hit another holder's
// entry. The second test puts the same rules under load from four threads.
TEST(TLockWatch, HandsOutFreshTokensAndReleasesByToken)
{
    TLockWatch watch;
    EXPECT_EQ(watch.Hold(QStringLiteral("a.db"), QStringLiteral("select 1")), 1);
    EXPECT_EQ(watch.Hold(QStringLiteral("b.db"), QStringLiteral("counting rows")), 2);
    // Taken before the releases, so the two entries found below prove that later changes do not
    // reach it.
    QList<TLockHold> snapshot = watch.Snapshot();
    watch.Release(1);
    watch.Release(1);  // not held any more
    watch.Release(99); // never held
    ASSERT_EQ(snapshot.size(), 2) << "a snapshot is a copy";
    EXPECT_EQ(snapshot.at(0).Owner, QStringLiteral("a.db"));
    EXPECT_GT(snapshot.at(0).Since, 0);
    snapshot = watch.Snapshot();
    ASSERT_EQ(snapshot.size(), 1);
    EXPECT_EQ(snapshot.at(0).What, QStringLiteral("counting rows"));
    // Token 1 is free again by now, yet the next one is 3.
    EXPECT_EQ(watch.Hold(QStringLiteral("a.db"), QString()), 3) << "tokens never repeat";
}

TEST(TLockWatch, KeepsTokensDistinctAcrossThreads)
{
    TLockWatch &watch = LockWatch();
    EXPECT_EQ(&watch, &LockWatch());
    // Sized before the threads start, so the references they capture stay valid and each thread
    // writes only to its own list.
    std::vector<std::vector<int>> tokens(4);
    std::vector<std::thread> threads;
    for (auto &mine : tokens) {
        threads.emplace_back([&watch, &mine] {
            for (int i = 0; i < 200; ++i) {
                mine.push_back(watch.Hold(QStringLiteral("worker"), QString::number(i)));
            }
            // Released only after all 200 are held, so the threads' holds can overlap.
            for (int token : mine) {
                watch.Release(token);
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    std::vector<int> all;
    for (const auto &mine : tokens) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    // Sorting puts equal tokens side by side for adjacent_find; four threads of 200 must give 800
    // different ones.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), 800u);
    EXPECT_TRUE(watch.Snapshot().isEmpty());
}
