/*
 * Tests HandleTable, which maps positive int ids to shared objects. Add stores an object under a
 * fresh id, Find looks it up and Take removes it, and an optional bind callback receives the id.
 * Ids count up from a starting value given to the constructor, wrap past INT_MAX to 1 and skip ids
 * still in use. Enter returns a Call that holds an id so that a second Enter on the same id is
 * refused until that Call ends.
 */
#include "api/handle_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <set>
#include <thread>
#include <vector>

namespace {

std::shared_ptr<int> Object(int value) {
    return std::make_shared<int>(value);
}

TEST(HandleTable, IssuesPositiveIdsThatAreNotReissuedAfterRemoval) {
    HandleTable<int> table;
    int first = table.Add(Object(10));
    int second = table.Add(Object(20));
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    ASSERT_NE(table.Take(first), nullptr);
    int third = table.Add(Object(30));
    EXPECT_NE(third, first);
    EXPECT_EQ(table.Find(first), nullptr);
    EXPECT_EQ(*table.Find(second), 20);
    EXPECT_EQ(*table.Find(third), 30);
}

TEST(HandleTable, IdsThatNameNothingFindNothing) {
    HandleTable<int> table;
    int id = table.Add(Object(1));
    // Each of these was never issued: 0, negatives, the id after the last one issued, and both int
    // extremes.
    for (int unknown : {0, -1, id + 1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(table.Find(unknown), nullptr) << unknown;
        EXPECT_EQ(table.Take(unknown), nullptr) << unknown;
    }
    ASSERT_NE(table.Take(id), nullptr);
    // A second Take of the same id finds nothing, and the table is empty again.
    EXPECT_EQ(table.Take(id), nullptr);
    EXPECT_EQ(table.Size(), 0u);
}

TEST(HandleTable, RefusesANullObject) {
    HandleTable<int> table;
    EXPECT_EQ(table.Add(nullptr), -1);
    EXPECT_EQ(table.Size(), 0u);
}

TEST(HandleTable, WrapsPastIntMaxToOneAndSkipsIdsInUse) {
    // Starting at INT_MAX - 1 gives INT_MAX - 1 and then INT_MAX, and the third Add wraps to 1
    // rather than to 0 or a negative id.
    HandleTable<int> table(INT_MAX - 1);
    EXPECT_EQ(table.Add(Object(1)), INT_MAX - 1);
    EXPECT_EQ(table.Add(Object(2)), INT_MAX);
    int wrapped = table.Add(Object(3));
    EXPECT_EQ(wrapped, 1);
    ASSERT_NE(table.Take(INT_MAX), nullptr);

    HandleTable<int> busy(INT_MAX);
    ASSERT_EQ(busy.Add(Object(1)), INT_MAX);
    ASSERT_EQ(busy.Add(Object(2)), 1);
    ASSERT_NE(busy.Take(INT_MAX), nullptr);
    // The counter is at 2 now; walk it round to 1, which is still in use.
    HandleTable<int> round(INT_MAX);
    ASSERT_EQ(round.Add(Object(1)), INT_MAX);
    ASSERT_EQ(round.Add(Object(2)), 1);
    ASSERT_NE(round.Take(INT_MAX), nullptr);
    EXPECT_EQ(round.Add(Object(3)), 2);
}

TEST(HandleTable, BindIsGivenTheIssuedId) {
    HandleTable<int> table;
    int seen = 0;
    // The callback runs with the issued id; on the refused null below it never runs.
    int id = table.Add(Object(5), [&](int issued) { seen = issued; });
    EXPECT_EQ(seen, id);
    HandleTable<int> refusing;
    int calls = 0;
    EXPECT_EQ(refusing.Add(nullptr, [&](int) { ++calls; }), -1);
    EXPECT_EQ(calls, 0);
}

TEST(HandleTable, ATakenObjectLivesOnWhileACallerHoldsIt) {
    HandleTable<int> table;
    int id = table.Add(Object(7));
    std::shared_ptr<int> inUse = table.Find(id);
    std::weak_ptr<int> watch = inUse;
    // Take drops only the table's reference; the copy from Find keeps the object alive until it is
    // reset.
    table.Take(id);
    EXPECT_FALSE(watch.expired());
    inUse.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(HandleTable, AThreadInsideACallGetsNoSecondCallOnItsIdButEntersAnother) {
    HandleTable<int> table;
    const int first = table.Add(Object(1));
    const int second = table.Add(Object(2));
    {
        const HandleTable<int>::Call outer = table.Enter(first);
        ASSERT_TRUE(outer);
        EXPECT_EQ(*outer, 1);
        // An Enter on an id whose Call is still alive tests false, while a different id can be
        // entered at the same time.
        EXPECT_FALSE(table.Enter(first)) << "a call back into the id it holds";
        const HandleTable<int>::Call beside = table.Enter(second);
        ASSERT_TRUE(beside);
        EXPECT_EQ(*beside, 2);
    }
    EXPECT_TRUE(table.Enter(first)) << "free again once the call ended";
    ASSERT_NE(table.Take(first), nullptr);
    // A taken id cannot be entered.
    EXPECT_FALSE(table.Enter(first));
}

TEST(HandleTable, ConcurrentAddsAndTakesNeverShareAnId) {
    HandleTable<int> table;
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::vector<int>> issued(kThreads);
    std::atomic<int> crossed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                int value = t * kRounds + i;
                int id = table.Add(Object(value));
                issued[t].push_back(id);
                std::shared_ptr<int> found = table.Find(id);
                // Counts any lookup that returns another thread's object, or no object, for the id
                // just issued.
                if (!found || *found != value) {
                    ++crossed;
                }
                if (i % 2 == 0) {
                    table.Take(id);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(crossed.load(), 0);
    std::set<int> all;
    for (const std::vector<int>& ids : issued) {
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kRounds));
    EXPECT_EQ(*all.begin() > 0, true);
    // Even rounds take their id, so 250 per thread remain, and 1000 in all.
    EXPECT_EQ(table.Size(), static_cast<std::size_t>(kThreads * kRounds / 2));
}

}  // namespace
