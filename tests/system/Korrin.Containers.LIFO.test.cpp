// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.Containers.LIFO.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts destructions through an outside counter, which stays readable after the object is gone.
// Copies share the counter, so destroying a copy counts too.
struct TCounted {
    TCounted(int AId, int *ADeaths) : Id(AId), Deaths(ADeaths) {}
    ~TCounted() { ++*Deaths; }
    int Id;
    int *Deaths;
};

} // namespace

TEST(TLIFO, FollowsATableOfOperations)
{
    enum class TOp { Push, Pop, Peek };
    struct Step {
        TOp op;
        int id;    // pushed, or expected from Pop/Peek (0: null)
        int count; // after the step
    };
    // Pop and Peek on an empty stack give null and leave the count at 0. Peek does not change the
    // count, and the last two steps show that a stack emptied by Pop can be filled again.
    const std::vector<Step> steps = {
        {TOp::Pop, 0, 0},  {TOp::Peek, 0, 0}, {TOp::Push, 1, 1}, {TOp::Peek, 1, 1}, {TOp::Push, 2, 2},
        {TOp::Push, 3, 3}, {TOp::Pop, 3, 2},  {TOp::Peek, 2, 2}, {TOp::Push, 4, 3}, {TOp::Pop, 4, 2},
        {TOp::Pop, 2, 1},  {TOp::Pop, 1, 0},  {TOp::Pop, 0, 0},  {TOp::Push, 5, 1}, {TOp::Pop, 5, 0},
    };
    int deaths = 0;
    std::vector<TCounted> objects;
    // Room for ids 0 to 5 is needed up front. Growing the vector would copy the elements and
    // destroy the old ones, and deaths would no longer be 0. With ids from 0, an object's index
    // equals its id.
    objects.reserve(6);
    for (int i = 0; i <= 5; ++i) {
        objects.emplace_back(i, &deaths);
    }
    TLIFO<TCounted> stack;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        SCOPED_TRACE(i);
        switch (step.op) {
        case TOp::Push:
            stack.Push(&objects[step.id]);
            break;
        case TOp::Pop: {
            TCounted *popped = stack.Pop();
            EXPECT_EQ(popped ? popped->Id : 0, step.id);
            break;
        }
        case TOp::Peek: {
            TCounted *top = stack.Peek();
            EXPECT_EQ(top ? top->Id : 0, step.id);
            break;
        }
        }
        EXPECT_EQ(stack.Count(), step.count);
        EXPECT_EQ(stack.Empty(), step.count == 0);
    }
    // Clear on a borrowing stack forgets the pointer; the object still belongs to the vector.
    stack.Push(&objects[1]);
    stack.Clear();
    EXPECT_TRUE(stack.Empty());
    EXPECT_EQ(deaths, 0);
}

TEST(TLIFO, AnOwningStackFreesWhatIsLeftOnIt)
{
    int deaths = 0;
    {
        TLIFO<TCounted> stack(true);
        for (int i = 1; i <= 4; ++i) {
            stack.Push(std::make_unique<TCounted>(i, &deaths).release());
        }
        // Pop gives ownership back to the caller, so nothing has died yet. Clear then frees the
        // remaining three.
        std::unique_ptr<TCounted> popped(stack.Pop());
        EXPECT_EQ(popped->Id, 4);
        EXPECT_EQ(deaths, 0);
        stack.Clear();
        EXPECT_EQ(deaths, 3);
        // Left for the stack's destructor to free.
        stack.Push(std::make_unique<TCounted>(5, &deaths).release());
    }
    // The popped one went with its unique_ptr, the last with the stack.
    EXPECT_EQ(deaths, 5);
}
