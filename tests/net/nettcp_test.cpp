// The socket layer on its own: binding the fixed ports, one receive per
// notification, canonical addresses, life without buffers, the debug socket.
#include "net/nettcp.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <netinet/tcp.h>
#include <sched.h>
#include <thread>

using namespace bexil;
using namespace bexil::test;
using namespace std::string_literals;

namespace {

// The probe port is one above the master port, and OpenSockets is given the master port alone.
// These are real ports of the machine, so two copies of these tests running at once would collide.
constexpr uint16_t kTcpPort = kLocalTcpPort, kUdpPort = kLocalTcpPort + 1;

// The layer with a queue whose hook keeps every notification.
struct Layer {
    // The hook captures this, so a Layer must not be copied or moved. It leaves the handled flag
    // alone and just records.
    Layer() {
        queue.setHook([this](const Message& m, bool&) { posted.push_back(m); });
    }
    // The condition is tested before the clock, so one that already holds succeeds without
    // polling. Notifications reach `posted` only through drain() here. A condition that is never
    // true turns this into a plain wait of `ms`, which the tests use to show that nothing more
    // arrives.
    bool pollUntil(const std::function<bool()>& done, int ms = 2000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            watcher.pollOnce(10);
            queue.drain();
        }
        return true;
    }
    // Counts over the whole life of the Layer, since `posted` is never cleared. Tests that wait
    // for a further notification take the count first and wait for one more.
    int count(uint32_t msg, uint16_t event) const {
        int n = 0;
        for (const auto& m : posted)
            n += m.msg == msg && m.event() == event;
        return n;
    }
    // Searches from the newest back. The pointer goes into `posted`, so the next poll may
    // invalidate it; null means no such notification came.
    const Message* last(uint32_t msg, uint16_t event) const {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it)
            if (it->msg == msg && it->event() == event) return &*it;
        return nullptr;
    }
    NullWatcher watcher;
    MessageQueue queue;
    std::vector<Message> posted;
    // Declared last because it is built from the watcher and the queue, and so it is destroyed
    // before them.
    NetTcp net{watcher, queue};
};

