#pragma once
// The list mode's rounds of repeated probes, on the core's probe socket.
#include "quality/linkstats.h"
#include "serverlist/tserv.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>

#include <functional>
#include <map>
#include <string>

namespace bexil {

class Scanner;

class LinkRounds {
  public:
    // Every distinct address of servs gets one probe a round; done runs
    // once the last round has ended.
    LinkRounds(Scanner& core, const std::vector<TServ>& servs, int rounds,
               std::function<void()> done);
    ~LinkRounds();
    void start();
    // The figures of an address as JSON members; empty for an address not probed.
    QJsonObject figures(const std::string& ip) const;

  private:
    void poll();
    double nowMs() const { return double(clock_.nsecsElapsed()) / 1e6; }

    Scanner& core_;
    std::map<std::string, size_t> slot_; // address -> server of the rounds
    std::vector<std::string> addresses_;
    ProbeRounds rounds_;
    std::function<void()> done_;
    QElapsedTimer clock_;
    QTimer timer_;
};

} // namespace bexil
