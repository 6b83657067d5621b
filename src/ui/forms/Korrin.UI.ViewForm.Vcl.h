// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every code-built view and dialog: named "ViewForm" (so it
// keeps no placement until it gets a name or key of its own), sized from the
// layout metrics, centred on its owner, and Selected while the focus is
// inside it. Views bind a view model's OnExecute to Execute to show one
// modally. Main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"

class TViewForm : public TKorrinForm {
    Q_OBJECT
    Q_PROPERTY(bool HideBorder READ HideBorder WRITE SetHideBorder)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(TKorrinNotifyEvent OnSelectedChanged READ OnSelectedChanged WRITE SetOnSelectedChanged)
public:
    explicit TViewForm(QWidget *AOwner = nullptr);
    ~TViewForm() override;

    // A window with a sizing frame and nothing else (no title bar), when set
    // before the window is shown.
    bool HideBorder() const { return FHideBorder; }
    void SetHideBorder(bool AValue);
    bool Selected() const { return FSelected; }
    // Fires OnSelectedChanged on every change.
    void SetSelected(bool AValue);
    TKorrinNotifyEvent OnSelectedChanged() const { return FOnSelectedChanged; }
    void SetOnSelectedChanged(const TKorrinNotifyEvent &AValue) { FOnSelectedChanged = AValue; }

    // Shows the form modally, then frees it.
    Q_INVOKABLE void Execute(QObject *Sender);

private:
    void FocusChanged(QWidget *AOld, QWidget *ANow);

    bool FHideBorder = false;
    bool FSelected = false;
    TKorrinNotifyEvent FOnSelectedChanged;
};
