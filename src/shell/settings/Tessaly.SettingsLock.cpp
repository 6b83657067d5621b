// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings/Tessaly.SettingsLock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

TSettingsLock::TSettingsLock(const QString &ASettingsFileName)
    : FLock(std::make_unique<QLockFile>(LockFileName(ASettingsFileName)))
{
    QDir().mkpath(QFileInfo(ASettingsFileName).absolutePath());
    // A program may run for days: only a dead holder makes the lock stale.
    FLock->setStaleLockTime(0);
    FHeld = FLock->tryLock(0);
}

TSettingsLock::~TSettingsLock() = default;

QString TSettingsLock::LockFileName(const QString &ASettingsFileName)
{
    return ASettingsFileName + QStringLiteral(".lock");
}
