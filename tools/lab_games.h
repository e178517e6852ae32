#pragma once
#include "lab_fixture.h"
#include "lab_log.h"
#include "lab_part.h"

#include <netinet/in.h>

#include <queue>
#include <unordered_map>
#include <vector>

namespace bexil::lab {

constexpr uint16_t kGamePort = 10003;

// What makes a link unsteady, for every game server alike.
struct LinkTrouble {
    int dropEvery = 0; // each server leaves its k-th, 2k-th, ... probe unanswered; 0: none
    int jitterMs = 0;  // each reply comes 0..J ms later than the server's delay
    uint64_t seed = 1; // the same extra delays on every run
};

// Every game server at once: one UDP socket on port 10003 of all addresses, which learns from
// each probe the address it was sent to and answers from that address after its delay.
class Games : public LabPart {
  public:
    Games(const std::vector<LabServer>& servers, bool verbose, LabLog& log,
          LinkTrouble trouble = {});
    void open(); // throws LabError when the port cannot be had
    void printCounters();

    void collect(std::vector<pollfd>& fds) override;
    void dispatch(const pollfd* fds, size_t count, int64_t now) override;
    int64_t nextDue() const override;
    void tick(int64_t now) override;

  private:
    struct Due {
        int64_t at;
        uint64_t seq; // keeps replies due at the same instant in arrival order
        int64_t probedAt;
        uint32_t from; // server address, network order
        sockaddr_in to;
        bool operator>(const Due& o) const { return at != o.at ? at > o.at : seq > o.seq; }
    };

    void readProbes();
    void takeDatagram(const sockaddr_in& src, uint32_t dst, int64_t rxAt, const char* data,
                      size_t len, bool truncated);
    void sendDue(int64_t now);
    int sendBatch(const Due* batch, int k);
    void logOdd(const std::string& text);
    // The extra delay of the next reply, in nanoseconds.
    int64_t jitterNs();

    std::unordered_map<uint32_t, int> delays_;        // server address -> delay ms or kSilent
    std::unordered_map<uint32_t, uint64_t> probesTo_; // server address -> probes it heard
    LinkTrouble trouble_;
    uint64_t rng_;
    uint64_t droppedByPlan_ = 0;
    bool verbose_;
    LabLog& log_;
    Fd fd_;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
    uint64_t seq_ = 0;
    bool wantWrite_ = false;
    uint64_t probes_ = 0;
    uint64_t replies_ = 0;
    uint64_t other_ = 0;   // datagrams that are no probe, or not from loopback
    uint64_t dropped_ = 0; // replies lost to a send error or a full queue
    uint64_t printedProbes_ = 0;
    uint64_t printedReplies_ = 0;
    int64_t nextCounters_ = 0;
};

} // namespace bexil::lab
