// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.UI.UxGuideNotify.h"

#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

namespace {

// Replays registered sizing procedures whenever the metrics service reports a change. The service
// is looked up afresh for subscribing and for unsubscribing, and both places cope with its
// absence. The name of the changed property is ignored, so a notification leads to a full Realign.
std::shared_ptr<IUxGuide> UxGuideService()
{
    return TryGetService<IUxGuide>();
}

} // namespace

TUxGuideNotify::TUxGuideNotify(QObject *AParent) : QObject(AParent)
{
    if (const auto guide = UxGuideService()) {
        guide->AddObserver(TPropertyChangedEvent(this, &TUxGuideNotify::UxGuideChanged));
        FSubscribed = true;
    }
}

TUxGuideNotify::~TUxGuideNotify()
{
    if (FSubscribed) {
        if (const auto guide = UxGuideService()) {
            guide->RemoveObserver(TPropertyChangedEvent(this, &TUxGuideNotify::UxGuideChanged));
        }
    }
}

void TUxGuideNotify::Add(QObject *ATarget, TControlAlignProc AProc)
{
    AProc(ATarget);
    // Target empties itself when the object dies, while Address keeps the raw pointer for Remove
    // to compare. A pair added twice runs twice.
    FItems.append({ATarget, ATarget, AProc});
}

void TUxGuideNotify::Remove(QObject *ATarget, TControlAlignProc AProc)
{
    // Going backwards keeps the indexes still to be visited valid after removeAt.
    for (qsizetype i = FItems.size() - 1; i >= 0; --i) {
        if (FItems[i].Address == ATarget && FItems[i].Proc == AProc) {
            FItems.removeAt(i);
        }
    }
}

void TUxGuideNotify::Realign()
{
    FItems.removeIf([](const TNotifyItem &AItem) { return AItem.Target.isNull(); });
    // A procedure may register or remove others: walk a copy.
    const QList<TNotifyItem> items = FItems;
    for (const TNotifyItem &item : items) {
        // An earlier procedure in this pass may have destroyed the target.
        if (!item.Target.isNull()) {
            item.Proc(item.Target.data());
        }
    }
}

void TUxGuideNotify::UxGuideChanged(QObject *, const QString &)
{
    Realign();
}
