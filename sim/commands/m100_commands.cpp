/*
 * Hands each command 30 payload to the module and relays its answer frames under the shared
 * settings.
 */
#include "sim/commands/m100_commands.h"

namespace sim {

M100Commands::M100Commands(SimulatedReader& reader, M100Module& module) {
    reader.SetHandler(kModuleCommand, [&module, relay = relay_](const Request& request) {
        return RelayReply(module.Process(request.payload), *relay);
    });
}

}  // namespace sim
