// The chat's TCP streams on Qt: events, error numbers, and the bounds on
// what one stream holds in memory. Loopback only, ports the system chooses.
#include "platform/qt/qttcp.h"
#include "platform/wsa.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bexil;

namespace {

// Spins the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    // The condition is tested before the first wait and once more on return, so it runs at least
    // twice even when it holds at once. Conditions with side effects, such as the receive in
    // drain(), must bear that extra call.
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(5);
    return done();
}

// Counts what a stream reports. The callbacks keep this object's address, so it must not be copied
// or moved to another place once watch() has been called.
struct Events {
    int connected = 0, closed = 0, readable = 0;
    std::vector<std::pair<TcpErrorKind, uint16_t>> errors;
    void watch(TcpClient& c) {
        c.onConnected = [this] { ++connected; };
        // The cast picks the overload for TcpStream; without it this function would call itself
        // without end.
        watch(static_cast<TcpStream&>(c));
    }
    void watch(TcpStream& s) {
        s.onClosed = [this] { ++closed; };
        s.onReadable = [this] { ++readable; };
        s.onError = [this](TcpErrorKind k, uint16_t code) { errors.emplace_back(k, code); };
    }
};

// A listener on a port of the system's choosing, with its accepted streams.
struct Pair {
    // listen(0) lets the system choose the port, which is then read back for the client. The
    // handlers are set before connectTo() so that no event is missed. The checks are EXPECT
    // because a fatal ASSERT cannot be used in a constructor.
    explicit Pair(const DeadPeerLimits& limits = {}) : listener(limits), client(limits) {
        EXPECT_EQ(listener.listen(0).error, 0);
        listener.onAccept = [this](std::unique_ptr<TcpStream> s) {
            served.push_back(std::move(s));
        };
        clientEvents.watch(client);
        client.connectTo("127.0.0.1", listener.port());
        // Both ends are awaited: the client may count as connected before the listener has handed
        // over its stream.
        EXPECT_TRUE(waitFor([this] { return clientEvents.connected && !served.empty(); }));
    }
    // Always the oldest stream still held; at() throws when none has been accepted or when served
    // was cleared.
    TcpStream& server() { return *served.at(0); }

    QtTcpListener listener;
    std::vector<std::unique_ptr<TcpStream>> served;
    QtTcpStream client;
    Events clientEvents;
};

// Reads until `want` bytes are in; every read is bounded by maxBytes.
std::string drain(TcpStream& s, size_t want, size_t maxBytes, size_t* largest = nullptr) {
    // On a timeout this returns whatever has come, so callers compare the result themselves. It
    // can also return more than was wanted, as a read is not cut to the missing part. The caller
    // sets the start value of *largest.
    std::string got;
    waitFor([&] {
        const std::string part = s.receive(maxBytes);
        if (largest) *largest = std::max(*largest, part.size());
        got += part;
        return got.size() >= want;
    });
    return got;
}

TEST(QtTcp, ConnectsAndCarriesBytesBothWays) {
    Pair p;
    EXPECT_TRUE(p.client.connected());
    EXPECT_TRUE(p.server().connected());
    // The bytes above 0x7F have to arrive unchanged, with no text conversion on the way.
    const std::string hello = "0[14:05:09]  Tarn:  \xCF\xF0\xE8\xE2\xE5\xF2";
    EXPECT_EQ(p.client.send(hello), hello.size());
    EXPECT_EQ(drain(p.server(), hello.size(), 1000), hello);
    EXPECT_EQ(p.server().send("1"), 1u);
    ASSERT_TRUE(waitFor([&] { return p.clientEvents.readable > 0; }));
    EXPECT_EQ(p.client.receive(1000), "1");
    // With nothing left to read, receive() returns an empty string at once instead of waiting.
    EXPECT_EQ(p.client.receive(1000), "");
    EXPECT_TRUE(p.clientEvents.errors.empty());
}

TEST(QtTcp, ThePeersCloseIsAClosedEventAfterItsData) {
    Pair p;
    Events server;
    server.watch(p.server());
    // The close follows the send directly and the server never reads the four bytes, yet it must
    // still see one closed event and no error.
    p.client.send("0bye");
    p.client.close();
    ASSERT_TRUE(waitFor([&] { return server.closed == 1; }));
    EXPECT_TRUE(server.errors.empty());
    EXPECT_FALSE(p.server().connected());
    // An unwanted event might come late, so the loop runs a little longer before the count is
    // checked for zero.
    QTest::qWait(50);
    EXPECT_EQ(p.clientEvents.closed, 0) << "our own close gives no event";
}

