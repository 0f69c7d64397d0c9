#pragma once

#include <memory>

#include "sim/commands/module_relay.h"
#include "sim/device/m100_module.h"
#include "sim/simulated_reader.h"

namespace sim {

// The reader firmware's side of its M100 UHF module.
//
//   30 module frame (the frame's bytes) -> the module's answer frames, in success replies as
//      the relay says; the simulated reader's own habit: the first answer frame, then every
//      further one (the tag notices of an inventory) in a reply of its own. A module that
//      says nothing gives an empty payload.
class M100Commands {
  public:
    static constexpr std::uint8_t kModuleCommand = 30;

    // Registers the handler; both must outlive this object's use by the reader.
    M100Commands(SimulatedReader& reader, M100Module& module);
    M100Commands(const M100Commands&) = delete;
    M100Commands& operator=(const M100Commands&) = delete;

    // How the next answers are relayed (the handler keeps it when this object goes).
    void SetRelay(const ModuleRelay& relay) { *relay_ = relay; }

  private:
    std::shared_ptr<ModuleRelay> relay_ = std::make_shared<ModuleRelay>();
};

}  // namespace sim
