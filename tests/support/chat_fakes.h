#pragma once
// Fakes of the chat's TCP streams and of the window's chat area. A test
// holds each connection by its wire, which outlives the stream the program
// owns, so a connection the program dropped can still be looked at.
#include "chat/chatarea.h"
#include "platform/tcp.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace bexil::test {

class FakeTcpStream;

// One connection as the peer at the far end sees it.
struct FakeWire {
    FakeTcpStream* stream = nullptr; // null once the program dropped it
    bool connected = false;
    std::string inbox;             // arrived, not yet received
    std::vector<std::string> sent; // each send as the peer got it
    size_t room = SIZE_MAX;        // what one send may take
    int closes = 0, receives = 0;
    std::string host;
    uint16_t port = 0;
    int connects = 0;
    // Every send over all the listener's connections, in order.
    std::vector<std::pair<const FakeWire*, std::string>>* journal = nullptr;

    bool dropped() const { return stream == nullptr; }
    // Bytes from the peer; a client hears of them at once.
    void arrive(const std::string& bytes);
    void peerClose();
    void fail(TcpErrorKind kind, uint16_t code);
    void acceptConnect();
    // Everything sent, one string.
    std::string sentBytes() const;
};

class FakeTcpStream : public TcpClient {
  public:
    explicit FakeTcpStream(std::shared_ptr<FakeWire> wire) : wire_(std::move(wire)) {
        wire_->stream = this;
    }
    ~FakeTcpStream() override { wire_->stream = nullptr; }
    size_t send(std::string_view bytes) override {
        if (!wire_->connected || bytes.empty()) return 0;
        const size_t n = std::min(bytes.size(), wire_->room);
        wire_->sent.emplace_back(bytes.substr(0, n));
        if (wire_->journal) wire_->journal->emplace_back(wire_.get(), wire_->sent.back());
        return n;
    }
    std::string receive(size_t maxBytes) override {
        ++wire_->receives;
        std::string part = wire_->inbox.substr(0, maxBytes);
        wire_->inbox.erase(0, part.size());
        return part;
    }
    void close() override {
        wire_->connected = false;
        ++wire_->closes;
    }
    bool connected() const override { return wire_->connected; }
    void connectTo(const std::string& host, uint16_t port) override {
        wire_->host = host;
        wire_->port = port;
        ++wire_->connects;
        if (connectCount_) ++*connectCount_;
    }
    int* connectCount_ = nullptr;

  private:
    std::shared_ptr<FakeWire> wire_;
};

inline void FakeWire::arrive(const std::string& bytes) {
    inbox += bytes;
    if (stream)
        if (auto f = stream->onReadable) f();
}

inline void FakeWire::peerClose() {
    connected = false;
    if (stream)
        if (auto f = stream->onClosed) f();
}

inline void FakeWire::fail(TcpErrorKind kind, uint16_t code) {
    if (stream)
        if (auto f = stream->onError) f(kind, code);
}

inline void FakeWire::acceptConnect() {
    connected = true;
    if (stream)
        if (auto f = stream->onConnected) f();
}

inline std::string FakeWire::sentBytes() const {
    std::string all;
    for (const auto& s : sent)
        all += s;
    return all;
}

class FakeTcpListener : public TcpListener {
  public:
    explicit FakeTcpListener(int& listenCount) : listenCount_(listenCount) {}
    SysResult listen(uint16_t port) override {
        ++listens;
        ++listenCount_;
        if (failWith) return {failWith};
        listeningOn = port;
        isListening = true;
        return {};
    }
    bool listening() const override { return isListening; }
    void close() override { isListening = false; }
    // A client connects; the program may take it or drop it at once.
    std::shared_ptr<FakeWire> connectClient() {
        auto wire = std::make_shared<FakeWire>();
        wire->connected = true;
        wire->journal = &sends;
        if (onAccept) onAccept(std::make_unique<FakeTcpStream>(wire));
        return wire;
    }
    std::vector<std::pair<const FakeWire*, std::string>> sends;
    int listens = 0;
    uint16_t failWith = 0, listeningOn = 0;
    bool isListening = false;

  private:
    int& listenCount_;
};

class FakeTcpFactory : public TcpFactory {
  public:
    std::unique_ptr<TcpClient> createClient() override {
        clients.push_back(std::make_shared<FakeWire>());
        auto s = std::make_unique<FakeTcpStream>(clients.back());
        s->connectCount_ = &connects;
        return s;
    }
    std::unique_ptr<TcpListener> createListener() override {
        auto l = std::make_unique<FakeTcpListener>(listens);
        listeners.push_back(l.get());
        return l;
    }
    // The program's one client connection and its one listener.
    FakeWire& client() { return *clients.at(0); }
    FakeTcpListener& listener() { return *listeners.at(0); }
    std::vector<std::shared_ptr<FakeWire>> clients;
    std::vector<FakeTcpListener*> listeners;
    // Attempts to connect and to listen, over every stream and listener.
    int connects = 0, listens = 0;
};

class FakeChatArea : public ChatArea {
  public:
    void appendLine(const std::string& line) override { lines.push_back(line); }
    void setUsers(const std::vector<ChatUser>& u) override {
        users = u;
        ++userSets;
    }
    void setReconnectVisible(bool v) override { reconnectVisible = v; }
    void setInputReadOnly(bool r) override { readOnly = r; }
    std::string inputText() const override { return input; }
    void clearInput() override { input.clear(); }
    std::string nickText() const override { return nick; }

    std::vector<std::string> lines;
    std::vector<ChatUser> users;
    int userSets = 0;
    bool reconnectVisible = false, readOnly = false;
    std::string input, nick = "User";
};

} // namespace bexil::test