// Holds a port the way another program would.
struct PortTaker {
    // Binds on every address without SO_REUSEADDR and does not listen. Port 0 lets the system pick
    // one. A failure is kept in `bound` for the test to check. The destructor closes the
    // descriptor, so a copy would close it twice.
    PortTaker(int type, uint16_t port) {
        fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        const sockaddr_in sa = loopbackAddress("0.0.0.0", port);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~PortTaker() { ::close(fd); }
    int fd = -1;
    bool bound = false;
};

// Asks for no address reuse, so success means that nothing bound there conflicts. The socket is
// closed at once, or the check itself would occupy the port.
bool canBind(int type, const std::string& ip, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const sockaddr_in sa = loopbackAddress(ip, port);
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// The kernel gives the port in network byte order. If the query fails, the zeroed address makes
// the result 0.
uint16_t localPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

TEST(OpenSockets, PortsTakenByAnotherProgram) {
    struct Case {
        const char* name;
        bool tcpTaken, udpTaken;
        bool result;
        const char* error;
        bool tcpBuffer, udpBuffer;
    };
    // The result follows the probe port alone: with just the master port taken the call is still
    // true, though NetError is set. Each buffer follows its own socket.
    const Case cases[] = {
        {"both free", false, false, true, "", true, true},
        {"both taken, as by a second copy", true, true, false, "Binding socket failed", false,
         false},
        {"only the master port taken", true, false, true, "Binding socket failed", false, true},
        {"only the probe port taken", false, true, false, "Binding socket failed", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The takers must hold the ports before the layer opens. Being declared outside it, they
        // are released after the layer at the end of each pass, leaving both ports free for the
        // next case.
        std::optional<PortTaker> tcp, udp;
        if (c.tcpTaken) tcp.emplace(SOCK_STREAM, kTcpPort);
        if (c.udpTaken) udp.emplace(SOCK_DGRAM, kUdpPort);
        ASSERT_TRUE(!tcp || tcp->bound);
        ASSERT_TRUE(!udp || udp->bound);
        Layer l;
        EXPECT_EQ(l.net.OpenSockets(kTcpPort), c.result);
        EXPECT_EQ(l.net.NetError, c.error);
        EXPECT_EQ(l.net.tcpBufferHeld(), c.tcpBuffer);
        EXPECT_EQ(l.net.udpBufferHeld(), c.udpBuffer);
        if (!c.tcpBuffer) {
            // No notifications: no exchange starts and nothing is shown.
            EXPECT_FALSE(l.net.ConnectTcp(kMasterPort, "127.0.0.1"));
            // True here does not mean that anything was sent: without a buffer the call has
            // nothing to do and reports no error.
            EXPECT_TRUE(l.net.SendTcp("?V\r\n"));
            std::string text = "untouched";
            EXPECT_FALSE(l.net.ReceiveTcp(text));
            EXPECT_EQ(text, "untouched");
            l.pollUntil([] { return false; }, 50);
            EXPECT_TRUE(l.posted.empty());
        }
    }
}

TEST(OpenSockets, SecondLayerOnTheSamePortsCannotBind) {
    Layer first, second;
    ASSERT_TRUE(first.net.OpenSockets(kTcpPort)) << first.net.NetError;
    // Kept as an OpenResult instead of a bool, because the failure code tells which step went
    // wrong. Both ports are taken here and the master port's failure is the one reported.
    const OpenResult r = second.net.OpenSockets(kTcpPort);
    EXPECT_FALSE(r);
    // The running copy's master port stays its own, though it may be shared.
    EXPECT_EQ(r.failure, OpenFailure::TcpBind);
    EXPECT_FALSE(second.net.tcpBufferHeld());
    EXPECT_EQ(second.net.NetError, "Binding socket failed");
    EXPECT_EQ(first.net.NetError, "");
}

TEST(Close, PortsCanBeBoundAgainAtOnceWhoeverClosedFirst) {
    // In TCP the side that closes first is normally the one left in TIME-WAIT. When that is our
    // side, the fixed port is what lingers, so both orders are tried.
    for (const bool peerFirst : {false, true}) {
        SCOPED_TRACE(peerFirst ? "peer closed first" : "we closed first");
        TcpPeer master("127.0.0.1", 0);
        ASSERT_TRUE(master.listening);
        {
            Layer l;
            ASSERT_TRUE(l.net.OpenSockets(kTcpPort));
            l.net.ConnectTcp(master.port(), "127.0.0.1");
            ASSERT_TRUE(master.accept(2000));
            // A successful accept only shows that the kernel finished the handshake. The layer
            // learns of it by polling, so the test waits for that before sending.
            ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgTcpSocket, FdConnect) == 1; }));
            l.net.SendTcp("?V\r\n");
            EXPECT_EQ(master.read(4), "?V\r\n");
            if (peerFirst) {
                master.closePeer();
                // Waiting for the close notification makes sure the peer's end has arrived before
                // our side closes; otherwise the two orders could not be told apart.
                ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgTcpSocket, FdClose) == 1; }));
            }
            l.net.CloseSockets();
            EXPECT_FALSE(l.net.tcpOpen());
            EXPECT_FALSE(l.net.udpOpen());
        }
        master.closePeer();
        Layer again;
        EXPECT_TRUE(again.net.OpenSockets(kTcpPort)) << again.net.NetError;
        EXPECT_EQ(again.net.NetError, "");
    }
}

TEST(Connect, OutcomeArrivesAsAConnectNotificationWithItsCode) {
    struct Case {
        const char* name;
        bool listening;
        uint16_t error;
    };
    const Case cases[] = {{"accepted", true, 0}, {"refused", false, wsa::ConnRefused}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TcpPeer master("127.0.0.1", 0);
        // Holding the port also keeps any other program from listening there during the test, so
        // the refusal is certain.
        PortTaker boundOnly(SOCK_STREAM, 0); // bound, not listening: refuses
        ASSERT_TRUE(master.listening && boundOnly.bound);
        Layer l;
        ASSERT_TRUE(l.net.OpenSockets(kTcpPort));
        l.net.ConnectTcp(c.listening ? master.port() : localPort(boundOnly.fd), "127.0.0.1");
        ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgTcpSocket, FdConnect) == 1; }));
        EXPECT_EQ(l.last(MsgTcpSocket, FdConnect)->error(), c.error);
        if (c.listening) {
            EXPECT_EQ(l.net.GetLocalIP(), "127.0.0.1");
        }
    }
}

