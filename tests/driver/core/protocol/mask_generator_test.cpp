/*
 * Checks the four-byte frame masks. FrameMaskFromWord is compared against a Python computation of
 * the same rule. NextFrameMask is checked for distinct, well-spread masks drawn in quick
 * succession, for leaving the C library's rand sequence alone, and for following a source set
 * through SetFrameMaskSource until an empty one clears it.
 */
#include "core/protocol/mask_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "driver/core/python_reference.h"

namespace {

TEST(FrameMask, WordToMaskMatchesPythonHashlib) {
    const std::uint32_t words[] = {0, 1, 0x12345678, 0x7FFF7FFF, 0xFFFFFFFF, 0x00010203};
    std::ostringstream script;
    script << "import hashlib, struct\n"
              "for r in [";
    for (std::uint32_t r : words) script << r << ',';
    // The script hashes each word's four little-endian bytes with MD5 and reads the first four hex
    // characters of the digest as text bytes. It takes those as a little-endian word, XORs it with
    // the word, and prints the result's little-endian bytes in hex, one line per word.
    script << "]:\n"
              "    d = hashlib.md5(struct.pack('<I', r)).hexdigest()\n"
              "    w = struct.unpack('<I', d[:4].encode())[0]\n"
              "    print(struct.pack('<I', r ^ w).hex())\n";
    // RunPython's output is read back one line per word, in the order of words.
    std::istringstream expected(RunPython(script.str()));
    for (std::uint32_t r : words) {
        const FrameMask mask = FrameMaskFromWord(r);
        char hex[9];
        // The mask's bytes in order, as lowercase hex, to match Python's hex() line.
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", mask[0], mask[1], mask[2], mask[3]);
        std::string line;
        std::getline(expected, line);
        EXPECT_EQ(hex, line) << "R = " << r;
    }
}

TEST(FrameMask, ConsecutiveMasksDifferWithinOneSecond) {
    std::set<FrameMask> seen;
    // A set keeps one copy of each mask, so a size of 64 means no two of the 64 draws matched.
    for (int i = 0; i < 64; ++i) seen.insert(NextFrameMask());
    EXPECT_EQ(seen.size(), 64u);
}

// Replies are told apart by the masks of their requests: within one second every byte of
// the mask still takes any value.
TEST(FrameMask, EveryByteTakesAnyValueWithinOneSecond) {
    std::array<std::set<std::uint8_t>, 4> values;
    for (int i = 0; i < 4096; ++i) {
        const FrameMask mask = NextFrameMask();
        for (std::size_t b = 0; b < 4; ++b) values[b].insert(mask[b]);
    }
    // More than 240 of the 256 values must show up at each byte position over 4096 draws.
    for (std::size_t b = 0; b < 4; ++b) EXPECT_GT(values[b].size(), 240u) << "byte " << b;
}

TEST(FrameMask, HostRandomSequenceIsLeftAlone) {
    std::srand(4242);
    const int first = std::rand();
    const int second = std::rand();
    std::srand(4242);
    EXPECT_EQ(std::rand(), first);
    // Drawn between two rand calls, the second of which must still be the value the seed gave, so
    // NextFrameMask must neither reseed nor draw from rand.
    NextFrameMask();
    EXPECT_EQ(std::rand(), second);
}

TEST(FrameMask, SeamFixesTheMaskUntilCleared) {
    SetFrameMaskSource([] { return FrameMask{1, 2, 3, 4}; });
    EXPECT_EQ(NextFrameMask(), (FrameMask{1, 2, 3, 4}));
    EXPECT_EQ(NextFrameMask(), (FrameMask{1, 2, 3, 4}));
    // An empty function clears the source, after which masks no longer repeat the fixed one.
    SetFrameMaskSource({});
    EXPECT_NE(NextFrameMask(), (FrameMask{1, 2, 3, 4}));
}

}  // namespace
