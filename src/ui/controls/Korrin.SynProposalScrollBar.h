// SPDX-License-Identifier: GPL-3.0-or-later
// The vertical scroll bar of the SQL editors' completion lists. A list places
// and reads its bar only through TSynProposalScrollBar and makes it through the
// class installed here: the base draws with the platform's own style whatever
// the program wears; the UI framework's start-up installs
// TKorrinProposalScrollBar, which follows the program's skin like every other
// control. Main thread.
#pragma once

#include "ui/binding/EventProperties.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QScrollBar;
class QWidget;

enum class TScrollBarKind { sbHorizontal, sbVertical };

// One list's scroll bar, set and read in the list's own terms (the adapter is
// not bound by name). The bar widget belongs to the parent given at creation;
// the adapter belongs to the list and may go before or after it. OnChange
// fires on every change of the position, OnScroll only when the user moves the
// bar, OnEnter when the bar is pressed.
class TSynProposalScrollBar : public QObject {
    Q_OBJECT
public:
    using TScrollBarClass = std::unique_ptr<TSynProposalScrollBar> (*)(QWidget *AParent);

    // The native bar, never focused by Tab.
    explicit TSynProposalScrollBar(QWidget *AParent);
    ~TSynProposalScrollBar() override;

    // A bar of the installed class.
    static std::unique_ptr<TSynProposalScrollBar> Create(QWidget *AParent);
    static TScrollBarClass ScrollBarClass();
    // Nil puts the native bar back.
    static void SetScrollBarClass(TScrollBarClass AClass);

    bool Enabled() const;
    void SetEnabled(bool AValue);
    int Max() const;
    void SetMax(int AValue);
    int Position() const;
    void SetPosition(int AValue);
    int Width() const;
    void SetHeight(int AValue);
    void SetKind(TScrollBarKind AValue);
    void SetLargeChange(int AValue);
    void SetLeft(int AValue);
    void SetPageSize(int AValue);
    void SetTop(int AValue);
    void SetVisible(bool AValue);
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }
    void SetOnEnter(const TKorrinNotifyEvent &AValue) { FOnEnter = AValue; }
    void SetOnScroll(const TKorrinNotifyEvent &AValue) { FOnScroll = AValue; }

    // The widget doing the work; nil once its parent took it away.
    QScrollBar *Bar() const;

protected:
    // The bar without a style of its own: it draws as the application does.
    struct TFollowLook {};
    TSynProposalScrollBar(QWidget *AParent, TFollowLook);

private:
    void Connect();

    QPointer<QScrollBar> FBar;
    TKorrinNotifyEvent FOnChange;
    TKorrinNotifyEvent FOnEnter;
    TKorrinNotifyEvent FOnScroll;
};

// The bar drawn by the program's look (the skin's style and palette).
class TKorrinProposalScrollBar : public TSynProposalScrollBar {
    Q_OBJECT
public:
    explicit TKorrinProposalScrollBar(QWidget *AParent);
};

namespace SynProposalScrollBar {

// Makes TKorrinProposalScrollBar the class the completion lists create (UI
// start-up); Uninstall puts the native bar back (teardown).
void Install();
void Uninstall();

} // namespace SynProposalScrollBar
