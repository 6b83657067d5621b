// SPDX-License-Identifier: GPL-3.0-or-later
// How the columns of a statement's rows map to a dataset's fields and slots.
#pragma once

#include <vector>

class TField;
class TDLDataSetData;

namespace SQLiteDatabase {

// Which fields a statement's rows fill: found once for a window of rows,
// valid while the dataset's fields and store stay.
struct TRecordLayout {
    // The store whose slots these are.
    const TDLDataSetData *Store = nullptr;
    // The slots of the stored fields no column fills: marked present, not loaded.
    std::vector<int> PresentSlots;
    // The field of each column; nullptr for a column no field takes.
    std::vector<TField *> Columns;
    // The slot of each column's field, -1 where there is none.
    std::vector<int> ColumnSlots;
    // Values may be left out (a keyed SQL dataset).
    bool MayDefer = false;
    // Per column: it holds a key value, which finds the row again, so it is read whole.
    std::vector<bool> KeyColumns;
};

} // namespace SQLiteDatabase
