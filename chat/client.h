#pragma once
// Client mode: one connection to the chat host. It shows the lines the host
// relays, answers the host's nick requests, shows the user list the host
// sends, and offers Reconnect when the host cannot be reached or has closed.
#include "chat/chatenv.h"
#include "chat/reportfold.h"

#include <memory>
#include <string>

namespace bexil {

class ChatClient {
  public:
    explicit ChatClient(const ChatEnv& env);

    // Opens the connection to the settings' chat host and port. While
    // connected to the same host and port it changes nothing; to another
    // one it raises the refusal. An empty host fails at once.
    void ClientConnect();
    void bReconClick();
    // What the user typed goes out only while connected; nothing is reported.
    void send(const std::string& message);
    void close();
    // From the connected event to the closed event.
    bool active() const { return active_; }

    // The socket's events.
    void ClientSocketConnect();
    void ClientSocketDisconnect();
    // Clears code for the errors it handles, so the socket reports nothing.
    void ClientSocketError(uint16_t& code);
    void ClientSocketRead();

  private:
    // The host closed the connection: its last bytes, the line, Reconnect.
    void hostClosed();
    // Handles the messages of one receipt; the title once after them.
    void take(const std::string& receipt);
    void report(const std::string& text);
    void socketError(TcpErrorKind kind, uint16_t code);
    // Runs a socket event through the guard.
    void event(const std::function<void()>& handler);

    const ChatEnv& env_;
    std::unique_ptr<TcpClient> socket_;
    std::string host_;
    uint16_t port_ = 0;
    bool active_ = false, connecting_ = false;
    ReportFold reports_;
};

} // namespace bexil
