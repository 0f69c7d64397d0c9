/*
 * Drives the identity-card exports of the C API against a simulated reader whose SAMV module holds
 * a sample card, and checks the reader requests each export sends, the records it fills and the
 * codes it leaves. Each test builds a SamvBench, calls exports on its handle, and compares Sent()
 * (command code and payload pairs) with the expected sequence. Module answers are read in steps: a
 * frame goes out as request 38, request 246 polls how much has arrived, and request 40 reads a
 * range. On failure the tests read KorviCardGetTwoIdErrorCode, or KorviCardGetErrorCode for
 * reader-level errors.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/handle_registry.h"
#include "core/modules/module_pause.h"
#include "korvicard/KorviCardDriver.h"
#include "sim/commands/samv_commands.h"
#include "sim/device/samv_module.h"
#include "sim_fixture/request_log.h"
#include "sim_fixture/sim_handle_bench.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The module frame KorviCardGetTwoIdInfo is expected to send as request 38 before any poll.
const Bytes kReadFrame = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x30, 0x10, 0x23};

// Builds a read request's payload: offset, then count, each as four little-endian bytes.
Bytes Le(std::uint32_t offset, std::uint32_t count) {
    Bytes bytes;
    for (std::uint32_t v : {offset, count}) {
        // Low byte first, e.g. Le(240, 240) gives F0 00 00 00 F0 00 00 00.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return bytes;
}

// The simulated reader's SAMV module with the sample identity card, reached through a C API
// handle on the callback route; pauses are logged, not slept.
class SamvBench : public SimHandleBench {
  public:
    // The pause function keeps a lambda that holds this, so it is valid only while the bench
    // lives.
    SamvBench() {
        module.card = sim::SampleIdentityCard();
        SetModulePauseFunction([this](int ms) { pauses.push_back(ms); });
    }
    // Clearing it here keeps a later test's pauses from reaching this destroyed bench's vector.
    ~SamvBench() { SetModulePauseFunction({}); }

    // Covers every request since the last ClearRequests, in the order sent.
    std::vector<std::pair<std::uint8_t, Bytes>> Sent() const {
        return RequestsSent(reader.Requests());
    }

    // Holds the card and, in held, the answer the last frame produced; tests change either before
    // a call.
    sim::SamvModule module;
    // Built after module, which it is bound to; tests set its arrivals, stored values and
    // handlers' state.
    sim::SamvCommands samv{reader, module};
    std::vector<int> pauses;
};

// Copies the bytes into the send buffer without a length check; callers pass at most a few bytes.
KorviCardParam CosCommand(const Bytes& bytes) {
    KorviCardParam record{};
    std::memcpy(record.arrCosSendBuffer, bytes.data(), bytes.size());
    record.unCosSendBufferLength = static_cast<std::uint32_t>(bytes.size());
    return record;
}

// Uses the driver's result length field as named in the record to slice the result buffer.
Bytes CosResult(const KorviCardParam& record) {
    return Bytes(record.arrCosResultBuffer,
                 record.arrCosResultBuffer + record.unCosReultBufferLength);
}

TEST(SamvExportsTest, ReadsTheCardWithFingerprintIntoTheRecord) {
    SamvBench bench;
    TwoIdInfoParam record{};
    ASSERT_EQ(KorviCardGetTwoIdInfo(bench.handle, &record), 1);
    EXPECT_EQ(KorviCardGetTwoIdErrorCode(bench.handle), 0);

    // The full answer size for the sample card with a fingerprint: one 7-byte header read, then
    // 240-byte reads from offset 0.
    const std::size_t total = 2321;
    EXPECT_EQ(bench.module.held.size(), total);
    std::vector<std::pair<std::uint8_t, Bytes>> expected = {
        {38, kReadFrame}, {246, {}}, {40, Le(0, 7)}, {246, {}}, {40, Le(0, 240)}};
    // Offsets 0 to 2160 give ten reads, the last Le(2160, 161).
    for (std::uint32_t offset = 240; offset < total; offset += 240) {
        expected.emplace_back(40, Le(offset, std::min<std::uint32_t>(240, total - offset)));
    }
    EXPECT_EQ(bench.Sent(), expected);
    // A single 500 ms pause for the whole card read.
    EXPECT_EQ(bench.pauses, std::vector<int>{500});

    const sim::IdentityCard card = sim::SampleIdentityCard();
    // The first 256 bytes of the record are the card's text block as the module delivered it.
    EXPECT_EQ(std::memcmp(&record, card.text.data(), 256), 0);
    EXPECT_EQ(record.arrTwoIdName[0], 0x20);  // U+5F20, little-endian
    EXPECT_EQ(record.arrTwoIdName[1], 0x5F);
    EXPECT_EQ(std::memcmp(record.arrTwoIdPhoto, card.photo.data(), 1024), 0);
    EXPECT_EQ(std::memcmp(record.arrTwoIdFingerprint, card.fingerprint.data(), 1024), 0);
    EXPECT_EQ(record.unTwoIdFingerprintLength, 1024);
}

TEST(SamvExportsTest, ReadsTheCardWithoutFingerprintFromItsOwnOffsets) {
    SamvBench bench;
    // Without a fingerprint the module's answer is shorter and its layout differs.
    bench.module.card->fingerprint.clear();
    TwoIdInfoParam record{};
    // Pre-filled so the test can show the export zeroes the length but leaves the fingerprint
    // bytes alone.
    record.unTwoIdFingerprintLength = 77;
    std::memset(record.arrTwoIdFingerprint, 0x5A, sizeof record.arrTwoIdFingerprint);
    ASSERT_EQ(KorviCardGetTwoIdInfo(bench.handle, &record), 1);
    EXPECT_EQ(bench.module.held.size(), 1295u);
    // Length field 0x0508 = 1288, plus the 7 header bytes gives the 1295 held.
    EXPECT_EQ(bench.module.held[5], 0x05);
    EXPECT_EQ(bench.module.held[6], 0x08);
    EXPECT_EQ(std::memcmp(&record, bench.module.card->text.data(), 256), 0);
    EXPECT_EQ(std::memcmp(record.arrTwoIdPhoto, bench.module.card->photo.data(), 1024), 0);
    EXPECT_EQ(record.unTwoIdFingerprintLength, 0);
    EXPECT_EQ(record.arrTwoIdFingerprint[0], 0x5A);
}

// Reply handlers that stand in for the reader's own.
sim::CommandHandler Failing() {
    // Reader failure 19 is what KorviCardGetErrorCode reports in the last test.
    return [](const sim::Request&) { return sim::Reply::Failure(19); };
}

// One way a card read can fail: setup changes the bench before the call, twoIdCode is the code
// expected after it.
struct ReadFault {
    const char* what;
    std::function<void(SamvBench&)> setup;
    int twoIdCode;
};

// Each case gets a fresh bench, so a fault never carries into the next one.
TEST(SamvExportsTest, EachFailedStepLeavesItsCodeAndTheRecordAsItWas) {
    const ReadFault faults[] = {
        {"no card: the module's short error answer", [](SamvBench& b) { b.module.card.reset(); },
         67},
        {"the reader refuses the frame", [](SamvBench& b) { b.reader.SetHandler(38, Failing()); },
         58},
        {"the reader does not answer the frame",
         [](SamvBench& b) { b.reader.QueueFault({.kind = sim::FaultKind::kNoReply}); }, 58},
        {"the poll fails", [](SamvBench& b) { b.reader.SetHandler(246, Failing()); }, 65},
        {"six bytes held through 21 polls", [](SamvBench& b) { b.samv.arrivals.assign(21, 6); },
         66},
        {"the whole answer never arrives", [](SamvBench& b) { b.samv.arrivals.assign(30, 100); },
         66},
        {"the read fails", [](SamvBench& b) { b.reader.SetHandler(40, Failing()); }, 59},
        {"first chunk one byte short",
         [](SamvBench& b) {
             // Serves a 7-byte header read in full and any other read with 239 bytes, so the first
             // 240-byte chunk is one byte short and the read fails with 61.
             b.reader.SetHandler(40, [&b](const sim::Request& r) {
                 Bytes held = b.module.held;
                 // payload[4] is the low byte of the count, as Le lays it out.
                 const std::uint32_t count = r.payload[4] == 7 ? 7 : 239;
                 return sim::Reply::Ok(Bytes(held.begin(), held.begin() + count));
             });
         },
         61},
        {"later reads bring nothing",
         [](SamvBench& b) {
             // Reads at offset 0 are served; the first later chunk, offset 240 (low byte F0), gets
             // an empty reply, which ends the read with 59.
             b.reader.SetHandler(40, [&b](const sim::Request& r) {
                 if (r.payload[0] != 0) return sim::Reply::Ok();
                 const std::size_t count = r.payload[4];
                 return sim::Reply::Ok(Bytes(b.module.held.begin(), b.module.held.begin() + count));
             });
         },
         59},
    };
    for (const ReadFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        SamvBench bench;
        fault.setup(bench);
        // Filled with 0xEE so any byte the export writes on failure shows up in the loop below.
        TwoIdInfoParam record;
        std::memset(&record, 0xEE, sizeof record);
        EXPECT_EQ(KorviCardGetTwoIdInfo(bench.handle, &record), 0);
        EXPECT_EQ(KorviCardGetTwoIdErrorCode(bench.handle), fault.twoIdCode);
        // Stops at the first changed byte and prints its index.
        for (std::size_t i = 0; i < sizeof record; ++i) {
            ASSERT_EQ(reinterpret_cast<const std::uint8_t*>(&record)[i], 0xEE) << i;
        }
    }
}

// The module's answer altered in the reader's buffer after it was made: a corrupt or
// truncated SAMV frame inside good reader replies.
struct HeldFault {
    // Names the corruption for the trace; alter works on held after the module built it.
    const char* what;
    std::function<void(Bytes&)> alter;
    int twoIdCode;
};

// Reader replies stay good here; only the SAMV frame inside them is wrong, so the codes come from
// the driver's frame checks.
TEST(SamvExportsTest, ACorruptOrTruncatedModuleFrameIsRefused) {
    const HeldFault faults[] = {
        {"a data byte flipped", [](Bytes& h) { h[700] ^= 0x01; }, 62},
        {"the check byte wrong", [](Bytes& h) { h.back() ^= 0xFF; }, 62},
        {"no preamble", [](Bytes& h) { h[0] = 0x55; }, 60},
        {"cut short of its length", [](Bytes& h) { h.resize(1000); }, 66},
        {"announces more than the layout holds",
         [](Bytes& h) {
             // Length field 0x0BB8 = 3000, larger than the fingerprint layout's answer.
             h[5] = 0x0B;
             h[6] = 0xB8;
         },
         67},
        {"announces a size between the layouts",
         [](Bytes& h) {
             // Length 0x200 = 512; resizing to 519 makes the frame exactly as long as it
             // announces, so only its size is wrong.
             h[5] = 0x02;
             h[6] = 0x00;
             h.resize(0x200 + 7);
         },
         67},
    };
    for (const HeldFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        SamvBench bench;
        // Replaces the handler for request 38: the module takes the frame as usual, then the fault
        // alters its answer before any poll sees it.
        bench.reader.SetHandler(38, [&bench, &fault](const sim::Request& r) {
            bench.module.Receive(r.payload);
            fault.alter(bench.module.held);
            return sim::Reply::Ok();
        });
        TwoIdInfoParam record{};
        EXPECT_EQ(KorviCardGetTwoIdInfo(bench.handle, &record), 0);
        EXPECT_EQ(KorviCardGetTwoIdErrorCode(bench.handle), fault.twoIdCode);
        // The record starts zeroed, so a zero here shows no photo was copied.
        EXPECT_EQ(record.arrTwoIdPhoto[0], 0);
    }
}

TEST(SamvExportsTest, SevenBytesAtTheLastPollStillSucceed) {
    SamvBench bench;
    // Twenty polls find six bytes; the 21st finds the whole answer, so the header can be read, and
    // one more poll precedes the chunked read.
    bench.samv.arrivals.assign(20, 6);
    TwoIdInfoParam record{};
    EXPECT_EQ(KorviCardGetTwoIdInfo(bench.handle, &record), 1);
    // 21 polls up to the header plus one before the chunks gives 22; the fault case with 21 polls
    // of six bytes fails with 66 instead.
    EXPECT_EQ(RequestPayloads(bench.reader.Requests(), 246).size(), 22u);
}

TEST(SamvExportsTest, NullRecordsAndHandles) {
    SamvBench bench;
    EXPECT_EQ(KorviCardGetTwoIdInfo(bench.handle, nullptr), 0);
    // A null record leaves code 63.
    EXPECT_EQ(KorviCardGetTwoIdErrorCode(bench.handle), 63);
    EXPECT_EQ(KorviCardSendSamvCommand(bench.handle, nullptr), 0);
    EXPECT_EQ(KorviCardSendCosResult2Samv(bench.handle, nullptr), 0);
    EXPECT_EQ(KorviCardGetSamvUartData(bench.handle, nullptr), 0);
    EXPECT_EQ(KorviCardGetSamvLastApdu(bench.handle, nullptr), 0);
    EXPECT_EQ(KorviCardGetSamvLastApduResult(bench.handle, nullptr), 0);
    EXPECT_EQ(KorviCardGetSamvPowerStatus(bench.handle, nullptr), 0);
    int length = 64;
    EXPECT_EQ(KorviCardGetSdtCmd(bench.handle, nullptr, &length), 0);
    unsigned char buffer[64];
    // Each null pointer is refused before any request goes to the reader, as checked below.
    EXPECT_EQ(KorviCardGetSdtCmd(bench.handle, buffer, nullptr), 0);
    // 31 is refused without a request, while 32 in the last test and 64 in the helper test reach
    // the reader.
    length = 31;
    EXPECT_EQ(KorviCardGetSdtCmd(bench.handle, buffer, &length), 0);
    KorviCardParam tooLong{};
    // One more than 256 is refused by both the module command and the COS result export.
    tooLong.unCosSendBufferLength = 257;
    EXPECT_EQ(KorviCardSendSamvCommand(bench.handle, &tooLong), 0);
    EXPECT_EQ(KorviCardSendCosResult2Samv(bench.handle, &tooLong), 0);
    EXPECT_TRUE(bench.reader.Requests().empty());

    KorviCardParam record{};
    TwoIdInfoParam info{};
    int value = 0;
    // Zero, a negative and an unregistered handle each make every export return 0.
    for (int handle : {0, -1, 12345}) {
        EXPECT_EQ(KorviCardGetTwoIdInfo(handle, &info), 0);
        EXPECT_EQ(KorviCardSendSamvCommand(handle, &record), 0);
        EXPECT_EQ(KorviCardSendCosResult2Samv(handle, &record), 0);
        EXPECT_EQ(KorviCardGetSamvUartData(handle, &record), 0);
        EXPECT_EQ(KorviCardGetSdtCmd(handle, buffer, &length), 0);
        EXPECT_EQ(KorviCardClearSdtCmd(handle), 0);
        EXPECT_EQ(KorviCardSaveSamvResult2JpegBuffer(handle, 1), 0);
        EXPECT_EQ(KorviCardSetSamvResultTag(handle, 1), 0);
        EXPECT_EQ(KorviCardGetSamvPowerStatus(handle, &value), 0);
        EXPECT_EQ(KorviCardSetSamvPowerStatus(handle, 1), 0);
        EXPECT_EQ(KorviCardGetSamvLastApdu(handle, &record), 0);
        EXPECT_EQ(KorviCardGetSamvLastApduResult(handle, &record), 0);
    }
}

// One helper call: what it sends, its return value, and an optional check of the bench and record
// afterwards.
struct Step {
    const char* what;
    std::function<int(int, KorviCardParam&)> call;
    int result;
    std::vector<std::pair<std::uint8_t, Bytes>> sent;
    std::function<void(const SamvBench&, const KorviCardParam&)> check;
};

TEST(SamvExportsTest, HelperCommandsSendTheirRequestsAndFillTheirOutputs) {
    SamvBench bench;
    // Values the simulated module hands back, so each step's output can be compared with them.
    bench.samv.sdtCommand = Bytes(40, 'S');
    bench.samv.powerStatus = 0x01020304;
    bench.samv.lastApdu = {0x00, 0x84, 0x00, 0x00, 0x08};
    bench.samv.lastApduResult = {0x11, 0x22, 0x90, 0x00};
    const Bytes findCard = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x20, 0x01, 0x22};
    // Steps share one bench, so state carries: the power status set is the one read back, and the
    // find card answer is what the UART read returns.
    const Step steps[] = {
        {"result tag",
         [](int h, KorviCardParam&) { return KorviCardSetSamvResultTag(h, 0x105); },
         1,
         {{241, {0x05, 0x01, 0x00, 0x00}}},
         [](const SamvBench& b, const auto&) { EXPECT_EQ(b.samv.resultTag, 0x105u); }},
        {"result tag 0",
         [](int h, KorviCardParam&) { return KorviCardSetSamvResultTag(h, 0); },
         0,
         {},
         nullptr},
        {"power status set",
         [](int h, KorviCardParam&) { return KorviCardSetSamvPowerStatus(h, 0x0A0B0C0D); },
         1,
         {{243, {0x0D, 0x0C, 0x0B, 0x0A}}},
         nullptr},
        {"power status get",
         [](int h, KorviCardParam& r) { return KorviCardGetSamvPowerStatus(h, &r.nBufferSize); },
         1,
         {{242, {}}},
         [](const SamvBench&, const auto& r) { EXPECT_EQ(r.nBufferSize, 0x0A0B0C0D); }},
        {"SDT command",
         [](int h, KorviCardParam& r) {
             // In: the buffer's room; out: the bytes the command had, 40 here.
             r.nKeysSize = 64;
             return KorviCardGetSdtCmd(h, r.arrKeys, &r.nKeysSize);
         },
         1,
         {{239, {}}},
         [](const SamvBench&, const auto& r) {
             EXPECT_EQ(r.nKeysSize, 40);
             EXPECT_EQ(r.arrKeys[39], 'S');
         }},
        {"SDT command clear",
         [](int h, KorviCardParam&) { return KorviCardClearSdtCmd(h); },
         1,
         {{240, {}}},
         [](const SamvBench& b, const auto&) { EXPECT_TRUE(b.samv.sdtCommand.empty()); }},
        {"last APDU",
         [](int h, KorviCardParam& r) { return KorviCardGetSamvLastApdu(h, &r); },
         1,
         {{244, {}}},
         [](const SamvBench& b, const auto& r) { EXPECT_EQ(CosResult(r), b.samv.lastApdu); }},
        {"last APDU result",
         [](int h, KorviCardParam& r) { return KorviCardGetSamvLastApduResult(h, &r); },
         1,
         {{245, {}}},
         [](const SamvBench& b, const auto& r) { EXPECT_EQ(CosResult(r), b.samv.lastApduResult); }},
        {"COS result to the module",
         [](int h, KorviCardParam& r) {
             // Copies two bytes into a fresh record that the export then sends to the reader as
             // request 39.
             r = CosCommand({0x90, 0x00});
             return KorviCardSendCosResult2Samv(h, &r);
         },
         1,
         {{39, {0x90, 0x00}}},
         [](const SamvBench& b, const auto&) {
             EXPECT_EQ(b.samv.cosResults, std::vector<Bytes>{Bytes({0x90, 0x00})});
         }},
        {"module command: find card",
         [findCard](int h, KorviCardParam& r) {
             // An 11-byte answer arrives by the first poll, so one poll, one read Le(0, 11) and
             // one 1000 ms pause.
             r = CosCommand(findCard);
             return KorviCardSendSamvCommand(h, &r);
         },
         1,
         {{38, findCard}, {246, {}}, {40, Le(0, 11)}},
         [](const SamvBench& b, const auto& r) {
             EXPECT_EQ(CosResult(r),
                       (Bytes{0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04, 0x00, 0x00, 0x9F, 0x9B}));
             EXPECT_EQ(b.pauses, std::vector<int>{1000});
         }},
        {"UART data",
         [](int h, KorviCardParam& r) { return KorviCardGetSamvUartData(h, &r); },
         1,
         {{40, Le(0, 40)}},
         [](const SamvBench&, const auto& r) { EXPECT_EQ(r.unCosReultBufferLength, 11u); }},
        {"module command without answer",
         [](int h, KorviCardParam& r) {
             // The module gives no answer to these bytes, so three polls each pause 1000 ms and
             // the call fails with 66.
             r = CosCommand({0x01, 0x02});
             return KorviCardSendSamvCommand(h, &r);
         },
         0,
         {{38, {0x01, 0x02}}, {246, {}}, {246, {}}, {246, {}}},
         [](const SamvBench& b, const auto& r) {
             EXPECT_EQ(KorviCardGetTwoIdErrorCode(b.handle), 66);
             EXPECT_EQ(r.unCosReultBufferLength, 0u);
             EXPECT_EQ(b.pauses, (std::vector<int>{1000, 1000, 1000}));
         }},
    };
    // Requests and pauses are cleared per step; the bench and reader state are not.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        bench.ClearRequests();
        bench.pauses.clear();
        KorviCardParam record{};
        // The record starts zeroed for each step, so a step only sees outputs it made.
        EXPECT_EQ(step.call(bench.handle, record), step.result);
        EXPECT_EQ(bench.Sent(), step.sent);
        if (step.check) step.check(bench, record);
    }
    bench.ClearRequests();
    // The JPEG flag lives in the session, so it is read there directly.
    const std::shared_ptr<ReaderSession> session = Readers().Find(bench.handle);
    ASSERT_TRUE(session);
    EXPECT_EQ(KorviCardSaveSamvResult2JpegBuffer(bench.handle, 1), 1);
    EXPECT_EQ(session->jpegResultFlag, 1);
    // A value other than 1 sets the flag to 0, still with no reader request.
    EXPECT_EQ(KorviCardSaveSamvResult2JpegBuffer(bench.handle, 2), 1);
    EXPECT_EQ(session->jpegResultFlag, 0);
    EXPECT_TRUE(bench.reader.Requests().empty());
}

// A module answer with status 00 00 90 and `data`: preamble, length of what follows it, the
// body, the XOR of the length field and body.
Bytes ModuleAnswer(const Bytes& data) {
    // Three status bytes, the data and the check byte; for 189 data bytes the field is 193 =
    // 0x00C1 and the frame 200 bytes.
    const std::size_t length = 3 + data.size() + 1;
    Bytes frame = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    for (std::uint8_t byte : {0x00, 0x00, 0x90}) frame.push_back(byte);
    for (std::uint8_t byte : data) frame.push_back(byte);
    std::uint8_t check = 0;
    // From index 5, the length field, to the last body byte.
    for (std::size_t i = 5; i < frame.size(); ++i) check ^= frame[i];
    frame.push_back(check);
    return frame;
}

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    // Distinct varied bytes, wrapping at 256.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 5 + 3);
    return bytes;
}

// A module command whose answer reaches the reader in pieces, polled once a second at most
// three times.
TEST(SamvExportsTest, AModuleCommandGivesTheWholeAnswerOnceItHasArrived) {
    // The SAM's identifier: status 00 00 90 and 16 bytes, 27 bytes in all.
    const Bytes samId = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x14, 0x00, 0x00,
                         0x90, 0x05, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78,
                         0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67, 0x81};
    const Bytes longAnswer = ModuleAnswer(Pattern(189));
    // 400 data bytes make a 411-byte frame, more than the 240 one read carries.
    const Bytes overOneRead = ModuleAnswer(Pattern(400));
    // Thirty bytes with no preamble, so no length can be read from them.
    const Bytes noPreamble = Pattern(30);
    const Bytes command = {0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x03, 0x12, 0xFF, 0xEE};
    // arrivals gives the bytes reported at successive polls; in these cases, once the list is used
    // up the whole answer is there.
    const struct {
        const char* what;
        Bytes answer;
        std::vector<std::uint32_t> arrivals;
        int result;
        int twoIdCode;                                      // on failure
        std::vector<std::pair<std::uint8_t, Bytes>> reads;  // after the frame
        Bytes cosResult;
    } cases[] = {
        {"10 of 27 bytes at the first poll",
         samId,
         {10},
         1,
         0,
         {{246, {}}, {40, Le(0, 10)}, {246, {}}, {40, Le(10, 17)}},
         samId},
        {"the header at the first poll, the last byte at the third",
         samId,
         {7, 26},
         1,
         0,
         {{246, {}}, {40, Le(0, 7)}, {246, {}}, {246, {}}, {40, Le(7, 20)}},
         samId},
        {"the last byte never comes",
         samId,
         {10, 20, 26},
         0,
         66,
         {{246, {}}, {40, Le(0, 10)}, {246, {}}, {246, {}}},
         {}},
        {"200 bytes with 64 come",
         longAnswer,
         {64},
         1,
         0,
         {{246, {}}, {40, Le(0, 64)}, {246, {}}, {40, Le(64, 136)}},
         longAnswer},
        {"longer than one read: its first 240 bytes",
         overOneRead,
         {100},
         1,
         0,
         {{246, {}}, {40, Le(0, 100)}, {246, {}}, {40, Le(100, 140)}},
         Bytes(overOneRead.begin(), overOneRead.begin() + 240)},
        {"no preamble: the bytes there at the first poll",
         noPreamble,
         {10},
         1,
         0,
         {{246, {}}, {40, Le(0, 10)}},
         Bytes(noPreamble.begin(), noPreamble.begin() + 10)},
    };
    // A fresh bench per case keeps arrivals and the fixed answer apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SamvBench bench;
        bench.module.fixedAnswer = c.answer;
        bench.samv.arrivals = c.arrivals;
        KorviCardParam record = CosCommand(command);
        // In the 27-byte cases the header gives length 0x14, so 27 bytes in all, and no read is
        // made at a poll that finds fewer.
        EXPECT_EQ(KorviCardSendSamvCommand(bench.handle, &record), c.result);
        // The error code is checked only on failure; a success leaves whatever it was.
        if (c.result == 0) {
            EXPECT_EQ(KorviCardGetTwoIdErrorCode(bench.handle), c.twoIdCode);
        }
        EXPECT_EQ(CosResult(record), c.cosResult);
        std::vector<std::pair<std::uint8_t, Bytes>> sent = {{38, command}};
        sent.insert(sent.end(), c.reads.begin(), c.reads.end());
        EXPECT_EQ(bench.Sent(), sent);
        const std::size_t polls = RequestPayloads(bench.reader.Requests(), 246).size();
        // Every poll is preceded by one 1000 ms pause, however many polls a case makes.
        EXPECT_EQ(bench.pauses, std::vector<int>(polls, 1000));
    }
}

TEST(SamvExportsTest, ReaderErrorsOfTheHelpersKeepTheirCodes) {
    SamvBench bench;
    // A two-byte reply where four are expected.
    bench.reader.SetHandler(242, [](const sim::Request&) { return sim::Reply::Ok({0x01, 0x02}); });
    int status = 7;
    EXPECT_EQ(KorviCardGetSamvPowerStatus(bench.handle, &status), 0);
    // Code 3 comes from the driver's own check of the short reply, and status keeps its 7.
    EXPECT_EQ(KorviCardGetErrorCode(bench.handle), 3);
    EXPECT_EQ(status, 7);
    bench.reader.SetHandler(239, Failing());
    unsigned char buffer[32];
    int length = 32;
    EXPECT_EQ(KorviCardGetSdtCmd(bench.handle, buffer, &length), 0);
    // On a failed SDT request the length is set to 0, and the reader's failure 19 is kept as the
    // error code.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(KorviCardGetErrorCode(bench.handle), 19);
}

}  // namespace
