// SPDX-License-Identifier: GPL-3.0-or-later
// The rows whose values run through an overflow chain the library's own check
// names as damaged: a chain cut short, one that loops back on itself, a page
// number that is none. SQL reads some such values with an error and others
// (a loop) as other bytes without one, and the recover extension reads both
// without a word; the repair and recover engines ask this first, so that no
// such row passes as sound. Each row named is told by its tree and, where its
// page can be read, by its key. On the caller's thread.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TSQLite3Driver;
struct sqlite3;

namespace DamagedOverflow {

// One value of a record as a page holds it; texts in UTF-8, as SQL gives them.
struct TRecordValue {
    int Type = 5; // SQLITE_NULL
    std::int64_t Int = 0;
    double Real = 0;
    QByteArray Bytes;
    // False for a value of a record that runs past its page: only its kind is known.
    bool Whole = true;
    bool operator==(const TRecordValue &AOther) const;
};

// A cell the check names.
struct TRow {
    // The root page of its tree; 0 when the check's text does not give it.
    std::int64_t Root = 0;
    std::int64_t Page = 0;
    int Cell = 0;
    // Where the page could be read: a table's rowid, or the values of an
    // index record (a WITHOUT ROWID table's key comes first in its record),
    // those that run past the page with their kind only.
    std::optional<std::int64_t> Rowid;
    std::vector<TRecordValue> Values;
};

struct TFindings {
    std::vector<TRow> Rows;
    // False when the check did not run to its end (stopped, or it failed);
    // Error then says why.
    bool Complete = false;
    QString Error;
    // Whether the check ran to its end and found nothing wrong.
    bool Sound = false;
};

// The most problems the check is asked for.
inline constexpr int MostProblems = 100000;

// Runs the quick check of ADB's main database and reads each cell it names
// for an overflow chain from its page (through sqlite_dbpage where the
// library has it, else from AFileName when no WAL stands beside it). The
// caller keeps the window alive and may stop the check through ADB's
// progress handler.
TFindings Find(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &AFileName);

// The keys the interior pages of the b-tree rooted at ARoot hold, in the order
// of a walk from its root (each page's cells after the pages left of them):
// an index's records (a WITHOUT ROWID table's rows, their values as far as
// the page holds them). Reads past a damaged page stop below it, so what the
// leaves under sound interior pages begin with is known though a leaf before
// them cannot be read. Pages as Find reads them.
std::vector<std::vector<TRecordValue>> Dividers(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &AFileName,
                                                std::int64_t ARoot);

// Whether a line of the check names a cell's overflow chain; ARoot, APage
// and ACell set when it does.
bool NamesChain(const QString &ALine, std::int64_t &ARoot, std::int64_t &APage, int &ACell);

// The cell's key as the log shows it: "rowid 5", or the key's values.
QString KeyText(const TRow &ARow, int AKeyColumns);

} // namespace DamagedOverflow
