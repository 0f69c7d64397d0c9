#pragma once

#include <QCheckBox>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <vector>

#include "sim/simulated_reader.h"
#include "testbench/bench_sim.h"
#include "testbench/core/bench_context.h"

// The payloads of the requests of one command the simulated reader took, oldest first.
inline std::vector<std::vector<std::uint8_t>> Payloads(BenchSim& sim, std::uint8_t command) {
    return sim.WithReader([command](sim::SimulatedReader& reader) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const sim::Request& request : reader.Requests()) {
            if (request.command == command) out.push_back(request.payload);
        }
        return out;
    });
}

inline void ClearRequests(BenchSim& sim) {
    sim.WithReader([](sim::SimulatedReader& reader) {
        reader.ClearRequests();
        return 0;
    });
}

// The next request of the simulated reader fails with status 1 and code.
inline void FailNextRequest(BenchSim& sim, std::uint8_t code) {
    sim.WithReader([code](sim::SimulatedReader& reader) {
        reader.QueueFault({.kind = sim::FaultKind::kErrorStatus, .errorCode = code});
        return 0;
    });
}

// The simulated reader with a Mifare card and the identity card's type B side in its field,
// and the window on it set for the first page's polling: the identity pass or the card-number
// pass. The tries to reach the reader are counted: the card-number pass's connection tests
// and every open, each passed on to the real one.
struct PollingBench {
    explicit PollingBench(bool identityPass) : bench(sim) {
        sim.Place({sim::FieldCard::kMifare1K, sim::FieldCard::kTypeB});
        bench::BenchContext& context = bench.window().context();
        context.openDevice = [this, open = context.openDevice](const bench::OpenRequest& request,
                                                               int timeoutMs) {
            ++tries;
            return open(request, timeoutMs);
        };
        context.connectionTest = [this, test = context.connectionTest](const QString& address,
                                                                       int port, int timeoutMs) {
            ++tries;
            return test(address, port, timeoutMs);
        };
        bench.Find<QCheckBox>("chkTestId")->setChecked(identityPass);
    }

    BenchSim sim;
    std::atomic<int> tries{0};
    // Last, so that it goes first: the polling thread ends before what it counts with.
    BenchWindow bench;
};

// Bytes of a text padded with zeros to size.
inline std::vector<std::uint8_t> Padded(const char* text, std::size_t size) {
    std::vector<std::uint8_t> out(size, 0);
    for (std::size_t i = 0; text[i] != '\0' && i < size; ++i) {
        out[i] = static_cast<std::uint8_t>(text[i]);
    }
    return out;
}

// Shows the page in the window and saves the window's picture as <name>.png.
inline void SavePageScreenshot(BenchWindow& bench, const char* page, const QString& name) {
    bench.Find<QTabWidget>("PageControl1")->setCurrentWidget(bench.Find<QWidget>(page));
    SaveScreenshot(bench.window(), name);
}
