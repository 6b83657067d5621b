// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.Containers.Hash.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// An item that counts its own destruction.
class TKeyed : public TIndexableObject {
public:
    // Without a counter the destruction goes uncounted.
    TKeyed(const QString &AKey, int AId, int *ADeaths = nullptr) : Id(AId), FKey(AKey), FDeaths(ADeaths) {}
    ~TKeyed() override
    {
        if (FDeaths) {
            ++*FDeaths;
        }
    }
    QString GetKeyValue() const override { return FKey; }
    const int Id;

private:
    QString FKey;
    int *FDeaths;
};

// Gives 0 for no item. Real ids start at 1, so tables of expected ids can use 0 for "none". The
// cast relies on the containers here holding TKeyed items only.
int IdOf(const TIndexableObject *AItem)
{
    return AItem ? static_cast<const TKeyed *>(AItem)->Id : 0;
}

// Collects the ids in visiting order. The lambda captures nothing, so the unary plus can turn it
// into a function pointer, and the vector reaches it through the data argument.
std::vector<int> VisitAll(const THashContainer &AContainer)
{
    std::vector<int> ids;
    bool goOn = true;
    AContainer.ForEach(
        +[](TIndexableObject *AItem, void *AData, bool &) {
            static_cast<std::vector<int> *>(AData)->push_back(IdOf(AItem));
        },
        &ids, goOn);
    return ids;
}

// "a" (0061) and "š" (0161) fall into the same slot on every level: a single
// character's slot is its low byte whatever the level.
const QString Colliding = QString(QChar(0x0161));

} // namespace

TEST(THashContainer, SlotsRotateByLevel)
{
    struct Case {
        const char *key;
        int level;
        int slot;
    };
    // The expected slots agree with a 16-bit value that is rotated left before each character is
    // XORed in, with the low byte as result. The rotation is 2, 4 and 8 bits at levels 0, 1 and 3.
    // For "ab" at level 0, 0x61 becomes 0x184, XOR 0x62 gives 0x1E6, and the slot is 0xE6. At
    // level 3 it is 0x6100, then 0x6162, slot 0x62.
    const Case cases[] = {
        {"", 0, 0},
        {"", 3, 0},
        {"a", 0, 0x61},
        {"a", 3, 0x61},
        {"ab", 0, 0xE6},
        {"ab", 1, 0x72},
        {"ab", 3, 0x62},
        // 0x6162 rotated by 8 wraps its high byte round to the bottom.
        {"abc", 3, 0x02},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "@" + std::to_string(c.level));
        EXPECT_EQ(THashContainer::SlotOf(QString::fromLatin1(c.key), c.level), c.slot);
    }
    // Keys that agree on all four levels cannot be told apart by slot, so the container has to
    // compare the keys themselves. The later tests build on this pair.
    for (int level = 0; level < 4; ++level) {
        EXPECT_EQ(THashContainer::SlotOf(Colliding, level), THashContainer::SlotOf(QStringLiteral("a"), level));
    }
}

TEST(THashContainer, FollowsATableOfOperations)
{
    enum class TOp { Add, Remove, First, Next, Count };
    struct Step {
        TOp op;
        int id;           // the item added, removed or asked about (Next)
        int expect;       // the item found (0: none), Remove's answer (1/0) or the count
        QString key = {}; // First's key
    };
    // Items by id: 1, 3 and 5 share "a"; 2 collides with "a" on every level.
    std::map<int, std::unique_ptr<TKeyed>> items;
    const std::vector<std::pair<int, QString>> keys = {
        {1, QStringLiteral("a")}, {2, Colliding},
        {3, QStringLiteral("a")}, {4, QStringLiteral("Alpha")},
        {5, QStringLiteral("a")}, {6, QStringLiteral("alpha")},
        {7, QString()},           {8, QStringLiteral("never added")},
    };
    for (const auto &[id, key] : keys) {
        items[id] = std::make_unique<TKeyed>(key, id);
    }
    // The steps run in order on one container, and each expectation depends on those before it.
    // Next from 1 gives 3 although 2 was added between them, because 2 has another key. Once 3 is
    // removed, 1 leads straight to 5, and a second removal of 3 answers 0. Seven additions less
    // one removal give the count of 6; removing 1 and 2 as well leaves 4. "Alpha" and "alpha" are
    // distinct keys, and the empty key is a key like others.
    const std::vector<Step> steps = {
        {TOp::First, 0, 0, QStringLiteral("a")},
        {TOp::Add, 1, 1},
        {TOp::Add, 2, 2},
        {TOp::Add, 3, 3},
        {TOp::Add, 4, 4},
        {TOp::Add, 6, 5},
        {TOp::Add, 7, 6},
        {TOp::First, 0, 1, QStringLiteral("a")},
        {TOp::Next, 1, 3},
        {TOp::Next, 3, 0},
        {TOp::First, 0, 2, Colliding},
        {TOp::Next, 2, 0},
        {TOp::First, 0, 4, QStringLiteral("Alpha")},
        {TOp::First, 0, 6, QStringLiteral("alpha")},
        {TOp::First, 0, 0, QStringLiteral("ALPHA")},
        {TOp::First, 0, 7, QString()},
        {TOp::Add, 5, 7},
        {TOp::Next, 3, 5},
        {TOp::Remove, 3, 1},
        {TOp::Next, 1, 5},
        {TOp::Remove, 3, 0},
        {TOp::Remove, 8, 0},
        {TOp::Count, 0, 6},
        {TOp::Remove, 1, 1},
        {TOp::First, 0, 5, QStringLiteral("a")},
        {TOp::Remove, 2, 1},
        {TOp::First, 0, 0, Colliding},
        {TOp::First, 0, 5, QStringLiteral("a")},
        {TOp::Count, 0, 4},
        {TOp::Next, 0, 0},
    };
    THashContainer container;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        SCOPED_TRACE(i);
        // Id 0 stands for a null pointer, so the last step asks for the successor of nothing and
        // expects nothing.
        TKeyed *item = step.id ? items[step.id].get() : nullptr;
        switch (step.op) {
        case TOp::Add:
            container.Add(item);
            EXPECT_EQ(container.Count(), step.expect);
            break;
        case TOp::Remove:
            EXPECT_EQ(container.Remove(item), step.expect == 1);
            break;
        case TOp::First:
            EXPECT_EQ(IdOf(container.GetFirst(step.key)), step.expect);
            // Items has to give the same answer as GetFirst, the first item added under the key.
            EXPECT_EQ(IdOf(container.Items(step.key)), step.expect);
            break;
        case TOp::Next:
            EXPECT_EQ(IdOf(container.GetNext(item)), step.expect);
            break;
        case TOp::Count:
            EXPECT_EQ(container.GetCount(), step.expect);
            break;
        }
    }
    // Clearing a borrowing container empties it but leaves the items to their map.
    container.Clear();
    EXPECT_EQ(container.Count(), 0);
    EXPECT_EQ(container.GetFirst(QStringLiteral("a")), nullptr);
}

