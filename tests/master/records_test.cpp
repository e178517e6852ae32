// Server records into TServ entries, and their ping probes answered by game
// servers of the test's own on loopback addresses.
#include "master/records.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

using namespace bexil;
using namespace bexil::test;
using namespace std::string_literals;

namespace {

// The s suffix takes the literal's full length. Converted from a plain character pointer, the
// string would stop at its leading zero byte and come out empty.
const std::string kProbe = "\x00\x01\x05\x01\x48"s;

// The text fields of an entry, held together so that one comparison covers them and a mismatch
// prints the whole record.
struct Fields {
    std::string ip, host, map, type, load;
    bool operator==(const Fields&) const = default;
};

// googletest finds this by argument-dependent lookup when a comparison fails. PrintToString quotes
// and escapes each field, so an empty field or a stray line feed shows in the message.
void PrintTo(const Fields& f, std::ostream* os) {
    *os << testing::PrintToString(f.ip) << " " << testing::PrintToString(f.host) << " "
        << testing::PrintToString(f.map) << " " << testing::PrintToString(f.type) << " "
        << testing::PrintToString(f.load);
}

// Ping and PingSent stay out, because they depend on the clock and the replies and not on the
// record's text.
Fields fieldsOf(const TServ& s) {
    return {s.IP, s.HostName, s.Map, s.GameType, s.Load};
}

// The letter at the front is skipped, then address, host and map are each cut at their carriage
// return. Of what is left, characters 0, 2 and 4 are the type, the load and the maximum, whatever
// stands between them. In "2x3y9" these are '2', '3' and '9', which gives TDM and 3/9.
TEST(AddServ, FieldsAreCutAtCarriageReturnsAndTakenByPosition) {
    struct Case {
        const char* name;
        std::string record;
        Fields fields;
    };
    const Case cases[] = {
        {"the example record",
         "L192.0.2.1\rAlpha\rkel\r3\r2\r8\r\n",
         {"192.0.2.1", "Alpha", "kel", "CTF", "2/8"}},
        {"colour codes are kept",
         "L10.0.0.1\r^1Red^7\rvashra\r0\r0\r4\r\n",
         {"10.0.0.1", "^1Red^7", "vashra", "DM", "0/4"}},
        {"separators are not examined",
         "L10.0.0.1\rh\rm\r2x3y9\n",
         {"10.0.0.1", "h", "m", "TDM", "3/9"}},
        {"anything further is ignored",
         "L10.0.0.1\rh\rm\r7\r1\r2\rmore\rfields\r\n",
         {"10.0.0.1", "h", "m", "DOM", "1/2"}},
        {"empty fields", "L\r\r\r6\r1\r2\r\n", {"", "", "", "PRAC", "1/2"}},
        {"no carriage return at all", "L192.0.2.1\n", {"", "", "", "1", "2/0"}},
        {"host name without its CR", "L1.2.3.4\rHost\n", {"1.2.3.4", "", "", "H", "s/0"}},
        {"map without its CR", "L1.2.3.4\rh\rmap\n", {"1.2.3.4", "h", "", "m", "p/0"}},
        // Too short for the positional characters: never empty, always three.
        {"only the kind", "L\n", {"", "", "", "?", "0/0"}},
        {"no line feed either", "L", {"", "", "", "?", "0/0"}},
        {"nothing at all", "", {"", "", "", "?", "0/0"}},
        {"type only", "L1.1.1.1\rh\rm\r3\n", {"1.1.1.1", "h", "m", "CTF", "0/0"}},
        {"type and separator", "L1.1.1.1\rh\rm\r3\r\n", {"1.1.1.1", "h", "m", "CTF", "0/0"}},
        {"no maximum", "L1.1.1.1\rh\rm\r3\r5\r\n", {"1.1.1.1", "h", "m", "CTF", "5/0"}},
        {"line feed as a character", "L1.1.1.1\rh\rm\r\n\n", {"1.1.1.1", "h", "m", "\n", "0/0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the record under test is the single entry, at index 0.
        Rig r;
        r.core().AddServ(c.record);
        ASSERT_EQ(r.core().list().Servs.size(), 1u);
        const TServ& s = r.core().list().Servs[0];
        EXPECT_EQ(fieldsOf(s), c.fields);
        EXPECT_EQ(s.Ping, -1);
        // The clock is not advanced in between, so the entry's time stamp must equal it exactly.
        EXPECT_EQ(s.PingSent, r.clock.now());
    }
}

TEST(AddServ, GameTypeCharacterOfEveryByte) {
    // '1' and '5' have no name here, so like all the other unnamed bytes they must come through as
    // themselves.
    const std::map<char, std::string> named{{'0', "DM"},   {'2', "TDM"},  {'3', "CTF"},
                                            {'4', "RAIL"}, {'6', "PRAC"}, {'7', "DOM"}};
    // The record's parser alone.
    for (int b = 0; b < 256; ++b) {
        const char c = char(b);
        if (c == '\r') continue; // would end the map field instead
        // The s suffix makes the left side a std::string, so + c appends one character. On a bare
        // literal it would move the pointer by the value of c.
        const TServ serv = parseServerRecord("L1.2.3.4\rh\rm\r"s + c + "\r1\r2\r\n");
        const auto it = named.find(c);
        // Built from a count and a character so that the zero byte too gives a string of length
        // one.
        const std::string expected = it == named.end() ? std::string(1, c) : it->second;
        EXPECT_EQ(serv.GameType, expected) << "byte " << b;
        EXPECT_EQ(serv.Load, "1/2") << "byte " << b;
    }
}

// The names contain line feeds and zero bytes, so the stream cannot be split into records at those
// bytes alone.
TEST(AddServ, EveryByteAndVeryLongNamesComeThroughTheStream) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        if (b != '\r') everyByte += char(b);
    const std::string longName(60 * 1024, 'n');
    // Longer than 65535, so a length kept in 16 bits would cut it short.
    const std::string longMap(70000, 'm');
    Rig r;
    // Both records and the end of the list arrive in one feed. The suffix on the last literal
    // keeps its closing zero byte in the stream.
    r.feed(Rig::record("192.0.2.1", everyByte, everyByte, '0', '1', '2') +
           Rig::record("192.0.2.2", longName, longMap, '3', '4', '5') + "E\n\0"s);
    ASSERT_EQ(r.core().list().Servs.size(), 2u);
    EXPECT_EQ(r.core().list().Servs[0].HostName, everyByte);
    EXPECT_EQ(r.core().list().Servs[0].Map, everyByte);
    EXPECT_EQ(r.core().list().Servs[1].HostName, longName);
    EXPECT_EQ(r.core().list().Servs[1].Map, longMap);
    EXPECT_EQ(r.core().list().Servs[1].Load, "4/5");
    EXPECT_TRUE(r.core().master().ListComplete());
    // The shown list is brought up to date by a deferred redraw, which has to run before its size
    // is checked.
    r.core().flushDeferred();
    EXPECT_EQ(r.core().list().FilteredServs.size(), 2u);
}

// ---- probes and replies

constexpr const char* kServerIp = "127.0.0.5";

// Runs the scanner on real loopback sockets while its time comes from a manual clock. A test lists
// a server, advances the clock, replies from the peer and pumps until the entry has its ping.
class Probes : public ::testing::Test {
  public:
    explicit Probes(uint32_t start = 1000000) : rig(start) {}
    void SetUp() override {
        ASSERT_TRUE(server.bound) << kServerIp << ":10003 is taken";
        // Pings must come from the manual clock here. Timed by the datagram's real arrival they
        // would not follow clock.advance, and the exact values below could not be expected.
        core.probes().setPingFromArrival(false);
        ASSERT_TRUE(core.net().OpenSockets(kLocalTcpPort)) << core.net().NetError;
        // Hands the queued socket notifications to the scanner. Without this hook, draining the
        // queue would not bring a reply to the list.
        rig.queue.setHook([this](const Message& m, bool& handled) { core.AppMessage(m, handled); });
    }
    // The list holds `ip`; returns the probe the game server got.
    std::optional<Datagram> listed(const std::string& ip, const UdpPeer& at) {
        // Feeding the record is what sends the probe. The result is empty if nothing reached the
        // peer, so callers check it before replying to it.
        rig.feed(Rig::record(ip, "host", "map", '0', '1', '8'));
        return at.receive();
    }
    // Waits for the first ping of a row and therefore needs a row that still has -1. On a row that
    // already has a ping it is true at once and proves nothing.
    bool replyTaken(int index) {
        return pumpUntil(rig, [&] { return core.list().Servs[size_t(index)].Ping != -1; });
    }
    // Gives whatever was sent time to arrive and be handled.
    void settle() {
        // For tests that expect no change and so have no condition to wait for. Several rounds
        // leave room for a notification that comes in late.
        for (int i = 0; i < 3; ++i) {
            rig.watcher.pollOnce(50);
            rig.queue.drain();
        }
    }

    // Declared before core, which is a reference taken from it. Members are initialised in the
    // order of their declaration.
    Rig rig;
    Scanner& core = rig.core();
    UdpPeer server{kServerIp, kGamePort};
};

TEST_F(Probes, EachRecordSendsTheFiveByteProbeFromThePortAboveTheMasterOne) {
    const auto probe = listed(kServerIp, server);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->data, kProbe);
    EXPECT_EQ(probe->port, kLocalTcpPort + 1);
    // The same address listed twice is probed twice.
    const auto again = listed(kServerIp, server);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, kProbe);
    // The two records gave two probes; a third would still be waiting here.
    EXPECT_FALSE(server.receive(50));
}

