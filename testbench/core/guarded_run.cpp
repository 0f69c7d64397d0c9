#include "testbench/core/guarded_run.h"

#include <deque>

#include "testbench/core/bench_context.h"
#include "testbench/core/hex_text.h"

namespace bench {

namespace {

// The window thread's handlers under way, its event passes under way, and the handlers
// pressed during those passes, in the order of their presses.
int runningHandlers = 0;
int eventPasses = 0;
std::deque<std::function<void()>> heldHandlers;

// Counts a handler as running for its scope.
class Running {
  public:
    Running() { ++runningHandlers; }
    ~Running() { --runningHandlers; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

void RunShowingConversionErrors(BenchContext& context, const std::function<void()>& handler) {
    const Running running;
    try {
        handler();
    } catch (const ConversionError& error) {
        context.ShowMessage(error.text());
    }
}

}  // namespace

void RunGuarded(BenchContext& context, const std::function<void()>& handler) {
    if (runningHandlers > 0 && eventPasses > 0) {
        heldHandlers.push_back(
            [&context, handler] { RunShowingConversionErrors(context, handler); });
        return;
    }
    RunShowingConversionErrors(context, handler);
    while (runningHandlers == 0 && !heldHandlers.empty()) {
        const std::function<void()> next = std::move(heldHandlers.front());
        heldHandlers.pop_front();
        next();
    }
}

EventPass::EventPass() { ++eventPasses; }

EventPass::~EventPass() { --eventPasses; }

}  // namespace bench