TEST(QtTcp, FailuresComeAsWindowsSocketsNumbers) {
    // A port nobody listens on: take one, then let it go.
    uint16_t freePort = 0;
    {
        QtTcpListener l;
        ASSERT_EQ(l.listen(0).error, 0);
        // The number is read while the listener still holds the port; the end of the scope
        // releases it.
        freePort = l.port();
    }
    const struct {
        const char* name;
        // Names under .invalid are reserved and never resolve, so that row fails at the lookup and
        // its port plays no part.
        std::string host;
        TcpErrorKind kind;
        uint16_t code;
    } cases[] = {
        {"refused", "127.0.0.1", TcpErrorKind::Connect, wsa::ConnRefused},
        {"no such host", "nowhere.zelk.invalid", TcpErrorKind::Lookup, wsa::HostNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtTcpStream s;
        Events e;
        e.watch(s);
        s.connectTo(c.host, freePort);
        // The longer limit leaves room for a slow name lookup; the wait ends as soon as an error
        // arrives.
        ASSERT_TRUE(waitFor([&] { return !e.errors.empty(); }, 15000));
        QTest::qWait(50);
        ASSERT_EQ(e.errors.size(), 1u);
        EXPECT_EQ(e.errors[0].first, c.kind);
        EXPECT_EQ(e.errors[0].second, c.code);
        // A failed attempt gives its one error alone, with neither a connected nor a closed event.
        EXPECT_EQ(e.connected + e.closed, 0);
    }
}

TEST(QtTcp, AConnectThatHangsTimesOutWith10060) {
    // A listener whose queue is full drops further handshakes unanswered.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the zeroed address is 0, so the system picks a free one, and getsockname()
    // writes it back into the same structure.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const uint16_t port = ntohs(a.sin_port);
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    // Nothing ever calls accept(), so the first completed connection stays in the queue and fills
    // it; the others make sure of that.
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost("127.0.0.1", port);
    }
    // The fillers connect only while the event loop runs, and they must have taken the queue
    // before the stream under test tries.
    QTest::qWait(200);
    QtTcpStream s;
    Events e;
    e.watch(s);
    s.setConnectTimeout(300);
    s.connectTo("127.0.0.1", port);
    // A connection also ends the wait, so a queue that was not full shows up at once in the
    // message below.
    ASSERT_TRUE(waitFor([&] { return !e.errors.empty() || e.connected; }, 3000));
    ::close(fd);
    ASSERT_EQ(e.errors.size(), 1u) << "connected: " << e.connected;
    EXPECT_EQ(e.errors[0].first, TcpErrorKind::Connect);
    EXPECT_EQ(e.errors[0].second, wsa::TimedOut);
}

TEST(QtTcp, ListeningOnAPortInUseFailsWith10048) {
    QtTcpListener first, second;
    ASSERT_EQ(first.listen(0).error, 0);
    EXPECT_TRUE(first.listening());
    EXPECT_EQ(second.listen(first.port()).error, wsa::AddrInUse);
    EXPECT_FALSE(second.listening());
}

TEST(QtTcp, OneReceiveTakesAtMostTheReadBuffer) {
    Pair p;
    // The odd 123 bytes keep the size from being a multiple of the buffer, so at least four reads
    // are needed.
    const std::string big(3 * kTcpReadBuffer + 123, '7');
    QTcpSocket raw;
    // Write from a plain Qt socket so the sender is not bounded itself.
    p.served.clear();
    // The Pair's own stream has just been dropped, so the next one accepted, from the raw socket,
    // becomes server().
    raw.connectToHost("127.0.0.1", p.listener.port());
    ASSERT_TRUE(waitFor([&] { return !p.served.empty(); }));
    raw.write(big.data(), qint64(big.size()));
    size_t largest = 0;
    // SIZE_MAX asks for everything at once, so any cap seen in largest is the stream's own.
    const std::string got = drain(p.server(), big.size(), SIZE_MAX, &largest);
    EXPECT_EQ(got.size(), big.size());
    EXPECT_LE(largest, kTcpReadBuffer);
}

