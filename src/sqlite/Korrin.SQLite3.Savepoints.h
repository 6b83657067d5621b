// SPDX-License-Identifier: GPL-3.0-or-later
// The savepoints a connection has open.
#pragma once

#include <QString>
#include <QStringList>

// The names of the open savepoints, oldest first; the same name may repeat.
class TSavepointList {
public:
    void Savepoint(const QString &AName) { FItems.append(AName); }
    // Drops the newest entry of that name and all after it.
    void Release(const QString &AName);
    // Keeps the newest entry of that name and drops all after it; "" drops all.
    void Rollback(const QString &AName);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    // ERangeError outside the list.
    const QString &Items(int AIndex) const;
    const QStringList &Names() const { return FItems; }

private:
    int LastIndexOf(const QString &AName) const;

    QStringList FItems;
};
