#pragma once

#include <memory>
#include <span>
#include <vector>

#include "api/cpu_card_bench.h"
#include "korvicard/KorviCardDriver.h"
#include "sim/cards/felica_card.h"
#include "sim/cards/type_a_cpu_card.h"
#include "sim/cards/type_b_card.h"
#include "sim/commands/cpu_card_commands.h"
#include "sim/commands/device_commands.h"
#include "sim/commands/felica_commands.h"
#include "sim/commands/ntag_commands.h"
#include "sim/commands/samv_commands.h"
#include "sim/commands/type_b_commands.h"
#include "sim/device/reader_device.h"
#include "sim/device/samv_module.h"
#include "sim_fixture/request_log.h"
#include "sim_fixture/sim_handle_bench.h"

// A reader with every family that reaches its RF field, reached through a C API handle on
// the callback route: a type A CPU card (FSC 256, CID supported, FWI 7) and a type B card
// (ATQB protocol info 00 81 70: FSC 256, FWI 7, no CID) in the field, both answering by
// LengthAnswer; the type B commands, FeliCa polling with a FeliCa card, the NTAG commands, the
// device controls acting on the field, and the identity module, whose read has the reader
// activate the type B card and sends its APDUs to it.
class FieldBench : public SimHandleBench {
  public:
    FieldBench() {
        field.PresentTypeA(typeACard);
        typeBCard->SetApplication(application);
        typeB.Present(typeBCard);
        felica.Present(std::make_shared<sim::FelicaCard>());
        samv.card = sim::SampleIdentityCard();
    }

    // Payloads of the CPU-card commands the reader decoded.
    std::vector<std::vector<std::uint8_t>> CpuPayloads() const {
        return RequestPayloads(reader.Requests(), sim::CpuCardCommands::kCommand);
    }

    std::shared_ptr<LengthAnswer> application = std::make_shared<LengthAnswer>();
    std::shared_ptr<sim::TypeACpuCard> typeACard = std::make_shared<sim::TypeACpuCard>(application);
    std::shared_ptr<sim::TypeBCard> typeBCard =
        std::make_shared<sim::TypeBCard>(std::array<std::uint8_t, 4>{0x1B, 0x2C, 0x3D, 0x4E},
                                         std::array<std::uint8_t, 4>{0x00, 0x00, 0x00, 0x00},
                                         std::array<std::uint8_t, 3>{0x00, 0x81, 0x70});
    sim::CpuCardCommands cpu{reader, field};
    sim::TypeBCommands typeB{reader, field};
    sim::FelicaCommands felica{reader, field};
    sim::NtagCommands ntag{reader, field};
    sim::ReaderDevice device;
    sim::DeviceCommands deviceCommands{reader, device, &field};
    sim::SamvModule samv;
    sim::SamvCommands samvCommands{
        reader, samv,
        [this](std::span<const std::uint8_t> apdu) { return cpu.ExchangeTypeBApdu(apdu); },
        [this] { return typeB.ActivateForModule(); }};
};
