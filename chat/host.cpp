#include "chat/host.h"

#include "chat/texts.h"
#include "chat/wire.h"
#include "platform/errors.h"
#include "platform/wsa.h"

#include <algorithm>

namespace bexil {

ChatHost::ChatHost(const ChatEnv& env)
    : ServerTimer(env.timers.createTimer()), env_(env), listener_(env.tcp.createListener()) {
    ServerTimer->setInterval(kServerTimerMs);
    ServerTimer->onTimer = [this] { env_.guard([this] { ServerTimerTimer(); }); };
    listener_->onAccept = [this](std::unique_ptr<TcpStream> s) { accept(std::move(s)); };
}

void ChatHost::StartServer() {
    const uint16_t port = chatPort(env_.settings);
    if (listener_->listening()) {
        if (port != port_)
            throw RuntimeError("Cannot change the port of the chat host while it listens");
    } else {
        if (const SysResult r = listener_->listen(port); !r)
            throw RuntimeError(wsa::errorText(uint16_t(r.error)));
        port_ = port;
    }
    env_.logStamped(chattext::kServerCreated);
    ServerTimer->setEnabled(true);
    UserTable[0] = {UserHost, 1, env_.settings.ChatNick, kHostIcon};
    UsersDirty = true;
}

void ChatHost::accept(std::unique_ptr<TcpStream> stream) {
    // The table has no room for it: it never enters the list.
    if (connections_.size() >= kMaxChatClients) {
        stream->close();
        return;
    }
    TcpStream* s = stream.get();
    s->onClosed = [this, s] { env_.guard([&] { closed(s); }); };
    s->onError = [this](TcpErrorKind, uint16_t code) {
        env_.guard.reportLater(wsa::errorText(code));
    };
    connections_.push_back(std::move(stream));
    env_.guard([this] { ServerSocketClientConnect(); });
}

void ChatHost::ServerSocketClientConnect() {
    env_.logStamped(chattext::kClientConnected);
    UsersDirty = true;
}

void ChatHost::ServerSocketClientDisconnect() {
    env_.logStamped(chattext::kClientDisconnected);
    UsersDirty = true;
}

void ChatHost::closed(const TcpStream* stream) {
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [stream](const auto& c) { return c.get() == stream; });
    if (it == connections_.end()) return;
    // The event comes while the connection is still in the list; it leaves
    // right after, even when the event's handler fails.
    struct Leave {
        std::vector<std::unique_ptr<TcpStream>>& list;
        const TcpStream* stream;
        ~Leave() {
            std::erase_if(list, [this](const auto& c) { return c.get() == stream; });
        }
    } leave{connections_, stream};
    ServerSocketClientDisconnect();
}

void ChatHost::ServerTimerTimer() {
    // The list cannot change within a tick: streams raise no event inside a call.
    const size_t n = connections_.size();
    for (size_t k = 0; k < n; ++k)
        poll(k);
    if (UsersDirty) {
        UpdateUserMas();
        UpdateUserList();
        UsersDirty = false;
    }
}

void ChatHost::poll(size_t k) {
    TcpStream& from = *connections_[k];
    const std::string m = from.receive(kPollReadBytes);
    if (m.empty()) return;
    const auto type = messageType(m);
    if (!type) {
        // Reported once the tick is over; the connections after this one
        // and the rebuild are served all the same.
        env_.guard.reportLater(typeErrorText(m));
        return;
    }
    if (*type == ChatLine) {
        env_.log(messageText(m));
        broadcast(m, &from);
    } else if (*type == NickMessage) {
        TUserList& user = UserTable[k + 1];
        user.Nick = std::string(messageText(m));
        user.Named = 1;
        UpdateUserList();
    }
}

void ChatHost::UpdateUserMas() {
    for (size_t i = 1; i < kUserTableSize; ++i)
        UserTable[i] = {UserFree, 0, chattext::kUnknownNick, kClientIcon};
    for (size_t k = 0; k < connections_.size(); ++k) {
        UserTable[k + 1] = {UserClient, 0, chattext::kUnknownNick, kClientIcon};
        connections_[k]->send(kNickRequest);
    }
}

void ChatHost::UpdateUserList() {
    std::vector<ChatUser> users;
    UserListText.clear();
    bool allNamed = true;
    for (const TUserList& u : UserTable) {
        if (u.Present == UserFree) continue;
        users.push_back({u.Nick, u.Icon});
        appendUserName(UserListText, u.Nick);
        allNamed = allNamed && u.Named == 1;
    }
    env_.area.setUsers(users);
    if (allNamed && !connections_.empty()) broadcast(userListMessage(UserListText));
}

bool ChatHost::sendOwnLine(const std::string& message) {
    if (connections_.empty()) {
        env_.log(chattext::kNobodyToTell);
        env_.area.clearInput();
        return false;
    }
    broadcast(message);
    return true;
}

void ChatHost::broadcast(const std::string& message, const TcpStream* except) {
    for (const auto& c : connections_)
        if (c.get() != except) c->send(message);
}

} // namespace bexil
