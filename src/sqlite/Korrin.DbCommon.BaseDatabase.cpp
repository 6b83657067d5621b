// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.DbCommon.BaseDatabase.h"

#include <QScopedValueRollback>

// Switches a connection on and off around the virtual DoConnect and DoDisconnect and announces
// alias changes; an exception from a handler or hook leaves the later steps of the sequence unrun.
TBaseDatabase::TBaseDatabase(QObject *AOwner) : QObject(AOwner) {}

TBaseDatabase::~TBaseDatabase() = default;

void TBaseDatabase::SetAliasName(const QString &AValue)
{
    if (AValue == FAliasName) {
        return;
    }
    FAliasName = AValue;
    DoRenameAlias();
}

void TBaseDatabase::DoRenameAlias()
{
    if (OnRenameAlias) {
        OnRenameAlias(this);
    }
}

void TBaseDatabase::SetConnected(bool AValue)
{
    if (AValue == GetConnected()) {
        return;
    }
    if (AValue) {
        {
            // The rollback restores the flag when this block ends, also if DoConnect throws, so
            // AfterConnect already finds Connecting false.
            const QScopedValueRollback connecting(FConnecting, true);
            if (BeforeConnect) {
                BeforeConnect(this);
            }
            DoConnect();
        }
        if (AfterConnect) {
            AfterConnect(this);
        }
    } else {
        CheckDisconnect();
        if (BeforeDisconnect) {
            BeforeDisconnect(this);
        }
        DoDisconnect();
        if (AfterDisconnect) {
            AfterDisconnect(this);
        }
    }
}