TEST(Errors, SystemCodesAreGivenAsWindowsSocketsNumbers) {
    // Linux numbers do not differ from these by one fixed offset: ECONNREFUSED is 111 and becomes
    // 10061, a step of 9950, while EHOSTUNREACH is 113 and becomes 10065, a step of 9952. Each
    // code therefore needs its own entry.
    const std::pair<int, uint16_t> cases[] = {{0, 0},
                                              {ECONNREFUSED, 10061},
                                              {ETIMEDOUT, 10060},
                                              {EHOSTUNREACH, 10065},
                                              {ENETUNREACH, 10051},
                                              {ECONNRESET, 10054},
                                              {ECONNABORTED, 10053},
                                              {EADDRINUSE, 10048},
                                              {EADDRNOTAVAIL, 10049}};
    for (const auto& [err, code] : cases)
        EXPECT_EQ(wsa::fromErrno(err), code) << err;
}

class Connected : public ::testing::Test {
  protected:
    // Brings every test of the fixture to the same point: connected, accepted, and with one
    // connect notification recorded. If an ASSERT fails here, GoogleTest does not run the test
    // body.
    void SetUp() override {
        ASSERT_TRUE(master.listening);
        ASSERT_TRUE(l.net.OpenSockets(kTcpPort)) << l.net.NetError;
        l.net.ConnectTcp(master.port(), "127.0.0.1");
        ASSERT_TRUE(master.accept(2000));
        ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgTcpSocket, FdConnect) == 1; }));
    }
    TcpPeer master{"127.0.0.1", 0};
    Layer l;
};

TEST_F(Connected, EachReadNotificationIsAnsweredByOneReceiveOfAtMost64KiB) {
    // More than one receive of 65536 bytes can hold, so the loop has to run at least twice.
    const std::string big(100000, 'b');
    master.send(big);
    std::string got;
    while (got.size() < big.size()) {
        // Taken before polling, so the wait is for exactly one new notice. Data left in the socket
        // is announced again only after ReceiveTcp has been called, in the manner of
        // WSAAsyncSelect.
        const int before = l.count(MsgTcpSocket, FdRead);
        ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgTcpSocket, FdRead) == before + 1; }));
        // No second notice until the receive.
        l.pollUntil([] { return false; }, 30);
        EXPECT_EQ(l.count(MsgTcpSocket, FdRead), before + 1);
        std::string text;
        ASSERT_TRUE(l.net.ReceiveTcp(text));
        EXPECT_LE(text.size(), kBufferSize);
        EXPECT_FALSE(text.empty());
        // TCP keeps no message boundaries, so how the bytes fall into pieces can vary from run to
        // run. Only the joined text is compared.
        got += text;
    }
    EXPECT_EQ(got, big);
}

TEST_F(Connected, ReceiveAfterThePeerClosedIsTrueAndEmpty) {
    master.send("last words");
    master.closePeer();
    ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgTcpSocket, FdRead) == 1; }));
    std::string text = "stale";
    ASSERT_TRUE(l.net.ReceiveTcp(text));
    EXPECT_EQ(text, "last words");
    ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgTcpSocket, FdClose) == 1; }));
    // Set again so that the empty text below proves the call wrote to it. True with empty text is
    // the end of the stream; a failed receive is false and leaves the text as it was.
    text = "stale";
    EXPECT_TRUE(l.net.ReceiveTcp(text));
    EXPECT_EQ(text, "");
    // The close is told once.
    l.pollUntil([] { return false; }, 50);
    // A socket at its end stays readable for good, so a watcher that kept reporting it would raise
    // this count on every poll.
    EXPECT_EQ(l.count(MsgTcpSocket, FdClose), 1);
}

TEST_F(Connected, SendsEveryByteAsGiven) {
    // Fifteen bytes: thirteen up to the LF, then a NUL and 0xFF. Code that treated the text as a C
    // string would stop after thirteen.
    const std::string bytes = "?X192.0.2.1\r\n\0\xFF"s;
    EXPECT_TRUE(l.net.SendTcp(bytes));
    EXPECT_EQ(master.read(bytes.size()), bytes);
}

TEST(Receive, FailedReceiveLeavesTheTextAndSaysSo) {
    // The sockets are open, so the buffer is held and the failure comes from the receive on an
    // unconnected socket, not from a missing buffer.
    Layer l;
    ASSERT_TRUE(l.net.OpenSockets(kTcpPort));
    std::string text = "untouched";
    EXPECT_FALSE(l.net.ReceiveTcp(text)); // never connected
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(l.net.NetError, "Couldn't recieve data.");
}

