#pragma once
// The list mode's rounds of repeated probes, on the session's probe socket.
#include "quality/linkstats.h"
#include "serverlist/tserv.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

namespace bexil {

class Session;

class LinkRounds {
  public:
    // Every distinct address of servs gets one probe a round; done runs
    // once the last round has ended.
    LinkRounds(Session& session, const std::vector<TServ>& servs, int rounds,
               std::function<void()> done);
    ~LinkRounds();
    void start();
    // The figures of an address as JSON members; empty for an address not probed.
    QJsonObject figures(const std::string& ip) const;

  private:
    // Ends the round when it is over and begins the next, or waits for the
    // next moment it can end: its least length, then its longest.
    void advance();
    double nowMs() const { return double(clock_.nsecsElapsed()) / 1e6; }

    Session& session_;
    std::map<std::string, size_t> slot_; // address -> server of the rounds
    std::vector<std::string> addresses_;
    ProbeRounds rounds_;
    std::function<void()> done_;
    QElapsedTimer clock_;
    double roundStart_ = 0;
    QTimer timer_;
};

} // namespace bexil
