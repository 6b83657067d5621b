// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/NamePool.h"

#include <QMutex>
#include <QSet>

namespace {

struct TPool {
    QMutex Lock;
    QSet<QString> Texts;
    // The size after the last prune: the pool prunes itself once it doubled.
    qsizetype Kept = 0;
};

constexpr qsizetype PruneSlack = 4096;

void PruneLocked(TPool &APool)
{
    for (auto it = APool.Texts.begin(); it != APool.Texts.end();) {
        // Only the pool's own reference left.
        if (!it->data_ptr()->isShared()) {
            it = APool.Texts.erase(it);
        } else {
            ++it;
        }
    }
    APool.Kept = APool.Texts.size();
}

TPool &Pool()
{
    static TPool pool;
    return pool;
}

} // namespace

namespace NamePool {

QString Intern(const QString &AText)
{
    if (AText.isEmpty() || AText.size() > MaxInternedLength) {
        return AText;
    }
    TPool &pool = Pool();
    const QMutexLocker lock(&pool.Lock);
    const auto it = pool.Texts.constFind(AText);
    if (it != pool.Texts.cend()) {
        return *it;
    }
    // A tight copy of its own unless AText is one: static or raw data must not
    // outlive its owner in the pool, and spare capacity is not worth sharing.
    const bool tight = AText.data_ptr().isMutable() && AText.capacity() == AText.size();
    const QString text = tight ? AText : QString(AText.constData(), AText.size());
    if (pool.Texts.size() >= 2 * pool.Kept + PruneSlack) {
        PruneLocked(pool);
    }
    pool.Texts.insert(text);
    return text;
}

QStringList Intern(const QStringList &ATexts)
{
    QStringList texts;
    texts.reserve(ATexts.size());
    for (const QString &text : ATexts) {
        texts << Intern(text);
    }
    return texts;
}

void Prune()
{
    TPool &pool = Pool();
    const QMutexLocker lock(&pool.Lock);
    PruneLocked(pool);
}

qsizetype Size()
{
    TPool &pool = Pool();
    const QMutexLocker lock(&pool.Lock);
    return pool.Texts.size();
}

} // namespace NamePool
