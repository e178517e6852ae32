#pragma once
#include "lab_chat.h"
#include "lab_log.h"

#include <memory>
#include <vector>

namespace bexil::lab {

// Chat clients for a scanner that plays host: each connects (again and again
// until the host is up), answers every nick request with its nick and prints
// every message it receives. Lines on standard input make them talk:
//   say N TEXT    client N sends a chat line with TEXT (UTF-8)
//   raw N BYTES   client N sends BYTES as they are (\xHH for any byte)
//   nick N NAME   client N sends its new nick unasked
//   close N       client N leaves
// Clients count from 1.
class ChatClients : public LabPart {
  public:
    ChatClients(const ChatOptions& options, LabLog& log);

    void collect(std::vector<pollfd>& fds) override;
    void dispatch(const pollfd* fds, size_t count, int64_t now) override;
    int64_t nextDue() const override;
    void tick(int64_t now) override;

  private:
    struct Client {
        int id;
        std::string nick;
        std::unique_ptr<ChatConn> conn;
        bool connecting = false, connected = false, left = false, failedOnce = false;
        int64_t retryAt = 0;
    };
    void startConnect(Client& c, int64_t now);
    void finishConnect(Client& c, int64_t now);
    void receive(Client& c, int64_t now);
    void readCommands();
    void command(const std::string& line);
    std::string who(const Client& c) const { return "chat client " + std::to_string(c.id); }

    ChatOptions options_;
    LabLog& log_;
    std::vector<Client> clients_;
    bool stdinOpen_ = true;
    std::string input_;
};

} // namespace bexil::lab
