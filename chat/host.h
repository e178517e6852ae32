#pragma once
// Host mode: the listening socket, its connections in list order, the user
// table and the 250 ms poll that reads every connection, relays chat lines
// and keeps the nicks. The host reads on its poll only, never on events,
// except for what a closing connection still holds.
#include "chat/chatenv.h"
#include "chat/reportfold.h"

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace bexil {

constexpr uint32_t kServerTimerMs = 250;
// A client that has not answered its nick request this long after it counts
// as named "Unknown", so that it holds the list back from nobody.
constexpr uint32_t kNickPatienceMs = 10000;

struct TUserList {
    // 0 free, 1 the host (entry 0), 2 a connected client.
    uint8_t Present = 0;
    // 1 once the nick is known.
    uint8_t Named = 0;
    std::string Nick;
    uint8_t Icon = kClientIcon;
};
enum : uint8_t { UserFree = 0, UserHost = 1, UserClient = 2 };

// Entry 0 is the host; entry k + 1 the connection at index k.
constexpr size_t kUserTableSize = 256;
// The table's room; a further client is closed as it comes in.
constexpr size_t kMaxChatClients = kUserTableSize - 1;
// One poll reads no more than this from one connection; the rest waits for
// the next poll, so a client that sends without pause stalls nobody. A read
// that reaches it may have cut a message: the reads after it are dropped
// until a poll finds nothing there, so no tail is taken for a message.
constexpr size_t kPollReadBytes = kTcpReadBuffer;

class ChatHost {
  public:
    explicit ChatHost(const ChatEnv& env);

    // Listens on the settings' port (or goes on listening on it), logs the
    // line, starts the poll and resets entry 0 from ChatNick. A failure to
    // listen, or another port while listening, raises the report.
    void StartServer();
    // The listening socket is open.
    bool active() const { return listener_->listening(); }
    size_t connectionCount() const { return connections_.size(); }

    // One tick: a pending rebuild first (its nick requests are the first
    // thing each client hears in the tick), then every connection's read,
    // then at most one list and the lines relayed, in that order.
    void ServerTimerTimer();
    // Resets the client entries from the connection list and asks every nick.
    void UpdateUserMas();
    // Shows the table and rebuilds UserListText; with broadcast set and every
    // present user named, sends the list to every connection.
    void UpdateUserList(bool broadcast = true);
    // The host's own line: to every connection, or "nobody to tell" (false).
    bool sendOwnLine(const std::string& message);
    // A confirmed nick change: entry 0 takes it, the next poll asks again.
    void setOwnNick(const std::string& nick);

    std::array<TUserList, kUserTableSize> UserTable{};
    std::string UserListText;
    bool UsersDirty = false;
    std::unique_ptr<Timer> ServerTimer;

  private:
    struct Connection {
        std::unique_ptr<TcpStream> stream;
        // After a read that reached the cap: what was dropped since.
        bool dropping = false;
        size_t droppedReads = 0, droppedBytes = 0;
        ReportFold reports;
    };
    struct Relay {
        const Connection* from;
        std::string_view message; // inside one of receipts_
    };

    void accept(std::unique_ptr<TcpStream> stream);
    void ServerSocketClientConnect();
    void ServerSocketClientDisconnect();
    void closed(const Connection* c);
    void poll(size_t k);
    // Handles the messages of one receipt from connection k; a tick keeps
    // the receipt till its lines are relayed.
    void take(size_t k, std::string receipt);
    void report(Connection& c, const std::string& text);
    // Unanswered entries past their patience count as named "Unknown".
    bool expireUnanswered();
    void broadcast(std::string_view message, const Connection* except = nullptr);
    void sendRelays();
    void sendAll(std::string_view message, const Connection* except = nullptr);

    const ChatEnv& env_;
    std::unique_ptr<TcpListener> listener_;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<Connection>> connections_;
    // Lines read in the running tick, relayed once the list is out.
    std::deque<std::string> receipts_;
    std::vector<Relay> relays_;
    bool inTick_ = false, listDue_ = false, awaiting_ = false;
    uint32_t askedAt_ = 0;
};

} // namespace bexil
