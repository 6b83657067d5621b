// SPDX-License-Identifier: GPL-3.0-or-later
// The settings a new database is created with.
#pragma once

#include <QString>

class TDLSQLiteDatabase;

// The three settings chosen when a database is created.
class TSQLiteDatabaseParams {
public:
    explicit TSQLiteDatabaseParams(TDLSQLiteDatabase *AOwner) : FOwner(AOwner) {}
    int AutoVacuum() const;
    void SetAutoVacuum(int AValue);
    int PageSize() const;
    void SetPageSize(int AValue);
    QString Encoding() const;
    void SetEncoding(const QString &AValue);

private:
    TDLSQLiteDatabase *FOwner;
};
