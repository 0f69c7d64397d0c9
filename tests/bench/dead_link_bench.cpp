// ReaderSession::Transact polled on links that fail fast, a million requests each: a caller's
// transport callback whose device is gone (every write taken, every read answered with 0) and
// a TCP reader that accepted the connection and closed it. Beside the mean time a request,
// the counters give the CPU time a request (this thread's) over the first and the last
// 100,000 requests, how much the program's own resident memory grew from the first 100,000
// requests to the end, and at the end how many requests the session keeps out of the next
// mask and how many it tells replies of apart.
// Build a release tree and run build/release/tests/bench/korvicard_dead_link_bench.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "core/protocol/reader_protocol_constants.h"
#include "core/protocol/reader_session.h"
#include "core/transport/tcp_client.h"
#include "driver/core/transport/loopback_peer.h"

namespace {

constexpr std::int64_t kRequests = 1000000;
constexpr std::int64_t kWindow = 100000;
constexpr std::uint8_t kRead = 0x06;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Resident memory less the pages shared with files (code paged in as it first runs): what
// the program itself holds. Read without stdio, whose buffers would take memory of their own.
long OwnResidentKilobytes() {
    char text[128] = {};
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    long pages = 0;
    long resident = 0;
    long shared = 0;
    if (n <= 0 || std::sscanf(text, "%ld %ld %ld", &pages, &resident, &shared) != 3) return 0;
    return (resident - shared) * (sysconf(_SC_PAGESIZE) / 1024);
}

// Polls the session kRequests times; every request must fail.
void PollDeadLink(benchmark::State& state, ReaderSession& session) {
    std::int64_t done = 0;
    double firstEnd = 0;
    double lastStart = 0;
    double end = 0;
    long residentAfterFirst = 0;
    long residentAtEnd = 0;
    const double start = ThreadCpuSeconds();
    for (auto _ : state) {
        const std::uint8_t block = static_cast<std::uint8_t>(done);
        if (session.Transact(kRead, &block, 1, 1000)) {
            state.SkipWithError("a dead link answered");
            return;
        }
        ++done;
        if (done == kWindow) {
            firstEnd = ThreadCpuSeconds();
            residentAfterFirst = OwnResidentKilobytes();
        } else if (done == kRequests - kWindow) {
            lastStart = ThreadCpuSeconds();
        } else if (done == kRequests) {
            end = ThreadCpuSeconds();
            residentAtEnd = OwnResidentKilobytes();
        }
    }
    state.counters["first_100k_us"] = (firstEnd - start) * 1e6 / kWindow;
    state.counters["last_100k_us"] = (end - lastStart) * 1e6 / kWindow;
    state.counters["memory_growth_kB"] = static_cast<double>(residentAtEnd - residentAfterFirst);
    state.counters["kept"] = static_cast<double>(session.Recognition().KeptCount());
    state.counters["known"] = static_cast<double>(session.Recognition().KnownCount());
}

int TakesWritesAnswersNoRead(int, int direction, unsigned char*, int) {
    return direction == kCallbackDirectionWrite ? 1 : 0;
}

void BM_DeadCallback(benchmark::State& state) {
    ReaderSession session;
    session.SetExtendReadWrite(TakesWritesAnswersNoRead);
    PollDeadLink(state, session);
}

void BM_ClosedTcpReader(benchmark::State& state) {
    const korvicard_test::LoopbackPeer closed([](int) {});
    ReaderSession session;
    session.SetTcpClient(std::make_unique<TcpClient>());
    if (!session.OpenDevice("127.0.0.1", closed.port(), 0, 0, 1000)) {
        state.SkipWithError("no connection");
        return;
    }
    PollDeadLink(state, session);
}

}  // namespace

BENCHMARK(BM_DeadCallback)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClosedTcpReader)->Iterations(kRequests)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
