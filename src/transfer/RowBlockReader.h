// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the rows of an import on a thread of its own, a block at a time,
// while the thread that owns the destination connection inserts the blocks
// read before: a small bounded queue between the two keeps memory to a few
// blocks. The import of an ODBC data source uses it for each table's rows.
#pragma once

#include "transfer/Korrin.ADO.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Rows of values, row after row, each of the source's column count.
struct TRowBlock {
    std::vector<TAdoValue> Values;
    int Rows = 0;
};

// The queue and its reading thread; created, drained and destroyed by one
// taking thread. The states of the reader:
//
//   reading --(block read)--> waiting for room --(room)--> reading
//      |                         |
//      +--(last block, failure)--+--> ended (the rest of the queue is still taken)
//      any state --(Stop, destruction)--> stopped (the queue is dropped)
//
// A failure of the read function ends the reader after the rows it read
// before the failure, which Take hands over first; Take then raises it.
class TRowBlockReader {
public:
    // Reads the next rows into an empty block; false when the source has no
    // more rows after them. Runs on the reading thread only.
    using TReadBlock = std::function<bool(TRowBlock &)>;

    // Starts reading at once; ACapacity blocks at most wait in the queue.
    TRowBlockReader(TReadBlock ARead, std::size_t ACapacity);
    // Stops the reader, also one waiting for room, and waits for its thread.
    ~TRowBlockReader();
    TRowBlockReader(const TRowBlockReader &) = delete;
    TRowBlockReader &operator=(const TRowBlockReader &) = delete;

    // The next block in reading order into ABlock; false when all was taken.
    // Raises the reader's failure once the blocks read before it are taken.
    bool Take(TRowBlock &ABlock);
    // Ends the reader: it reads no further block and drops what is queued.
    // Returns when its thread has ended (a read under way is finished first).
    void Stop();

private:
    void Run();

    TReadBlock FRead;
    const std::size_t FCapacity;
    std::mutex FMutex;
    std::condition_variable FRoom;
    std::condition_variable FReady;
    std::deque<TRowBlock> FQueue;
    std::exception_ptr FFailure;
    bool FEnded = false;
    bool FStopping = false;
    std::thread FThread;
};
