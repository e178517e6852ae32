#pragma once
#include "lab_chat.h"
#include "lab_log.h"

#include <memory>
#include <vector>

namespace bexil::lab {

// A chat host for the scanner to join: it greets each newcomer with a chat
// line, asks its nick, relays chat lines to the others, and once every
// client has answered sends the list: its own nick, its made-up users, then
// the clients in the order they came.
class ChatHost : public LabPart {
  public:
    ChatHost(const ChatOptions& options, LabLog& log);
    void open(); // throws LabError when the port cannot be had

    void collect(std::vector<pollfd>& fds) override;
    void dispatch(const pollfd* fds, size_t count, int64_t now) override;
    int64_t nextDue() const override;
    void tick(int64_t now) override;

  private:
    struct Client {
        ChatConn conn;
        int id;
        std::string nick;
        bool named = false;
    };
    void acceptAll();
    void receive(Client& c);
    void askEveryone();
    void sendListWhenComplete();
    std::string name(const Client& c) const;

    ChatOptions options_;
    LabLog& log_;
    Fd listener_;
    std::vector<std::unique_ptr<Client>> clients_;
    int nextId_ = 1;
};

} // namespace bexil::lab
