/*
 * Plays the master server over TCP: it reads commands that end in CR LF and answers with records
 * built at construction, if so set slowly, in small chunks or with deliberate troubles. readClient
 * cuts commands out of the input, handleCommand queues answers in the client's out buffer, and
 * pump sends from it as sendAt, the record pauses and the socket allow. nextDue and tick bring
 * back clients whose sendAt or closeAt has come. closeClient closes just the descriptor; the
 * Client object lives until sweep, so references stay good during a pass.
 */
#include "lab_master.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace bexil::lab {
namespace {

constexpr std::string_view kCommandEnd = "\r\n";
// The lengths are given because the literals hold a NUL, which belongs to the record.
constexpr std::string_view kRecordEnd{"\n\0", 2};
constexpr std::string_view kEndRecord{"E\n\0", 3};
constexpr std::string_view kKeepAliveRecord{"K\n\0", 3};
constexpr size_t kMaxCommandBytes = 4096;      // a client that never ends its command
constexpr size_t kMaxPendingBytes = 64u << 20; // a client that asks but never reads
constexpr size_t kCompactAfter = 1u << 20;
constexpr size_t kReadChunk = 65536;
constexpr int kListenBacklog = 16;
constexpr uint64_t kMaxRandomChunk = 64;
constexpr uint64_t kSeedMix = 0x9E3779B97F4A7C15; // keeps the xorshift state off zero
// SoakTroubles is the count that soakAnswer divides by, so a new trouble goes before it.
enum SoakTrouble : size_t { SoakList, SoakCut, SoakGarbage, SoakLong, SoakSilent, SoakTroubles };
constexpr size_t kSoakCutAfter = 500; // whole records before the cut one
constexpr size_t kSoakGarbageBytes = 4000;

// xorshift64: the same chunk sizes for the same seed on every system.
uint64_t nextRandom(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

} // namespace

Master::Master(const MasterOptions& options, const std::vector<LabServer>& servers, LabLog& log,
               const std::vector<LoadChange>& loads)
    : options_(options), log_(log) {
    // Server i has its record at index i and the end record comes last; listRecords, queueList and
    // the counts of size() - 1 rely on this order.
    records_.reserve(servers.size() + 1);
    for (const auto& s : servers)
        records_.push_back(serverRecord(s));
    records_.emplace_back(kEndRecord);
    for (const auto& change : loads) {
        Scripted s{change, {}, false};
        // Several servers may share an address, and the change then applies to all of them. The
        // list is not empty once past the check below, which lets listRecords use servers[0].
        for (size_t i = 0; i < servers.size(); ++i)
            if (servers[i].address == change.address) s.servers.push_back(i);
        if (s.servers.empty())
            throw LabError("loads line " + std::to_string(change.line) + ": " +
                           escapeBytes(change.address) + " is none of the lab's servers");
        loads_.push_back(std::move(s));
    }
    if (!loads_.empty()) servers_ = servers;
}

Master::~Master() = default;

void Master::open() {
    // Script lines with "after" count their milliseconds from here.
    readyAt_ = monoNs();
    listener_.reset(
        openBoundSocket(SOCK_STREAM, options_.addr, options_.port, "master server TCP"));
    if (listen(listener_.get(), kListenBacklog) != 0)
        throw LabError(std::string("cannot listen for the master server: ") + std::strerror(errno));
}

void Master::collect(std::vector<pollfd>& fds) {
    if (listener_.get() >= 0) fds.push_back({listener_.get(), POLLIN, 0});
    for (const auto& c : clients_)
        fds.push_back({c->fd.get(), short(POLLIN | (c->wantWrite ? POLLOUT : 0)), 0});
}

void Master::dispatch(const pollfd* fds, size_t count, int64_t now) {
    bool pendingAccept = false;
    for (size_t i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        if (fds[i].fd == listener_.get()) {
            pendingAccept = true;
            continue;
        }
        // Looked up by descriptor, not by position: tick may have swept clients since collect
        // filled fds.
        auto it = std::find_if(clients_.begin(), clients_.end(),
                               [&](const auto& c) { return c->fd.get() == fds[i].fd; });
        if (it == clients_.end()) continue;
        Client& c = **it;
        if (fds[i].revents & POLLOUT) {
            c.wantWrite = false;
            pump(c, now);
        }
        // pump may just have closed the client. Hang-ups and errors go to readClient too, where
        // recv tells which it is.
        if (c.fd.get() >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) readClient(c, now);
    }
    // Closed descriptors go first, so a new connection that gets the same number is not
    // taken for an old one.
    sweep();
    if (pendingAccept) acceptAll(now);
}

int64_t Master::nextDue() const {
    int64_t due = kNever;
    for (const auto& c : clients_) {
        due = std::min(due, c->closeAt);
        // A client waiting for POLLOUT is left out; its sendAt may be past and would keep the loop
        // awake.
        if (c->sent < c->out.size() && !c->wantWrite) due = std::min(due, c->sendAt);
    }
    return due;
}

void Master::tick(int64_t now) {
    for (const auto& c : clients_) {
        // Closing goes first, so answers still unsent at closeAt are dropped.
        if (now >= c->closeAt)
            closeClient(*c, options_.closeAfterMs >= 0
                                ? "closing the connection after " +
                                      std::to_string(options_.closeAfterMs) + " ms"
                                : "closing the connection");
        else if (c->sent < c->out.size() && !c->wantWrite && now >= c->sendAt)
            pump(*c, now);
    }
    // Done after the loop, since erasing within it would break the iteration.
    sweep();
}

void Master::acceptAll(int64_t now) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        auto c = std::make_unique<Client>();
        c->fd.reset(fd);
        // Without it the kernel would merge the small chunks that a split is meant to show.
        if (splitting()) {
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        // Each connection starts from the same seed, so its chunk sizes do not depend on earlier
        // connections.
        c->rng = options_.seed ^ kSeedMix;
        c->cycle = accepted_++;
        if (options_.closeAfterMs >= 0) c->closeAt = now + options_.closeAfterMs * kNsPerMs;
        log_.line("master: connect from " + endpointText(peer.sin_addr.s_addr, peer.sin_port));
        clients_.push_back(std::move(c));
    }
}