TEST(THashContainer, VisitsLeavesInSlotOrderAndStopsWhenAsked)
{
    // Holds a repeated key, a pair that collides on every level and an empty key.
    const QStringList keys = {QStringLiteral("zeta"), QStringLiteral("b"),  QStringLiteral("a"), Colliding,
                              QStringLiteral("b"),    QStringLiteral("Mm"), QString(),           QStringLiteral("ab")};
    std::vector<std::unique_ptr<TKeyed>> items;
    THashContainer container;
    for (int i = 0; i < keys.size(); ++i) {
        items.push_back(std::make_unique<TKeyed>(keys[i], i + 1));
        container.Add(items.back().get());
    }
    // Depth first, slots ascending at each level, a leaf's items as added.
    std::vector<std::tuple<int, int, int, int, int>> order;
    // Sorting tuples of the four slots and the id yields the expected walk: the first differing
    // slot decides, and with equal slots the lower id, which is the earlier addition. Thus "a" (3)
    // comes before its colliding partner (4), and the empty key (7), with slot 0 throughout, comes
    // first.
    for (int i = 0; i < keys.size(); ++i) {
        order.emplace_back(THashContainer::SlotOf(keys[i], 0), THashContainer::SlotOf(keys[i], 1),
                           THashContainer::SlotOf(keys[i], 2), THashContainer::SlotOf(keys[i], 3), i + 1);
    }
    std::sort(order.begin(), order.end());
    std::vector<int> expected;
    for (const auto &entry : order) {
        expected.push_back(std::get<4>(entry));
    }
    EXPECT_EQ(VisitAll(container), expected);

    int calls = 0;
    bool goOn = true;
    // The method form, with state of its own.
    container.ForEach(TIndexedContainer::TForEachMethod([&calls](TIndexableObject *, void *, bool &AContinue) {
                          ++calls;
                          AContinue = false;
                      }),
                      nullptr, goOn);
    // The callback cleared the flag on its first call, so the walk ended there, and the caller
    // sees the same flag as false.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(goOn);
    calls = 0;
    goOn = true;
    // Counts first and compares afterwards: 1 and 2 are below 3 and continue, 3 is not and stops
    // the walk, with eight items present.
    container.ForEach(
        +[](TIndexableObject *, void *AData, bool &AContinue) { AContinue = ++*static_cast<int *>(AData) < 3; }, &calls,
        goOn);
    EXPECT_EQ(calls, 3);
}

TEST(THashContainer, AnOwningContainerFreesWhatItLetsGo)
{
    int deaths = 0;
    {
        // The argument makes the container the owner, so release() below hands each item over for
        // good.
        THashContainer container(true);
        for (int i = 0; i < 5; ++i) {
            container.Add(std::make_unique<TKeyed>(QStringLiteral("k%1").arg(i % 2), i + 1, &deaths).release());
        }
        // i % 2 puts three items under k0 and two under k1. Removing one k0 item frees that one
        // only, and Clear frees the other four, which makes 5.
        EXPECT_TRUE(container.Remove(container.GetFirst(QStringLiteral("k0"))));
        EXPECT_EQ(deaths, 1);
        container.Clear();
        EXPECT_EQ(deaths, 5);
        // Left in the container so that its destructor has something to free, the sixth death.
        container.Add(std::make_unique<TKeyed>(QStringLiteral("left"), 9, &deaths).release());
    }
    EXPECT_EQ(deaths, 6);

    // Lives on the stack, so a container that deleted it would break the program. It is still
    // alive at the last check, hence the count stays at 6.
    TKeyed kept(QStringLiteral("kept"), 1, &deaths);
    {
        THashContainer borrowing;
        borrowing.Add(&kept);
        EXPECT_TRUE(borrowing.Remove(&kept));
        borrowing.Add(&kept);
    }
    EXPECT_EQ(deaths, 6);
}
