// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide register of who holds which database lock: worker threads (the
// query queue, the record counter) note a hold before they read and release it
// afterwards, and diagnostics read a snapshot to tell who blocks a writer.
#pragma once

#include "system/DateTime.h"

#include <QList>
#include <QMutex>
#include <QString>

struct TLockHold {
    int Token = 0;
    QString Owner;
    QString What;
    TDateTime Since = 0;
};

// Any thread; every access to the list is under FLock, readers get copies.
class TLockWatch {
public:
    // The token of the new hold: 1, 2, 3, ..., never repeated within a run.
    int Hold(const QString &AOwner, const QString &AWhat);
    // Drops the hold of AToken, searching from the newest; unknown tokens do nothing.
    void Release(int AToken);
    // The current holds, oldest first.
    QList<TLockHold> Snapshot() const;

private:
    mutable QMutex FLock;
    QList<TLockHold> FHolds;
    int FNextToken = 0;
};

// The process-wide instance, created on first use by any thread.
TLockWatch &LockWatch();
