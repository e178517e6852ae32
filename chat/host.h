#pragma once
// Host mode: the listening socket, its connections in list order, the user
// table and the 250 ms poll that reads every connection, relays chat lines
// and keeps the nicks. The host reads on its poll only, never on events.
#include "chat/chatenv.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace bexil {

constexpr uint32_t kServerTimerMs = 250;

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
// the next poll, so a client that sends without pause stalls nobody.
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

    void ServerTimerTimer();
    void UpdateUserMas();
    void UpdateUserList();
    // The host's own line: to every connection, or "nobody to tell" (false).
    bool sendOwnLine(const std::string& message);
    // A confirmed nick change: entry 0 takes it, the next poll asks again.
    void setOwnNick(const std::string& nick) { UserTable[0].Nick = nick; }

    std::array<TUserList, kUserTableSize> UserTable{};
    std::string UserListText;
    bool UsersDirty = false;
    std::unique_ptr<Timer> ServerTimer;

  private:
    void accept(std::unique_ptr<TcpStream> stream);
    void ServerSocketClientConnect();
    void ServerSocketClientDisconnect();
    void closed(const TcpStream* stream);
    void poll(size_t k);
    void broadcast(const std::string& message, const TcpStream* except = nullptr);

    const ChatEnv& env_;
    std::unique_ptr<TcpListener> listener_;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<TcpStream>> connections_;
};

} // namespace bexil
