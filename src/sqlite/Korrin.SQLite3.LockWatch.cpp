// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.LockWatch.h"

#include <QDateTime>
#include <QMutexLocker>

namespace {

TDateTime NowDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return DateTime::EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                                    time.msec());
}

} // namespace

int TLockWatch::Hold(const QString &AOwner, const QString &AWhat)
{
    QMutexLocker locker(&FLock);
    TLockHold hold;
    hold.Token = ++FNextToken;
    hold.Owner = AOwner;
    hold.What = AWhat;
    hold.Since = NowDateTime();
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
    return FHolds;
}

TLockWatch &LockWatch()
{
    // A function-local static is created once even when threads race to it.
    static TLockWatch instance;
    return instance;
}
