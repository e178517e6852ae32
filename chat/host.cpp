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
    UserTable[0] = {UserHost, 1, env_.settings.ChatNick.substr(0, kMaxNickBytes), kHostIcon};
    UsersDirty = true;
}

void ChatHost::setOwnNick(const std::string& nick) {
    UserTable[0].Nick = nick.substr(0, kMaxNickBytes);
}

void ChatHost::accept(std::unique_ptr<TcpStream> stream) {
    // The table has no room for it: it never enters the list.
    if (connections_.size() >= kMaxChatClients) {
        stream->close();
        return;
    }
    auto c = std::make_unique<Connection>();
    Connection* at = c.get();
    c->stream = std::move(stream);
    c->stream->onClosed = [this, at] { env_.guard([&] { closed(at); }); };
    c->stream->onError = [this, at](TcpErrorKind, uint16_t code) {
        report(*at, wsa::errorText(code));
    };
    connections_.push_back(std::move(c));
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

void ChatHost::closed(const Connection* c) {
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [c](const auto& x) { return x.get() == c; });
    if (it == connections_.end()) return;
    // The event comes while the connection is still in the list; it leaves
    // right after, even when the event's handler fails.
    struct Leave {
        std::vector<std::unique_ptr<Connection>>& list;
        const Connection* c;
        ~Leave() {
            std::erase_if(list, [this](const auto& x) { return x.get() == c; });
        }
    } leave{connections_, c};
    // What it sent just before it closed is heard like any other poll.
    poll(size_t(it - connections_.begin()));
    ServerSocketClientDisconnect();
}

void ChatHost::ServerTimerTimer() {
    // The list cannot change within a tick: streams raise no event inside a call.
    const bool rebuild = UsersDirty;
    if (rebuild) {
        UpdateUserMas();
        UsersDirty = false;
    }
    struct Tick {
        ChatHost& h;
        explicit Tick(ChatHost& host) : h(host) { h.inTick_ = true; }
        ~Tick() {
            h.inTick_ = false;
            h.relays_.clear();
            h.receipts_.clear();
        }
    } tick(*this);
    const size_t n = connections_.size();
    for (size_t k = 0; k < n; ++k)
        poll(k);
    // No list in a rebuilding tick: every entry has just been asked again.
    // An answer it read waits for the next tick.
    if (rebuild) {
        UpdateUserList(false);
    } else {
        if (expireUnanswered() || listDue_) UpdateUserList();
        listDue_ = false;
    }
    sendRelays();
}

void ChatHost::poll(size_t k) {
    Connection& c = *connections_[k];
    std::string m = c.stream->receive(kPollReadBytes);
    if (c.dropping) {
        if (!m.empty()) {
            ++c.droppedReads;
            c.droppedBytes += m.size();
            return;
        }
        c.dropping = false;
        if (env_.trace)
            env_.trace("Chat: dropped " + std::to_string(c.droppedBytes) + " bytes in " +
                       std::to_string(c.droppedReads) + " read(s) after a full read of client " +
                       std::to_string(k + 1));
        c.droppedReads = c.droppedBytes = 0;
        return;
    }
    if (m.empty()) return;
    // The cap may have cut the last message: its tail is no message of its own.
    if (m.size() >= kPollReadBytes) c.dropping = true;
    take(k, std::move(m));
}

void ChatHost::take(size_t k, std::string receipt) {
    Connection& c = *connections_[k];
    std::string_view r = receipt;
    if (inTick_) r = receipts_.emplace_back(std::move(receipt));
    // A line runs to the next line, so the receipt's lines are its tail: they
    // go on in one send, as they came (the same bytes, no more sends).
    std::string_view lines;
    for (const std::string_view m : splitReceipt(r)) {
        const auto type = messageType(m);
        if (!type) {
            // Reported once the tick is over; the connections after this one
            // and the rebuild are served all the same.
            report(c, typeErrorText(m));
            return;
        }
        if (*type == ChatLine) {
            env_.log(messageText(m));
            lines = lines.empty() ? m : std::string_view(lines.data(), lines.size() + m.size());
        } else if (*type == NickMessage) {
            TUserList& user = UserTable[k + 1];
            user.Nick = receivedNick(messageText(m));
            user.Named = 1;
            listDue_ = true;
        }
    }
    if (!lines.empty()) broadcast(lines, &c);
}

void ChatHost::report(Connection& c, const std::string& text) {
    if (auto shown = c.reports.take(text, env_.clock.now())) env_.guard.reportLater(*shown);
}

bool ChatHost::expireUnanswered() {
    if (!awaiting_ || env_.clock.now() - askedAt_ < kNickPatienceMs) return false;
    awaiting_ = false;
    bool any = false;
    for (size_t i = 1; i < kUserTableSize; ++i) {
        TUserList& u = UserTable[i];
        if (u.Present != UserClient || u.Named == 1) continue;
        u.Named = 1; // its nick stays "Unknown" till it answers
        any = true;
    }
    return any;
}

void ChatHost::UpdateUserMas() {
    for (size_t i = 1; i < kUserTableSize; ++i)
        UserTable[i] = {UserFree, 0, chattext::kUnknownNick, kClientIcon};
    for (size_t k = 0; k < connections_.size(); ++k) {
        UserTable[k + 1] = {UserClient, 0, chattext::kUnknownNick, kClientIcon};
        connections_[k]->stream->send(kNickRequest);
    }
    awaiting_ = !connections_.empty();
    askedAt_ = env_.clock.now();
}

void ChatHost::UpdateUserList(bool broadcastList) {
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
    if (allNamed) awaiting_ = false;
    if (broadcastList && allNamed && !connections_.empty()) {
        sendAll(userListMessage(UserListText));
    }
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

void ChatHost::broadcast(std::string_view message, const Connection* except) {
    // Within a tick the lines wait for the list, so that a line never runs
    // into a list that follows it (a line has no end the receiver can find).
    if (inTick_) {
        relays_.push_back({except, message});
        return;
    }
    sendAll(message, except);
}

void ChatHost::sendRelays() {
    for (const Relay& r : relays_)
        sendAll(r.message, r.from);
}

void ChatHost::sendAll(std::string_view message, const Connection* except) {
    for (const auto& c : connections_)
        if (c.get() != except) c->stream->send(message);
}

} // namespace bexil
