// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.Base.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A record that also refers to a second object, as property bindings refer to their target.
class TPairInfo : public TSourceBindInfo {
public:
    TPairInfo(QObject *ASource, const QString &AName, QObject *AOther) : TSourceBindInfo(ASource, AName), FOther(AOther)
    {
    }
    // Widens the match to the second object, so a removal by reference finds the record from
    // either end.
    bool References(const QObject *AObj) const override { return TSourceBindInfo::References(AObj) || AObj == FOther; }

private:
    const QObject *FOther;
};

} // namespace

TEST(TBindInfoList, FilterListsASourcesRecordsNewestFirst)
{
    QObject source;
    QObject other;
    TBindInfoList list;
    // The plain pointer is taken before ownership moves into the list. It stays valid only while
    // the list keeps the record.
    auto add = [&](QObject *ASource, const char *AName) {
        auto info = std::make_unique<TPairInfo>(ASource, QString::fromLatin1(AName), nullptr);
        TSourceBindInfo *added = info.get();
        list.Add(std::move(info));
        return added;
    };
    TSourceBindInfo *first = add(&source, "Caption");
    add(&other, "Caption");
    TSourceBindInfo *second = add(&source, "Height");
    TSourceBindInfo *third = add(&source, "caption");

    // An empty name filters by source alone, so all three records of this source come back, the
    // last added first.
    EXPECT_EQ(list.Filter(&source, QString()), (QList<TSourceBindInfo *>{third, second, first}));
    // Names match without regard to case: CAPTION finds Caption and caption, but not the other
    // object's Caption.
    EXPECT_EQ(list.Filter(&source, QStringLiteral("CAPTION")), (QList<TSourceBindInfo *>{third, first}));
    EXPECT_EQ(list.FindFirst(&source, QStringLiteral("Caption")), third);
    EXPECT_EQ(list.FindFirst(&source, QStringLiteral("Width")), nullptr);
    EXPECT_EQ(list.Count(), 4);
    // The hash is computed from the source object alone, so records of one source share a bucket
    // whatever their names.
    EXPECT_EQ(first->Hash(), TSourceBindInfo::HashOf(&source));
    EXPECT_TRUE(list.Bucket(first->Hash()).contains(first));
}

// The records form a ring: a to b, b to c, c to a. Removing b frees the first, where it is the
// second object, and the second, where it is the source. Only c to a remains.
TEST(TBindInfoList, RemoveReferenceFreesEveryRecordThatRefersToTheObject)
{
    QObject a;
    QObject b;
    QObject c;
    TBindInfoList list;
    list.Add(std::make_unique<TPairInfo>(&a, QStringLiteral("x"), &b));
    list.Add(std::make_unique<TPairInfo>(&b, QStringLiteral("x"), &c));
    list.Add(std::make_unique<TPairInfo>(&c, QStringLiteral("x"), &a));
    list.RemoveReference(&b);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Filter(&c, QString()).size(), 1);

    // Extract hands ownership to the caller instead of freeing the record, so the pointer is still
    // valid for the second call, which finds nothing and returns null.
    auto extracted = list.Extract(list.FindFirst(&c, QStringLiteral("x")));
    EXPECT_NE(extracted, nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Extract(extracted.get()), nullptr);
}
