/*
 * Tests how sim::RelayPayloads and sim::RelayReply cut a module's frames into reply payloads under
 * a ModuleRelay setting. Runs of counting bytes show where each cut fell. The same cutting is then
 * checked end to end, with a SimulatedReader relaying an M100 inventory answer for command 30.
 * There, each relay's pieces are compared with the concatenation of the replies the module gives
 * under its default relay.
 */
#include "sim/commands/module_relay.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/commands/m100_commands.h"
#include "sim/device/m100_module.h"
#include "sim/sim_frames.h"
#include "support/byte_concat.h"

// How the simulated reader cuts a module's frames into its replies.

namespace {

using Bytes = std::vector<std::uint8_t>;
using test_bytes::Concat;

// Consecutive byte values from first, wrapping past 255, so every piece shows which part of which
// frame it came from.
Bytes Counting(std::uint8_t first, std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST(ModuleRelay, CutsTheFramesIntoReplies) {
    const Bytes a = Counting(0x10, 5);
    const Bytes b = Counting(0x20, 3);
    const Bytes c = Counting(0x30, 4);
    const Bytes big = Counting(0x00, 200);
    const Bytes huge = Counting(0x00, 300);
    struct Row {
        const char* name;
        std::vector<Bytes> frames;
        sim::ModuleRelay relay;
        std::vector<Bytes> payloads;
    };
    // Worked cuts: with {1, 4}, the 12 bytes of a, b and c run together and split 4, 4, 4, so the
    // second piece joins a's last byte to b. With {0, 0} and frames big, a, big, the first two
    // make 205 bytes, which fits in 251, but another 200 would not, so the last big goes alone.
    const Row rows[] = {
        {"one frame a reply", {a, b, c}, {}, {a, b, c}},
        {"two frames a reply", {a, b, c}, {2, 0}, {Concat({a, b}), c}},
        {"all in one reply", {a, b, c}, {0, 0}, {Concat({a, b, c})}},
        {"all in one reply, up to 251 bytes", {big, a, big}, {0, 0}, {Concat({big, a}), big}},
        {"frames cut every 4 bytes",
         {a, b, c},
         {1, 4},
         {{0x10, 0x11, 0x12, 0x13}, {0x14, 0x20, 0x21, 0x22}, c}},
        {"frames cut every 7 bytes",
         {a, b, c},
         {0, 7},
         {{0x10, 0x11, 0x12, 0x13, 0x14, 0x20, 0x21}, {0x22, 0x30, 0x31, 0x32, 0x33}}},
        {"cuts of more than a reply holds",
         {huge},
         {1, 400},
         {Counting(0x00, 251), Counting(251, 49)}},
        {"a frame longer than a reply",
         {a, huge},
         {0, 0},
         {a, Counting(0x00, 251), Counting(251, 49)}},
        {"an empty frame", {Bytes{}}, {}, {Bytes{}}},
        {"no frames", {}, {0, 0}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sim::RelayPayloads(row.frames, row.relay), row.payloads);
        const sim::Reply reply = sim::RelayReply(row.frames, row.relay);
        // RelayReply returns the first payload apart from the later ones; joining them must give
        // the same list, except that with no frames there is still one empty first payload.
        std::vector<Bytes> carried = {reply.payload};
        carried.insert(carried.end(), reply.laterPayloads.begin(), reply.laterPayloads.end());
        EXPECT_EQ(carried, row.payloads.empty() ? std::vector<Bytes>{{}} : row.payloads);
    }
    // A reader that answers before the module has: nothing first, the frames later.
    const sim::Reply late =
        sim::RelayReply({a, b}, {.framesPerReply = 1, .gapMs = 30, .firstReplyEmpty = true});
    EXPECT_TRUE(late.payload.empty());
    EXPECT_EQ(late.laterPayloads, (std::vector<Bytes>{a, b}));
    EXPECT_EQ(late.laterGapMs, 30);
}

// The payloads of every reply of the reader to one request of command 30.
std::vector<Bytes> ModuleReplies(sim::SimulatedReader& reader, const Bytes& frame) {
    constexpr sim::FrameMask kMask = {0x11, 0x22, 0x33, 0x44};
    std::vector<Bytes> payloads;
    for (const sim::Emission& e : reader.Process(sim_test::Request(kMask, 1, 30, frame))) {
        const sim_test::PlainReply plain = sim_test::Unscramble(e.bytes, kMask);
        EXPECT_TRUE(plain.checkOk);
        payloads.emplace_back(plain.body.begin() + 3, plain.body.end());
    }
    return payloads;
}

TEST(ModuleRelay, TheM100AnswerGoesAsTheRelaySays) {
    sim::SimulatedReader reader;
    sim::M100Module module;
    sim::M100Commands commands(reader, module);
    for (std::uint8_t i = 0; i < 3; ++i) module.tags.emplace_back(Counting(i, 12));
    const Bytes inventory = {0xBB, 0x00, 0x22, 0x00, 0x00, 0x22, 0x7E};
    const std::vector<Bytes> ownHabit = ModuleReplies(reader, inventory);
    // The module's default relay gives three replies for the three tags here; their concatenation
    // is the reference for the other relays.
    ASSERT_EQ(ownHabit.size(), 3u);
    const Bytes notices = Concat({ownHabit[0], ownHabit[1], ownHabit[2]});

    commands.SetRelay({0, 0});
    EXPECT_EQ(ModuleReplies(reader, inventory), std::vector<Bytes>{notices});
    commands.SetRelay({1, 11});
    const std::vector<Bytes> pieces = ModuleReplies(reader, inventory);
    // Pieces of 11 bytes need ceil(n / 11) replies, written (n + 10) / 11; for example, 23 bytes
    // give 3 pieces of 11, 11 and 1.
    EXPECT_EQ(pieces.size(), (notices.size() + 10) / 11);
    Bytes joined;
    for (const Bytes& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    EXPECT_EQ(joined, notices);
}

}  // namespace
