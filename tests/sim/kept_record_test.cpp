#include "sim/kept_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <vector>

namespace {

using sim::kKeptEntries;

// After `added` entries 0, 1, 2... the record holds the newest of them in order: at least
// kKeptEntries (all of them while fewer came), never twice as many.
template <typename Record>
void ExpectNewest(const Record& record, std::size_t added) {
    ASSERT_FALSE(record.empty());
    EXPECT_LT(record.size(), 2 * kKeptEntries) << added << " added";
    EXPECT_GE(record.size(), std::min(added, kKeptEntries)) << added << " added";
    EXPECT_EQ(record.back(), added - 1) << "the newest entry";
    EXPECT_EQ(record.back() - record.front() + 1, record.size()) << "one after the other";
}

// Entries appended one at a time or in runs (the bytes of a stream), in a std::vector and a
// std::deque, over five times the bound.
TEST(KeptRecord, HoldsTheNewestEntriesWithinItsBound) {
    for (const std::size_t run : {std::size_t{1}, std::size_t{7}, kKeptEntries + 3}) {
        SCOPED_TRACE(testing::Message() << run << " at a time");
        std::vector<std::size_t> vector;
        std::deque<std::size_t> deque;
        std::size_t added = 0;
        while (added < 5 * kKeptEntries) {
            if (run == 1) {
                sim::KeepEntry(vector, added);
                sim::KeepEntry(deque, added);
            } else {
                std::vector<std::size_t> entries(run);
                std::iota(entries.begin(), entries.end(), added);
                sim::KeepEntries(vector, entries.begin(), entries.end());
                sim::KeepEntries(deque, entries.begin(), entries.end());
            }
            added += run;
            ExpectNewest(vector, added);
            ExpectNewest(deque, added);
            if (testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