TEST(Udp, SourceAddressIsCanonicalWhateverTextWasSentTo) {
    UdpPeer server("127.0.0.7", 0);
    ASSERT_TRUE(server.bound);
    Layer l;
    ASSERT_TRUE(l.net.OpenSockets(kTcpPort));
    // All are numeric forms that inet_aton reads as 127.0.0.7. In "127.7" the last part fills the
    // remaining three bytes, 0177 is octal for 127, and 2130706439 is 127 * 16777216 + 7. The
    // reply's address has to match the dotted form whichever one was used.
    const std::string texts[] = {"127.0.0.7",   "127.7",      "0x7f.0.0.7",
                                 "0177.0.0.07", "2130706439", "127.000.000.007"};
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(l.net.SendUdp(t, "probe\0"s, server.port()));
        const auto probe = server.receive();
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->data, "probe\0"s);
        // Probes leave from the fixed port, which is where the server's reply must come back to.
        EXPECT_EQ(probe->port, kUdpPort);
        server.replyTo(*probe, "reply");
        // The reply may already be in the socket, but the count changes only while polling, so
        // taking it here misses nothing.
        const int before = l.count(MsgUdpSocket, FdRead);
        ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgUdpSocket, FdRead) == before + 1; }));
        std::string address, data;
        uint16_t port = 0;
        ASSERT_TRUE(l.net.ReceiveUdp(address, data, port));
        EXPECT_EQ(address, "127.0.0.7");
        EXPECT_EQ(data, "reply");
        EXPECT_EQ(port, server.port());
    }
}

TEST(Udp, EmptyOrMissingDatagramLeavesTheOutputs) {
    UdpPeer server("127.0.0.7", 0);
    Layer l;
    ASSERT_TRUE(l.net.OpenSockets(kTcpPort));
    std::string address = "a", data = "d";
    uint16_t port = 7;
    EXPECT_FALSE(l.net.ReceiveUdp(address, data, port)); // nothing there
    // A UDP datagram may carry no data. It still raises a read notice, yet ReceiveUdp answers
    // false and does not even hand out the sender's address.
    server.sendTo("127.0.0.1", kUdpPort, "");
    ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgUdpSocket, FdRead) == 1; }));
    EXPECT_FALSE(l.net.ReceiveUdp(address, data, port));
    EXPECT_EQ(address, "a");
    EXPECT_EQ(data, "d");
    EXPECT_EQ(port, 7);
}

TEST(Buffers, WithoutThemSendsAreTrueAndReceivesFalse) {
    struct Case {
        const char* name;
        int opens, closes;
    };
    // The three ways to be without buffers must behave alike, and a second close must change
    // nothing.
    const Case cases[] = {{"never opened", 0, 0}, {"closed", 1, 1}, {"closed twice", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UdpPeer server("127.0.0.7", 0);
        {
            Layer l;
            for (int i = 0; i < c.opens; ++i)
                ASSERT_TRUE(l.net.OpenSockets(kTcpPort));
            for (int i = 0; i < c.closes; ++i)
                l.net.CloseSockets();
            EXPECT_FALSE(l.net.tcpBufferHeld());
            EXPECT_FALSE(l.net.udpBufferHeld());
            EXPECT_TRUE(l.net.SendTcp("?G\r\n"));
            EXPECT_TRUE(l.net.SendUdp("127.0.0.7", "probe", server.port()));
            std::string text = "untouched", address = "a";
            uint16_t port = 1;
            EXPECT_FALSE(l.net.ReceiveTcp(text));
            EXPECT_FALSE(l.net.ReceiveUdp(address, text, port));
            EXPECT_EQ(text, "untouched");
            EXPECT_FALSE(l.net.ConnectTcp(kMasterPort, "127.0.0.1"));
            // SendUdp was true above, yet nothing may reach the server.
            EXPECT_FALSE(server.receive(30));
            l.pollUntil([] { return false; }, 30);
            EXPECT_TRUE(l.posted.empty());
        }
        // Closing gave the ports back.
        EXPECT_TRUE(canBind(SOCK_STREAM, "0.0.0.0", kTcpPort));
        EXPECT_TRUE(canBind(SOCK_DGRAM, "0.0.0.0", kUdpPort));
    }
}

// ---- the debug socket

struct DebugRig {
    // The listener has a port picked by the system, and the layer is pointed at it before its
    // debug socket opens, so these tests need no fixed debug port.
    DebugRig() {
        l.net.debugPort = listener.port();
        l.net.OpenDebugSocket();
    }
    UdpPeer listener{"127.0.0.1", 0};
    Layer l;
};

TEST(DebugSocket, IsBoundToLoopbackOnly) {
    DebugRig d;
    const uint16_t port = d.l.net.debugLocalPort();
    // A port of 0 would make the checks below meaningless, since binding port 0 picks any free
    // port.
    ASSERT_NE(port, 0);
    // Taken on 127.0.0.1 only: the same port is free on every other address.
    EXPECT_FALSE(canBind(SOCK_DGRAM, "127.0.0.1", port));
    EXPECT_TRUE(canBind(SOCK_DGRAM, "127.0.0.2", port));
}

TEST(DebugSocket, SendsEachTextAsOneDatagramToTheListener) {
    DebugRig d;
    // Chosen for a lone control byte, plain text, a NUL inside, and a text long enough to show
    // that it is not split over several datagrams.
    const std::string texts[] = {"\x01", "Close2", "with\0nul"s, std::string(3000, 't')};
    for (const auto& t : texts) {
        d.l.net.SendDebug(t);
        const auto got = d.listener.receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->data, t);
        EXPECT_EQ(got->address, "127.0.0.1");
    }
    // The buffers of the other sockets are not needed for it.
    d.l.net.CloseSockets();
    d.l.net.SendDebug("after close");
    const auto got = d.listener.receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, "after close");
}

