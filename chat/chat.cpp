/*
 * Routes typed lines and nick changes to the host while it is active, otherwise to the client. The
 * log and port helpers here serve the client's own code too.
 */
#include "chat/chat.h"

#include "chat/wire.h"

namespace bexil {

std::string ChatEnv::stamp() const {
    return timeStamp(clock.timeOfDay());
}

void ChatEnv::log(std::string_view line) const {
    area.appendLine(std::string(line.substr(0, kChatLineShown)));
}

void ChatEnv::logStamped(std::string_view text) const {
    log(stampedLine(stamp(), text));
}

// A setting of 65537 becomes port 1.
uint16_t chatPort(const Settings& s) {
    return uint16_t(s.ChatPort);
}

// env_ is declared first in the class, so it is built before the client and host that receive it.
Chat::Chat(ChatEnv env) : env_(std::move(env)), client_(env_), host_(env_) {}

void Chat::TextEditKeyDown(int key) {
    if (key != kEnterKey) return;
    const std::string text = env_.area.inputText();
    const std::string nick = env_.area.nickText();
    // Taken once, so the sent message and the local echo carry the same time.
    const std::string stamp = env_.stamp();
    const std::string message = chatLineMessage(stamp, nick, text);
    if (host_.active()) {
        // A line the host did not send is neither echoed nor cleared, so the text stays in the
        // box.
        if (!host_.sendOwnLine(message)) return;
    } else {
        client_.send(message);
    }
    env_.log(chatLineText(stamp, nick, text));
    env_.area.clearInput();
}

void Chat::sendNick(const std::string& nick) {
    if (host_.active())
        host_.setOwnNick(nick);
    else
        client_.send(nickMessage(nick));
    host_.UsersDirty = true;
}

void Chat::nickChanged(const std::string& nick) {
    sendNick(nick);
    if (onNickChanged) onNickChanged(nick);
}

} // namespace bexil
