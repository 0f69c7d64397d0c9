#pragma once

#include <QThread>
#include <condition_variable>
#include <functional>
#include <mutex>

// The card polling worker: runs one pass after another until it is asked to stop. A pass
// never touches a widget; what it shows reaches the window through queued calls.
class TMyThread : public QThread {
    Q_OBJECT
  public:
    // The wait after a pass that reached no reader: the thread idles while the reader is
    // away and finds it again soon after it returns.
    static constexpr int kNoReaderPauseMs = 500;

    // pass returns false when it reached no reader.
    explicit TMyThread(std::function<bool()> pass, QObject* parent = nullptr);

    // Asks the thread to end after the pass under way and waits for it, processing the
    // window's pending events (other than user input) meanwhile, so the pass can hand its
    // last lines over. Returns at once when the thread is not running.
    void StopAndWait();

  protected:
    void run() override;

  private:
    std::function<bool()> pass_;
    std::mutex pauseMutex_;
    std::condition_variable stopAsked_;
};
