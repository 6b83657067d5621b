// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.LockWatch.h"

#include "system/DateTime.h"

#include <QMutexLocker>

// Keeps a list of lock holds behind one mutex: Hold appends a record and returns its token, and
// the caller must hand that token to Release, or the entry stays in every later Snapshot.
int TLockWatch::Hold(const QString &AOwner, const QString &AWhat)
{
    QMutexLocker locker(&FLock);
    TLockHold hold;
    hold.Token = ++FNextToken;
    hold.Owner = AOwner;
    hold.What = AWhat;
    hold.Since = DateTime::Now();
    FHolds.append(hold);
    return hold.Token;
}

void TLockWatch::Release(int AToken)
{
    QMutexLocker locker(&FLock);
    for (qsizetype i = FHolds.size() - 1; i >= 0; --i) {
        if (FHolds.at(i).Token == AToken) {
            FHolds.removeAt(i);
            return;
        }
    }
}

QList<TLockHold> TLockWatch::Snapshot() const
{
    QMutexLocker locker(&FLock);
    // The copy is taken while the mutex is still held, so the caller can walk it while other
    // threads add or release holds.
    return FHolds;
}

TLockWatch &LockWatch()
{
    // A function-local static is created once even when threads race to it.
    static TLockWatch instance;
    return instance;
}