TEST_F(Probes, PingIsHalfTheTimeToTheReplyAndAtMost999) {
    // Half the time is rounded down, then capped: 3 gives 1, 1997 gives 998, and 2000 would give
    // 1000 but stays at 999. A reply after 0 ms gives ping 0, which is still distinct from the -1
    // of no reply.
    const struct {
        uint32_t after;
        int32_t ping;
    } cases[] = {{0, 0},      {1, 0},      {3, 1},      {250, 125},   {1997, 998},
                 {1998, 999}, {1999, 999}, {2000, 999}, {600000, 999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        // Puts each case's record at row 0 with no ping yet, as replyTaken(0) requires.
        core.list().clearRecords();
        const auto probe = listed(kServerIp, server);
        ASSERT_TRUE(probe);
        rig.clock.advance(c.after);
        server.replyTo(*probe, "any content");
        ASSERT_TRUE(replyTaken(0));
        EXPECT_EQ(core.list().Servs[0].Ping, c.ping);
        // Zero means that no reply is awaited any more; a further one finds nothing to time.
        EXPECT_EQ(core.list().Servs[0].PingSent, 0u);
        // The reply redraws: the shown copy carries the ping too.
        EXPECT_EQ(core.list().FilteredServs.at(0).Ping, c.ping);
    }
}

class ProbesNearTheWrap : public Probes {
  protected:
    // Unsigned arithmetic makes this 4294967196, which is 100 ticks before the counter returns to
    // zero.
    ProbesNearTheWrap() : Probes(0u - 100u) {}
};

TEST_F(ProbesNearTheWrap, ElapsedTimeIsTakenAcrossTheWrap) {
    const auto probe = listed(kServerIp, server);
    ASSERT_TRUE(probe);
    rig.clock.advance(250); // now 150, after the wrap
    server.replyTo(*probe, "x");
    ASSERT_TRUE(replyTaken(0));
    // 150 minus 4294967196 is 250 in 32-bit unsigned arithmetic, and half of that is 125. A signed
    // or wider subtraction would give a huge or negative time.
    EXPECT_EQ(core.list().Servs[0].Ping, 125);
}

TEST_F(Probes, ServerThatNeverAnswersKeepsNoPing) {
    ASSERT_TRUE(listed(kServerIp, server));
    rig.clock.advance(5000);
    settle();
    EXPECT_EQ(core.list().Servs[0].Ping, -1);
}

TEST_F(Probes, SecondReplyIsDropped) {
    const auto probe = listed(kServerIp, server);
    ASSERT_TRUE(probe);
    rig.clock.advance(250);
    server.replyTo(*probe, "first");
    ASSERT_TRUE(replyTaken(0));
    // Far from the first delay on purpose: if the second reply were taken, the ping would become
    // 999 and not stay at 125.
    rig.clock.advance(5000);
    server.replyTo(*probe, "again");
    settle();
    EXPECT_EQ(core.list().Servs[0].Ping, 125);
}

TEST_F(Probes, PingAgainProbesOnceMoreAndTakesOneMoreReply) {
    const auto probe = listed(kServerIp, server);
    ASSERT_TRUE(probe);
    rig.clock.advance(250);
    server.replyTo(*probe, "first");
    ASSERT_TRUE(replyTaken(0));
    // The row is selected in the shown list, so the deferred redraw must have put the record there
    // first.
    core.flushDeferred();
    ASSERT_TRUE(core.list().selectRow(0));

    rig.clock.advance(5000);
    const uint32_t sentAt = rig.clock.now();
    core.pbPingAgainClick();
    const auto again = server.receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data, kProbe);
    // The old ping stays shown until the reply, which is timed from now.
    EXPECT_EQ(core.list().Servs[0].PingSent, sentAt);
    EXPECT_EQ(core.list().FilteredServs[0].Ping, 125);
    rig.clock.advance(40);
    server.replyTo(*again, "second");
    // Waits for the new value itself. replyTaken would return at once here, because the old ping
    // of 125 is already something other than -1.
    ASSERT_TRUE(pumpUntil(rig, [&] { return core.list().Servs[0].Ping == 20; }));
    EXPECT_EQ(core.list().FilteredServs[0].Ping, 20);
    EXPECT_EQ(core.list().Servs[0].PingSent, 0u);
    // One reply per asking: a late duplicate changes nothing.
    rig.clock.advance(3000);
    server.replyTo(*again, "duplicate");
    settle();
    EXPECT_EQ(core.list().Servs[0].Ping, 20);
    // Nothing selected: nothing to probe.
    core.list().SelectedServ = -1;
    core.pbPingAgainClick();
    EXPECT_FALSE(server.receive(50));
}

