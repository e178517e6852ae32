#pragma once
// Watching without a window: the list asked for again at a fixed interval
// until a watched server has a free slot, then a moment for its ping.
#include "app/core/scanner.h"

#include <QtGlobal>

#include <string>
#include <vector>

namespace bexil {

class WatchRun {
  public:
    static constexpr qint64 kPingWaitMs = 1000;

    WatchRun(Scanner& core, std::vector<std::string> addresses, qint64 intervalMs);
    // Looks at the conversation as it stands at nowMs (the run's clock) and
    // asks for the next list when it is due.
    void poll(qint64 nowMs);
    bool listSeen() const { return lists_ > 0; }
    int lists() const { return lists_; }
    // A watched server had a free slot and its ping came or was waited for.
    bool done() const { return done_; }
    // The watched servers with a free slot, as the last list gave them.
    std::vector<TServ> freeServers() const;

  private:
    Scanner& core_;
    std::vector<std::string> addresses_;
    qint64 intervalMs_;
    int lists_ = 0;
    bool waitingForList_ = false;
    qint64 askedAt_ = 0;
    qint64 freeAt_ = -1;
    bool done_ = false;
};

} // namespace bexil
