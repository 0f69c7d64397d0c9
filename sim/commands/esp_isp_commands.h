#pragma once

#include "sim/commands/module_relay.h"
#include "sim/device/esp_wifi_module.h"
#include "sim/simulated_reader.h"

namespace sim {

// The reader firmware's side of the WiFi module's flashing: it resets the module into its
// ROM boot loader and relays the driver's SLIP bytes to the module's UART, answering with
// what the boot loader said.
//
// Request formats (payload bytes) and answers:
//  15 enter the boot loader ()           the module is reset into it
//  16 SYNC (a whole SLIP frame)          -> the boot loader's answers
//  17 FLASH_BEGIN (a whole SLIP frame)   -> the boot loader's answers, once it has erased
//  18 FLASH_DATA piece (1-48 bytes of a SLIP frame, in order): the piece that completes a
//     packet -> the boot loader's answers; any other piece -> nothing (but answer bytes the
//     relay held back for it)
//  19 leave the boot loader ()           the module restarts its firmware (after FLASH_END,
//                                        whose answers are relayed, when the relay says so)
// Failure codes: a request of the wrong size 19 (LCEC_SEND_COMMAND); a packet that the
// boot loader did not answer (not in the boot loader, not synced, hung) 3
// (LCEC_RECV_TIME_OUT); a packet it refused, in the simulated reader's own habit, 19
// followed by its status and error bytes.
class EspIspCommands {
  public:
    static constexpr std::size_t kMaxPiece = 48;

    // How the reader hands the boot loader's answers on. The defaults are the simulated
    // reader's own habits.
    struct LoaderRelay {
        enum class Form {
            kPackets,     // the response packets without their SLIP framing
            kSlipFrames,  // the SLIP frames as the loader sent them on its UART
            kNothing,     // none: a success reply without payload
        };
        Form form = Form::kPackets;
        // A refused packet fails the reply (19, status, error); false: its answer is
        // relayed as any other, in a success reply.
        bool refusalFailsReply = true;
        // The answers to one request, in order, in replies: all in one by default.
        ModuleRelay replies{0, 0};
        // Command 19 first sends the loader FLASH_END (reboot) and relays its answers.
        bool flashEndOnLeave = false;
        // Bytes the module's UART carries ahead of its answers to a request (a stray byte,
        // the ROM's boot text).
        std::vector<std::uint8_t> ahead{};
        // The reply leaves before the last heldBack bytes of the answers have come (all of
        // them when they are fewer): those follow in a further reply heldGapMs later or, with
        // heldForNextRequest, lead the reply to the next request relayed to the module.
        std::size_t heldBack = 0;
        bool heldForNextRequest = false;
        int heldGapMs = 30;
    };

    // Registers the handlers; both must outlive this object's use by the reader.
    EspIspCommands(SimulatedReader& reader, EspWifiModule& module);
    EspIspCommands(const EspIspCommands&) = delete;
    EspIspCommands& operator=(const EspIspCommands&) = delete;

    void SetRelay(const LoaderRelay& relay) { relay_ = relay; }

  private:
    // Sends bytes to the module; wholePacket: the request carries one whole packet and its
    // answer is awaited even when the bytes complete none.
    Reply Relay(const std::vector<std::uint8_t>& bytes, bool wholePacket);
    // The reply that hands these answers on, after the bytes held back before.
    Reply Answer(const std::vector<EspBootLoader::Response>& responses);
    // The reply of these answer frames when the relay holds bytes back.
    Reply HoldBack(const std::vector<std::vector<std::uint8_t>>& frames);
    // Command 19.
    Reply Leave();

    EspWifiModule& module_;
    LoaderRelay relay_;
    // Answer bytes held back for the next request's reply.
    std::vector<std::uint8_t> held_;
};

}  // namespace sim
