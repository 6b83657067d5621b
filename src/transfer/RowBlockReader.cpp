// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/RowBlockReader.h"

#include <utility>

// Passes blocks from a reading thread to a taking thread through a queue guarded by FMutex. Run
// reads unlocked, then waits on FRoom for a free slot; Take waits on FReady and signals FRoom for
// each block it removes. A capacity of 0 becomes 1, as Run could otherwise never queue a block.
TRowBlockReader::TRowBlockReader(TReadBlock ARead, std::size_t ACapacity)
    : FRead(std::move(ARead)), FCapacity(ACapacity > 0 ? ACapacity : 1)
{
    // Started last: every field the thread reads is set.
    FThread = std::thread([this] { Run(); });
}

TRowBlockReader::~TRowBlockReader()
{
    Stop();
}

void TRowBlockReader::Run()
{
    for (;;) {
        TRowBlock block;
        bool more = false;
        std::exception_ptr failure;
        // The read runs unlocked: the taking thread inserts meanwhile.
        try {
            more = FRead(block);
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock lock(FMutex);
        // The block is read before room is awaited, so with a capacity of 2 a third one may be
        // held here.
        FRoom.wait(lock, [this] { return FStopping || FQueue.size() < FCapacity; });
        if (FStopping) {
            return;
        }
        // The rows read before a failure are handed over ahead of it.
        if (block.Rows > 0) {
            FQueue.push_back(std::move(block));
        }
        if (failure || !more) {
            FFailure = failure;
            FEnded = true;
        }
        FReady.notify_one();
        if (FEnded) {
            return;
        }
    }
}

bool TRowBlockReader::Take(TRowBlock &ABlock)
{
    std::unique_lock lock(FMutex);
    FReady.wait(lock, [this] { return FStopping || FEnded || !FQueue.empty(); });
    if (!FQueue.empty()) {
        ABlock = std::move(FQueue.front());
        FQueue.pop_front();
        FRoom.notify_one();
        return true;
    }
    if (FFailure) {
        // Taking the failure out raises it once; a later Take returns false.
        std::exception_ptr failure = std::exchange(FFailure, nullptr);
        lock.unlock();
        std::rethrow_exception(failure);
    }
    return false;
}

void TRowBlockReader::Stop()
{
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
        FQueue.clear();
    }
    FRoom.notify_one();
    FReady.notify_all();
    if (FThread.joinable()) {
        // Joined without the lock, which Run needs to see FStopping. The joinable test lets the
        // destructor call Stop again.
        FThread.join();
    }
}