TEST(QtTcp, BytesAPeerDoesNotTakeAreDroppedNotQueued) {
    Pair p;
    // The server never reads: the client may offer any amount.
    const std::string chunk(1 << 20, '0');
    size_t taken = 0;
    for (int i = 0; i < 64; ++i) {
        // send() returns how many bytes it took, which can be fewer than offered. The sum over 64
        // chunks of 1 MiB must stay below 64 MiB, which shows that some were refused.
        taken += p.client.send(chunk);
        QTest::qWait(1);
    }
    EXPECT_LT(taken, size_t(64) << 20);
    // What is held beyond the system's own buffers stays within the bound.
    EXPECT_LE(size_t(p.client.send(chunk)), kTcpSendBuffer);
    // Refusing bytes is not a failure of the connection: the stream stays open.
    EXPECT_TRUE(p.client.connected());
}

// A chat peer that stops taking what is sent to it (gone without a word, or
// stuck) ends the connection within the limit, either way round.
TEST(QtTcp, APeerThatTakesNothingForTooLongIsAClosedStream) {
    for (const bool hostSends : {false, true}) {
        SCOPED_TRACE(hostSends ? "the host's bytes unread" : "the client's bytes unread");
        Pair p(shortDeadPeerLimits(2));
        Events hostEvents;
        // The Pair watches only its client, so the accepted stream needs its own counters.
        hostEvents.watch(p.server());
        TcpStream& sender = hostSends ? p.server() : p.client;
        Events& senderEvents = hostSends ? hostEvents : p.clientEvents;
        const std::string chunk(1 << 16, '0');
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(waitFor(
            [&] {
                // Each poll offers another 64 KiB and neither side ever calls receive(), so the
                // buffers fill and the sender is left with bytes that nobody takes.
                sender.send(chunk);
                return senderEvents.closed > 0;
            },
            10000));
        // A stream that closed much sooner would not have waited out the limit.
        EXPECT_GE(t.elapsed(), 1500);
        EXPECT_FALSE(sender.connected());
        ASSERT_FALSE(senderEvents.errors.empty());
        EXPECT_EQ(senderEvents.errors.front().second, wsa::TimedOut);
    }
}

TEST(QtTcp, AHandlerMayDropItsOwnStream) {
    Pair p;
    auto* server = p.served.at(0).get();
    bool closedSeen = false;
    // Clearing served destroys the stream and with it this very handler, so the clear has to be
    // its last step; the raw pointer is dangling from then on.
    server->onReadable = [&] {
        server->receive(100);
        p.served.clear(); // the stream goes inside its own event
    };
    // This replaces the handler that the Pair installed, so clientEvents no longer counts the
    // close.
    p.client.onClosed = [&] { closedSeen = true; };
    p.client.send("0x");
    ASSERT_TRUE(waitFor([&] { return p.served.empty(); }));
    EXPECT_TRUE(waitFor([&] { return closedSeen; }));
    EXPECT_EQ(p.client.send("0y"), 0u) << "nothing goes out on a closed stream";
}

TEST(QtTcp, QtErrorsMapToWindowsSocketsNumbers) {
    using E = QAbstractSocket::SocketError;
    const struct {
        E error;
        // NetworkError covers several causes, so the text decides there: the same error gives
        // TimedOut, HostUnreach or NetUnreach. The other rows leave the text empty and depend on
        // the error alone.
        const char* text;
        uint16_t code;
    } cases[] = {
        {E::RemoteHostClosedError, "", 0},
        {E::ConnectionRefusedError, "", wsa::ConnRefused},
        {E::HostNotFoundError, "", wsa::HostNotFound},
        {E::SocketTimeoutError, "", wsa::TimedOut},
        {E::NetworkError, "Connection timed out", wsa::TimedOut},
        {E::NetworkError, "Host unreachable", wsa::HostUnreach},
        {E::NetworkError, "Network unreachable", wsa::NetUnreach},
        {E::AddressInUseError, "", wsa::AddrInUse},
        {E::SocketAccessError, "", wsa::AccessDenied},
        {E::UnknownSocketError, "", wsa::Invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wsaCode(c.error, c.text), c.code) << c.text << " " << int(c.error);
}

} // namespace
