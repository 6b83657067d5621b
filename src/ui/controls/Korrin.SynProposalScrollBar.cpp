// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.SynProposalScrollBar.h"

#include "ui/controls/ControlEvents.h"
#include "ui/skins/LookAndFeel.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Wraps a QScrollBar in an adapter that a completion list creates through an installed factory
// function. Create calls whichever factory is installed. The native one gives the bar a style and
// palette of its own, while the skinned one leaves it drawing as the application does. The parent
// widget owns the bar and the adapter only watches it, so once the bar is gone the setters do
// nothing and the getters answer zero or false. Signals of the bar reach the list's three handlers
// through guarded calls.
std::unique_ptr<TSynProposalScrollBar> CreateNative(QWidget *AParent)
{
    return std::make_unique<TSynProposalScrollBar>(AParent);
}

std::unique_ptr<TSynProposalScrollBar> CreateSkinned(QWidget *AParent)
{
    return std::make_unique<TKorrinProposalScrollBar>(AParent);
}

TSynProposalScrollBar::TScrollBarClass &InstalledClass()
{
    // Created on first use and returned by reference, so SetScrollBarClass can assign through it.
    // It is never null: it starts as the native factory, and the setter replaces null with that
    // one.
    static TSynProposalScrollBar::TScrollBarClass installed = &CreateNative;
    return installed;
}

// The style the platform gave the application before the program chose a look.
QStyle *CreateNativeStyle()
{
    // Without a native painter, or when the painter makes no style, Fusion stands in. The caller
    // receives a bare pointer and has to give the style an owner.
    if (const TLookAndFeelPainter *native = LookAndFeel::NativePainter()) {
        if (std::unique_ptr<QStyle> style = native->CreateStyle()) {
            return style.release();
        }
    }
    return QStyleFactory::create(QStringLiteral("Fusion"));
}

} // namespace

TSynProposalScrollBar::TSynProposalScrollBar(QWidget *AParent) : TSynProposalScrollBar(AParent, TFollowLook{})
{
    if (QStyle *style = CreateNativeStyle()) {
        // The bar owns its style, so a bar that outlives its adapter still draws.
        style->setParent(FBar);
        FBar->setStyle(style);
        // A widget's style does not bring its palette along; without this line the bar would keep
        // the application's colours.
        FBar->setPalette(style->standardPalette());
    }
}

TSynProposalScrollBar::TSynProposalScrollBar(QWidget *AParent, TFollowLook)
    : FBar(new QScrollBar(Qt::Vertical, AParent))
{
    FBar->setFocusPolicy(Qt::NoFocus);
    Connect();
}

TSynProposalScrollBar::~TSynProposalScrollBar() = default;

void TSynProposalScrollBar::Connect()
{
    connect(FBar, &QScrollBar::valueChanged, this,
            [this] { ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); }); });
    // Qt emits actionTriggered before the new value is stored, so during OnScroll Position() still
    // returns the old one; OnChange follows if the value really changes.
    connect(FBar, &QScrollBar::actionTriggered, this, [this](int AAction) {
        if (AAction != QAbstractSlider::SliderNoAction) {
            ControlEvents::Guarded(this, "OnScroll", [this] { FOnScroll(this); });
        }
    });
    connect(FBar, &QScrollBar::sliderPressed, this,
            [this] { ControlEvents::Guarded(this, "OnEnter", [this] { FOnEnter(this); }); });
}

std::unique_ptr<TSynProposalScrollBar> TSynProposalScrollBar::Create(QWidget *AParent)
{
    return InstalledClass()(AParent);
}

TSynProposalScrollBar::TScrollBarClass TSynProposalScrollBar::ScrollBarClass()
{
    return InstalledClass();
}

void TSynProposalScrollBar::SetScrollBarClass(TScrollBarClass AClass)
{
    // Affects later Create calls only; bars that already exist keep their class.
    InstalledClass() = AClass != nullptr ? AClass : &CreateNative;
}

QScrollBar *TSynProposalScrollBar::Bar() const
{
    return FBar.data();
}

bool TSynProposalScrollBar::Enabled() const
{
    return FBar && FBar->isEnabled();
}

void TSynProposalScrollBar::SetEnabled(bool AValue)
{
    if (FBar) {
        FBar->setEnabled(AValue);
    }
}

int TSynProposalScrollBar::Max() const
{
    return FBar ? FBar->maximum() : 0;
}

void TSynProposalScrollBar::SetMax(int AValue)
{
    if (FBar) {
        // Lowering the maximum below the current position makes Qt clamp the value, which also
        // fires OnChange.
        FBar->setMaximum(AValue);
    }
}

int TSynProposalScrollBar::Position() const
{
    return FBar ? FBar->value() : 0;
}

void TSynProposalScrollBar::SetPosition(int AValue)
{
    if (FBar) {
        FBar->setValue(AValue);
    }
}

int TSynProposalScrollBar::Width() const
{
    if (!FBar) {
        return 0;
    }
    // Before it is laid out the bar has no width of its own: the style's is the one it will take.
    return FBar->orientation() == Qt::Vertical ? FBar->sizeHint().width() : FBar->width();
}

void TSynProposalScrollBar::SetHeight(int AValue)
{
    if (FBar) {
        // Width() depends on the orientation, so SetKind belongs before this call.
        FBar->resize(Width(), AValue);
    }
}

void TSynProposalScrollBar::SetKind(TScrollBarKind AValue)
{
    if (FBar) {
        FBar->setOrientation(AValue == TScrollBarKind::sbVertical ? Qt::Vertical : Qt::Horizontal);
    }
}

void TSynProposalScrollBar::SetLargeChange(int AValue)
{
    if (FBar) {
        // Qt sizes the thumb by page / (range + page): with Max 90 and a page of 10 it takes a
        // tenth of the track. SetPageSize writes the same property, so the later of the two calls
        // wins.
        FBar->setPageStep(AValue);
    }
}

void TSynProposalScrollBar::SetLeft(int AValue)
{
    if (FBar) {
        FBar->move(AValue, FBar->y());
    }
}

void TSynProposalScrollBar::SetPageSize(int AValue)
{
    // The thumb's share of the track: the page step is what Qt sizes it by.
    SetLargeChange(AValue);
}

void TSynProposalScrollBar::SetTop(int AValue)
{
    if (FBar) {
        FBar->move(FBar->x(), AValue);
    }
}

void TSynProposalScrollBar::SetVisible(bool AValue)
{
    if (FBar) {
        FBar->setVisible(AValue);
    }
}

TKorrinProposalScrollBar::TKorrinProposalScrollBar(QWidget *AParent) : TSynProposalScrollBar(AParent, TFollowLook{}) {}

void SynProposalScrollBar::Install()
{
    TSynProposalScrollBar::SetScrollBarClass(&CreateSkinned);
}

void SynProposalScrollBar::Uninstall()
{
    TSynProposalScrollBar::SetScrollBarClass(nullptr);
}