// A reply is matched by its address, not by the probe it answers. The reply to the first probe
// comes 200 ms after that probe but 100 ms after the second, and the later entry gets 50. The
// other reply then finds that entry served and does not fall back to the earlier one.
TEST_F(Probes, SameAddressTwiceOnlyTheLaterEntryGetsThePing) {
    const auto first = listed(kServerIp, server);
    rig.clock.advance(100);
    const auto second = listed(kServerIp, server);
    ASSERT_TRUE(first && second);
    rig.clock.advance(100);
    server.replyTo(*first, "one");
    ASSERT_TRUE(replyTaken(1));
    server.replyTo(*second, "two");
    settle();
    EXPECT_EQ(core.list().Servs[0].Ping, -1);
    EXPECT_EQ(core.list().Servs[1].Ping, 50);
}

TEST_F(Probes, RepliesThatChangeNothing) {
    using Step = std::function<void(Probes&, const Datagram&)>;
    // prepare runs after the probe has arrived and before the list is recorded; reply is the step
    // that must leave that list and its redraw count alone.
    struct Case {
        const char* name;
        Step prepare, reply;
        bool takenLater; // the datagram still waits and counts at its own notification
    };
    const Case cases[] = {
        {"from another port", nullptr,
         [](Probes&, const Datagram& p) { UdpPeer(kServerIp, kGamePort + 1).replyTo(p, "x"); },
         false},
        {"from an unlisted address", nullptr,
         [](Probes&, const Datagram& p) { UdpPeer("127.0.0.6", kGamePort).replyTo(p, "x"); },
         false},
        {"an empty datagram", nullptr,
         [](Probes& t, const Datagram& p) { t.server.replyTo(p, ""); }, false},
        {"after a new request emptied the list",
         [](Probes& t, const Datagram&) { t.rig.connectedWithVersion(); },
         [](Probes& t, const Datagram& p) { t.server.replyTo(p, "x"); }, false},
        {"a notification that carries an error", nullptr,
         [](Probes& t, const Datagram& p) {
             // The datagram is already on its way to the socket, but only the posted message is
             // drained. Its error must keep the handler from reading, so the datagram stays for
             // the notification of its own.
             t.server.replyTo(p, "x");
             Message m;
             m.msg = MsgUdpSocket;
             m.lparam = makeSelectLParam(FdRead, 10054);
             t.rig.queue.post(m);
             t.rig.queue.drain();
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core.list().clearRecords();
        // A new stream: the master has not answered yet.
        core.master().reset();
        const auto probe = listed(kServerIp, server);
        ASSERT_TRUE(probe);
        rig.clock.advance(300);
        if (c.prepare) c.prepare(*this, *probe);
        // Redraws still owed for the listing or for prepare are done now, so that they are not
        // counted against the reply.
        core.flushDeferred();
        const std::vector<TServ> before = core.list().Servs;
        const int redraws = rig.window.listChanges;

        c.reply(*this, *probe);
        // Where the datagram still waits, settling would deliver it and change the list before the
        // comparison.
        if (!c.takenLater) settle();
        core.flushDeferred();
        EXPECT_EQ(core.list().Servs, before);
        EXPECT_EQ(rig.window.listChanges, redraws);
        // The new request left no entry that a further reply could reach.
        if (before.empty()) continue;
        // The socket still reports what comes next.
        if (!c.takenLater) server.replyTo(*probe, "real");
        ASSERT_TRUE(replyTaken(0));
        // Half of the 300 ms since the probe. The ignored datagram has neither ended the wait nor
        // moved its start.
        EXPECT_EQ(core.list().Servs[0].Ping, 150);
    }
}

// The rounds of repeated probes take the replies; the list's pings stay as they were.
TEST_F(Probes, ATapTakesEveryReplyFromAGamePortAndLeavesThePings) {
    const auto probe = listed(kServerIp, server);
    ASSERT_TRUE(probe);
    std::vector<std::string> tapped;
    core.session().probeReplyTap = [&](const std::string& address, double) {
        tapped.push_back(address);
    };
    core.flushDeferred();
    const int redraws = rig.window.listChanges;
    // tappedAfter is a running total, so the last two steps stay at 2: another port and an empty
    // datagram do not reach the tap.
    struct {
        const char* what;
        std::function<void()> reply;
        size_t tappedAfter;
    } steps[] = {
        {"a reply", [&] { server.replyTo(*probe, "x"); }, 1},
        {"its duplicate", [&] { server.replyTo(*probe, "x"); }, 2},
        {"another port", [&] { UdpPeer(kServerIp, kGamePort + 1).replyTo(*probe, "x"); }, 2},
        {"an empty datagram", [&] { server.replyTo(*probe, ""); }, 2},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.what);
        st.reply();
        settle();
        EXPECT_EQ(tapped.size(), st.tappedAfter);
    }
    EXPECT_EQ(tapped, (std::vector<std::string>{kServerIp, kServerIp}));
    core.flushDeferred();
    EXPECT_EQ(core.list().Servs[0].Ping, -1);
    EXPECT_EQ(rig.window.listChanges, redraws);
    // Without the tap the list takes its ping again.
    core.session().probeReplyTap = nullptr;
    rig.clock.advance(40);
    server.replyTo(*probe, "x");
    ASSERT_TRUE(replyTaken(0));
    // Half of the 40 ms since the one probe was sent, which shows that the tapped replies left the
    // entry still waiting with its send time intact.
    EXPECT_EQ(core.list().Servs[0].Ping, 20);
}

TEST(ProbeAddress, TextThatIsNoIPv4AddressSendsNoProbe) {
    // Bound to every local address, so a probe sent to an unexpected loopback address by a lenient
    // reading of the text would be caught too.
    UdpPeer anyLocal("0.0.0.0", kGamePort);
    ASSERT_TRUE(anyLocal.bound) << "UDP port 10003 is taken";
    Rig r;
    ASSERT_TRUE(r.core().net().OpenSockets(kLocalTcpPort)) << r.core().net().NetError;
    const std::string noAddress[] = {"",        "not.an.ip",       "256.1.1.1", "1.2.3.4.5",
                                     "0.0.0.0", "255.255.255.255", "1.2.3.x",   "127.0.0.1\x01"};
    for (const auto& ip : noAddress)
        r.feed(Rig::record(ip, "h", "m", '0', '1', '2'));
    // The valid record goes last. Its probe shows that sending works, so the silence after it
    // means something.
    r.feed(Rig::record("127.0.0.1", "h", "m", '0', '1', '2'));
    const auto probe = anyLocal.receive();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->data, kProbe);
    EXPECT_FALSE(anyLocal.receive(100)) << "a probe went to a text that is no address";
    // Text that cannot be probed still makes an entry; it just never gets a ping.
    ASSERT_EQ(r.core().list().Servs.size(), std::size(noAddress) + 1);
    for (const auto& s : r.core().list().Servs)
        EXPECT_EQ(s.Ping, -1);
}

} // namespace

