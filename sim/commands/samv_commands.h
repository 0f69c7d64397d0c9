#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "sim/device/samv_module.h"
#include "sim/simulated_reader.h"

namespace sim {

// The reader firmware's side of its SAMV module (SamvModule). Values of 4 bytes are
// little-endian.
//
//   38 frame (bytes)              -> passes it to the module's UART (the held answer is
//                                    replaced by the module's answer)
//  246 ()                         -> the count of answer bytes held (4): while the module
//                                    still sends, the polls after a frame find `arrivals`
//                                    of them, one count a poll, then all
//   40 offset (4), count (4)      -> the held bytes [offset, offset + count), clipped to what
//                                    has arrived; a count above 240 fails
//   39 COS result (bytes)         -> stored for the module
//  239 ()                         -> the SDT command text;  240 () clears it
//  241 tag (4);  242 () -> power status (4);  243 power status (4)
//  244 () -> the last APDU the module exchanged with the card in the field;  245 () -> the
//              card's answer to it (both empty until a card has answered the module)
// Failure code 19 (LCEC_SEND_COMMAND) for a payload of the wrong size.
class SamvCommands {
  public:
    // `field` carries the module's APDUs to the card in the reader's field; without it the
    // module reaches no card there. `activation` is the reader's activation of that card
    // before the module's APDUs.
    SamvCommands(SimulatedReader& reader, SamvModule& module, CardApduPath field = {},
                 CardActivation activation = {});
    SamvCommands(const SamvCommands&) = delete;
    SamvCommands& operator=(const SamvCommands&) = delete;

    std::vector<std::uint32_t> arrivals;
    std::vector<std::uint8_t> sdtCommand;
    std::uint32_t resultTag = 0;
    std::uint32_t powerStatus = 0;
    std::vector<std::uint8_t> lastApdu;
    std::vector<std::uint8_t> lastApduResult;
    // The newest COS results stored (kept_record.h), in order.
    std::vector<std::vector<std::uint8_t>> cosResults;

  private:
    static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

    std::size_t pollsAfterFrame_ = 0;
    // The answer bytes that reached the reader so far.
    std::size_t arrived_ = kAll;
};

}  // namespace sim
