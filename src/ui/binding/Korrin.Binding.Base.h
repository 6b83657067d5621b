// SPDX-License-Identifier: GPL-3.0-or-later
// The bookkeeping shared by the property and the action binding: a record
// per bound source (an object and one of its property or event names), kept
// in 256 buckets keyed by the source's address, so that a change of one
// object touches only the bindings of one bucket.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <vector>

// Where a binding starts: a source object and the name of one of its
// properties or events. The source may die first: the record keeps its
// address for identity and hands the object out only while it lives. Owned
// by the list that holds it; main thread.
class TSourceBindInfo : public QObject {
    Q_OBJECT
public:
    TSourceBindInfo(QObject *ASource, const QString &ASourcePropertyName);

    // The source while it lives; nil once it is being destroyed.
    QObject *Source() const { return FSource.data(); }
    const QObject *SourceAddress() const { return FSourceAddress; }
    const QString &SourcePropertyName() const { return FSourcePropertyName; }

    // Whether the record refers to AObj (as its source, in the base).
    virtual bool References(const QObject *AObj) const;
    // Whether the record keeps AObj as a value, which ClearObjectReferences forgets.
    virtual bool HoldsValue(const QObject *AObj) const;
    // Forgets AObj where the record keeps it as a value; nothing in the base.
    virtual void ClearObjectReferences(const QObject *AObj);

    int Hash() const { return HashOf(FSourceAddress); }
    static int HashOf(const QObject *AObj);

private:
    const QObject *FSourceAddress;
    QPointer<QObject> FSource;
    QString FSourcePropertyName;
};

// Records in 256 buckets by source address, each bucket in insertion order.
// Owns its records.
class TSourceBindInfoHashList {
public:
    static constexpr int BucketCount = 256;

    TSourceBindInfoHashList() = default;
    TSourceBindInfoHashList(const TSourceBindInfoHashList &) = delete;
    TSourceBindInfoHashList &operator=(const TSourceBindInfoHashList &) = delete;
    virtual ~TSourceBindInfoHashList();

    void Add(std::unique_ptr<TSourceBindInfo> AItem);
    // Takes the record out and hands it back; nil when it is not held.
    std::unique_ptr<TSourceBindInfo> Extract(TSourceBindInfo *AItem);
    // Takes the record out and frees it.
    void Remove(TSourceBindInfo *AItem);
    void Clear();

    int Count() const;
    bool Contains(const TSourceBindInfo *AItem) const;
    // The bucket's records, oldest first.
    QList<TSourceBindInfo *> Bucket(int AHash) const;

protected:
    std::vector<std::unique_ptr<TSourceBindInfo>> &BucketOf(int AHash) { return FBuckets[size_t(AHash)]; }
    const std::vector<std::unique_ptr<TSourceBindInfo>> &BucketOf(int AHash) const { return FBuckets[size_t(AHash)]; }

private:
    std::array<std::vector<std::unique_ptr<TSourceBindInfo>>, BucketCount> FBuckets;
};

// The lookups both bindings make.
class TBindInfoList : public TSourceBindInfoHashList {
public:
    // The records of ASource, the most recently added first; with a name, only
    // those whose name matches it ignoring case.
    QList<TSourceBindInfo *> Filter(const QObject *ASource, const QString &ASourcePropertyName) const;
    // The most recently added record of ASource with that name (ignoring case), or nil.
    TSourceBindInfo *FindFirst(const QObject *ASource, const QString &ASourcePropertyName) const;
    // Frees every record that refers to AObj, each bucket from its last record to its first.
    virtual void RemoveReference(const QObject *AObj);
    // Lets every record forget AObj where it keeps it as a value.
    virtual void ClearObjectReferences(const QObject *AObj);
};

// A record that copies something from its source to its target.
class TBindInfo : public TSourceBindInfo {
    Q_OBJECT
public:
    using TSourceBindInfo::TSourceBindInfo;
    virtual void UpdateTarget() = 0;
};
