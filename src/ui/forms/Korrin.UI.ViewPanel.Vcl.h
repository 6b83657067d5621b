// SPDX-License-Identifier: GPL-3.0-or-later
// The document views inside the main window: panels that are Selected while
// the focus is inside them (following QApplication::focusChanged within
// their window), that bring their focus control and enclosing tab sheets
// forward when selected, and that hear screen changes. Owned by their
// container; main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/controls/Korrin.Panel.h"

class QScreen;

class TViewPanel : public TKorrinPanel {
    Q_OBJECT
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(TKorrinNotifyEvent OnSelectedChange READ OnSelectedChange WRITE SetOnSelectedChange)
    Q_PROPERTY(TKorrinNotifyEvent OnShow READ OnShow WRITE SetOnShow)
public:
    explicit TViewPanel(QWidget *AParent = nullptr);
    ~TViewPanel() override;

    bool Selected() const { return FSelected; }
    // On a change: when selected and the focus is not already on an input
    // control inside, enclosing tab sheets come to the front and the default
    // focus control takes the focus; OnSelectedChange either way.
    virtual void SetSelected(bool AValue);
    bool Visible() const { return isVisible(); }
    void SetVisible(bool AValue) { setVisible(AValue); }
    TKorrinNotifyEvent OnSelectedChange() const { return FOnSelectedChange; }
    void SetOnSelectedChange(const TKorrinNotifyEvent &AValue) { FOnSelectedChange = AValue; }
    TKorrinNotifyEvent OnShow() const { return FOnShow; }
    void SetOnShow(const TKorrinNotifyEvent &AValue) { FOnShow = AValue; }

    // The first input control that can take the focus, by absolute top, then
    // left; only the active page of a page control counts. Nil when none.
    virtual QWidget *GetDefaultFocusControl() const;
    // Called when a screen is added, removed or changes geometry or resolution.
    virtual void DisplayChanged() {}
    // Whether AControl lies inside the panel at any depth.
    bool ContainsControl(const QWidget *AControl) const;

protected:
    virtual void DoOnShow();
    void showEvent(QShowEvent *AEvent) override;

private:
    void FocusChanged(QWidget *AOld, QWidget *ANow);
    void WatchScreen(QScreen *AScreen);

    bool FSelected = false;
    TKorrinNotifyEvent FOnSelectedChange;
    TKorrinNotifyEvent FOnShow;
};

namespace ViewPanels {

// Edits, editors, combo boxes, check boxes, toggle switches, checked radio
// buttons, memos, spin edits, buttons and grids.
bool IsInputControl(const QWidget *AControl);
// The first group box between AControl and its view panel (exclusive); nil when none.
QWidget *FindParentGroupBox(const QWidget *AControl);
// Whether the enclosing view panel (or the topmost parent) holds two grids or more.
bool HasSeveralGrids(const QWidget *AControl);
// Focuses the first grid inside AContainer, depth first, when it can take the focus.
void FocusFirstGrid(QWidget *AContainer);

} // namespace ViewPanels