void Master::readClient(Client& c, int64_t now) {
    char buf[kReadChunk];
    for (;;) {
        const ssize_t n = recv(c.fd.get(), buf, sizeof buf, 0);
        if (n == 0) {
            closeClient(c, "");
            return;
        }
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closeClient(c, std::string("connection error: ") + std::strerror(errno));
            break;
        }
        c.in.append(buf, size_t(n));
    }
    size_t end;
    // One read may bring several commands or part of one: from "?V\r\n?G" the first is handled,
    // and "?G" stays in c.in until its end arrives.
    while ((end = c.in.find(kCommandEnd)) != std::string::npos) {
        const std::string cmd = c.in.substr(0, end);
        c.in.erase(0, end + kCommandEnd.size());
        handleCommand(c, cmd, now);
    }
    // Measured after whole commands are taken out, so only an unfinished one counts.
    if (c.in.size() > kMaxCommandBytes) {
        log_.line("master: " + std::to_string(c.in.size()) +
                  " bytes without CR LF, dropped: " + escapeBytes(c.in.substr(0, 32)) + "...");
        c.in.clear();
    }
    if (c.out.size() - c.sent > kMaxPendingBytes) {
        closeClient(c, "the client does not read its answers");
        return;
    }
    pump(c, now);
}

void Master::handleCommand(Client& c, const std::string& cmd, int64_t now) {
    if (cmd == "?V") {
        log_.line("master: <- ?V");
        queueRecord(c, "V" + options_.version + std::string(kRecordEnd));
        log_.line("master: -> V " + escapeBytes(options_.version.substr(0, 1)) + "." +
                  escapeBytes(options_.version.substr(1)));
    } else if (cmd == "?G" && options_.soak) {
        log_.line("master: <- ?G");
        soakAnswer(c, now);
    } else if (cmd == "?G") {
        log_.line("master: <- ?G");
        const auto& records = listRecords(now);
        for (const auto& r : records)
            queueRecord(c, r);
        log_.line("master: -> " + std::to_string(records.size() - 1) + " servers + E");
        // Queued is not sent: a long list leaves as the client reads it, and benches time its end.
        c.whenSent = "master: list sent";
    } else if (cmd == "?K") {
        log_.line("master: <- ?K");
        queueRecord(c, std::string(kKeepAliveRecord));
        log_.line("master: -> K");
    } else if (cmd.rfind("?X", 0) == 0) {
        log_.line("master: invite " + escapeBytes(cmd));
    } else {
        log_.line("master: unknown command " + escapeBytes(cmd));
    }
}

