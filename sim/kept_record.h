#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

// What the simulator records for tests to read (the requests it accepted, the frames and APDUs
// a card received, the bytes sent to a peripheral...) keeps only its newest entries, so a
// client that runs for days costs it no more memory than one that runs for a minute.

namespace sim {

// A record keeps at least this many of its newest entries and never twice as many.
inline constexpr std::size_t kKeptEntries = 1024;

// Lets the oldest entries of record go once it holds twice `kept`, down to `kept`: each entry
// is moved at most once in `kept` appends, so an append costs O(1) on average.
template <typename Record>
void DropOldest(Record& record, std::size_t kept = kKeptEntries) {
    if (record.size() < 2 * kept) return;
    record.erase(record.begin(), std::prev(record.end(), static_cast<std::ptrdiff_t>(kept)));
}

// Appends one entry to record (a std::vector or std::deque), keeping its newest entries.
template <typename Record, typename Entry>
void KeepEntry(Record& record, Entry&& entry) {
    record.emplace_back(std::forward<Entry>(entry));
    DropOldest(record);
}

// Appends the entries [first, last) to record (bytes of a stream), keeping its newest entries.
template <typename Record, typename Iterator>
void KeepEntries(Record& record, Iterator first, Iterator last) {
    record.insert(record.end(), first, last);
    DropOldest(record);
}

}  // namespace sim
