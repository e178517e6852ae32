#pragma once
// Timings of one run for benchmarks (--stats): when the list was asked for,
// when its end arrived, when it was first shown, the last ping, the CPU spent
// and how long the event loop was kept from other work.
#include "app/core/scanner.h"

#include <QElapsedTimer>

#include <string>
#include <vector>

namespace bexil {

class RunStats {
  public:
    // Watches every message the queue hands to the core's hook.
    void attach(MessageQueue& queue, Scanner& core);
    // The list picture has been put on the screen.
    void painted();
    void finish();
    std::string report() const;

    // Called before every handled message.
    std::function<void(const Message&)> beforeMessage;

    bool listDone() const { return listDoneAt_ >= 0; }
    qint64 listAskedAt() const { return listAskedAt_; }

  private:
    static double cpuMsNow();
    static uint64_t realNsNow();
    void before(const Message& m);
    void after();
    QElapsedTimer since_;
    Scanner* core_ = nullptr;
    uint64_t listAskedRealNs_ = 0;
    qint64 listAskedAt_ = -1, listDoneAt_ = -1, shownAt_ = -1, lastPingAt_ = -1;
    qint64 lastEventAt_ = -1, maxGapNs_ = 0, maxHandlerNs_ = 0;
    double cpuAtRequest_ = 0, cpuAtListEnd_ = 0, cpuAtEnd_ = 0;
    size_t records_ = 0;
    struct Frame {
        qint64 start = 0;
        bool listing = false, wasDone = false;
        uint64_t pings = 0;
    };
    std::vector<Frame> frames_;
};

} // namespace bexil
