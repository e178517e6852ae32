#pragma once
// The chat as the lab speaks it: a host for the scanner to join and clients
// that join a scanner playing host. Texts are Windows-1251 bytes; a message is
// whatever one read returns, so the lab sends its messages apart in time.
#include "lab_log.h"
#include "lab_part.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace bexil::lab {

constexpr uint16_t kChatPort = 7777;
constexpr char kChatSeparator = '\x98';

struct ChatOptions {
    bool host = false;
    // Where the host listens and where the clients connect.
    std::string addr = "127.0.0.1";
    uint16_t port = kChatPort;
    std::string hostNick;           // Windows-1251
    std::vector<std::string> users; // listed after the host, Windows-1251
    std::string greeting;
    std::vector<std::string> clientNicks; // one lab client for each
    int gapMs = 150;                      // between two messages to one peer
    int staggerMs = 0;                    // between two clients' first attempts
};

// The host's nick, its few users and its greeting, Cyrillic as the demo shows.
ChatOptions defaultChatOptions();
// A comma-separated UTF-8 list as Windows-1251 names; throws LabError.
std::vector<std::string> chatNames(const std::string& utf8List);
std::string chatText(const std::string& utf8);

// "0[HH:MM:SS]  nick:  text" at the local time.
std::string chatLine(const std::string& nick, const std::string& text);

// One chat connection: each send is one message, queued ones go out at least
// the gap apart; each read is one message.
class ChatConn {
  public:
    ChatConn(int fd, int gapMs) : fd_(fd), gapNs_(int64_t(gapMs) * kNsPerMs) {}
    int fd() const { return fd_.get(); }
    bool open() const { return fd_.get() >= 0; }
    void close() { fd_.reset(); }
    // Goes out after the ones before it, a gap after the last.
    void queue(std::string message);
    // Goes out now, ahead of anything queued.
    void sendNow(const std::string& message);
    // A message, "" when nothing came, nothing when the peer closed.
    std::optional<std::string> readMessage();
    void pump(int64_t now);
    int64_t nextDue() const;
    bool wantsWrite() const { return wantWrite_; }

  private:
    bool write(const std::string& bytes, size_t& from);

    Fd fd_;
    int64_t gapNs_;
    std::deque<std::string> out_;
    size_t sent_ = 0;
    int64_t nextAt_ = 0;
    bool wantWrite_ = false;
};

} // namespace bexil::lab
