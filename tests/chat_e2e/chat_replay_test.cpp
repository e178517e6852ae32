// Replays of what clients and hosts nobody here wrote send, byte for byte and
// each in one segment: against the scanner playing host on loopback (a
// process of its own, with raw clients), and against the real chat client on
// Qt's sockets with a raw host of the test's own.
#include "chat/chat.h"
#include "peer.h"
#include "platform/qt/qttcp.h"
#include "process.h"
#include "tests/support/chat_fakes.h"
#include "tests/support/fakes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <thread>

using namespace chate2e;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The unit of the waits below: three polls, 750 ms, without a byte count as quiet.
constexpr auto kPoll = 250ms;
const std::string kSep = "\x98";
// The host's list of the nicks given, the host first.
std::string listOf(const std::vector<std::string>& nicks) {
    // "Hosta" has to match the Name that HostReplay writes into its ini. listOf({"Alfa"}) gives 2,
    // Hosta, separator, Alfa, separator.
    std::string s = "2Hosta" + kSep;
    for (const auto& n : nicks)
        s += n + kSep;
    return s;
}

// ---- the scanner as host, raw clients

class HostReplay {
  public:
    HostReplay() {
        std::ofstream ini(conf_.file("bs_conf.ini"), std::ios::binary);
        ini << "[User]\r\nName=Hosta\r\nIP=127.0.0.1\r\nPort=7777\r\nServer=1\r\n";
        // Closed before the process starts, so that the host finds the whole file on disk.
        ini.close();
        // The offscreen platform needs no display, and the temporary XDG_CONFIG_HOME keeps the
        // settings of whoever runs the tests out of play.
        host_ = std::make_unique<e2e::Process>(
            BEXIL_SCANNER_EXE,
            std::vector<std::string>{"--master", "127.0.0.1", "--config-dir", conf_.path()},
            std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen"},
                                               {"XDG_CONFIG_HOME", user_.path()}});
    }
    // The process is waited for here, before the members go, so its directories exist as long as
    // it runs.
    ~HostReplay() { host_->signal(SIGTERM), host_->wait(10s); }

    // Peers that joined, were asked and answered with these nicks (empty: a
    // peer that never answers); what they got so far is cleared.
    std::vector<Peer> join(const std::vector<std::string>& nicks) {
        std::vector<Peer> peers;
        for (size_t i = 0; i < nicks.size(); ++i)
            peers.emplace_back(10s);
        // Nobody answers until all peers are in and the host has gone quiet; the time kept is that
        // of the last request, from which the silent client case measures.
        lastArrival = settle(peers);
        for (size_t i = 0; i < peers.size(); ++i) {
            EXPECT_NE(peers[i].received.find('1'), std::string::npos) << "peer " << i << " asked";
            if (!nicks[i].empty()) {
                EXPECT_TRUE(peers[i].send("1" + nicks[i]));
            }
        }
        // The list is held back while a client has yet to answer, so waiting for it makes sense
        // only if every peer has a nick.
        if (std::find(nicks.begin(), nicks.end(), "") == nicks.end()) {
            for (auto& p : peers)
                EXPECT_TRUE(p.waitFor(listOf(nicks), 3s));
        }
        // The cases compare whole received texts, so nothing from joining may remain.
        for (auto& p : peers)
            p.received.clear();
        return peers;
    }
    // Pumps until nothing has arrived at any peer for three polls; the time
    // of the last arrival.
    static Clock::time_point settle(std::vector<Peer>& peers) {
        // Counting from now makes the wait at least three polls, even if nothing arrives at all.
        auto last = Clock::now();
        while (Clock::now() - last < 3 * kPoll) {
            for (auto& p : peers) {
                const size_t before = p.received.size();
                p.pump();
                if (p.received.size() != before) last = Clock::now();
            }
            std::this_thread::sleep_for(5ms);
        }
        return last;
    }

    // When the last nick request of join() arrived.
    Clock::time_point lastArrival;

  private:
    e2e::TempDir conf_, user_;
    std::unique_ptr<e2e::Process> host_;
};

struct HostCase {
    const char* name;
    // The peers' nicks ("" never answers) and what the case does with them;
    // it fails through the test's own checks.
    std::vector<std::string> nicks;
    // Returns void because ASSERT_ macros leave the function with a plain return; a failed one
    // ends the replay, not the process.
    std::function<void(HostReplay&, std::vector<Peer>&)> replay;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in HostCase's namespace.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const HostCase& c, std::ostream* os) {
    *os << c.name;
}

