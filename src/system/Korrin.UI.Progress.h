// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide sink for progress messages of long operations in the lower
// layers. The main window installs itself while it exists; before and after,
// GetProgress answers a sink that ignores every message. Main thread.
#pragma once

#include <QString>

#include <memory>

class IProgress {
public:
    virtual ~IProgress() = default;
    virtual void DoProgress(const QString &AMessage, int AValue, int ATotal) = 0;
};

// Ignores every message.
class TProgress : public IProgress {
public:
    void DoProgress(const QString &, int, int) override {}
};

std::shared_ptr<IProgress> GetProgress();
// Installs ASink (null clears it).
void SetProgress(std::shared_ptr<IProgress> ASink);
