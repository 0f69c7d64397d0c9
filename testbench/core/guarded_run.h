#pragma once

#include <functional>

namespace bench {

class BenchContext;

// Runs the handler of a button, list, box or radio group; a conversion error it throws ends
// the run and shows its text.
//
// Handlers run one at a time on the window thread. While one runs, the events it lets through
// (EventPass) may press another control however the press arrives: an accessible action, the
// timer of an animated click, a queued call. That control's handler is held, and the held
// handlers run in the order of their presses once the running one has ended, as a mouse click
// waits until then. A handler the running one starts itself, by changing a control, runs at
// once, inside it.
void RunGuarded(BenchContext& context, const std::function<void()>& handler);

// Marks, while it lives, the window thread's processing of pending events: a handler pressed
// meanwhile while another runs is held (RunGuarded).
class EventPass {
  public:
    EventPass();
    ~EventPass();
    EventPass(const EventPass&) = delete;
    EventPass& operator=(const EventPass&) = delete;
};

}  // namespace bench
