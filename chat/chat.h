#pragma once
// The chat beside the list: a client of a chat host, or the host itself.
// Start-up opens one of the two, Enter in the input box sends a line through
// whichever is open, and shutdown closes the client.
#include "chat/chatenv.h"
#include "chat/client.h"
#include "chat/host.h"

namespace bexil {

// The key code and character of Enter, whichever Enter key it came from.
constexpr int kEnterKey = 13;

class Chat {
  public:
    explicit Chat(ChatEnv env);
    Chat(const Chat&) = delete;
    Chat& operator=(const Chat&) = delete;

    // Opens the chat as the host of the settings' port.
    void StartServer() { host_.StartServer(); }
    // Connects as a client to the settings' chat host and port.
    void ClientConnect() { client_.ClientConnect(); }
    void deactivateClientSocket() { client_.close(); }
    void bReconClick() { client_.bReconClick(); }

    // A key went down in the input box; only Enter acts, whatever the
    // modifiers: the typed line goes out and is echoed, an empty one too.
    void TextEditKeyDown(int key);
    // False for a character the input box must not take (Enter).
    static bool TextEditKeyPress(int ch) { return ch != kEnterKey; }

    // The Setup dialog's nick step on OK, while NickChanged is set: the host
    // takes the nick for itself, a client sends it to its host unasked.
    // Either way the next poll of a host asks every nick again.
    void sendNick(const std::string& nick);
    // Setup's OK with a changed nick: sendNick, then those watching hear of it.
    void nickChanged(const std::string& nick);
    std::function<void(const std::string& nick)> onNickChanged;
    // Host mode, as Setup asks it: the listening socket is open.
    bool hostMode() const { return host_.active(); }

    ChatClient& client() { return client_; }
    ChatHost& host() { return host_; }
    const ChatHost& host() const { return host_; }

  private:
    ChatEnv env_;
    ChatClient client_;
    ChatHost host_;
};

} // namespace bexil
