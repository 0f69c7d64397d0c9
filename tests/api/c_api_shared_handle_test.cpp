/*
 * Checks how one C API handle on the callback route behaves when several threads share it and when
 * the API is called from inside its own transport callback. HookedTransport looks up a per-handle
 * hook in a global map under hooksMutex, runs it before each write, then passes the call on to the
 * simulator transport. HookedReader opens such a handle and attaches a simulated reader that
 * answers beeps. Two Latches let a test hold one request inside the callback until it chooses to
 * release it, so it can make other calls while that request is in progress.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api/handle_registry.h"
#include "core/protocol/reader_protocol_constants.h"
#include "core/protocol/reader_session.h"
#include "korvicard/KorviCardDriver.h"
#include "sim/callback_adapter.h"
#include "sim/simulated_reader.h"

// One reader handle used by several threads, and calls made from inside its own transport
// callback, on the callback route to the simulated reader.

namespace {

using namespace std::chrono_literals;

// Command code that the HookedReader's simulated reader answers with an empty Ok reply.
constexpr std::uint8_t kCmdBeep = 11;
// Upper bound on every latch wait, so a test whose signal never comes fails instead of hanging.
constexpr auto kLongWait = 10s;

// Runs before each piece a handle writes, on the calling thread.
using Hook = std::function<void(int handle)>;

// Guards Hooks(): hooks are set on the test thread and read on whichever thread runs the call.
std::mutex hooksMutex;
std::map<int, Hook>& Hooks() {
    static std::map<int, Hook> hooks;
    return hooks;
}

// The hook is copied out under the lock and run after the lock is released. A hook may block or
// call into the API, and that call reaches this transport again, which would relock the
// non-recursive mutex.
int HookedTransport(int handle, int direction, unsigned char* buffer, int size) {
    Hook hook;
    {
        std::lock_guard<std::mutex> lock(hooksMutex);
        const auto found = Hooks().find(handle);
        if (found != Hooks().end()) hook = found->second;
    }
    if (hook && direction == kCallbackDirectionWrite) hook(handle);
    return sim::SimulatorTransport(handle, direction, buffer, size);
}

// A one-shot signal between threads.
class Latch {
  public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // The predicate covers an Open that happened before the wait; the result is false only if the
    // limit passes while the latch is still shut.
    bool WaitOpen(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A reader on the callback route whose requests pass the hook; its simulated reader beeps.
class HookedReader {
  public:
    HookedReader() {
        reader.SetHandler(kCmdBeep, [](const sim::Request&) { return sim::Reply::Ok({}); });
        // The handler is registered before the handle is opened; AttachSimulator then binds the
        // handle to this reader so that SimulatorTransport routes it there.
        handle = KorviCardOpenDevice(nullptr, 0, 0, 0, 0, HookedTransport);
        sim::AttachSimulator(handle, reader);
    }
    ~HookedReader() {
        // The hook map is global and a hook may capture this object, so the hook is dropped before
        // the object goes away.
        SetHook({});
        sim::DetachSimulator(handle);
        KorviCardCloseDevice(handle);
    }
    HookedReader(const HookedReader&) = delete;
    HookedReader& operator=(const HookedReader&) = delete;

    void SetHook(Hook hook) {
        std::lock_guard<std::mutex> lock(hooksMutex);
        if (hook) {
            Hooks()[handle] = std::move(hook);
        } else {
            Hooks().erase(handle);
        }
    }

    // Holds the next request in its callback until Release; Entered tells when it got there.
    void HoldNextRequest() {
        // Shared flag, so only the first write is held and later writes pass straight through.
        auto armed = std::make_shared<bool>(true);
        SetHook([this, armed](int) {
            if (!*armed) return;
            *armed = false;
            entered_.Open();
            release_.WaitOpen(kLongWait);
        });
    }
    bool Entered() { return entered_.WaitOpen(kLongWait); }
    void Release() { release_.Open(); }

    // The beep times of the requests the reader took, in order.
    std::vector<int> BeepTimes() {
        std::vector<int> times;
        // A beep's two payload bytes are read little-endian, so {7, 0} gives 7; any other request
        // is recorded as -1.
        for (const sim::Request& r : reader.Requests()) {
            times.push_back(r.command == kCmdBeep && r.payload.size() == 2
                                ? r.payload[0] | r.payload[1] << 8
                                : -1);
        }
        return times;
    }

    sim::SimulatedReader reader;
    int handle = -1;

  private:
    Latch entered_;
    Latch release_;
};

// A call made from inside the handle's own transport callback: its null-handle result at
// once, nothing sent, and the call under way goes on as if it had not been made.
struct ReentryCase {
    const char* name;
    std::function<int(int handle)> call;
    int nullHandleResult;
};

TEST(SharedHandle, ACallFromItsOwnTransportCallbackFailsAtOnceAndTheOuterCallGoesOn) {
    const std::vector<ReentryCase> cases = {
        {"KorviCardBeep", [](int h) { return KorviCardBeep(h, 99); }, 0},
        {"KorviCardGetLibBuildTime",
         [](int h) {
             char text[64] = {};
             return KorviCardGetLibBuildTime(h, text, sizeof text);
         },
         0},
        {"KorviCardGetErrorCode", [](int h) { return KorviCardGetErrorCode(h); }, 1},
    };
    for (const ReentryCase& c : cases) {
        SCOPED_TRACE(c.name);
        HookedReader open;
        std::vector<int> nested;
        // Only the first write runs the nested call, so the hook cannot recurse.
        bool entered = false;
        open.SetHook([&](int handle) {
            if (entered) return;
            entered = true;
            nested.push_back(c.call(handle));
        });
        ASSERT_EQ(KorviCardBeep(open.handle, 7), 1);
        ASSERT_EQ(nested.size(), 1u);
        EXPECT_EQ(nested[0], c.nullHandleResult);
        // The nested beep of 99 never reached the reader.
        EXPECT_EQ(open.BeepTimes(), std::vector<int>{7}) << "only the outer request went out";
        // The refused nested call leaves the outer call's error code at 0.
        EXPECT_EQ(KorviCardGetErrorCode(open.handle), 0);
    }
}

TEST(SharedHandle, ASecondCallOnTheHandleWaitsUntilTheFirstHasEnded) {
    HookedReader open;
    open.HoldNextRequest();
    auto first = std::async(std::launch::async, [&] { return KorviCardBeep(open.handle, 1); });
    ASSERT_TRUE(open.Entered());
    auto second = std::async(std::launch::async, [&] { return KorviCardBeep(open.handle, 2); });
    // Time for the second call to reach the link, were it not held back.
    EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);
    // The hook runs before SimulatorTransport, so the held request is not recorded yet either.
    EXPECT_TRUE(open.reader.Requests().empty()) << "nothing went out beside the held request";
    open.Release();
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(second.get(), 1);
    EXPECT_EQ(open.BeepTimes(), (std::vector<int>{1, 2}));
}

TEST(SharedHandle, CloseDuringACallLetsItEndAndLaterCallsActAsOnANullHandle) {
    auto open = std::make_unique<HookedReader>();
    const int handle = open->handle;
    // A weak_ptr lets the test watch the session without keeping it alive.
    const std::weak_ptr<ReaderSession> session = Readers().Find(handle);
    open->HoldNextRequest();
    auto running = std::async(std::launch::async, [&] { return KorviCardBeep(handle, 1); });
    ASSERT_TRUE(open->Entered());
    auto waiting = std::async(std::launch::async, [&] { return KorviCardBeep(handle, 2); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);

    KorviCardCloseDevice(handle);
    EXPECT_EQ(KorviCardBeep(handle, 3), 0);
    EXPECT_EQ(KorviCardGetErrorCode(handle), 1);
    EXPECT_FALSE(session.expired()) << "the session lives while a call runs on it";

    open->Release();
    EXPECT_EQ(running.get(), 1) << "the call under way ends as it would have";
    // The waiting call found the handle closed once it got its turn, so its beep of 2 was never
    // sent.
    EXPECT_EQ(waiting.get(), 0) << "a call that waited finds the handle closed";
    EXPECT_EQ(open->BeepTimes(), std::vector<int>{1});
    EXPECT_TRUE(session.expired()) << "freed once its last call ended";
    // The destructor closes the handle a second time and detaches the simulator.
    open.reset();
}

TEST(SharedHandle, CallsOnDifferentHandlesGoOnSideBySide) {
    HookedReader held;
    HookedReader other;
    held.HoldNextRequest();
    auto first = std::async(std::launch::async, [&] { return KorviCardBeep(held.handle, 1); });
    ASSERT_TRUE(held.Entered());
    auto beside = std::async(std::launch::async, [&] { return KorviCardBeep(other.handle, 2); });
    // This wait happens before Release, so if the two handles were serialized it would run the
    // full kLongWait and report a timeout.
    const std::future_status status = beside.wait_for(kLongWait);
    held.Release();
    EXPECT_EQ(status, std::future_status::ready) << "the other handle waited for the held one";
    EXPECT_EQ(beside.get(), 1);
    EXPECT_EQ(first.get(), 1);
}

}  // namespace
