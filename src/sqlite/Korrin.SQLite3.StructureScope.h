// SPDX-License-Identifier: GPL-3.0-or-later
// The scope under which a connection answers questions about the schema from
// its catalog while the schema versions hold (see the connection's answers
// about the schema).
#pragma once

#include <QPointer>

class TDLSQLiteDatabase;

namespace SQLiteDatabase {

class TStructureScope {
public:
    explicit TStructureScope(TDLSQLiteDatabase *ADatabase);
    ~TStructureScope();
    TStructureScope(const TStructureScope &) = delete;
    TStructureScope &operator=(const TStructureScope &) = delete;

private:
    QPointer<TDLSQLiteDatabase> FDatabase;
};

} // namespace SQLiteDatabase
