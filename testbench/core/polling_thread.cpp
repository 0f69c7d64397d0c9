#include "testbench/core/polling_thread.h"

#include <QDeadlineTimer>

#include "testbench/core/log_memo.h"

TMyThread::TMyThread(std::function<bool()> pass, QObject* parent)
    : QThread(parent), pass_(std::move(pass)) {}

void TMyThread::run() {
    while (!isInterruptionRequested()) {
        if (pass_()) continue;
        std::unique_lock<std::mutex> lock(pauseMutex_);
        stopAsked_.wait_for(lock, std::chrono::milliseconds(kNoReaderPauseMs),
                            [this] { return isInterruptionRequested(); });
    }
}

void TMyThread::StopAndWait() {
    requestInterruption();
    {
        // A pause that has not yet begun sees the request; one under way is woken.
        std::lock_guard<std::mutex> lock(pauseMutex_);
    }
    stopAsked_.notify_all();
    // Waits in short steps rather than for the finished signal, which may already have
    // been sent before a connection to it could be made; then delivers what the last pass
    // handed over.
    while (!wait(QDeadlineTimer(10))) bench::ProcessPendingMessages();
    bench::ProcessPendingMessages();
}
