/*
 * Coordinates a bench window's access to one reader through the driver. The handle and the current
 * card type live in atomics, the chosen reader lives in selection_ under its own mutex, and
 * ReaderLease holds readerMutex_ across a run of driver calls. Failed calls go through NoteResult,
 * which flags link-failure error codes. When the outermost lease ends, LetGoOfLostLink probes the
 * link and closes the handle if the link is gone.
 */
#include "testbench/core/bench_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <utility>

#include "korvicard/KorviCardDriver.h"
#include "testbench/core/guarded_run.h"
#include "testbench/core/log_memo.h"
#include "testbench/core/reachability.h"
#include "testbench/core/reader_link.h"

namespace bench {

namespace {

bool OnWindowThread() { return QThread::currentThread() == qApp->thread(); }

int OpenWithDriver(const OpenRequest& request, int timeoutMs) {
    return KorviCardOpenDevice(request.name.c_str(), request.vidOrPort, request.pid,
                               request.usbIndex, timeoutMs, nullptr);
}

}  // namespace

BenchContext::BenchContext(QWidget* window)
    : QObject(window), openDevice(OpenWithDriver), connectionTest(CanConnect), window_(window) {}

void BenchContext::SetSelection(const ReaderSelection& selection) {
    std::lock_guard<std::mutex> lock(selectionMutex_);
    selection_ = selection;
}

ReaderSelection BenchContext::Selection() const {
    std::lock_guard<std::mutex> lock(selectionMutex_);
    return selection_;
}

bool BenchContext::OpenReaderDevice(int timeoutMs) {
    if (HasReader()) return true;
    const ReaderSelection selection = Selection();
    const auto request = BuildOpenRequest(selection);
    if (const QString* error = std::get_if<QString>(&request)) {
        ShowMessage(*error);
        return false;
    }
    const int handle = openDevice(std::get<OpenRequest>(request), timeoutMs);
    if (handle == kNoHandle) {
        // While polling runs, failed opens stay silent instead of raising a dialog on every round.
        if (!pollingRunning.load()) ShowMessage(QStringLiteral("打开设备失败"));
        return false;
    }
    hDevice_.store(handle);
    // A new handle starts with no card type, so no earlier card type is assumed on it.
    curCardType_.store(kNoCardType);
    // After a Bluetooth open the call waits 2 s before reporting success; on the window thread,
    // WaitMilliseconds keeps processing events meanwhile.
    if (selection.bluetooth) WaitMilliseconds(2000);
    return true;
}

void BenchContext::CloseReaderDevice() {
    // Bluetooth links stay open through ordinary closes; only CloseReaderForGood ends them.
    if (Selection().bluetooth) return;
    CloseReaderForGood();
}

void BenchContext::CloseReaderForGood() {
    // exchange takes and clears the handle in one step, so two callers cannot both close it.
    const int handle = hDevice_.exchange(kNoHandle);
    if (handle != kNoHandle) KorviCardCloseDevice(handle);
    curCardType_.store(kNoCardType);
}

bool BenchContext::SetCardType(char type) {
    const bool set = NoteResult(KorviCardSetCardType(hDevice(), type));
    // A failed set records no card type rather than keeping the old one.
    curCardType_.store(set ? type : kNoCardType);
    return set;
}

void BenchContext::NoteFailedCall() {
    if (IsLinkFailureCode(KorviCardGetErrorCode(hDevice()))) linkFailureNoted_ = true;
}

bool BenchContext::NoteResult(int result) {
    // A result of 0 counts as failure, and only then is the driver's error code read.
    if (result == 0) NoteFailedCall();
    return result != 0;
}

bool BenchContext::LetGoOfLostLink() {
    const bool noted = std::exchange(linkFailureNoted_, false);
    if (!HasReader()) return false;
    const int handle = hDevice();
    if (!noted && !IsLinkFailureCode(KorviCardGetErrorCode(handle))) return false;
    // A link-failure code alone does not close the reader: LinkHolds must also report the link as
    // down.
    if (LinkHolds(handle)) return false;
    CloseReaderForGood();
    return true;
}

void BenchContext::ShowMessage(const QString& text) {
    auto show = [this, text] {
        if (messageSink) {
            messageSink(text);
        } else {
            const EventPass pass;
            QMessageBox::information(window_, QApplication::applicationName(), text);
        }
    };
    if (OnWindowThread()) {
        show();
    } else {
        // A worker thread waits here until the window thread has shown the message, which for a
        // dialog means until it is dismissed.
        QMetaObject::invokeMethod(this, show, Qt::BlockingQueuedConnection);
    }
}

void BenchContext::ShowAnswerError(const QString& text) {
    if (errorLabel_ == nullptr) return;
    // Off the window thread the label update is queued, so the caller does not wait for it.
    QMetaObject::invokeMethod(
        errorLabel_,
        [label = errorLabel_, text] {
            label->setText(text);
            label->setVisible(!text.isEmpty());
        },
        OnWindowThread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

ReaderLease::ReaderLease(BenchContext& context) : context_(context) {
    if (!OnWindowThread()) {
        context_.readerMutex_.lock();
    } else {
        // On the window thread the lock is polled in 10 ms slices with pending messages processed
        // between them, so a worker holding the lock while blocked in ShowMessage can finish.
        while (!context_.readerMutex_.try_lock_for(std::chrono::milliseconds(10))) {
            ProcessPendingMessages();
        }
    }
    // Only the outermost lease clears the link-failure flag, so failures noted under inner leases
    // survive until the outermost one ends.
    if (context_.leaseDepth_++ == 0) context_.linkFailureNoted_ = false;
}

ReaderLease::~ReaderLease() {
    if (--context_.leaseDepth_ == 0) context_.LetGoOfLostLink();
    context_.readerMutex_.unlock();
}

void WaitMilliseconds(int ms) {
    if (!OnWindowThread()) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // On the window thread the wait sleeps in 5 ms steps between rounds of event processing, so
    // the window stays responsive.
    while (timer.elapsed() < ms) {
        ProcessPendingMessages();
        QThread::msleep(5);
    }
}

}  // namespace bench
