// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.Base.h"

#include <algorithm>
#include <utility>

// Keeps binding records in buckets chosen by source address and finds them by address and name. A
// lookup hashes the source and searches one bucket from its newest record back, while removing or
// clearing references to an object visits all buckets, since a record may refer to objects other
// than its source. The lists own their records, and removal takes a record out of its bucket
// before freeing it, so that code run by its destructor sees a consistent list.
TSourceBindInfo::TSourceBindInfo(QObject *ASource, const QString &ASourcePropertyName)
    : FSourceAddress(ASource), FSource(ASource), FSourcePropertyName(ASourcePropertyName)
{
}

bool TSourceBindInfo::References(const QObject *AObj) const
{
    return AObj == FSourceAddress;
}

bool TSourceBindInfo::HoldsValue(const QObject *) const
{
    return false;
}

void TSourceBindInfo::ClearObjectReferences(const QObject *) {}

int TSourceBindInfo::HashOf(const QObject *AObj)
{
    // Drops the low four bits, which alignment tends to make equal, and keeps the next eight.
    // Address 0x12340 gives 0x34, bucket 52; null gives bucket 0.
    return int((quintptr(AObj) >> 4) & 255);
}

TSourceBindInfoHashList::~TSourceBindInfoHashList() = default;

void TSourceBindInfoHashList::Add(std::unique_ptr<TSourceBindInfo> AItem)
{
    // The hash is read before the move, which leaves AItem null.
    auto &bucket = BucketOf(AItem->Hash());
    bucket.push_back(std::move(AItem));
}

std::unique_ptr<TSourceBindInfo> TSourceBindInfoHashList::Extract(TSourceBindInfo *AItem)
{
    if (AItem == nullptr) {
        return nullptr;
    }
    // AItem is dereferenced for its hash, so it must still be alive even if this list does not
    // hold it.
    auto &bucket = BucketOf(AItem->Hash());
    auto it = std::find_if(bucket.begin(), bucket.end(), [AItem](const auto &AEntry) { return AEntry.get() == AItem; });
    if (it == bucket.end()) {
        return nullptr;
    }
    std::unique_ptr<TSourceBindInfo> item = std::move(*it);
    bucket.erase(it);
    return item;
}

void TSourceBindInfoHashList::Remove(TSourceBindInfo *AItem)
{
    // Freed after it has left the bucket, so that nothing finds it half destroyed.
    std::unique_ptr<TSourceBindInfo> doomed = Extract(AItem);
}

void TSourceBindInfoHashList::Clear()
{
    for (auto &bucket : FBuckets) {
        // The bucket is emptied before its records die at the end of each pass, so a lookup from a
        // destructor finds it empty.
        auto doomed = std::exchange(bucket, {});
    }
}

int TSourceBindInfoHashList::Count() const
{
    size_t count = 0;
    for (const auto &bucket : FBuckets) {
        count += bucket.size();
    }
    return int(count);
}

bool TSourceBindInfoHashList::Contains(const TSourceBindInfo *AItem) const
{
    if (AItem == nullptr) {
        return false;
    }
    const auto &bucket = FBuckets[size_t(AItem->Hash())];
    return std::any_of(bucket.begin(), bucket.end(), [AItem](const auto &AEntry) { return AEntry.get() == AItem; });
}

QList<TSourceBindInfo *> TSourceBindInfoHashList::Bucket(int AHash) const
{
    QList<TSourceBindInfo *> items;
    // AHash must lie between 0 and 255; it is not checked here.
    for (const auto &entry : FBuckets[size_t(AHash)]) {
        items.append(entry.get());
    }
    return items;
}

QList<TSourceBindInfo *> TBindInfoList::Filter(const QObject *ASource, const QString &ASourcePropertyName) const
{
    QList<TSourceBindInfo *> found;
    const auto &bucket = BucketOf(TSourceBindInfo::HashOf(ASource));
    // Records are appended, so walking backwards gives the newest first.
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
        TSourceBindInfo *info = it->get();
        if (info->SourceAddress() == ASource &&
            (ASourcePropertyName.isEmpty() ||
             info->SourcePropertyName().compare(ASourcePropertyName, Qt::CaseInsensitive) == 0)) {
            found.append(info);
        }
    }
    return found;
}

TSourceBindInfo *TBindInfoList::FindFirst(const QObject *ASource, const QString &ASourcePropertyName) const
{
    const auto &bucket = BucketOf(TSourceBindInfo::HashOf(ASource));
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
        TSourceBindInfo *info = it->get();
        if (info->SourceAddress() == ASource &&
            info->SourcePropertyName().compare(ASourcePropertyName, Qt::CaseInsensitive) == 0) {
            return info;
        }
    }
    return nullptr;
}

void TBindInfoList::RemoveReference(const QObject *AObj)
{
    for (int hash = 0; hash < BucketCount; ++hash) {
        auto &bucket = BucketOf(hash);
        for (size_t i = bucket.size(); i-- > 0;) {
            // Erasing index 2 of four moves record 3, already examined, into its place, and the
            // loop goes on with 1. The bounds test covers a bucket shortened by a record's
            // destructor.
            if (i < bucket.size() && bucket[i]->References(AObj)) {
                std::unique_ptr<TSourceBindInfo> doomed = std::move(bucket[i]);
                bucket.erase(bucket.begin() + std::ptrdiff_t(i));
            }
        }
    }
}

void TBindInfoList::ClearObjectReferences(const QObject *AObj)
{
    // Every object's death passes here: only the few records that hold it are
    // guarded, since one may go while another clears its references.
    QList<QPointer<TSourceBindInfo>> holders;
    // Holders are gathered before any is changed, because clearing a reference may alter the
    // buckets and invalidate these loops.
    for (int hash = 0; hash < BucketCount; ++hash) {
        for (const auto &entry : BucketOf(hash)) {
            if (entry->HoldsValue(AObj)) {
                holders.append(entry.get());
            }
        }
    }
    for (const QPointer<TSourceBindInfo> &info : holders) {
        if (!info.isNull()) {
            info->ClearObjectReferences(AObj);
        }
    }
}
