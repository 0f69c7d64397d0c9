#pragma once

// Readers that differ where the wire format leaves them free, on every route: the sequence
// byte of their replies (the request's + 1, the request's own, a counter of the reader's)
// and a failure reply's byte 3 (1 or 0).

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <tuple>

#include "driver/core/transport/sim_routes.h"
#include "sim/simulated_reader.h"

namespace korvicard_test {

struct ReaderPeer {
    const char* name;
    sim::ReplyHabits habits;
};

inline const ReaderPeer kReaderPeers[] = {
    {"PlusOne", {sim::SequenceHabit::kRequestPlusOne, 1}},
    {"Echo", {sim::SequenceHabit::kEcho, 0}},
    {"OwnCounter", {sim::SequenceHabit::kOwnCounter, 1}},
};

// A route and the index of a reader in kReaderPeers.
using RoutePeer = std::tuple<Route, std::size_t>;

inline const ReaderPeer& PeerOf(const RoutePeer& param) { return kReaderPeers[std::get<1>(param)]; }

inline std::string RoutePeerName(const ::testing::TestParamInfo<RoutePeer>& info) {
    return std::string(RouteName(std::get<0>(info.param))) + "_" + PeerOf(info.param).name;
}

// Every route with every reader.
inline auto EveryRouteAndPeer() {
    return ::testing::Combine(
        ::testing::Values(Route::kTcp, Route::kSerial, Route::kHid, Route::kCallback),
        ::testing::Range<std::size_t>(0, std::size(kReaderPeers)));
}

}  // namespace korvicard_test
