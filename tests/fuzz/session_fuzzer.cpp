// ReaderSession's card, module and device commands on reader replies whose payloads the input
// chooses (fuzz_reader.h): Mifare and tag text, type A and type B activation with the block
// exchanges after it, CPU-card APDUs and the identity card's reads, bank, social-security and
// fuel cards, FeliCa, the NFC buffer, NTAG, SAM slots, the WiFi module, device controls,
// printer capture, QR relay and string commands. Every output stays within its buffer and
// every count it reports within its room.
//
// Input: byte 0 picks the command; the rest is cut into its replies.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz_reader.h"
#include "korvicard/KorviCardDriver.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void CheckResult(const KorviCardParam& record) {
    Require(record.unCosReultBufferLength <= sizeof record.arrCosResultBuffer);
}

// A zero-terminated text within size bytes.
void CheckText(const std::vector<char>& text) {
    Require(std::memchr(text.data(), 0, text.size()) != nullptr);
}

// A card command through the block layer: an APDU of the given length in arrCosSendBuffer.
void SendCos(ReaderSession& s, std::size_t length) {
    KorviCardParamLong record{};
    for (std::size_t i = 0; i < length; ++i) {
        record.param.arrCosSendBuffer[i] = static_cast<std::uint8_t>(i);
    }
    record.param.unCosSendBufferLength = static_cast<std::uint32_t>(length);
    s.Iso14443SendCOSCommand(&record.param);
    CheckResult(record.param);
}

// The CPU card in the field activated, as a caller does before its APDUs.
void Activate(ReaderSession& s) {
    KorviCardParam record{};
    s.ResetCpuCard(&record);
}

// An APDU helper's output of exactly room bytes and its reported count.
template <class Run>
void ApduOutput(int room, Run&& run) {
    Bytes output(static_cast<std::size_t>(room));
    int length = room;
    if (run(output.data(), &length)) Require(length >= 0 && length <= room);
}

// SELECT with GET RESPONSE, READ RECORD with the 6C resend, READ BINARY.
void ApduHelpers(ReaderSession& s, bool sam) {
    const std::uint8_t name[] = {0x3F, 0x00};
    ApduOutput(64, [&](std::uint8_t* out, int* length) {
        return s.CpuCardSelectFile(0x00, 0x00, name, sizeof name, out, length, sam, true);
    });
    ApduOutput(64, [&](std::uint8_t* out, int* length) {
        return s.CpuCardReadRecord(1, 0x0C, 0x00, out, length, sam, true);
    });
    ApduOutput(64, [&](std::uint8_t* out, int* length) {
        return s.CpuCardReadBinary(0x15, out, length, sam);
    });
}

// A text getter's output of exactly size bytes: terminated within them on success.
void Text(int size, bool (ReaderSession::*get)(char*, int), ReaderSession& s) {
    std::vector<char> text(static_cast<std::size_t>(size), 'X');
    if ((s.*get)(text.data(), size)) CheckText(text);
}

// The commands by name; the seed corpus (make_seeds.py) picks them by these names.
struct Command {
    const char* name;
    void (*run)(ReaderSession&);
};

