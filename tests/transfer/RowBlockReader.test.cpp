// SPDX-License-Identifier: GPL-3.0-or-later
// The reading thread of the import against sources of numbered blocks: every
// block arrives once and in order, a failure arrives after the rows read
// before it, the queue never runs further ahead than its bound, and Stop ends
// a reader that waits for room without it reading on.
#include "transfer/RowBlockReader.h"

#include "dataset/DataSet.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

constexpr std::size_t Capacity = 2;

// A source of ABlocks blocks of two rows of one value, the block's number;
// optionally failing after one row of block AFailAt. Counts its reads and
// how far it ran ahead of the taker.
struct TNumberedSource {
    int Blocks = 0;
    std::optional<int> FailAt;
    std::mutex Mutex;
    std::condition_variable Changed;
    int Read = 0;
    int Taken = 0;
    int MostAhead = 0;

    bool ReadBlock(TRowBlock &ABlock)
    {
        int number = 0;
        {
            const std::lock_guard lock(Mutex);
            number = Read++;
            MostAhead = std::max(MostAhead, Read - Taken);
        }
        Changed.notify_all();
        ABlock.Values.emplace_back(std::in_place_type<std::int64_t>, number);
        ABlock.Rows = 1;
        if (FailAt == number) {
            throw EDatabaseError(QStringLiteral("row %1 cannot be read").arg(number * 2 + 1));
        }
        ABlock.Values.emplace_back(std::in_place_type<std::int64_t>, number);
        ABlock.Rows = 2;
        return number + 1 < Blocks;
    }
    void CountTaken()
    {
        const std::lock_guard lock(Mutex);
        ++Taken;
    }
};

} // namespace

TEST(TRowBlockReader, HandsOverEveryRowOnceInOrderAndRaisesAFailureAfterTheRowsBeforeIt)
{
    struct TCase {
        const char *Name;
        int Blocks;
        std::optional<int> FailAt;
        // Values as taken, then the failure's text (empty: none).
        std::vector<std::int64_t> Values;
        QString Failure;
    };
    const TCase cases[] = {
        {"one block", 1, std::nullopt, {0, 0}, QString()},
        {"more blocks than the queue holds", 7, std::nullopt, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}, QString()},
        {"failing midway", 7, 4, {0, 0, 1, 1, 2, 2, 3, 3, 4}, QStringLiteral("row 9 cannot be read")},
        {"failing at once", 7, 0, {0}, QStringLiteral("row 1 cannot be read")},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        TNumberedSource source;
        source.Blocks = test.Blocks;
        source.FailAt = test.FailAt;
        TRowBlockReader reader([&](TRowBlock &ABlock) { return source.ReadBlock(ABlock); }, Capacity);
        std::vector<std::int64_t> values;
        QString failure;
        try {
            TRowBlock block;
            while (reader.Take(block)) {
                source.CountTaken();
                ASSERT_EQ(block.Values.size(), std::size_t(block.Rows));
                for (const TAdoValue &value : block.Values) {
                    values.push_back(std::get<std::int64_t>(value));
                }
            }
            // Taking after the end stays at the end.
            EXPECT_FALSE(reader.Take(block));
        } catch (const EDatabaseError &error) {
            failure = error.Message();
        }
        EXPECT_EQ(values, test.Values);
        EXPECT_EQ(failure, test.Failure);
        // The queue, the block being read and the one just taken (counted only once Take returns).
        EXPECT_LE(source.MostAhead, int(Capacity) + 2);
    }
}

TEST(TRowBlockReader, StopEndsAReaderWaitingForRoomWithoutReadingOn)
{
    TNumberedSource source;
    source.Blocks = 1000;
    TRowBlockReader reader([&](TRowBlock &ABlock) { return source.ReadBlock(ABlock); }, Capacity);
    TRowBlock block;
    ASSERT_TRUE(reader.Take(block));
    source.CountTaken();
    {
        // The queue full again and one more block read, which waits for room.
        std::unique_lock lock(source.Mutex);
        source.Changed.wait(lock, [&] { return source.Read == int(Capacity) + 2; });
    }
    reader.Stop();
    EXPECT_EQ(source.Read, int(Capacity) + 2);
    EXPECT_FALSE(reader.Take(block));
}
