#include "chat/client.h"

#include "chat/texts.h"
#include "chat/wire.h"
#include "platform/errors.h"
#include "platform/wsa.h"

namespace bexil {

namespace {
bool handledError(uint16_t code) {
    return code == wsa::TimedOut || code == wsa::ConnRefused || code == wsa::Loop;
}
} // namespace

ChatClient::ChatClient(const ChatEnv& env) : env_(env), socket_(env.tcp.createClient()) {
    socket_->onConnected = [this] {
        active_ = true;
        connecting_ = false;
        event([this] { ClientSocketConnect(); });
    };
    socket_->onClosed = [this] {
        active_ = connecting_ = false;
        event([this] { hostClosed(); });
    };
    socket_->onError = [this](TcpErrorKind kind, uint16_t code) {
        if (!socket_->connected()) active_ = connecting_ = false;
        event([&] { socketError(kind, code); });
    };
    socket_->onReadable = [this] { event([this] { ClientSocketRead(); }); };
}

void ChatClient::event(const std::function<void()>& handler) {
    env_.guard(handler);
}

void ChatClient::ClientConnect() {
    const std::string host = env_.settings.ChatHost;
    const uint16_t port = chatPort(env_.settings);
    const bool same = host == host_ && port == port_;
    if (active_) {
        if (same) return;
        throw RuntimeError(
            "Cannot change the host or port of the chat connection while it is open");
    }
    // An attempt under way to the same place goes on.
    if (connecting_ && same) return;
    host_ = host;
    port_ = port;
    if (host.empty()) {
        connecting_ = false;
        socket_->close();
        uint16_t code = wsa::DestAddrRequired;
        ClientSocketError(code);
        ClientSocketDisconnect();
        throw RuntimeError(wsa::errorText(code));
    }
    connecting_ = true;
    // A new connection: its first report is shown whatever the last one said.
    reports_.reset();
    socket_->connectTo(host, port);
}

void ChatClient::bReconClick() {
    ClientConnect();
    env_.area.setReconnectVisible(false);
}

void ChatClient::send(const std::string& message) {
    socket_->send(message);
}

void ChatClient::close() {
    socket_->close();
    active_ = connecting_ = false;
}

void ChatClient::ClientSocketConnect() {
    env_.logStamped(chattext::kConnected);
    // Whoever typed into a read-only box after a failure can type again.
    env_.area.setInputReadOnly(false);
    if (env_.updateTitle) env_.updateTitle();
}

void ChatClient::ClientSocketDisconnect() {
    env_.logStamped(chattext::kClosed);
}

void ChatClient::hostClosed() {
    // What the host sent just before it closed is shown before the close.
    if (std::string m = socket_->receive(kTcpReadBuffer); !m.empty()) take(m);
    ClientSocketDisconnect();
    // The way back, as after a refused connect; it never reconnects by itself.
    env_.area.setReconnectVisible(true);
    env_.area.setInputReadOnly(true);
}

void ChatClient::report(const std::string& text) {
    if (auto shown = reports_.take(text, env_.clock.now())) env_.guard.reportLater(*shown);
}

void ChatClient::ClientSocketError(uint16_t& code) {
    if (!handledError(code)) return;
    env_.log(chattext::kConnectFailed);
    env_.log(chattext::kTryLater);
    code = 0;
    env_.area.setReconnectVisible(true);
    env_.area.setInputReadOnly(true);
}

// A failed lookup closes the connection before the socket's own report.
void ChatClient::socketError(TcpErrorKind kind, uint16_t code) {
    ClientSocketError(code);
    if (kind == TcpErrorKind::Lookup) ClientSocketDisconnect();
    if (code != 0) report(wsa::errorText(code));
}

void ChatClient::ClientSocketRead() {
    take(socket_->receive(kTcpReadBuffer));
}

void ChatClient::take(const std::string& receipt) {
    for (const std::string_view m : splitReceipt(receipt)) {
        const auto type = messageType(m);
        if (!type) {
            // A box opened here would leave what comes next unread.
            report(typeErrorText(m));
            return;
        }
        switch (*type) {
        case ChatLine:
            env_.log(messageText(m));
            break;
        case NickMessage:
            socket_->send(nickMessage(env_.area.nickText()));
            break;
        case UserListMessage: {
            std::vector<ChatUser> users;
            for (auto& name : parseUserList(messageText(m)))
                users.push_back({std::move(name), users.empty() ? kHostIcon : kClientIcon});
            env_.area.setUsers(users);
            break;
        }
        default:
            break;
        }
    }
    if (env_.updateTitle) env_.updateTitle();
}

} // namespace bexil