const std::vector<std::string>& Master::listRecords(int64_t now) {
    ++listsSent_;
    if (loads_.empty()) return records_;
    std::vector<char> players(servers_.size());
    for (size_t i = 0; i < servers_.size(); ++i)
        players[i] = servers_[i].players;
    // Lines run in file order over the servers' own values, so the last one due wins: with "list 2
    // | A | 3" and then "list 5 | A | 7", lists 2 to 4 show 3 and later ones 7.
    for (auto& s : loads_) {
        const LoadChange& c = s.change;
        const bool due = c.byList ? listsSent_ >= c.at : now - readyAt_ >= c.at * kNsPerMs;
        if (!due) continue;
        for (size_t i : s.servers)
            players[i] = c.players;
        if (!std::exchange(s.told, true))
            log_.line("master: loads line " + std::to_string(c.line) + ": " +
                      escapeBytes(c.address) + " now " + escapeBytes(std::string(1, c.players)) +
                      "/" + escapeBytes(std::string(1, servers_[s.servers[0]].maxPlayers)) +
                      " (list " + std::to_string(listsSent_) + ")");
    }
    // Starts again from the plain records and rebuilds only those that differ. The next call
    // overwrites this list, so the caller copies the records into out at once.
    scriptedRecords_ = records_;
    for (size_t i = 0; i < servers_.size(); ++i) {
        if (players[i] == servers_[i].players) continue;
        LabServer changed = servers_[i];
        changed.players = players[i];
        scriptedRecords_[i] = serverRecord(changed);
    }
    return scriptedRecords_;
}

void Master::queueList(Client& c, size_t servers) {
    // Keeps the index below the end record, which is queued once, last.
    servers = std::min(servers, records_.size() - 1);
    for (size_t i = 0; i < servers; ++i)
        queueRecord(c, records_[i]);
    queueRecord(c, std::string(kEndRecord));
}

// One trouble a connection, in turn; every one ends with the lab closing it.
// A whole list stays up for a while first, so what the scanner shows of it
// can be compared with what was sent.
void Master::soakAnswer(Client& c, int64_t now) {
    const std::string cycle = "soak: cycle " + std::to_string(c.cycle) + ": ";
    const size_t all = records_.size() - 1;
    const size_t list = std::min(options_.soakListSize, all);
    const int64_t hold = options_.soakHoldMs * kNsPerMs;
    // Cycle 7 gives 7 % 5 = 2, the garbage case; SoakSilent, 4, is taken by default.
    switch (c.cycle % SoakTroubles) {
    case SoakList:
        queueList(c, list);
        c.whenSent = cycle + "list of " + std::to_string(list) + " sent";
        c.closeWhenSentNs = hold;
        break;
    case SoakCut: {
        // At most half the list goes out whole: a list of 300 gives 150 records, one of 2000 gives
        // 500. With at least one server, another record is left to be cut.
        const size_t whole = std::min(kSoakCutAfter, list / 2);
        for (size_t i = 0; i < whole; ++i)
            queueRecord(c, records_[i]);
        if (whole < all) queueRecord(c, records_[whole].substr(0, records_[whole].size() / 2));
        c.whenSent = cycle + "cut in the middle of a record";
        c.closeWhenSentNs = 0;
        break;
    }
    case SoakGarbage: {
        // Bytes of every value but LF, under a kind no record has; then
        // records of unknown kinds; then a whole list, which must still come through.
        std::string junk = "#";
        while (junk.size() < kSoakGarbageBytes) {
            const char b = char(nextRandom(c.rng));
            // A chance LF and NUL would end the record early, so LF is left out.
            if (b != '\n') junk += b;
        }
        queueRecord(c, junk + std::string(kRecordEnd));
        for (const char* kind : {"Z", "Qsome\rfields\r", "1", "l1.2.3.4\rlower case\r"})
            queueRecord(c, kind + std::string(kRecordEnd));
        queueList(c, list);
        c.whenSent =
            cycle + "garbage, unknown kinds, then a list of " + std::to_string(list) + " sent";
        c.closeWhenSentNs = hold;
        break;
    }
    case SoakLong:
        queueList(c, all);
        c.whenSent = cycle + "list of " + std::to_string(all) + " sent";
        c.closeWhenSentNs = options_.soakLongHoldMs < 0 ? hold : options_.soakLongHoldMs * kNsPerMs;
        break;
    default:
        log_.line(cycle + "silent");
        // Nothing is queued here, so the closing time is set directly and not by pump after a last
        // byte.
        c.closeAt = now + options_.soakSilentMs * kNsPerMs;
        break;
    }
}