const Command kCommands[] = {
    // Mifare and ISO 14443-A.
    {"card_number",
     [](ReaderSession& s) {
         KorviCardParam record{};
         s.GetCardNo(0x52, &record);
         s.GetCardNoEx(0x52, 0, 0, 0, &record);
         s.ReadData(0x52, 0x60, 1, 4, 0, &record);
     }},
    {"mifare_block",
     [](ReaderSession& s) {
         KorviCardParam record{};
         s.Request(0x26, &record);
         s.Anticoll(&record);
         s.Select(&record);
         record.nKeysSize = 6;
         s.AuthenticationWithPassword(0x60, 1, &record);
         s.Read(4, &record);
         s.EmptyBuffer(&record);
         CheckResult(record);
     }},
    {"card_text",
     [](ReaderSession& s) {
         KorviCardParam record{};
         s.GetCardNo(0x52, &record);
         std::vector<char> text(100);
         s.ReadText(4, text.data(), static_cast<int>(text.size()));
     }},
    {"write_text",
     [](ReaderSession& s) {
         KorviCardParam record{};
         s.GetCardNo(0x52, &record);
         const std::vector<char> text(40, 'T');
         s.WriteText(4, text.data(), static_cast<int>(text.size()));
         s.InitValue(5, 100);
         s.ChangePassword(1, "FFFFFFFFFFFF", "FFFFFFFFFFFF");
     }},
    {"card_type", [](ReaderSession& s) { s.SetCardType('A'); }},

    // Type A activation and type B activation, each followed by block exchanges.
    {"type_a_blocks",
     [](ReaderSession& s) {
         KorviCardParam record{};
         s.ResetCpuCard(&record);
         CheckResult(record);
         SendCos(s, 5);
         SendCos(s, 200);
         s.DeselectCpuCard(&record);
         CheckResult(record);
     }},
    {"type_b_blocks",
     [](ReaderSession& s) {
         KorviCardParam record{};
         s.RequestB(0, &record);
         s.SelectB(&record);
         SendCos(s, 5);
         SendCos(s, 100);
         s.DeselectCpuCard(&record);
         CheckResult(record);
         s.HaltB();
     }},

    // CPU-card APDUs and the identity card's type B reads.
    {"cpu_command",
     [](ReaderSession& s) {
         KorviCardParamLong record{};
         const std::uint8_t apdu[] = {0x00, 0x84, 0x00, 0x00, 0x08};
         std::memcpy(record.param.arrBuffer, apdu, sizeof apdu);
         record.param.nBufferSize = sizeof apdu;
         s.SendCpuCommand(7, &record.param);
         CheckResult(record.param);
         s.SendCpuApduCheckSw(&record.param);
         CheckResult(record.param);
     }},
    {"sam_apdu_helpers", [](ReaderSession& s) { ApduHelpers(s, true); }},
    {"field_apdu_helpers",
     [](ReaderSession& s) {
         Activate(s);
         ApduHelpers(s, false);
     }},
    {"id_card_reads",
     [](ReaderSession& s) {
         ApduOutput(32,
                    [&](std::uint8_t* out, int* length) { return s.ReadIdCardUid(out, length); });
         ApduOutput(32,
                    [&](std::uint8_t* out, int* length) { return s.ReadIdCardDnNo(out, length); });
     }},
    {"id_card_texts",
     [](ReaderSession& s) {
         Text(32, &ReaderSession::GetTwoGenerationIDCardNo, s);
         Text(64, &ReaderSession::GetTwoGenerationIDDnNo, s);
     }},

    // Bank, social-security and fuel cards.
    {"bank_field",
     [](ReaderSession& s) {
         Activate(s);
         Text(32, &ReaderSession::GetBankCardNo, s);
     }},
    {"bank_sam", [](ReaderSession& s) { Text(32, &ReaderSession::GetBankCardNoBy7816, s); }},
    {"social_holder",
     [](ReaderSession& s) {
         Bytes record(216);
         s.GetSocialSecurityInfoBy7816(record.data());
     }},
    {"social_basic_sam",
     [](ReaderSession& s) {
         Bytes record(200);
         s.GetSocialSecurityInfo(true, record.data());
     }},
    {"social_basic_field",
     [](ReaderSession& s) {
         Activate(s);
         Bytes record(200);
         s.GetSocialSecurityInfo(false, record.data());
     }},
    {"sinopec",
     [](ReaderSession& s) {
         KorviCardSinopecCardParam card{};
         s.GetSinopecCardInfo(&card, "123456");
     }},
    {"petrochina",
     [](ReaderSession& s) {
         KorviCardSinopecCardParam card{};
         s.GetPetroChinaCardInfo(&card, "123456");
     }},

    // FeliCa, NFC buffer, NTAG, SAM slots.
    {"felica_ntag",
     [](ReaderSession& s) {
         KorviCardParam record{};
         s.FelicaPolling(0, &record);
         Bytes version(8);
         s.NtagGetVersion(version.data(), static_cast<int>(version.size()));
     }},
    {"nfc_buffer",
     [](ReaderSession& s) {
         for (const int size : {1, 47, 64}) {
             std::vector<char> buffer(static_cast<std::size_t>(size));
             s.ReadNfcBuffer(buffer.data(), size);
         }
     }},
    {"sam_slot",
     [](ReaderSession& s) {
         KorviCardParamLong record{};
         s.ResetSam(&record.param);
         CheckResult(record.param);
         record = {};
         const std::uint8_t apdu[] = {0x00, 0xB2, 0x01, 0x0C, 0x00};
         std::memcpy(record.param.arrCosSendBuffer, apdu, sizeof apdu);
         record.param.unCosSendBufferLength = sizeof apdu;
         s.SendSamAPDU(&record.param);
         CheckResult(record.param);
     }},

    // The WiFi module.
    {"wifi",
     [](ReaderSession& s) {
         Bytes station(48);
         s.GetStaInfo(station.data());
         std::uint8_t mode = 0;
         s.GetWifiMode(&mode);
         s.SetWifiMode(3);
     }},
    {"scan_ap",
     [](ReaderSession& s) {
         Bytes records(48 * 3);
         s.ScanAp(records.data(), 3, 0);
     }},

    // Device controls.
    {"device_texts",
     [](ReaderSession& s) {
         Text(32, &ReaderSession::GetDeviceNo, s);
         Text(64, &ReaderSession::GetMcuSerailNo, s);
         Text(32, &ReaderSession::GetFirewareBuildTime, s);
     }},
    {"device_bytes",
     [](ReaderSession& s) {
         Bytes mac(8);
         s.GetDeviceMacAddress(mac.data(), static_cast<int>(mac.size()));
         Bytes config(8);
         s.GetMcuConfig(config.data(), static_cast<int>(config.size()));
         Bytes option(4);
         s.GetIspOption(option.data(), static_cast<int>(option.size()));
         std::uint32_t address = 0;
         std::uint16_t port = 0;
         s.GetServerIpPort(&address, &port);
         s.ReadWriteRfRegister(0, 1, 0);
     }},
    {"uart",
     [](ReaderSession& s) {
         for (const int room : {1, 64, 300}) {
             Bytes output(static_cast<std::size_t>(room));
             int length = room;
             if (s.ReceiveResultOfMcuUart(1, output.data(), &length)) {
                 Require(length >= 0 && length <= room);
             }
         }
     }},
    {"app_config",
     [](ReaderSession& s) {
         KorviCardAppConfig config{};
         s.GetAppConfig(&config);
         Bytes block(48);
         s.GetAppConfigE2s(block.data());
         std::uint8_t status = 0;
         s.GetRelayStatus(1, &status);
         Bytes states(16);
         Bytes password(16);
         std::uint32_t value = 0;
         s.GetRelayInitStatus(states.data(), password.data(), &value);
     }},
    {"charge",
     [](ReaderSession& s) {
         float voltage = 0;
         s.GetChargeVoltage(&voltage);
         std::uint8_t status = 0;
         s.GetChargeStatus(&status);
         std::int32_t current = 0;
         s.GetChargeCurrent(&current);
         s.GetUsbCharge(&current);
         std::uint32_t value = 0;
         s.GetMcuDebugBkp(&value);
         const std::uint8_t key[] = {0x1C};
         s.SendPs2Key(key, sizeof key, &value);
         s.SendTiCaiKey(3, &value);
         s.SetRfOnOff(1);
         s.ResetMcu();
     }},

    // Printer capture and QR relay.
    {"printer",
     [](ReaderSession& s) {
         std::int32_t size = 0;
         s.GetPrinterMessageSize(&size);
         for (const int room : {1, 10, 300}) {
             Bytes output(static_cast<std::size_t>(room));
             int count = room;
             if (s.GetPrinterMessage(output.data(), 0, &count))
                 Require(count >= 0 && count <= room);
         }
     }},
    {"printer_all",
     [](ReaderSession& s) {
         Bytes output(300);
         int total = static_cast<int>(output.size());
         if (s.GetPrinterAllMessage(output.data(), &total)) Require(total >= 0 && total <= 300);
     }},
    {"qr",
     [](ReaderSession& s) {
         const std::uint8_t job[] = {0x1D, 0x28, 0x6B, 0x23, 0x00, 0x30, 0x50, 0x30, 'q', 'r'};
         s.SendData2QrReaderHost(job, sizeof job);
     }},

    // String commands: each verb that reads a reply.
    {"strings",
     [](ReaderSession& s) {
         static const char* const kTexts[] = {
             "1,2,3,GetCardNo,5,82",
             "1,2,3,Read,5,4",
             "1,2,3,ResetCpuCardNoGetCardNo,5",
             "1,2,3,SendCOSCommand,5,0084000008",
             "1,2,3,DeselectCpuCard,5",
             "1,2,3,Authentication,5,96,1",
         };
         for (const char* text : kTexts) {
             std::vector<char> output(256);
             if (s.ExecStringCommand(text, static_cast<int>(std::strlen(text)), output.data(),
                                     static_cast<int>(output.size()))) {
                 CheckText(output);
             }
         }
     }},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz_reader::ReplyScript script(data + 1, size - 1);
    ReaderSession session;
    fuzz_reader::Attach(session, script);
    kCommands[data[0] % std::size(kCommands)].run(session);
    return 0;
}