TEST(DebugSocket, TakesDatagramsOnlyFromTheListener) {
    struct Case {
        const char* name;
        // The word "listener" is a marker and not an address: the rig's own listener then sends,
        // and `listenerPort` is not looked at.
        std::string from;
        bool listenerPort;
        bool taken;
    };
    // Address and port must both match. Each stranger gets one of the two right, so a check of
    // just one of them would let one stranger through.
    const Case cases[] = {{"the listener", "listener", true, true},
                          {"another port on the same address", "127.0.0.1", false, false},
                          {"the listener's port on another address", "127.0.0.3", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugRig d;
        std::optional<UdpPeer> stranger;
        if (c.from != "listener")
            stranger.emplace(c.from, c.listenerPort ? d.listener.port() : uint16_t(0));
        const UdpPeer& sender = stranger ? *stranger : d.listener;
        ASSERT_TRUE(sender.bound);
        // The hex escape ends at the h because that is no hex digit. A word starting with a to f
        // would be swallowed into it.
        sender.sendTo("127.0.0.1", d.l.net.debugLocalPort(), "\x02hello");
        // The notice comes for a stranger's datagram too. The sender is checked in ReceiveDebug,
        // which then leaves the text alone.
        ASSERT_TRUE(d.l.pollUntil([&] { return d.l.count(MsgDebugSocket, FdRead) == 1; }));
        std::string text = "untouched";
        d.l.net.ReceiveDebug(text);
        EXPECT_EQ(text, c.taken ? "\x02hello" : "untouched");
    }
}

TEST(DebugSocket, ClosingTwiceIsHarmlessAndReopeningWorks) {
    DebugRig d;
    d.l.net.CloseDebugSocket();
    d.l.net.CloseDebugSocket();
    EXPECT_FALSE(d.l.net.debugOpen());
    // Sending without an open debug socket is quietly dropped.
    d.l.net.SendDebug("nowhere");
    EXPECT_FALSE(d.listener.receive(30));
    d.l.net.OpenDebugSocket();
    ASSERT_TRUE(d.l.net.debugOpen());
    d.l.net.SendDebug("\x01");
    const auto hello = d.listener.receive();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->data, "\x01");
}

// ---- a port still held by an earlier run, and a master gone silent

int intOption(int fd, int level, int name) {
    // Stays -1 if the query fails, which matches none of the values expected below.
    int value = -1;
    socklen_t len = sizeof value;
    ::getsockopt(fd, level, name, &value, &len);
    return value;
}

