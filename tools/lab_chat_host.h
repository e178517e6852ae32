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
class TChatHost : public TLabPart {
  public:
    TChatHost(const TChatOptions& options, TLabLog& log);
    void open(); // throws TLabError when the port cannot be had

    void collect(std::vector<pollfd>& fds) override;
    void dispatch(const pollfd* fds, size_t count, int64_t now) override;
    int64_t nextDue() const override;
    void tick(int64_t now) override;

  private:
    struct TClient {
        TChatConn conn;
        int id;
        std::string nick;
        bool named = false;
    };
    void acceptAll();
    void receive(TClient& c);
    void askEveryone();
    void sendListWhenComplete();
    std::string name(const TClient& c) const;

    TChatOptions options_;
    TLabLog& log_;
    TFd listener_;
    std::vector<std::unique_ptr<TClient>> clients_;
    int nextId_ = 1;
};

} // namespace bexil::lab