// What a peer got within the time, for exact comparison.
std::string gathered(Peer& p, milliseconds within) {
    // Waits the full time even when the expected text is already there, so that surplus bytes
    // after it also fail the comparison.
    const auto until = Clock::now() + within;
    while (Clock::now() < until) {
        p.pump();
        std::this_thread::sleep_for(5ms);
    }
    // Nothing is cleared: a second call for the same peer returns the earlier bytes too.
    return p.received;
}

const HostCase kHostCases[] = {
    {"a newcomer in the tick of an answer hears its nick request first",
     {"Alfa"},
     [](HostReplay&, std::vector<Peer>& peers) {
         // Answered again (as if asked) while a newcomer comes in: one tick.
         Peer newcomer(2s);
         ASSERT_TRUE(peers[0].send("1Alfa"));
         // Just the request: a list arriving before the newcomer has answered would show up here.
         EXPECT_EQ(gathered(newcomer, 3 * kPoll), "1");
         ASSERT_TRUE(newcomer.send("1Bea"));
         ASSERT_TRUE(peers[0].send("1Alfa"));
         // The leading "1" is the request already seen by the first call.
         EXPECT_EQ(gathered(newcomer, 3 * kPoll), "1" + listOf({"Alfa", "Bea"}));
     }},
    {"a nick and a line in one segment are a nick and a line",
     {"Alfa", "Bea"},
     [](HostReplay&, std::vector<Peer>& peers) {
         // The new nick replaces Alfa, and the other peer must get the new list before the line.
         ASSERT_TRUE(peers[0].send("1Nova0[21:00:01]  Nova:  hi all"));
         EXPECT_EQ(gathered(peers[1], 3 * kPoll),
                   listOf({"Nova", "Bea"}) + "0[21:00:01]  Nova:  hi all");
     }},
    {"the last line before a close is relayed",
     {"Alfa", "Bea"},
     [](HostReplay&, std::vector<Peer>& peers) {
         // The shutdown right after this ends the connection but leaves the descriptor open, so
         // the Peer still holds a valid one.
         ASSERT_TRUE(peers[0].send("0[21:00:02]  Alfa:  bye"));
         ::shutdown(peers[0].fd(), SHUT_RDWR);
         EXPECT_EQ(gathered(peers[1], 3 * kPoll), "0[21:00:02]  Alfa:  bye1")
             << "the line, then the nick request of the rebuild";
     }},
    {"the tail after a capped read is never relayed",
     {"Alfa", "Bea"},
     [](HostReplay&, std::vector<Peer>& peers) {
         const std::string forged = "0[21:09:09]  Admin:  forged line";
         // The digit and 65535 letters make exactly 65536 bytes, 64 KiB, so the forged line begins
         // at the first byte beyond. It has a complete head and would pass for a message of its
         // own if it were read separately.
         ASSERT_TRUE(peers[0].send("1" + std::string(65535, 'N') + forged));
         const std::string got = gathered(peers[1], 4 * kPoll);
         EXPECT_EQ(got.find("forged"), std::string::npos) << "the tail went out as a line";
         const std::string list = listOf({std::string(254, 'N'), "Bea"});
         // Size and equality are checked without handing the strings to EXPECT_EQ, which would
         // print them in full; the message shows the last 40 bytes at most.
         EXPECT_EQ(got.size(), list.size());
         EXPECT_TRUE(got == list) << "ends with "
                                  << got.substr(got.size() - std::min<size_t>(got.size(), 40));
     }},
    {"a separator in a nick makes no user",
     {"Alfa", "Bea"},
     [](HostReplay&, std::vector<Peer>& peers) {
         // Split after \x98, since the A and d of Admin would otherwise be read as part of the hex
         // escape.
         ASSERT_TRUE(peers[0].send("1Ev\x98"
                                   "Admin"));
         EXPECT_EQ(gathered(peers[1], 3 * kPoll), listOf({"Ev?Admin", "Bea"}));
     }},
    {"a silent client holds the list back for ten seconds at most",
     {"", ""},
     [](HostReplay& host, std::vector<Peer>& peers) {
         // Asked by the last rebuild, then quiet; the second answers.
         const auto asked = host.lastArrival;
         // Both nicks are empty in this case, so join() sent no answers; this is the only one the
         // host gets.
         ASSERT_TRUE(peers[1].send("1Bea"));
         const std::string list = listOf({"Unknown", "Bea"});
         // Waits longer than the 10.5 s allowed below, so that a slightly late list is reported
         // with its time.
         EXPECT_TRUE(peers[1].waitFor(list, 11s));
         const auto at = Clock::now() - asked;
         EXPECT_LE(at, 10500ms) << "after " << std::chrono::duration_cast<milliseconds>(at).count()
                                << " ms";
         // From the first '2' on there must be this one list and nothing else; a request before it
         // is skipped.
         EXPECT_EQ(peers[1].received.substr(peers[1].received.find('2')), list);
     }},
};

