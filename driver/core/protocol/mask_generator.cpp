/*
 * Produces the 4-byte masks that scramble request frames. NextFrameMask takes the one lock of a
 * shared state built on first use, draws 32 bits from the private generator and counts the frame.
 * It then either returns a test source's mask or derives one through FrameMaskFromWord from the
 * draw XORed with the count. SetFrameMaskSource swaps the source under the same lock.
 */
#include "core/protocol/mask_generator.h"

#include <chrono>
#include <mutex>
#include <random>
#include <utility>

#include "core/util/md5.h"

namespace {

// A 64-bit generator (splitmix64) private to the driver, so that the host's rand() sequence is
// never disturbed. Seeded once, from the system's entropy and the clock, and never again:
// every draw is fresh, also within one second.
class MaskRandom {
  public:
    MaskRandom() {
        // The clock's tick count starts the seed; two 32-bit draws of the entropy device, the
        // first shifted into the high half, are XORed over it.
        std::uint64_t seed =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            seed ^= static_cast<std::uint64_t>(device()) << 32 | device();
        } catch (...) {
            // No entropy source: the clock alone.
        }
        state_ = seed;
    }
    std::uint32_t Draw() {
        // Each call steps the state by a fixed increment, so no two calls mix the same input; the
        // rounds below spread it and the top 32 bits are returned.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }

  private:
    std::uint64_t state_ = 0;
};

struct MaskState {
    std::mutex mutex;
    MaskRandom random;
    std::uint32_t frameCounter = 0;
    FrameMaskSource source;
};

MaskState& State() {
    // Built on the first call and shared by every caller afterwards.
    static MaskState state;
    return state;
}

}  // namespace

FrameMask FrameMaskFromWord(std::uint32_t r) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8),
                                   static_cast<std::uint8_t>(r >> 16),
                                   static_cast<std::uint8_t>(r >> 24)};
    char digest[40] = {};
    Md5Hex(bytes, 4, digest);
    // The four hex characters are taken as bytes, the first one least significant, so W's bytes
    // are the character codes of hex digits.
    const std::uint32_t w = static_cast<std::uint32_t>(static_cast<std::uint8_t>(digest[0])) |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(digest[1])) << 8 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(digest[2])) << 16 |
                            static_cast<std::uint32_t>(static_cast<std::uint8_t>(digest[3])) << 24;
    const std::uint32_t m = r ^ w;
    return {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8),
            static_cast<std::uint8_t>(m >> 16), static_cast<std::uint8_t>(m >> 24)};
}

FrameMask NextFrameMask() {
    MaskState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::uint32_t r = state.random.Draw();
    // Draw and count come before the source check, so a test source still advances both.
    ++state.frameCounter;
    if (state.source) return state.source();
    r ^= state.frameCounter;
    return FrameMaskFromWord(r);
}

void SetFrameMaskSource(FrameMaskSource source) {
    MaskState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.source = std::move(source);
}
