// SPDX-License-Identifier: GPL-3.0-or-later
// How the main window's Cut, Copy, Paste, Select All and Delete commands reach
// whichever control has the focus without knowing its class: registered
// factories are asked in registration order for the control's edit target, and
// the first answer serves. Main thread.
#pragma once

#include <functional>
#include <memory>

class QWidget;

class IEditTarget {
public:
    static constexpr const char *IID = "{6A3F2D41-9C7E-4B58-A0D2-7E1B4C935F86}";
    virtual ~IEditTarget() = default;
    virtual void CopyToClipboard() = 0;
    virtual void CutToClipboard() = 0;
    virtual void PasteFromClipboard() = 0;
    virtual void SelectAll() = 0;
    virtual void ClearSelection() = 0;
};

using TEditTargetRef = std::shared_ptr<IEditTarget>;
// The target of AControl, or nullptr when the factory does not serve its kind.
using TEditTargetFactory = std::function<TEditTargetRef(QWidget *AControl)>;

namespace EditTargets {

void RegisterEditTargetFactory(TEditTargetFactory AFactory);
// Empties the registry (teardown of the program and of test fixtures).
void ClearEditTargetFactories();

} // namespace EditTargets

// The first registered factory's answer for AControl; nullptr when none serves it.
TEditTargetRef GetEditTarget(QWidget *AControl);