// The case's name as a test name.
template <class Info> std::string caseName(const Info& info) {
    std::string s;
    // GoogleTest takes only letters, digits and underscores in these names, and they must differ
    // within a suite. The cast is needed because isalnum() is undefined for negative values.
    for (const char* c = info.param.name; *c; ++c)
        s += std::isalnum(uint8_t(*c)) ? *c : '_';
    return s;
}

class HostSide : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostSide, Replays) {
    // Each case gets a fresh host process. Declared before the peers, it is stopped after their
    // destruction.
    HostReplay host;
    std::vector<Peer> peers = host.join(GetParam().nicks);
    GetParam().replay(host, peers);
}

INSTANTIATE_TEST_SUITE_P(Chat, HostSide, ::testing::ValuesIn(kHostCases),
                         caseName<::testing::TestParamInfo<HostCase>>);

// ---- the real client, a raw host

// A raw host on a loopback port of its own; one connection at a time.
class RawHost {
  public:
    RawHost() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system picks a free one, which getsockname() then reports.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~RawHost() {
        if (peer_ >= 0) ::close(peer_);
        ::close(fd_);
    }
    // Waits for the client's connection while the client's loop runs.
    bool accept(milliseconds within) {
        // The client lives in this same thread, so a blocking accept would stop the very loop that
        // has to connect; until() runs that loop between checks.
        return until(
            [&] {
                pollfd p{fd_, POLLIN, 0};
                // The listening socket is a blocking one, so accept4() is called only when a
                // connection is waiting.
                if (::poll(&p, 1, 0) != 1) return false;
                if (peer_ >= 0) ::close(peer_);
                // Non-blocking, so that the loop in heard() ends once the data is used up instead
                // of hanging.
                peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                return peer_ >= 0;
            },
            within);
    }
    void send(const std::string& bytes) const {
        // One call for all the bytes, as the replays depend on their arriving together. With
        // MSG_NOSIGNAL a closed connection fails the check instead of killing the process by
        // SIGPIPE.
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void close() {
        ::close(peer_);
        // Keeps the destructor and the next accept() from closing a descriptor number that may
        // have been reused.
        peer_ = -1;
    }
    // What the client sent within the time.
    std::string heard(milliseconds within) {
        std::string got;
        until(
            [&] {
                char buf[4096];
                for (ssize_t n; (n = ::recv(peer_, buf, sizeof buf, 0)) > 0;)
                    got.append(buf, size_t(n));
                // Never done early: the whole time is used, so an answer too many is heard as
                // well.
                return false;
            },
            within);
        return got;
    }
    // Runs the client's loop until done() holds or the time is up.
    static bool until(const std::function<bool()>& done, milliseconds within) {
        const auto end = Clock::now() + within;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Checked before the deadline, so done() is asked at least once however short the
            // time.
            if (done()) return true;
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(2ms);
        }
    }
    uint16_t port = 0;

  private:
    int fd_ = -1, peer_ = -1;
};

struct LiveClient {
    // The settings and the nick are filled in before ClientConnect() starts the connection.
    LiveClient(uint16_t port) {
        settings.ChatHost = "127.0.0.1";
        settings.ChatPort = port;
        area.nick = "Tarn";
        chat.ClientConnect();
    }
    bexil::SteadyClock clock;
    bexil::MessageQueue queue;
    bexil::test::FakeDialogs dialogs;
    bexil::Guard guard{dialogs, queue};
    bexil::ManualTimerFactory timers;
    bexil::QtTcpFactory tcp;
    bexil::test::FakeChatArea area;
    bexil::Settings settings;
    // Declared last because it is built from the members above; it is therefore destroyed first,
    // while they still exist.
    bexil::Chat chat{bexil::ChatEnv{tcp, timers, clock, guard, area, settings, {}}};
};