namespace {

// Regression: a reply taken while the log's error box was open (inside
// AddServ, before the redraw of its record) indexed past the shown list's
// bookkeeping.
TEST_F(Probes, AReplyDuringTheLogsErrorBoxReachesTheShownList) {
    // Listed while logging is still off, so no box opens for it and the shown list has a row
    // before the second record comes.
    rig.feed(Rig::record("127.0.0.9", "first", "map", '0', '1', '8'));
    core.settings().LogsOn = 1;
    // A folder that does not exist makes the log write fail, and that opens the error box while
    // the next record is being added.
    core.settings().LogsDir = "/nonexistent-bexil-folder/";
    bool replied = false;
    // Runs inside the feed below. The second record is already at index 1 and probed by then, and
    // replyTaken pumps messages from within that call.
    rig.dialogs.onBox = [&] {
        const auto probe = server.receive();
        ASSERT_TRUE(probe);
        server.replyTo(*probe, "x");
        replied = replyTaken(1);
    };
    rig.feed(Rig::record(kServerIp, "second", "map", '0', '1', '8'));
    ASSERT_EQ(rig.dialogs.boxes.size(), 1u);
    // An ASSERT inside the callback leaves just the callback, so its success has to be checked out
    // here.
    ASSERT_TRUE(replied);
    ASSERT_EQ(core.list().FilteredServs.size(), 2u);
    EXPECT_EQ(core.list().FilteredServs[1].IP, kServerIp);
    // Checks the shown copy against the entry, since the reply came before the redraw that
    // normally follows a new record.
    EXPECT_EQ(core.list().FilteredServs[1].Ping, core.list().Servs[1].Ping);
    EXPECT_NE(core.list().FilteredServs[1].Ping, -1);
}

} // namespace
