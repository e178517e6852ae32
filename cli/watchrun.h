#pragma once
// Watching without a window: the list asked for again at a fixed interval
// until a watched server has a free slot, then a moment for its ping.
#include "session/session.h"

#include <QtGlobal>

#include <string>
#include <vector>

namespace bexil {

class WatchRun {
  public:
    static constexpr qint64 kPingWaitMs = 1000;

    WatchRun(Session& session, std::vector<std::string> addresses, qint64 intervalMs);
    // What the session told, at nowMs on the run's clock.
    void listStarted(qint64 nowMs);
    // Counts the list and notes a free slot; check() then decides.
    void listEnded(qint64 nowMs);
    // Pings came in, or the session's tick: a free server's ping may be in,
    // its wait over, or the next list due.
    void check(qint64 nowMs);
    bool listSeen() const { return lists_ > 0; }
    int lists() const { return lists_; }
    // A watched server had a free slot and its ping came or was waited for.
    bool done() const { return done_; }
    // The watched servers with a free slot, as the last list gave them.
    std::vector<TServ> freeServers() const;

  private:
    Session& session_;
    std::vector<std::string> addresses_;
    qint64 intervalMs_;
    int lists_ = 0;
    qint64 askedAt_ = -1;
    qint64 freeAt_ = -1;
    bool done_ = false;
};

} // namespace bexil