// The expectations are exact: an empty answer means the client must send nothing, and an empty
// users list that none are shown.
struct ClientCase {
    const char* name;
    std::string replay;
    std::vector<std::string> shown;
    std::string answer;
    std::vector<bexil::ChatUser> users;
};

void PrintTo(const ClientCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kClosedLine = "\xD1\xE5\xF0\xE2\xE5\xF0 \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED.";

// The third replay begins with "10", which is the request "1" followed by a line of type 0, not a
// type ten.
const ClientCase kClientCases[] = {
    {"a list and a nick request in one segment: the request is answered",
     "2Hosta\x98"
     "Alfa\x98"
     "1",
     {},
     "1Tarn",
     {{"Hosta", bexil::kHostIcon}, {"Alfa", bexil::kClientIcon}}},
    {"two lines in one segment are shown as two lines",
     "0[12:00:00]  Bob:  first line0[12:00:00]  Bob:  second line",
     {"[12:00:00]  Bob:  first line", "[12:00:00]  Bob:  second line"},
     "",
     {}},
    {"a nick request and a line: answered and shown",
     "10[21:00:01]  Nova:  hi all",
     {"[21:00:01]  Nova:  hi all"},
     "1Tarn",
     {}},
};

class ClientSide : public ::testing::TestWithParam<ClientCase> {};

TEST_P(ClientSide, Replays) {
    RawHost host;
    LiveClient client(host.port);
    ASSERT_TRUE(host.accept(3s));
    // The system completes a connection before the client's loop has noticed it, so being accepted
    // is not enough.
    ASSERT_TRUE(RawHost::until([&] { return client.chat.client().active(); }, 3s));
    // Drops what the client showed while connecting.
    client.area.lines.clear();
    host.send(GetParam().replay);
    // This has to come first: the client reads, answers and shows lines only while heard() runs
    // its loop.
    EXPECT_EQ(host.heard(3 * kPoll), GetParam().answer);
    EXPECT_EQ(client.area.lines, GetParam().shown);
    EXPECT_EQ(client.area.users, GetParam().users);
    // Drained before the errors are looked at, so that anything the guard left in the queue counts
    // too.
    client.queue.drain();
    // errors[0] is evaluated only when the check fails, so an empty list is never indexed.
    EXPECT_TRUE(client.dialogs.errors.empty()) << client.dialogs.errors[0];
}

INSTANTIATE_TEST_SUITE_P(Chat, ClientSide, ::testing::ValuesIn(kClientCases),
                         caseName<::testing::TestParamInfo<ClientCase>>);

TEST(ClientSideClose, AfterTheHostClosesReconnectIsOfferedAndConnectsAgain) {
    RawHost host;
    LiveClient client(host.port);
    ASSERT_TRUE(host.accept(3s));
    ASSERT_TRUE(RawHost::until([&] { return client.chat.client().active(); }, 3s));
    host.send("0[12:00:03]  Hosta:  closing");
    // Follows the line at once: the client must show the line before it reports the close.
    host.close();
    ASSERT_TRUE(RawHost::until([&] { return !client.chat.client().active(); }, 3s));
    // Guards the index size() - 2 in the next check.
    ASSERT_GE(client.area.lines.size(), 2u);
    EXPECT_EQ(client.area.lines[client.area.lines.size() - 2], "[12:00:03]  Hosta:  closing");
    // Only the end is compared, since what stands before it in the line is not fixed here.
    EXPECT_TRUE(client.area.lines.back().ends_with(kClosedLine));
    EXPECT_TRUE(client.area.reconnectVisible);
    EXPECT_TRUE(client.area.readOnly);
    EXPECT_FALSE(host.accept(2 * kPoll)) << "it does not reconnect by itself";
    client.chat.bReconClick();
    // host.close() ended just the one connection; the listening socket kept its port for this
    // second one.
    EXPECT_TRUE(host.accept(3s));
    EXPECT_TRUE(RawHost::until([&] { return !client.area.readOnly; }, 3s));
    EXPECT_FALSE(client.area.reconnectVisible);
}

} // namespace

int main(int argc, char** argv) {
    // Qt's event loop and sockets need the application object, so it is made before the tests and
    // outlives them all.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
