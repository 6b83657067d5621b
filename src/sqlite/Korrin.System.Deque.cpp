// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.System.Deque.h"

#include <memory>

// Keeps a doubly linked list of nodes, each pointing to one object, that grows and shrinks at both
// ends. Extracting and removing both detach an end node through Unlink and differ only in the
// notice they pass to ValueNotify, which is where an owning deque deletes a removed item. Links
// and count are already updated when a notice goes out.
TDeque::TDeque(bool AOwnsValues) : FOwnsValues(AOwnsValues) {}

// By now any derived part is gone, so these removals reach TDeque's own ValueNotify, not an
// override.
TDeque::~TDeque()
{
    Clear();
}

void TDeque::PushBack(QObject *AItem)
{
    auto node = std::make_unique<TDequeItem>();
    node->FData = AItem;
    node->FPrev = FBack;
    TDequeItem *raw = node.release();
    if (FBack != nullptr) {
        FBack->FNext = raw;
    } else {
        FFront = raw;
    }
    FBack = raw;
    ++FCount;
    ValueNotify(AItem, TKorrinCollectionNotification::vnAdded);
}

void TDeque::PushFront(QObject *AItem)
{
    auto node = std::make_unique<TDequeItem>();
    node->FData = AItem;
    node->FNext = FFront;
    TDequeItem *raw = node.release();
    if (FFront != nullptr) {
        FFront->FPrev = raw;
    } else {
        FBack = raw;
    }
    FFront = raw;
    ++FCount;
    ValueNotify(AItem, TKorrinCollectionNotification::vnAdded);
}

// ANode must be a node of this deque, not null. The node is freed on return, after its data
// pointer has been read.
QObject *TDeque::Unlink(TDequeItem *ANode)
{
    std::unique_ptr<TDequeItem> node(ANode);
    if (node->FPrev != nullptr) {
        node->FPrev->FNext = node->FNext;
    } else {
        FFront = node->FNext;
    }
    if (node->FNext != nullptr) {
        node->FNext->FPrev = node->FPrev;
    } else {
        FBack = node->FPrev;
    }
    --FCount;
    return node->FData;
}

QObject *TDeque::ExtractFront()
{
    if (FCount <= 0) {
        return nullptr;
    }
    QObject *item = Unlink(FFront);
    ValueNotify(item, TKorrinCollectionNotification::vnExtracted);
    return item;
}

QObject *TDeque::ExtractBack()
{
    if (FCount <= 0) {
        return nullptr;
    }
    QObject *item = Unlink(FBack);
    ValueNotify(item, TKorrinCollectionNotification::vnExtracted);
    return item;
}

QObject *TDeque::RemoveFront()
{
    if (FCount <= 0) {
        return nullptr;
    }
    QObject *item = Unlink(FFront);
    ValueNotify(item, TKorrinCollectionNotification::vnRemoved);
    return item;
}

QObject *TDeque::RemoveBack()
{
    if (FCount <= 0) {
        return nullptr;
    }
    QObject *item = Unlink(FBack);
    ValueNotify(item, TKorrinCollectionNotification::vnRemoved);
    return item;
}

// Going through RemoveFront gives each item its own vnRemoved notice.
void TDeque::Clear()
{
    while (FCount > 0) {
        RemoveFront();
    }
}

void TDeque::ValueNotify(QObject *AItem, TKorrinCollectionNotification AAction)
{
    // The observer runs before the deletion below, so it still receives a live object.
    if (FOnValueNotify) {
        FOnValueNotify(this, AItem, AAction);
    }
    if (AAction == TKorrinCollectionNotification::vnRemoved && FOwnsValues) {
        std::unique_ptr<QObject> owned(AItem);
    }
}
