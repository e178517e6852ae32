#include "chat/chat.h"

namespace bexil {

Chat::Chat(TimerFactory& timers) : ServerTimer(timers.createTimer()) {
    ServerTimer->setInterval(kServerTimerMs);
}

void Chat::StartServer() {
    if (onStartServer) onStartServer();
}

void Chat::ClientConnect() {
    if (onClientConnect) onClientConnect();
}

void Chat::deactivateClientSocket() {
    if (onDeactivateClient) onDeactivateClient();
}

void Chat::nickChanged(const std::string& nick) {
    if (onNickChanged) onNickChanged(nick);
}

} // namespace bexil
