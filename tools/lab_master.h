#pragma once
#include "lab_fixture.h"
#include "lab_loads.h"
#include "lab_log.h"
#include "lab_part.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace bexil::lab {

constexpr uint16_t kMasterPort = 10003;

struct MasterOptions {
    std::string addr = "127.0.0.1";
    uint16_t port = kMasterPort;
    std::string version = "075"; // three characters
    int split = 0;               // chunk size of the answer stream; 0 sends it in one burst
    bool splitRandom = false;    // chunk sizes 1..64 from seed
    uint32_t seed = 0;
    int splitPauseMs = 2;
    int recordDelayMs = 0;
    int closeAfterMs = -1; // < 0: the lab never closes a connection itself
    // Soak: each connection in turn gets the next of the five troubles and
    // is then closed (see Master::soakAnswer).
    bool soak = false;
    size_t soakListSize = 10000; // the ordinary list; the long one is every server
    int soakHoldMs = 1500;       // how long a whole list stays up before the close
    int soakLongHoldMs = -1;     // the same for every server at once; < 0: soakHoldMs
    int soakSilentMs = 3000;
};

// The master server: version, list, keep-alive and invite commands on TCP.
class Master : public LabPart {
  public:
    // Throws LabError when a change of loads names no server of the list.
    Master(const MasterOptions& options, const std::vector<LabServer>& servers, LabLog& log,
           const std::vector<LoadChange>& loads = {});
    ~Master() override;
    void open(); // throws LabError when the port cannot be had

    void collect(std::vector<pollfd>& fds) override;
    void dispatch(const pollfd* fds, size_t count, int64_t now) override;
    int64_t nextDue() const override;
    void tick(int64_t now) override;

  private:
    struct Client {
        Fd fd;
        std::string in;  // bytes after the last CR LF
        std::string out; // answer stream not yet sent from `sent` on
        size_t sent = 0;
        std::deque<size_t> pauses; // offsets in `out` where a record delay comes first
        bool pauseTaken = false;
        bool wantWrite = false; // the kernel buffer was full: wait to be writable
        int64_t sendAt = 0;     // nothing goes out before this
        int64_t closeAt = kNever;
        uint64_t rng = 0;
        int64_t closeWhenSentNs = -1; // once all is sent, close this much later
        std::string whenSent;         // logged once all is sent
        size_t cycle = 0;
    };

    void acceptAll(int64_t now);
    void readClient(Client& c, int64_t now);
    void handleCommand(Client& c, const std::string& cmd, int64_t now);
    void queueRecord(Client& c, const std::string& record);
    void soakAnswer(Client& c, int64_t now);
    void queueList(Client& c, size_t servers);
    // The records of the next list answer, with the loads in effect for it.
    const std::vector<std::string>& listRecords(int64_t now);
    void pump(Client& c, int64_t now);
    size_t chunkSize(Client& c) const;
    void closeClient(Client& c, const std::string& why);
    void sweep();
    bool splitting() const { return options_.split > 0 || options_.splitRandom; }

    MasterOptions options_;
    std::vector<std::string> records_; // the list answer, 'L' records then 'E'
    // The script of loads: each change with the servers it applies to.
    struct Scripted {
        LoadChange change;
        std::vector<size_t> servers;
        bool told = false;
    };
    std::vector<LabServer> servers_; // kept only for a script
    std::vector<Scripted> loads_;
    std::vector<std::string> scriptedRecords_;
    int64_t listsSent_ = 0;
    int64_t readyAt_ = 0;
    LabLog& log_;
    Fd listener_;
    std::vector<std::unique_ptr<Client>> clients_;
    size_t accepted_ = 0;
};

} // namespace bexil::lab