void Master::queueRecord(Client& c, const std::string& record) {
    // Marks where in out the record begins: 30 and 40 bytes queued on an empty buffer give 0 and
    // 30.
    if (options_.recordDelayMs > 0) c.pauses.push_back(c.out.size());
    c.out += record;
}

size_t Master::chunkSize(Client& c) const {
    // Gives 1 to 64 bytes; a chunk of 0 would move nothing.
    if (options_.splitRandom) return size_t(1 + nextRandom(c.rng) % kMaxRandomChunk);
    return size_t(options_.split);
}

// Sends what is due: the whole rest at once, or one chunk per split pause, never past a
// record that still has its delay to wait.
void Master::pump(Client& c, int64_t now) {
    while (c.fd.get() >= 0 && c.sent < c.out.size()) {
        if (now < c.sendAt) return;
        // At the start of a delayed record the first visit sets sendAt, and the test above then
        // returns until it is due; the visit after that removes the mark and sends. Without
        // pauseTaken the delay would start over each time.
        if (!c.pauses.empty() && c.pauses.front() == c.sent) {
            if (!c.pauseTaken) {
                c.pauseTaken = true;
                c.sendAt = now + options_.recordDelayMs * kNsPerMs;
                continue;
            }
            c.pauses.pop_front();
            c.pauseTaken = false;
        }
        // Reaches to the next mark or the end. With 100 bytes left, a mark 40 ahead and a split of
        // 16, the sends are 16, 16 and 8 if the socket takes them whole.
        size_t len = (c.pauses.empty() ? c.out.size() : c.pauses.front()) - c.sent;
        if (splitting()) len = std::min(len, chunkSize(c));
        const ssize_t n = send(c.fd.get(), c.out.data() + c.sent, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                c.wantWrite = true;
            else
                closeClient(c, std::string("send failed: ") + std::strerror(errno));
            return;
        }
        c.sent += size_t(n);
        // now stays fixed during the call, so a pause above 0 ends the loop at its next test, and
        // nextDue brings the client back later.
        if (splitting()) c.sendAt = now + options_.splitPauseMs * kNsPerMs;
    }
    if (c.sent == c.out.size()) {
        // All is with the kernel, so offsets start over; every mark lay before the end and has
        // been removed.
        c.out.clear();
        c.sent = 0;
        if (!c.whenSent.empty()) log_.line(std::exchange(c.whenSent, {}));
        // Going back to -1 makes the order good for one answer; a value of 0 lets the next tick
        // close.
        if (c.closeWhenSentNs >= 0) c.closeAt = now + std::exchange(c.closeWhenSentNs, -1);
    } else if (c.sent > kCompactAfter) {
        c.out.erase(0, c.sent);
        for (auto& p : c.pauses)
            p -= c.sent;
        c.sent = 0;
    }
}

void Master::closeClient(Client& c, const std::string& why) {
    // A client closed already is passed over, so its end is logged once.
    if (c.fd.get() < 0) return;
    if (!why.empty()) log_.line("master: " + why);
    c.fd.reset();
    log_.line("master: closed");
}

void Master::sweep() {
    std::erase_if(clients_, [](const auto& c) { return c->fd.get() < 0; });
}

} // namespace bexil::lab
