// SPDX-License-Identifier: GPL-3.0-or-later
// The interfaces between the connection and what keeps its statements or its
// file held: a dataset paging through rows, and the schema tree hearing of holds.
#pragma once

#include <functional>

class TDLSQLiteDatabase;
struct sqlite3_stmt;

// A dataset that keeps a statement open while it pages through rows. The
// connection tells it to let go before statements that need the file unlocked.
class IDLCursorHolder {
public:
    virtual ~IDLCursorHolder() = default;
    // Let go of the open statement unless rows are being loaded.
    virtual void ReleaseCursor() = 0;
    virtual bool IsLoading() = 0;
    // The statement kept open; null when none.
    virtual sqlite3_stmt *StatementHandle() = 0;
};

// The schema tree's handler, called on the main thread when a connection's hold
// depth goes from 0 to 1. Its owner sets it and clears it only while it is still
// the one that set it.
namespace DatabaseHoldHook {
using THandler = std::function<void(TDLSQLiteDatabase *ADatabase)>;
void Set(const void *AOwner, THandler AHandler);
void Clear(const void *AOwner);
bool Assigned();
// Calls the handler, if any (the connection, on the main thread).
void Call(TDLSQLiteDatabase *ADatabase);
} // namespace DatabaseHoldHook
