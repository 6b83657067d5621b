// SPDX-License-Identifier: GPL-3.0-or-later
// Which of several running programs may write the files they share (the
// settings file, the autosaved SQL tabs): the one that holds a lock file
// beside the settings file. Used by the main view model when the program does
// not keep to a single instance. Main thread.
#pragma once

#include <QString>

#include <memory>

class QLockFile;

// Tries the lock once at creation and keeps it until destroyed; a lock left by
// a program that died is taken over.
class TSettingsLock {
public:
    explicit TSettingsLock(const QString &ASettingsFileName);
    ~TSettingsLock();
    TSettingsLock(const TSettingsLock &) = delete;
    TSettingsLock &operator=(const TSettingsLock &) = delete;

    bool Held() const { return FHeld; }
    static QString LockFileName(const QString &ASettingsFileName);

private:
    std::unique_ptr<QLockFile> FLock;
    bool FHeld = false;
};
