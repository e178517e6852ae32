#pragma once
// Timings of one run for benchmarks (--stats): when the list was asked for,
// when its end arrived, when it was first shown, the last ping, the CPU spent
// and how long the event loop was kept from other work.
#include "session/session.h"

#include <QElapsedTimer>
#include <QTimer>

#include <string>
#include <vector>

namespace bexil {

class RunStats {
  public:
    // Watches every message the queue hands to the core's hook.
    void attach(MessageQueue& queue, const Session& session);
    // The list picture has been put on the screen.
    void painted();
    // Times every pass of the event loop from the list request on (the
    // window's runs; the list mode's CPU figures stay without the beat).
    void watchStalls();
    // The window is closing: what the close does is not the list's work.
    void closing();
    void finish();
    std::string report() const;

    // Called before every handled message.
    std::function<void(const Message&)> beforeMessage;

    bool listDone() const { return listDoneAt_ >= 0; }
    qint64 listAskedAt() const { return listAskedAt_; }

  private:
    static double cpuMsNow();
    void before(const Message& m);
    void after();
    void beat();
    QElapsedTimer since_;
    // A 1 ms beat on the event loop: its longest gap is the longest pass of
    // the loop, whatever ran in it (handlers, idle work, timers, paints).
    QTimer beat_;
    qint64 lastBeatAt_ = -1, maxStallNs_ = 0, maxEventNs_ = 0, maxOwnNs_ = 0;
    bool closing_ = false;
    const Session* core_ = nullptr;
    uint64_t listAskedRealNs_ = 0;
    qint64 listAskedAt_ = -1, listDoneAt_ = -1, shownAt_ = -1, lastPingAt_ = -1;
    qint64 lastEventAt_ = -1, maxGapNs_ = 0, maxHandlerNs_ = 0;
    double cpuAtRequest_ = 0, cpuAtListEnd_ = 0, cpuAtEnd_ = 0;
    size_t records_ = 0;
    struct Frame {
        qint64 start = 0;
        bool listing = false, wasDone = false;
        uint64_t pings = 0;
        qint64 nestedNs = 0; // spent in messages handled inside this one
    };
    std::vector<Frame> frames_;
};

} // namespace bexil
