// SPDX-License-Identifier: GPL-3.0-or-later
// A double-ended queue of objects whose observers hear of every item pushed,
// removed or extracted; the task lists of the thread queue are built on it.
// Not locked: its owner guards it. A deque that owns its values deletes those
// it removes (never those it extracts).
#pragma once

#include "system/Korrin.System.Collections.Common.h"

#include <QObject>

struct TDequeItem {
    TDequeItem *FNext = nullptr;
    TDequeItem *FPrev = nullptr;
    QObject *FData = nullptr;
};

// A QObject only so that it can be the Sender of its notices.
class TDeque : public QObject {
public:
    explicit TDeque(bool AOwnsValues);
    virtual ~TDeque();
    TDeque(const TDeque &) = delete;
    TDeque &operator=(const TDeque &) = delete;

    void PushBack(QObject *AItem);
    void PushFront(QObject *AItem);
    // Nil when empty; the item is handed back, never deleted.
    QObject *ExtractFront();
    QObject *ExtractBack();
    // As Extract, but an owning deque deletes the item: the answer is then only
    // good for comparison.
    QObject *RemoveFront();
    QObject *RemoveBack();
    void Clear();

    int Count() const { return FCount; }
    bool OwnsValues() const { return FOwnsValues; }
    const TKorrinCollectionNotifyEvent &OnValueNotify() const { return FOnValueNotify; }
    void SetOnValueNotify(const TKorrinCollectionNotifyEvent &AValue) { FOnValueNotify = AValue; }

protected:
    virtual void ValueNotify(QObject *AItem, TKorrinCollectionNotification AAction);

private:
    QObject *Unlink(TDequeItem *ANode);

    TDequeItem *FFront = nullptr;
    TDequeItem *FBack = nullptr;
    int FCount = 0;
    TKorrinCollectionNotifyEvent FOnValueNotify;
    bool FOwnsValues;
};
