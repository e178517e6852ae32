#pragma once
// The chat beside the list: a client of a chat host, or the host itself.
// Start-up opens one of the two and shutdown closes the client.
#include "platform/timer.h"

#include <functional>
#include <memory>
#include <string>

namespace bexil {

constexpr uint32_t kServerTimerMs = 250;

class Chat {
  public:
    explicit Chat(TimerFactory& timers);

    // Opens the chat as the host of the settings' port.
    void StartServer();
    // Connects as a client to the settings' chat host and port.
    void ClientConnect();
    void deactivateClientSocket();
    // The nick confirmed in Setup: the host takes it as its own entry, a
    // client sends it to the host; then the user list is rebuilt.
    void nickChanged(const std::string& nick);

    // Until the chat's connections land, what each of them does is hooked here.
    std::function<void()> onStartServer, onClientConnect, onDeactivateClient;
    std::function<void(const std::string& nick)> onNickChanged;
    // Polls the host's connections.
    std::unique_ptr<Timer> ServerTimer;
};

} // namespace bexil
