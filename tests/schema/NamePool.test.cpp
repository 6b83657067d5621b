// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/NamePool.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Texts are compared by the address of their characters as well as by value, since equal values
// alone would not show that storage is shared.
TEST(NamePool, KeepsOneOwnCopyOfEachShortText)
{
    // A text over a buffer the caller owns: the pool must not keep pointing into it.
    std::array<QChar, 9> buffer{u'r', u'a', u'w', u'_', u'c', u'o', u'l', u'u', u'm'};
    // fromRawData makes a QString that borrows the buffer without copying it. Overwriting the
    // buffer afterwards would show through if the pool had stored that string as it came.
    const QString pooled = NamePool::Intern(QString::fromRawData(buffer.data(), qsizetype(buffer.size())));
    buffer.fill(u'x');
    EXPECT_EQ(pooled, QStringLiteral("raw_colum"));
    EXPECT_EQ(NamePool::Intern(QStringLiteral("raw_colum")).constData(), pooled.constData());

    // Spare capacity is not kept either: the pool holds a tight copy.
    QString grown = QStringLiteral("spare");
    // The text has five characters in a block for 200. A different address afterwards shows that
    // the pool did not just take a reference to that block.
    grown.reserve(200);
    const QString tight = NamePool::Intern(grown);
    EXPECT_EQ(tight, grown);
    EXPECT_NE(tight.constData(), grown.constData());

    struct TCase {
        const char *Name;
        QString Text;
        bool Shared;
    };
    // A null text comes back null and is not turned into an empty one.
    EXPECT_TRUE(NamePool::Intern(QString()).isNull());
    // The two lengths sit on either side of the limit: MaxInternedLength itself is still pooled,
    // and one character more is returned correctly but not shared.
    const TCase cases[] = {
        {"longest pooled", QString(NamePool::MaxInternedLength, u'a'), true},
        {"too long", QString(NamePool::MaxInternedLength + 1, u'b'), false},
    };
    for (const TCase &entry : cases) {
        SCOPED_TRACE(entry.Name);
        // Each call gets a fresh QString made from the characters. Passing entry.Text twice would
        // give equal addresses through Qt's implicit sharing, even without the pool.
        const QString first = NamePool::Intern(QString(entry.Text.constData(), entry.Text.size()));
        const QString second = NamePool::Intern(QString(entry.Text.constData(), entry.Text.size()));
        EXPECT_EQ(first, entry.Text);
        EXPECT_EQ(second, entry.Text);
        EXPECT_EQ(first.constData() == second.constData(), entry.Shared);
    }
}

TEST(NamePool, PruneDropsOnlyTextsNothingElseHolds)
{
    // The pool is shared by the whole process, so leftovers of other tests are dropped first and
    // sizes are compared with this baseline instead of zero.
    NamePool::Prune();
    const qsizetype before = NamePool::Size();
    QString held = NamePool::Intern(QStringLiteral("held_name_for_prune"));
    // The result is thrown away at once, so the pool is the only holder of this text, while held
    // keeps the other alive. The size therefore goes from +2 to +1 at the first Prune.
    NamePool::Intern(QStringLiteral("dropped_name_for_prune"));
    EXPECT_EQ(NamePool::Size(), before + 2);
    NamePool::Prune();
    EXPECT_EQ(NamePool::Size(), before + 1);
    // The temporary returned here is gone at the end of the statement. After held is cleared
    // nothing but the pool refers to the text, and the next Prune can drop it.
    EXPECT_EQ(NamePool::Intern(QStringLiteral("held_name_for_prune")).constData(), held.constData());
    held.clear();
    NamePool::Prune();
    EXPECT_EQ(NamePool::Size(), before);
}

} // namespace
