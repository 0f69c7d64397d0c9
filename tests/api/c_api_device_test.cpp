/*
 * Each test opens readers through KorviCardOpenDevice on the callback route, where the simulator
 * callback carries frames instead of a device. The tests check how the C API's handle registry
 * issues and forgets ids. They check that each handle's transport, error codes and callbacks
 * belong to that reader alone, and that unknown handles behave like the null handle. Sessions are
 * held by shared pointers, so a session still in use survives its close. One test drives opens and
 * closes on a second thread while the main thread keeps exchanging on its own reader.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/handle_registry.h"
#include "api_test_support.h"
#include "core/protocol/reader_session.h"
#include "korvicard/KorviCardDriver.h"
#include "sim/callback_adapter.h"

namespace {

using api_test::CallbackReader;
using api_test::Exchange;
using api_test::kEchoCommand;
using api_test::kUnknownCommand;
using api_test::kUnknownCommandCode;

TEST(CApiDevice, CallbackRouteOpensWithoutADeviceAndTheCallbackReceivesTheHandle) {
    CallbackReader open;
    // Handles start above 0; 0 and negative values are what the exports treat as no reader.
    ASSERT_GT(open.handle, 0);
    // The adapter routes pieces by the handle they carry: a round trip proves the session
    // hands its own id to the callback.
    ASSERT_TRUE(Exchange(open.handle, kEchoCommand));
    // The first exchange succeeded, so the error code is 0.
    EXPECT_EQ(KorviCardGetErrorCode(open.handle), 0);
    EXPECT_EQ(open.reader.Requests().size(), 1u);
    // An unknown command fails and sets the plain error code, while the identity-card error code
    // stays 0.
    ASSERT_FALSE(Exchange(open.handle, kUnknownCommand));
    EXPECT_EQ(KorviCardGetErrorCode(open.handle), kUnknownCommandCode);
    EXPECT_EQ(KorviCardGetTwoIdErrorCode(open.handle), 0);
}

TEST(CApiDevice, ACallbackIgnoresTheNameAndTheOtherArguments) {
    for (const char* name : {"", "127.0.0.1", "/dev/nonexistent-korvicard-port"}) {
        // With a callback supplied, the name, the three numbers and any port text are ignored, so
        // even an empty name or a missing device opens.
        int handle = KorviCardOpenDevice(name, 1, 2, 9, 5, sim::SimulatorTransport);
        EXPECT_GT(handle, 0) << name;
        KorviCardCloseDevice(handle);
    }
}

TEST(CApiDevice, EveryOpenIssuesAFreshIdAndCloseForgetsIt) {
    std::vector<int> handles;
    for (int i = 0; i < 5; ++i) {
        handles.push_back(KorviCardOpenDevice("", 0, 0, 0, 0, sim::SimulatorTransport));
        ASSERT_GT(handles.back(), 0);
        if (i > 0) {
            // Ids grow strictly with each open, so a closed id is never handed out again while the
            // process runs.
            EXPECT_GT(handles[i], handles[i - 1]);
        }
    }
    const std::size_t before = Readers().Size();
    KorviCardCloseDevice(handles[2]);
    // A close removes exactly one session from the registry, and looking up the closed id then
    // yields null.
    EXPECT_EQ(Readers().Size(), before - 1);
    EXPECT_EQ(Readers().Find(handles[2]), nullptr);
    // Closing the same id a second time is a no-op: the registry size does not change.
    KorviCardCloseDevice(handles[2]);
    EXPECT_EQ(Readers().Size(), before - 1);
    int next = KorviCardOpenDevice("", 0, 0, 0, 0, sim::SimulatorTransport);
    EXPECT_NE(next, handles[2]);
    handles.push_back(next);
    for (int handle : handles) {
        KorviCardCloseDevice(handle);
    }
    // The five handles left open plus next are closed here, and the count drops by five because
    // handles[2] was already gone.
    EXPECT_EQ(Readers().Size(), before - 5);
}

TEST(CApiDevice, SetExtendReadWriteReplacesTheTransportOfThatReaderOnly) {
    CallbackReader first;
    CallbackReader second;
    // A transport that returns 0 for every call makes the send fail on this reader only.
    KorviCardSetExtendReadWrite(first.handle, [](int, int, unsigned char*, int) { return 0; });
    EXPECT_FALSE(Exchange(first.handle, kEchoCommand));
    // The error code 1 here is the value the API uses for an unknown error, which a failed send
    // leaves behind.
    EXPECT_EQ(KorviCardGetErrorCode(first.handle), 1) << "a failed send leaves LCEC_UNKNOWN";
    EXPECT_TRUE(Exchange(second.handle, kEchoCommand));
    // Putting the simulator transport back restores the same handle in place, with no reopen.
    KorviCardSetExtendReadWrite(first.handle, sim::SimulatorTransport);
    EXPECT_TRUE(Exchange(first.handle, kEchoCommand));
}

// The registry hands out shared pointers, so a caller that still holds a session keeps it alive
// after the handle is closed.
TEST(CApiDevice, ASessionInUseOutlivesItsCloseAndIsFreedAfterwards) {
    int handle = KorviCardOpenDevice(nullptr, 0, 0, 0, 0, sim::SimulatorTransport);
    std::shared_ptr<ReaderSession> inUse = Readers().Find(handle);
    std::weak_ptr<ReaderSession> watch = inUse;
    KorviCardCloseDevice(handle);
    // The closed handle already reads as unknown, with error code 1, although the session object
    // still exists.
    EXPECT_EQ(KorviCardGetErrorCode(handle), 1);
    EXPECT_FALSE(watch.expired());
    inUse.reset();
    // Dropping the last outside reference frees the session, which the weak pointer sees as
    // expired.
    EXPECT_TRUE(watch.expired());
}

// Every per-reader export with a handle that names no reader: its null-handle result,
// and nothing touched (buffers, the open reader's error codes, callbacks and requests).
struct NullHandleCase {
    // Label printed with a failing case.
    const char* name;
    // Runs one export with the given handle and folds its result and any buffer check into one
    // int.
    std::function<int(int handle)> call;
    // The result a call must return for a handle with no reader.
    int expected;
};

// Returns 0 when every byte still holds the '#' fill, and 1 otherwise, so it can be added to an
// export's own result.
int Untouched(const char* buffer, std::size_t size) {
    return std::string(buffer, size) == std::string(size, '#') ? 0 : 1;
}

const std::vector<NullHandleCase>& NullHandleCases() {
    // Built once, as a function-local static, on first use.
    static const std::vector<NullHandleCase> cases = {
        {"KorviCardGetErrorCode", [](int h) { return KorviCardGetErrorCode(h); }, 1},
        {"KorviCardGetTwoIdErrorCode", [](int h) { return KorviCardGetTwoIdErrorCode(h); }, 1},
        {"KorviCardGetTwoIdDispatchServerErrorInfo",
         [](int h) {
             char text[32];
             std::memset(text, '#', sizeof text);
             KorviCardGetTwoIdDispatchServerErrorInfo(h, text, sizeof text);
             return Untouched(text, sizeof text);
         },
         0},
        {"KorviCardSetExtendReadWrite",
         [](int h) {
             KorviCardSetExtendReadWrite(h, nullptr);
             return 0;
         },
         0},
        {"KorviCardSetIdDeviceExtendReadWrite",
         [](int h) {
             KorviCardSetIdDeviceExtendReadWrite(h, nullptr);
             return 0;
         },
         0},
        {"KorviCardSetIdCallBack",
         [](int h) {
             KorviCardSetIdCallBack(h, nullptr);
             return 0;
         },
         0},
        {"KorviCardReadUsbData",
         [](int h) {
             unsigned char report[64];
             std::memset(report, '#', sizeof report);
             // Both the read result and the buffer check must be 0: the export fails and writes
             // nothing into the report.
             return KorviCardReadUsbData(h, report, sizeof report, 10) +
                    Untouched(reinterpret_cast<char*>(report), sizeof report);
         },
         0},
        {"KorviCardWriteUsbData",
         [](int h) {
             const unsigned char report[8] = {7, 1, 2, 3, 4, 5, 6, 7};
             return KorviCardWriteUsbData(h, report, sizeof report);
         },
         0},
        {"KorviCardGetLibBuildTime",
         [](int h) {
             char text[64];
             std::memset(text, '#', sizeof text);
             return KorviCardGetLibBuildTime(h, text, sizeof text) + Untouched(text, sizeof text);
         },
         0},
        {"KorviCardConnectTest", [](int h) { return KorviCardConnectTest(h); }, 0},
        {"ICC_Reader_GetStatus", [](int h) { return ICC_Reader_GetStatus(h, 0); }, 0},
        {"KorviCardCloseDevice",
         [](int h) {
             // Closing an unknown handle must not close or disturb the open reader, which is
             // checked after the loop.
             KorviCardCloseDevice(h);
             return 0;
         },
         0},
    };
    return cases;
}

TEST(CApiDevice, HandlesThatNameNoReaderActAsTheNullHandle) {
    CallbackReader open;
    ASSERT_GT(open.handle, 0);
    ASSERT_FALSE(Exchange(open.handle, kUnknownCommand));
    // A distinct identity error code set on the open reader, so any cross-talk from the bad-handle
    // calls would show.
    Readers().Find(open.handle)->SetTwoIdErrorCode(27);
    const std::size_t requests = open.reader.Requests().size();

    int closed = KorviCardOpenDevice(nullptr, 0, 0, 0, 0, sim::SimulatorTransport);
    ASSERT_GT(closed, 0);
    KorviCardCloseDevice(closed);
    // An id far past any issued so far, never handed out.
    const int neverIssued = closed + 1000000;

    // Five kinds of bad handle: zero, negative, closed, never issued and the most negative int,
    // each run through every case.
    for (int handle : {0, -1, closed, neverIssued, INT_MIN}) {
        for (const NullHandleCase& c : NullHandleCases()) {
            EXPECT_EQ(c.call(handle), c.expected) << c.name << " with handle " << handle;
        }
    }
    // The open reader's state is checked after all the bad-handle calls: both error codes, its
    // request count, and its callback via a last round trip.
    EXPECT_EQ(KorviCardGetErrorCode(open.handle), kUnknownCommandCode);
    EXPECT_EQ(KorviCardGetTwoIdErrorCode(open.handle), 27);
    EXPECT_EQ(open.reader.Requests().size(), requests);
    EXPECT_TRUE(Exchange(open.handle, kEchoCommand)) << "the open reader lost its callback";
}

TEST(CApiDevice, TheOpenReaderAnswersThePerReaderExports) {
    CallbackReader open;
    char text[64] = {};
    EXPECT_EQ(KorviCardGetLibBuildTime(open.handle, text, sizeof text), 1);
    // The build time text is 20 characters long.
    EXPECT_EQ(std::strlen(text), 20u);
    // A room of 31 is refused although the 20-character text would fit; a negative room and a null
    // buffer are refused too.
    EXPECT_EQ(KorviCardGetLibBuildTime(open.handle, text, 31), 0);
    EXPECT_EQ(KorviCardGetLibBuildTime(open.handle, text, -1), 0);
    EXPECT_EQ(KorviCardGetLibBuildTime(open.handle, nullptr, 64), 0);

    std::memset(text, '#', sizeof text);
    // With no dispatch server error recorded, the open reader writes an empty string over the
    // fill.
    KorviCardGetTwoIdDispatchServerErrorInfo(open.handle, text, sizeof text);
    EXPECT_EQ(text[0], '\0');
    // No HID transport on the callback route.
    unsigned char report[64] = {};
    // The HID calls and the connect test all return 0 on a callback-route reader.
    EXPECT_EQ(KorviCardReadUsbData(open.handle, report, sizeof report, 10), 0);
    EXPECT_EQ(KorviCardWriteUsbData(open.handle, report, sizeof report), 0);
    EXPECT_EQ(KorviCardConnectTest(open.handle), 0);
}

// The identity error name is written for an open reader's handle only.
TEST(CApiDevice, TwoIdErrorInfoWritesForAnOpenReaderOnly) {
    CallbackReader open;
    ASSERT_GT(open.handle, 0);
    const int closed = KorviCardOpenDevice(nullptr, 0, 0, 0, 0, sim::SimulatorTransport);
    ASSERT_GT(closed, 0);
    KorviCardCloseDevice(closed);
    const int neverIssued = closed + 1000000;

    char name[64];
    for (int handle : {0, -1, closed, neverIssued, INT_MIN}) {
        std::memset(name, '#', sizeof name);
        // 53 is looked up only for a reader that exists, so the fill survives for every bad
        // handle.
        KorviCardGetTwoIdErrorInfo(handle, 53, name, sizeof name);
        EXPECT_EQ(name[0], '#') << handle;
    }
    KorviCardGetTwoIdErrorInfo(open.handle, 53, name, sizeof name);
    // For the open reader, 53 is written as its name.
    EXPECT_STREQ(name, "TIEC_DOMAIN_NAME_ERROR");

    std::memset(name, '#', sizeof name);
    // A room of 63, a negative room and a null buffer are each refused, so the fill is still in
    // place after all three.
    KorviCardGetTwoIdErrorInfo(open.handle, 53, name, 63);
    KorviCardGetTwoIdErrorInfo(open.handle, 53, name, -64);
    KorviCardGetTwoIdErrorInfo(open.handle, 53, nullptr, 64);
    EXPECT_EQ(name[0], '#');
}

// One thread opens, uses and closes readers in a loop while another uses its own
// reader: every id is fresh, and no request reaches the other thread's simulator.
TEST(CApiDevice, OpeningAndClosingOnOneThreadLeavesAnotherThreadsReaderAlone) {
    CallbackReader steady;
    ASSERT_GT(steady.handle, 0);
    sim::SimulatedReader churnReader;
    api_test::AnswerEcho(churnReader);
    // Each churn round does one exchange, so churnReader must end with exactly kRounds requests.
    constexpr int kRounds = 150;
    std::atomic<int> churnFailures{0};
    std::atomic<int> steadyFailures{0};
    std::atomic<bool> churnDone{false};
    // Written only by the churn thread and read only after join, so it needs no lock.
    std::vector<int> issued;

    std::thread churn([&] {
        for (int i = 0; i < kRounds; ++i) {
            int handle = KorviCardOpenDevice(nullptr, 0, 0, 0, 0, sim::SimulatorTransport);
            // A zero id or a reuse of the steady reader's id counts as a failure.
            if (handle <= 0 || handle == steady.handle) {
                ++churnFailures;
                continue;
            }
            issued.push_back(handle);
            // The fresh handle is routed to churnReader, not to steady's simulator, and detached
            // again before the close.
            sim::AttachSimulator(handle, churnReader);
            if (!Exchange(handle, kEchoCommand) || KorviCardGetErrorCode(handle) != 0) {
                ++churnFailures;
            }
            sim::DetachSimulator(handle);
            KorviCardCloseDevice(handle);
            // Right after its close the id must already read as unknown, with error code 1.
            if (KorviCardGetErrorCode(handle) != 1) {
                ++churnFailures;
            }
        }
        churnDone = true;
    });
    int steadyExchanges = 0;
    // The steady thread keeps exchanging until the churn is done, and at least 20 times, so its
    // calls overlap the opens and closes.
    while (!churnDone || steadyExchanges < 20) {
        if (!Exchange(steady.handle, kEchoCommand) || KorviCardGetErrorCode(steady.handle) != 0) {
            ++steadyFailures;
        }
        ++steadyExchanges;
    }
    churn.join();

    EXPECT_EQ(churnFailures.load(), 0);
    EXPECT_EQ(steadyFailures.load(), 0);
    // Every steady exchange reached steady's simulator and none from churn leaked into it; the
    // next line checks the same the other way round.
    EXPECT_EQ(steady.reader.RequestCount(), static_cast<std::size_t>(steadyExchanges));
    EXPECT_EQ(churnReader.RequestCount(), static_cast<std::size_t>(kRounds));
    // Ids stay strictly increasing even while another thread holds a reader open.
    for (std::size_t i = 1; i < issued.size(); ++i) {
        EXPECT_GT(issued[i], issued[i - 1]);
    }
}

}  // namespace
