#include "core/modules/m100_module_answer.h"

#include "core/protocol/reader_session.h"

namespace {

// At most this many further replies are read for one command, and again for each tag an
// inventory stores (a reader may relay the module's bytes a few at a time), so a module that
// never falls silent ends the command.
constexpr unsigned kMaxFurtherReplies = 256;

}  // namespace

std::optional<M100Frame> M100ModuleAnswer::Next() {
    for (;;) {
        if (std::optional<M100Frame> frame = stream_.Next()) return frame;
        if (stream_.Finished()) return std::nullopt;
        const int waitMs = NextWaitMs();
        if (waitMs == 0 || replies_ == kMaxFurtherReplies ||
            !s_.ReceiveFrame(kM100ReaderCommand, nullptr, 0, waitMs)) {
            stream_.Finish();
            continue;
        }
        ++replies_;
        stream_.Append(s_.ReplyPayload());
    }
}

int M100ModuleAnswer::NextWaitMs() const {
    if (!deadline_) return eachMs_;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
