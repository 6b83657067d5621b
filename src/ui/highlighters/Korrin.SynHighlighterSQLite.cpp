// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"

#include <algorithm>
#include <memory>

namespace {

// Keeps one lazily created list of function names and pushes it whole to the subscribed SQLite
// highlighters. A highlighter subscribes in its constructor and unsubscribes in its destructor; a
// change to the list outside a batch ends in Changed, which calls SetFunctionNames on the live
// subscribers. The slot returned here owns the list, while GFunctionList only points at it and is
// nulled by the list's destructor.
std::unique_ptr<TFunctionList> &FunctionListSlot()
{
    static std::unique_ptr<TFunctionList> slot;
    return slot;
}

// The list while it lives. A plain pointer stays readable during the exit's
// static destruction, when the last highlighters may go after the list.
TFunctionList *GFunctionList = nullptr;

} // namespace

TKorrinSynSQLiteSyn::TKorrinSynSQLiteSyn(QObject *AParent) : TKorrinSynSQLSyn(AParent)
{
    SetSQLDialect(TSQLDialect::sqlSQLite);
    TFunctionList &functions = FunctionList();
    functions.Subscribe(this);
    // Subscribing delivers nothing until the next change, so the names already in the list are
    // fetched here.
    SetFunctionNames(functions.Strings());
}

TKorrinSynSQLiteSyn::~TKorrinSynSQLiteSyn()
{
    // FunctionList() would create a new list here if the old one was already freed.
    if (TFunctionList *functions = ExistingFunctionList()) {
        functions->Unsubscribe(this);
    }
}

TFunctionList::~TFunctionList()
{
    if (GFunctionList == this) {
        GFunctionList = nullptr;
    }
}

void TFunctionList::Assign(const QStringList &AStrings)
{
    FStrings = AStrings;
    Changed();
}

void TFunctionList::Add(const QString &AName)
{
    FStrings.append(AName);
    Changed();
}

void TFunctionList::Clear()
{
    FStrings.clear();
    Changed();
}

void TFunctionList::BeginUpdate()
{
    ++FUpdateCount;
}

void TFunctionList::EndUpdate()
{
    // An unmatched call is ignored, so the count can't go negative. With two open batches the
    // first call goes from 2 to 1 silently; the second reaches 0 and sends the list, changed or
    // not.
    if (FUpdateCount == 0) {
        return;
    }
    if (--FUpdateCount == 0) {
        Changed();
    }
}

void TFunctionList::Subscribe(TKorrinSynSQLiteSyn *AHighlighter)
{
    if (AHighlighter != nullptr && !FSubscribers.contains(AHighlighter)) {
        FSubscribers.append(AHighlighter);
    }
}

void TFunctionList::Unsubscribe(TKorrinSynSQLiteSyn *AHighlighter)
{
    FSubscribers.removeAll(AHighlighter);
}

int TFunctionList::SubscriberCount() const
{
    return static_cast<int>(std::count_if(FSubscribers.begin(), FSubscribers.end(),
                                          [](const QPointer<TKorrinSynSQLiteSyn> &AItem) { return !AItem.isNull(); }));
}

void TFunctionList::Changed()
{
    if (FUpdateCount > 0) {
        return;
    }
    // A highlighter may go while another rebuilds its table: walk a copy.
    const QList<QPointer<TKorrinSynSQLiteSyn>> subscribers = FSubscribers;
    for (const QPointer<TKorrinSynSQLiteSyn> &highlighter : subscribers) {
        if (!highlighter.isNull()) {
            highlighter->SetFunctionNames(FStrings);
        }
    }
}

TFunctionList &FunctionList()
{
    std::unique_ptr<TFunctionList> &slot = FunctionListSlot();
    if (!slot) {
        slot = std::make_unique<TFunctionList>();
        GFunctionList = slot.get();
    }
    return *slot;
}

TFunctionList *ExistingFunctionList()
{
    return GFunctionList;
}

void FreeFunctionList()
{
    // A later FunctionList() call would build a new, empty list without the surviving highlighters
    // as subscribers.
    FunctionListSlot().reset();
}