TEST(OpenSockets, TheMasterSocketMayShareItsPortAndNoticesADeadPeer) {
    Layer l;
    ASSERT_TRUE(l.net.OpenSockets(kTcpPort));
    const int fd = l.net.tcpSocket();
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_REUSEADDR), 1);
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    // In milliseconds, while the keepalive idle time and interval are in seconds. On Linux a user
    // timeout overrules the probe count: an idle peer is probed after 45 s, and if it is still
    // silent at the next turn, 5 s later, the connection ends, as 50 s is past the 30 s allowed.
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 30000);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 45);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
    // The probe port does not share: a second copy that asks to is refused.
    const int on = 1;
    for (const int type : {SOCK_STREAM, SOCK_DGRAM}) {
        const int other = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const uint16_t port = type == SOCK_STREAM ? kTcpPort : kUdpPort;
        const sockaddr_in sa = loopbackAddress("0.0.0.0", port);
        // Linux shares a port when both sockets have SO_REUSEADDR and neither listens. The other
        // socket sets it for both types, so the outcome shows whether the layer's socket has it
        // too.
        EXPECT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0,
                  type == SOCK_STREAM)
            << port;
        ::close(other);
    }
}

// After a crash the last run's connection to the same master may still stand
// on the fixed port (FIN-WAIT-2, TIME-WAIT): the bind works, the connect says
// EADDRNOTAVAIL, and the layer connects again from a port the system picks.
TEST(Connect, AnEarlierRunsConnectionOnTheFixedPortLeavesItForAnotherPort) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "an earlier connection stands" : "the port is free");
        TcpPeer master("127.0.0.1", 0);
        ASSERT_TRUE(master.listening);
        int old = -1;
        if (earlier) {
            // As the program leaves it: the reuse option set once bound.
            old = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            const sockaddr_in local = loopbackAddress("0.0.0.0", kTcpPort);
            const sockaddr_in remote = loopbackAddress("127.0.0.1", master.port());
            // Bound first, with the option set afterwards: it is there for the sake of later binds
            // to the same port, not for this one.
            ASSERT_EQ(::bind(old, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
            ::setsockopt(old, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            ASSERT_EQ(::connect(old, reinterpret_cast<const sockaddr*>(&remote), sizeof remote), 0);
            // Takes the earlier connection off the listener's queue, so that the accept further
            // down gets the layer's own.
            ASSERT_TRUE(master.accept(2000));
        }
        Layer l;
        const OpenResult opened = l.net.OpenSockets(kTcpPort);
        ASSERT_TRUE(opened) << l.net.NetError;
        EXPECT_EQ(opened.failure, OpenFailure::None);
        EXPECT_EQ(l.net.NetError, "");
        l.net.ConnectTcp(master.port(), "127.0.0.1");
        ASSERT_TRUE(l.pollUntil([&] { return l.count(MsgTcpSocket, FdConnect) == 1; }));
        // The first attempt's EADDRNOTAVAIL is not passed on: the one connect notification reports
        // the outcome of the second attempt.
        EXPECT_EQ(l.last(MsgTcpSocket, FdConnect)->error(), 0);
        ASSERT_TRUE(master.accept(2000));
        l.net.SendTcp("?V\r\n");
        EXPECT_EQ(master.read(4), "?V\r\n");
        const uint16_t port = localPort(l.net.tcpSocket());
        EXPECT_EQ(port == kTcpPort, !earlier) << port;
        EXPECT_EQ(l.net.pickedPortConnects(), earlier ? 1u : 0u);
        EXPECT_EQ(l.net.takePortTrace(),
                  earlier
                      ? "Port 22001 still held by an earlier connection; connecting from port " +
                            std::to_string(port)
                      : "");
        // Taking the trace clears it, so it can be told once.
        EXPECT_EQ(l.net.takePortTrace(), "");
        // The new socket notices a dead peer as the first one did.
        EXPECT_EQ(intOption(l.net.tcpSocket(), IPPROTO_TCP, TCP_USER_TIMEOUT), 30000);
        if (old >= 0) {
            // Gone without a TIME-WAIT, which would hold the port for the next test.
            const linger abort{1, 0};
            ::setsockopt(old, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(old);
        }
    }
}

// The layer connected to a peer on loopback with the limits cut to seconds;
// every read notice is answered, as the conversation does.
struct Watched {
    explicit Watched(uint32_t seconds) {
        // Has to come before OpenSockets, which puts the limits on the socket as it opens.
        l.net.deadPeer = shortDeadPeerLimits(seconds);
        EXPECT_TRUE(master.listening);
        // A small window, filled soon by a sender the peer does not read.
        const int small = 4096;
        ::setsockopt(master.listenFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        EXPECT_TRUE(l.net.OpenSockets(kTcpPort));
        l.net.ConnectTcp(master.port(), "127.0.0.1");
        EXPECT_TRUE(master.accept(2000));
        EXPECT_TRUE(l.pollUntil([&] { return l.count(MsgTcpSocket, FdConnect) == 1; }));
    }
    // Polls until the close is told or `ms` have passed; the time it took.
    std::optional<std::chrono::milliseconds> closedWithin(int ms) {
        const auto start = std::chrono::steady_clock::now();
        const bool closed = l.pollUntil(
            [&] {
                // At most one notice is unanswered at a time, since the next comes only after a
                // receive, so an if is enough. `reads` and `got` carry on over several calls.
                if (l.count(MsgTcpSocket, FdRead) > reads) {
                    ++reads;
                    std::string text;
                    l.net.ReceiveTcp(text);
                    got += text;
                }
                return l.count(MsgTcpSocket, FdClose) > 0;
            },
            ms);
        // Nothing is returned while the connection still stands, which is what the slow list test
        // looks for.
        if (!closed) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }
    TcpPeer master{"127.0.0.1", 0};
    Layer l;
    int reads = 0;
    std::string got;
};

// Root only: a network namespace of this process's own, where packets to the
// peer's port can be dropped as a dead router drops them. The namespace goes
// with the process.
bool dropToPeerPossible() {
    if (::geteuid() != 0 || std::system("command -v nft >/dev/null 2>&1") != 0) return false;
    // Must run before the test makes its sockets, since a socket stays in the namespace it was
    // created in.
    if (::unshare(CLONE_NEWNET) != 0) return false;
    return std::system("ip link set lo up") == 0;
}

void dropTo(uint16_t port) {
    // Packets are matched by destination port, so those to the peer vanish while its own can still
    // reach us. The steps are joined by &&, so the first failure shows in the exit status.
    const std::string rule = "nft add table ip bxsilent && nft add chain ip bxsilent in "
                             "'{ type filter hook input priority 0; }' && "
                             "nft add rule ip bxsilent in tcp dport " +
                             std::to_string(port) + " drop";
    ASSERT_EQ(std::system(rule.c_str()), 0);
}

TEST(DeadPeer, APeerThatGoesSilentIsAClosedConnection) {
    if (!dropToPeerPossible()) GTEST_SKIP() << "needs root and nft to drop packets";
    struct Case {
        const char* name;
        bool sendFirst;
        int earliestMs, latestMs;
    };
    // Limits of 2 s: unacknowledged data ends it after 2 s; silence is probed
    // after 2 s and ends at the first unanswered probe past 2 s.
    const Case cases[] = {{"silent while idle", false, 2500, 6000},
                          {"our data unacknowledged", true, 1500, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched w(2);
        // Dropping starts after the connection is up, or the handshake itself would fail.
        dropTo(w.master.port());
        if (c.sendFirst) w.l.net.SendTcp("?K\r\n");
        const auto took = w.closedWithin(10000);
        ASSERT_TRUE(took);
        EXPECT_GE(took->count(), c.earliestMs);
        EXPECT_LE(took->count(), c.latestMs);
        EXPECT_EQ(w.l.last(MsgTcpSocket, FdClose)->error(), wsa::TimedOut);
        // Removed before the next case, whose connection needs its packets to get through.
        ASSERT_EQ(std::system("nft delete table ip bxsilent"), 0);
    }
}

TEST(DeadPeer, APeerThatStopsReadingOurDataIsAClosedConnection) {
    Watched w(2);
    // Far more than both windows hold: the rest waits on a peer that never reads.
    const std::string block(kBufferSize, 'k');
    for (int i = 0; i < 256; ++i)
        w.l.net.SendTcp(block);
    const auto took = w.closedWithin(10000);
    ASSERT_TRUE(took);
    EXPECT_GE(took->count(), 1500);
    EXPECT_EQ(w.l.last(MsgTcpSocket, FdClose)->error(), wsa::TimedOut);
}

TEST(DeadPeer, ASlowButMovingListKeepsItsConnection) {
    // Gaps longer than the limit: the probes in between are answered.
    Watched w(1);
    // One letter per 2.2 s against a limit of 1 s. The peer's kernel answers the keepalive probes
    // by itself, so a quiet program on a living host is not taken for dead.
    const std::string list = "LAB";
    for (const char ch : list) {
        w.master.send(std::string(1, ch));
        EXPECT_FALSE(w.closedWithin(2200));
    }
    EXPECT_EQ(w.got, list);
    EXPECT_EQ(w.l.count(MsgTcpSocket, FdClose), 0);
}

} // namespace
