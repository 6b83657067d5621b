// SPDX-License-Identifier: GPL-3.0-or-later
// A child process started while the test has only its main thread, then work
// handed to a thread started after it, as the driver and queue tests do one
// after the other. In a ThreadSanitizer tree this shows that starting a child
// leaves the checker's view of the parent whole: when it did not, each
// hand-over below was reported as a race on memory whose mutex was "already
// destroyed".
#include <QProcess>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class TBlockQueue {
public:
    void Put(std::unique_ptr<std::vector<int>> ABlock)
    {
        {
            std::lock_guard lock(FMutex);
            FBlocks.push_back(std::move(ABlock));
        }
        FReady.notify_one();
    }
    void Close()
    {
        {
            std::lock_guard lock(FMutex);
            FClosed = true;
        }
        FReady.notify_one();
    }
    // Null once the queue is closed and empty.
    std::unique_ptr<std::vector<int>> Take()
    {
        std::unique_lock lock(FMutex);
        FReady.wait(lock, [this] { return FClosed || !FBlocks.empty(); });
        if (FBlocks.empty()) {
            return nullptr;
        }
        auto block = std::move(FBlocks.front());
        FBlocks.pop_front();
        return block;
    }

private:
    std::mutex FMutex;
    std::condition_variable FReady;
    std::deque<std::unique_ptr<std::vector<int>>> FBlocks;
    bool FClosed = false;
};

} // namespace

TEST(ChildProcess, ThreadsStartedAfterAChildHandOverInOrder)
{
    QProcess child;
    child.start(QStringLiteral("true"), {});
    ASSERT_TRUE(child.waitForFinished(30000)) << child.errorString().toStdString();
    ASSERT_EQ(child.exitCode(), 0);

    // Blocks the main thread fills go to a worker that changes them and hands
    // them back; the main thread reads what the worker wrote.
    TBlockQueue toWorker;
    TBlockQueue back;
    std::thread worker([&] {
        while (auto block = toWorker.Take()) {
            for (int &value : *block) {
                value *= 2;
            }
            back.Put(std::move(block));
        }
        back.Close();
    });
    constexpr int Blocks = 50;
    for (int i = 0; i < Blocks; ++i) {
        toWorker.Put(std::make_unique<std::vector<int>>(8, i));
    }
    toWorker.Close();
    long sum = 0;
    int received = 0;
    while (auto block = back.Take()) {
        ++received;
        for (int value : *block) {
            sum += value;
        }
    }
    worker.join();
    EXPECT_EQ(received, Blocks);
    EXPECT_EQ(sum, 2L * 8 * (Blocks - 1) * Blocks / 2);
}
