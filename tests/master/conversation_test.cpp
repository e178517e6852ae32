// The conversation with the master server: records cut anywhere, the refresh
// gates and timer checks on the manual clock, and the bytes on the wire. What
// is the conversation's own runs on a fake link; what the window's hub makes
// of it (panels, drawing, buttons, the reconnect) runs on the rig.
#include "master/records.h"
#include "tests/support/fake_link.h"
#include "tests/support/loopback.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace bexil;
using namespace bexil::test;
using namespace std::string_literals;

namespace {

// Each record from the master ends in a newline and a NUL. The s suffix keeps that NUL: built from
// a plain literal, the string would stop before it and the record would never end.
const std::string kV = "V075\n\0"s;
const std::string kK = "K\n\0"s;
const std::string kE = "E\n\0"s;
// Requests to the master end in CR LF with no NUL. Each is four bytes long, which is why the tests
// read four bytes at a time from the wire.
const std::string kG = "?G\r\n", kKeep = "?K\r\n", kAskVersion = "?V\r\n";

// One record of every kind, an unknown one among them.
const std::string kStream = kV + Rig::record("192.0.2.1", "^1Red^7Alpha", "kel", '3', '2', '8') +
                            kK + "Zjunk\r\n\0"s +
                            Rig::record("192.0.2.2", "Beta", "ulma", '0', '0', '4') + kE;
// What describe() must give for kStream however it is cut. Type '3' becomes CTF and '0' DM, '2'
// and '8' become the load 2/8, V075 becomes 0.75, and -1 is the ping of a server not measured yet.
// The unknown Z record leaves no trace.
const std::string kStreamEnd = "192.0.2.1|^1Red^7Alpha|kel|CTF|2/8|-1;"
                               "192.0.2.2|Beta|ulma|DM|0/4|-1;"
                               "complete=1 ready=1 carry=[] panel=[Bexil Version: 0.75]";

// What the conversation's client is handed, kept as the session keeps it:
// the servers of the list asked for last, and the version text.
class RecordingClient : public MasterClient {
  public:
    void versionReceived(const std::string& text, const std::string&) override {
        versionText = text;
    }
    void serverRecord(const std::string& record) override {
        Servs.push_back(parseServerRecord(record));
    }
    void listEnded() override {}
    // A new request empties the list, so a test can tell from an empty Servs that the conversation
    // has asked again.
    void listRequested() override { Servs.clear(); }
    void connectFailed(uint16_t) override {}
    void connectionClosed() override {}
    // The pointer is never over the refresh button here, so hovering cannot open the time gate in
    // tests on the fake link.
    bool refreshHovered() const override { return false; }
    void refreshButtonRedraw() override {}

    std::vector<TServ> Servs;
    std::string versionText;
};

// The conversation alone on a fake link, driven as the session drives it.
struct ConversationRig {
    // The hook hands socket messages from the queue to the conversation. It captures this, so a
    // rig must stay where it was built. The default start tick is far from the 32-bit wrap; the
    // wrap tests pass their own.
    explicit ConversationRig(uint32_t startTick = 1000000) : clock(startTick) {
        queue.setHook([this](const Message& m, bool&) {
            if (m.msg == MsgTcpSocket) master.handleTcp(m);
        });
    }
    // A read of the stream handed straight to processMessage.
    void feed(const std::string& bytes) { master.processMessage(bytes); }
    // Start-up: a new stream, the connect and its notification; `first` is
    // what went out first.
    bool start(std::string& first) {
        master.reset();
        master.ConnectToBexil();
        // Exactly one connect is expected, and it must exist before its notification is delivered
        // by hand below.
        if (link.connects != 1) return fail("no connect");
        notify(FdConnect);
        first = link.read(4);
        return first.empty() ? fail("nothing sent after connecting") : true;
    }
    // Returns false so that a step can record its reason and give up in one statement; the tests
    // print the reason from failure.
    bool fail(const std::string& why) {
        failure = why;
        return false;
    }
    // Calls the handler directly instead of posting to the queue, so all effects of the event have
    // happened when this returns.
    void notify(uint16_t event, uint16_t error = 0) {
        Message m;
        m.msg = MsgTcpSocket;
        m.lparam = makeSelectLParam(event, error);
        master.handleTcp(m);
    }
    // The master sends: one read notice; then whether done() holds.
    bool masterSends(const std::string& bytes, const std::function<bool()>& done) {
        // The bytes must be queued before the notice, because handling the notice is what reads
        // them.
        link.reads.push_back(bytes);
        notify(FdRead);
        // Checked once, without waiting: the notice has already been handled in full on this
        // thread.
        return done();
    }
    // The version record; the first list request is the answer.
    bool version(std::string& answer) {
        // The explicit length of 6 counts the NUL: V, 0, 7, 5, newline, NUL. Without it the record
        // would lack its terminator and MasterReady() would stay false.
        if (!masterSends(std::string("V075\n\0", 6), [&] { return master.MasterReady(); }))
            return false;
        answer = link.read(4);
        return true;
    }
    bool endOfList() {
        return masterSends(std::string("E\n\0", 3), [&] { return master.ListComplete(); });
    }
    // The 100 ms tick's share of the conversation.
    void tick() { master.Timer1Timer(); }

    ManualClock clock;
    MessageQueue queue;
    FakeDialogs dialogs;
    Guard guard{dialogs, queue};
    Settings settings;
    FakeLink link;
    RecordingClient client;
    // Members are built in order of declaration, and the conversation is built from the ones above
    // it, so it has to stay below them.
    MasterConversation master{link, queue, clock, guard, settings, client};
    std::string failure;
};

// Puts the servers, both state flags, the carry and the version text into one string, so one
// comparison covers the whole outcome of a stream. The flags print as 1 or 0.
std::string describe(const std::vector<TServ>& servs, const MasterConversation& master,
                     const std::string& panel) {
    std::string d;
    for (const auto& v : servs)
        d += v.IP + "|" + v.HostName + "|" + v.Map + "|" + v.GameType + "|" + v.Load + "|" +
             std::to_string(v.Ping) + ";";
    d += "complete=" + std::to_string(master.ListComplete()) +
         " ready=" + std::to_string(master.MasterReady());
    d += " carry=[" + master.RecvCarry() + "] panel=[" + panel + "]";
    return d;
}

std::string describe(Rig& r) {
    return describe(r.core().list().Servs, r.core().master(), r.window.panels[1]);
}

// The version text stands where the hub's status panel would show it.
std::string describe(const ConversationRig& c) {
    return describe(c.client.Servs, c.master, c.client.versionText);
}

TEST(RecordSplit, EverySplitIntoTwoReadsEndsTheSame) {
    // Both ends are included, so the first and the last round also feed an empty read, which must
    // change nothing. A fresh rig each time keeps one cut from hiding the result of another.
    for (size_t p = 0; p <= kStream.size(); ++p) {
        SCOPED_TRACE(p);
        ConversationRig r;
        r.feed(kStream.substr(0, p));
        r.feed(kStream.substr(p));
        ASSERT_EQ(describe(r), kStreamEnd);
    }
}

TEST(RecordSplit, EverySplitIntoThreeReadsEndsTheSame) {
    for (size_t p = 0; p <= kStream.size(); ++p) {
        // q starts at p, so the middle read can be empty too. The number of rounds grows with the
        // square of the stream length, which is why this runs on the light rig without a window.
        for (size_t q = p; q <= kStream.size(); ++q) {
            SCOPED_TRACE(std::to_string(p) + "," + std::to_string(q));
            ConversationRig r;
            r.feed(kStream.substr(0, p));
            r.feed(kStream.substr(p, q - p));
            r.feed(kStream.substr(q));
            ASSERT_EQ(describe(r), kStreamEnd);
        }
    }
}

// Runs on the full rig, so the status panels and the address box are checked as well as the
// conversation's own state. The string(1, c) form carries a NUL as a real byte.
TEST(RecordSplit, OneByteAReadEndsTheSame) {
    Rig r;
    for (char c : kStream)
        r.feed(std::string(1, c));
    EXPECT_EQ(describe(r), kStreamEnd);
    EXPECT_EQ(r.window.panels[0], "IP address:");
    EXPECT_TRUE(r.window.memoVisible);
}

TEST(RecordSplit, VersionCutAfterAKeepAliveWaitsInTheCarry) {
    Rig r;
    // The keep-alive is complete and is consumed; only the unfinished "V0" may remain. The next
    // read is joined to it, giving "V075" and its terminator.
    r.feed(kK + "V0");
    EXPECT_EQ(r.core().master().RecvCarry(), "V0");
    EXPECT_FALSE(r.core().master().MasterReady());
    r.feed("75\n\0"s);
    EXPECT_TRUE(r.core().master().MasterReady());
    EXPECT_EQ(r.window.panels[1], "Bexil Version: 0.75");
    EXPECT_EQ(r.core().master().RecvCarry(), "");
}

TEST(RecordSplit, RecordWhoseNulStartsTheNextReadIsHandledWhenTheNulArrives) {
    ConversationRig r;
    const std::string rec = Rig::record("192.0.2.7", "Host", "map", '2', '1', '9');
    // Everything but the last byte, so the data ends in the newline. A newline alone must not end
    // a record: the server stays out of the list and its bytes stay in the carry.
    r.feed(kV + rec.substr(0, rec.size() - 1));
    // The version before it is handled at once.
    EXPECT_TRUE(r.master.MasterReady());
    EXPECT_TRUE(r.client.Servs.empty());
    EXPECT_EQ(r.master.RecvCarry(), rec.substr(0, rec.size() - 1));
    r.feed("\0"s);
    ASSERT_EQ(r.client.Servs.size(), 1u);
    EXPECT_EQ(r.client.Servs[0].GameType, "TDM");
    EXPECT_EQ(r.master.RecvCarry(), "");
}

TEST(RecordSplit, UnknownRecordIsDroppedThroughItsTerminatorAndTheNextHandled) {
    // The first byte decides the kind of a record. The samples include one with nothing before its
    // newline, one with NULs in front, a lower-case l laid out like a server record, and a version
    // record behind a 0xFF byte.
    const std::string unknown[] = {"Z\n\0"s,        "\n\0"s,
                                   "\0\0\n\0"s,     "l192.0.2.9\rx\ry\r0\r1\r2\r\n\0"s,
                                   "\xFFV075\n\0"s, "?\x01\x02\x03\r\n\0"s};
    for (const auto& junk : unknown) {
        SCOPED_TRACE(testing::PrintToString(junk));
        ConversationRig r;
        r.feed(junk + Rig::record("192.0.2.3", "ok", "m", '4', '1', '2') + kE);
        ASSERT_EQ(r.client.Servs.size(), 1u);
        EXPECT_EQ(r.client.Servs[0].IP, "192.0.2.3");
        EXPECT_EQ(r.client.Servs[0].GameType, "RAIL");
        EXPECT_TRUE(r.master.ListComplete());
        // Shows that the V075 behind the 0xFF byte was not picked out of the middle of its record.
        EXPECT_FALSE(r.master.MasterReady());
        EXPECT_EQ(r.master.RecvCarry(), "");
    }
}

TEST(RecordSplit, UnterminatedDataIsBoundedAtOneMebibyte) {
    struct Case {
        const char* name;
        std::vector<size_t> reads; // sizes of reads of 'L' and 'x' without a terminator
        bool kept;
    };
    // The limit itself is still allowed. Over two reads, limit - 10 plus 10 bytes is kept, while
    // limit - 10 plus 11 is one byte too many and empties the whole carry, not just the excess.
    const Case cases[] = {{"exactly the limit in one read", {kCarryLimit}, true},
                          {"one byte over in one read", {kCarryLimit + 1}, false},
                          {"the limit reached over reads", {kCarryLimit - 10, 10}, true},
                          {"crossing the limit over reads", {kCarryLimit - 10, 11}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationRig r;
        bool first = true;
        for (size_t n : c.reads) {
            std::string bytes(n, 'x');
            // Only the very first byte is the record letter, so a kept carry reads as one long
            // server record when the terminator arrives.
            if (first) bytes[0] = 'L';
            first = false;
            r.feed(bytes);
        }
        EXPECT_EQ(r.master.RecvCarry().size(), c.kept ? kCarryLimit : 0u);
        // A kept carry is a server record once its terminator comes; a dropped
        // one leaves nothing for the terminator to end.
        r.feed("\n\0"s + kE);
        EXPECT_EQ(r.client.Servs.size(), c.kept ? 1u : 0u);
        EXPECT_TRUE(r.master.ListComplete());
        EXPECT_EQ(r.master.RecvCarry(), "");
    }
}

TEST(RecordSplit, EndOfListWithoutARequestStillCompletesAndRedraws) {
    Rig r;
    r.feed(kE);
    EXPECT_TRUE(r.core().master().ListComplete());
    EXPECT_FALSE(r.core().master().MasterReady());
    // The end of a list opens only the completeness gate. The time gate belongs to the cool-down
    // and the timer, so it stays shut here.
    EXPECT_FALSE(r.core().master().RefreshTimeOk());
    // The redraw is deferred, so the count is taken before the flush and must have grown after it.
    const int before = r.window.listChanges;
    r.core().flushDeferred();
    EXPECT_GT(r.window.listChanges, before);
}

// ---- on the wire

TEST(Wire, VersionRequestComesFirstAndTheListRequestFollowsTheVersion) {
    WiredRig w;
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    EXPECT_EQ(first, kAskVersion);
    EXPECT_FALSE(w.core().master().Disconnected());
    ASSERT_TRUE(w.version(answer));
    EXPECT_EQ(answer, kG);
    EXPECT_EQ(w.rig.window.panels[1], "Bexil Version: 0.75");
    EXPECT_EQ(w.rig.window.panels[0], "IP address:");
    EXPECT_EQ(w.core().master().LocalIP(), "127.0.0.1");
    EXPECT_EQ(w.rig.window.memoText, "127.0.0.1");
    EXPECT_TRUE(w.rig.window.memoVisible);
    // The version record has already triggered the list request, so a list is now under way and
    // the cool-down is running: both gates are shut again.
    EXPECT_FALSE(w.core().master().ListComplete());
    EXPECT_FALSE(w.core().master().RefreshTimeOk());
    // Nothing may follow the request: one version record leads to one list request.
    EXPECT_EQ(w.master.pending(), "");
}

TEST(Wire, VersionWhileAListIsIncompleteEmptiesItAndAsksAgain) {
    ConversationRig w;
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    ASSERT_TRUE(w.version(answer));
    ASSERT_TRUE(w.masterSends(Rig::record("192.0.2.1", "a", "m", '0', '1', '2') +
                                  Rig::record("192.0.2.2", "b", "m", '0', '1', '2'),
                              [&] { return w.client.Servs.size() == 2; }));
    // Moves the clock so the two requests have different cool-down ends. If the second request did
    // not restart the cool-down, its end would still be 200 ms earlier than the value expected
    // below.
    w.clock.advance(200);
    ASSERT_TRUE(w.masterSends(kV, [&] { return w.client.Servs.empty(); }));
    EXPECT_EQ(w.link.read(4), kG);
    EXPECT_FALSE(w.master.ListComplete());
    EXPECT_FALSE(w.master.RefreshTimeOk());
    EXPECT_EQ(w.master.RefreshCooldownEnd(), w.clock.now() + kCooldownMs);
}

enum class Ask { Click, CtrlR, Auto };

struct GateCase {
    // Becomes part of the test's name through the generator below, so it may hold only letters,
    // digits and underscores and must be unique in the table.
    const char* name;
    Ask ask;
    // Counted from the first list request, not from the end of the list.
    uint32_t msAfterRequest;
    bool listDone;
    bool requests;
};

// Each way of asking meets the same three situations. 999 and 1000 ms stand on both sides of the
// cool-down's end; at 5000 ms the time gate has long been free to open, so only the unfinished
// list can refuse the request.
const GateCase kGateCases[] = {
    {"ClickWithinTheCooldown", Ask::Click, 999, true, false},
    {"ClickAfterTheCooldown", Ask::Click, 1000, true, true},
    {"ClickWhileTheListIsIncomplete", Ask::Click, 5000, false, false},
    {"CtrlRWithinTheCooldown", Ask::CtrlR, 999, true, false},
    {"CtrlRAfterTheCooldown", Ask::CtrlR, 1000, true, true},
    {"CtrlRWhileTheListIsIncomplete", Ask::CtrlR, 5000, false, false},
    {"AutoWithinTheCooldown", Ask::Auto, 999, true, false},
    {"AutoAfterTheCooldown", Ask::Auto, 1000, true, true},
    {"AutoWhileTheListIsIncomplete", Ask::Auto, 5000, false, false},
};

class RefreshGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(RefreshGate, RequestGoesOutOnlyWhenBothGatesAreOpen) {
    const GateCase& c = GetParam();
    WiredRig w;
    Scanner& core = w.core();
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    ASSERT_TRUE(w.version(answer));
    // The manual clock has not moved since the list request went out, so this is the tick the
    // cool-down counts from.
    const uint32_t requestedAt = w.rig.clock.now();
    // The size of the rate does not matter here: the start-up deadline has passed, so the single
    // tick below already finds the automatic refresh due.
    if (c.ask == Ask::Auto) core.settings().RefreshRate = 60;
    ASSERT_TRUE(w.masterSends(Rig::record("192.0.2.1", "a", "m", '0', '1', '2'),
                              [&] { return core.list().Servs.size() == 1; }));
    w.rig.clock.advance(100);
    if (c.listDone) {
        ASSERT_TRUE(w.endOfList());
    }
    // Set from the request's tick rather than advanced, so the 100 ms above are not added to the
    // case's time.
    w.rig.clock.set(requestedAt + c.msAfterRequest);
    // The tick must come before the click or key, because the timer opens the time gate once the
    // cool-down is over. In the Auto cases this tick also sends the request.
    w.rig.timer1().fire();
    if (c.ask == Ask::Click) core.iRefreshClick();
    if (c.ask == Ask::CtrlR) core.FormKeyDown('R', true);
    // A request that should come gets a long wait; the refused cases wait only briefly, since they
    // have to sit out the whole time to show silence.
    EXPECT_EQ(w.master.read(4, c.requests ? 500 : 50), c.requests ? kG : "");
    EXPECT_EQ(core.list().Servs.size(), c.requests ? 0u : 1u);
    // A request that goes out makes the list incomplete again, so it counts as complete only where
    // it was finished and nothing was asked.
    EXPECT_EQ(core.master().ListComplete(), c.listDone && !c.requests);
}

INSTANTIATE_TEST_SUITE_P(Table, RefreshGate, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Wire, RKeyWithoutCtrlAsksNothing) {
    WiredRig w;
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    ASSERT_TRUE(w.version(answer));
    ASSERT_TRUE(w.endOfList());
    // Both gates are opened first, so the missing Ctrl is the only reason left for nothing to be
    // sent.
    w.rig.clock.advance(kCooldownMs);
    w.rig.timer1().fire();
    w.core().FormKeyDown('R', false);
    EXPECT_EQ(w.master.pending(50), "");
    EXPECT_TRUE(w.core().master().ListComplete());
}

TEST(Wire, KeepAliveEverySixtySecondsWhileTheListIsIncomplete) {
    ConversationRig w;
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    ASSERT_TRUE(w.version(answer));
    const uint32_t t = w.clock.now();
    const struct {
        uint32_t at;
        bool keepAlive;
    } ticks[] = {{100, false},    {59999, false}, {60000, true},  {60100, false},
                 {119999, false}, {120000, true}, {185000, true}, {185100, false}};
    for (const auto& k : ticks) {
        SCOPED_TRACE(k.at);
        w.clock.set(t + k.at);
        w.tick();
        EXPECT_EQ(w.link.read(4), k.keepAlive ? kKeep : "");
    }
    EXPECT_FALSE(w.master.ListComplete());
}

// The same steps on the rig and on the fake link.
ManualClock& clockOf(WiredRig& w) {
    return w.rig.clock;
}
ManualClock& clockOf(ConversationRig& w) {
    return w.clock;
}
void tick(WiredRig& w) {
    w.rig.timer1().fire();
}
void tick(ConversationRig& w) {
    w.tick();
}
const MasterConversation& masterOf(WiredRig& w) {
    return w.core().master();
}
const MasterConversation& masterOf(ConversationRig& w) {
    return w.master;
}
std::string readWire(WiredRig& w, size_t want) {
    return w.master.read(want);
}
std::string readWire(ConversationRig& w, size_t want) {
    return w.link.read(want);
}

// Ticks every 100 ms for `ms`, answering every list request with an empty
// list at once; returns the ticks (ms after the first request) that asked.
template <class R>
std::vector<uint32_t> autoRefreshes(R& w, uint32_t ms,
                                    const std::function<void(uint32_t)>& atTick = nullptr) {
    // The list must be complete on entry. Below, an incomplete list after a tick is taken to mean
    // that this tick asked for a new one.
    const uint32_t t = clockOf(w).now();
    std::vector<uint32_t> asked;
    for (uint32_t at = 100; at <= ms; at += 100) {
        clockOf(w).set(t + at);
        // Runs before the tick, so a setting changed or a click made at this time already counts
        // for the tick itself.
        if (atTick) atTick(at);
        tick(w);
        if (!masterOf(w).ListComplete()) {
            // Keep-alives may stand before it on the wire.
            std::string wire;
            // Reads until the list request turns up. Pieces are joined before searching, so a
            // request that arrives in two parts is still found.
            while (wire.find(kG) == std::string::npos) {
                const std::string more = readWire(w, kG.size());
                // When nothing comes in, the ticks gathered so far are thrown away and an empty
                // result is returned.
                if (more.empty()) return {};
                wire += more;
            }
            asked.push_back(at);
            // The clock stands still while the list is answered, so at the following tick only the
            // cool-down or the deadline can hold back a request.
            if (!w.endOfList()) return {};
        }
    }
    return asked;
}

TEST(Wire, AutomaticRefreshFollowsTheRate) {
    struct Case {
        uint16_t rate;
        std::vector<uint32_t> asked;
    };
    // The first deadline, set at start-up, has passed: the first tick with a
    // complete list moves it, and the refused refresh waits a whole period.
    const Case cases[] = {
        {0, {}}, {1, {1100, 2100, 3100, 4100, 5100, 6100, 7100}}, {3, {3100, 6100}}, {7, {7100}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        ConversationRig w;
        std::string first, answer;
        ASSERT_TRUE(w.start(first)) << w.failure;
        ASSERT_TRUE(w.version(answer));
        w.settings.RefreshRate = c.rate;
        ASSERT_TRUE(w.endOfList());
        EXPECT_EQ(autoRefreshes(w, 7500), c.asked);
    }
}

TEST(Wire, RateSwitchedOnFiresAtTheNextTickAndAChangeAppliesFromTheNextDeadline) {
    ConversationRig w;
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    ASSERT_TRUE(w.version(answer));
    ASSERT_TRUE(w.endOfList());
    const auto asked = autoRefreshes(w, 40000, [&](uint32_t at) {
        if (at == 10000) w.settings.RefreshRate = 20; // switched on in Setup
        if (at == 10100) w.settings.RefreshRate = 5;  // changed again: next deadline
    });
    // At 10000 the old deadline is long past, so the refresh goes out at once and sets the next
    // one 20 s on. The change to 5 s at 10100 leaves 30000 standing; only from there do the steps
    // become 35000 and 40000.
    EXPECT_EQ(asked, (std::vector<uint32_t>{10000, 30000, 35000, 40000}));
}

TEST(Wire, DeadlinesSetInTheLastMinuteBeforeTheWrapAreReachedAtOnce) {
    // Unsigned arithmetic gives 2^32 - 30000. A deadline 60 s later wraps to 30000, a small number
    // that the clock is already above.
    const uint32_t start = 0u - 30000u; // 30 s before the counter wraps
    ConversationRig w(start);
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    ASSERT_TRUE(w.version(answer));
    const struct {
        uint32_t now;
        // Until the wrap each tick finds its wrapped deadline reached and sends. The last of them,
        // at 2^32 - 100, sets the deadline to 59900, so 100 and 29999 are silent and 59900 sends
        // again.
        bool keepAlive;
    } ticks[] = {{start + 100, true},
                 {start + 200, true},
                 {start + 29900, true},
                 {100, false},
                 {29999, false},
                 {(start + 29900) + 60000, true},
                 {(start + 29900) + 60100, false}};
    for (const auto& k : ticks) {
        SCOPED_TRACE(k.now);
        w.clock.set(k.now);
        w.tick();
        EXPECT_EQ(w.link.read(4), k.keepAlive ? kKeep : "");
    }
}

TEST(Wire, CooldownAndAutomaticRefreshNearTheWrapOpenAtTheNextTick) {
    struct Case {
        const char* name;
        uint32_t msBeforeWrap;
        uint16_t rate;
        uint32_t clickAt; // just before this tick; 0: no click
        std::vector<uint32_t> asked;
    };
    // Wrapped deadlines count as reached: the automatic refresh goes out each
    // time the cool-down lets it, at last at every tick, until the counter wraps.
    const Case cases[] = {{"cool-down wrapped", 500, 0, 200, {200}},
                          {"cool-down before the wrap", 5000, 0, 200, {}},
                          {"automatic refresh wrapped",
                           10000,
                           30,
                           0,
                           {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 9100, 9200, 9300,
                            9400, 9500, 9600, 9700, 9800, 9900}},
                          {"automatic refresh before the wrap", 100000, 30, 0, {30100}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WiredRig w(0u - c.msBeforeWrap);
        std::string first, answer;
        ASSERT_TRUE(w.start(first)) << w.failure;
        ASSERT_TRUE(w.version(answer));
        w.core().settings().RefreshRate = c.rate;
        ASSERT_TRUE(w.endOfList());
        // 31 s is long enough to see the request at 30100 in the last case, but not the one after
        // it.
        const auto asked = autoRefreshes(w, 31000, [&](uint32_t at) {
            if (c.clickAt && at == c.clickAt) w.core().iRefreshClick();
        });
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(Wire, CloseByTheMasterDisconnectsAndTheNextReconnectTickStartsOver) {
    WiredRig w;
    Scanner& core = w.core();
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    ASSERT_TRUE(w.version(answer));
    ASSERT_TRUE(w.masterSends(Rig::record("192.0.2.1", "a", "m", '0', '1', '2') + kE,
                              [&] { return core.master().ListComplete(); }));
    // An unfinished record, left in the carry on purpose to see what the close and the reconnect
    // do with it.
    ASSERT_TRUE(w.masterSends("L10.0.0.9\r", [&] { return !core.master().RecvCarry().empty(); }));
    // Cleared before the close, so the glyphs examined later were drawn after the disconnection.
    w.rig.canvas.reset();
    w.master.closePeer();
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return core.master().Disconnected(); }));

    EXPECT_EQ(core.Caption, "Disconnected");
    EXPECT_TRUE(core.list().Servs.empty());
    // The received list is emptied but the filtered one keeps its entry; that is what leaves the
    // old servers on screen.
    EXPECT_EQ(core.list().FilteredServs.size(), 1u);
    EXPECT_FALSE(core.master().MasterReady());
    EXPECT_FALSE(core.master().RefreshTimeOk());
    EXPECT_TRUE(core.master().ListComplete());
    // The close leaves the unfinished record alone. The reconnect clears it, as checked at the
    // end, so it cannot be joined to the first bytes of the new stream.
    EXPECT_EQ(core.master().RecvCarry(), "L10.0.0.9\r");
    EXPECT_EQ(core.master().LocalIP(), "127.0.0.1");
    EXPECT_EQ(w.rig.window.panels[1], "Bexil Version: 0.75");
    EXPECT_TRUE(w.rig.timer2().enabled());
    // Both sockets for the master and the servers are closed, while the debug socket stays open
    // across the reconnect.
    EXPECT_FALSE(core.net().tcpOpen());
    EXPECT_FALSE(core.net().udpOpen());
    EXPECT_TRUE(core.net().debugOpen());
    // The list it had stays drawn, greyed, and the status bar says why.
    EXPECT_EQ(w.rig.window.panels[0], "Disconnected from ZelkBexil");
    EXPECT_FALSE(w.rig.window.memoVisible);
    EXPECT_TRUE(core.showingKeptList());
    EXPECT_EQ(w.rig.canvas.textAt(5), "");
    ASSERT_FALSE(w.rig.canvas.glyphs.empty());
    EXPECT_EQ(w.rig.canvas.glyphs.front().ch, 'a');
    for (const auto& g : w.rig.canvas.glyphs)
        EXPECT_EQ(g.colour, core.disabledText);

    // No keep-alive and no time gate from check 3 any more; check 2 still opens
    // the gate under the pointer, and the refresh then asks nobody.
    w.rig.clock.advance(kKeepAliveMs);
    w.rig.timer1().fire();
    EXPECT_FALSE(core.master().RefreshTimeOk());
    // One pixel inside the corner, so that the pointer counts as over the refresh button.
    core.UpdateButtons(kButtons[1].left + 1, kButtons[1].top + 1);
    ASSERT_EQ(core.chrome.ButtonState, BtnRefresh);
    w.rig.timer1().fire();
    EXPECT_TRUE(core.master().RefreshTimeOk());
    core.iRefreshClick();
    // The click still marks a list as under way although no connection exists to answer it.
    EXPECT_FALSE(core.master().ListComplete());

    core.Timer2Timer();
    ASSERT_TRUE(w.master.accept(2000));
    // Waits until the new connection has bytes to read; pumping lets the program handle its
    // connect notification and send the version request.
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return waitReadable(w.master.peerFd, 0); }));
    EXPECT_EQ(w.master.read(4), kAskVersion);
    EXPECT_EQ(core.master().RecvCarry(), "");
    EXPECT_FALSE(core.master().Disconnected());
}

TEST(Wire, FailedConnectionShowsTheErrorCodeAndDoesNotDisconnect) {
    struct Case {
        const char* name;
        std::string host;
        bool logsOn;
        const char* shown;
    };
    // An over-long label fails in the resolver itself, so no query leaves the machine.
    const std::string noSuchHost = std::string(70, 'x') + ".invalid";
    const Case cases[] = {{"refused", "127.0.0.1", false, "Error 10061"},
                          {"refused, logging on", "127.0.0.1", true, "Error 10061"},
                          {"no address for the name", noSuchHost, false, "Error 11001"},
                          {"no address, logging on", noSuchHost, true, "Error 11001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the master's port without accepting, so the connection is refused. If it could not
        // be bound, something else might answer there and the case would prove nothing.
        RefusingPort refusing("127.0.0.1", kMasterPort);
        ASSERT_TRUE(refusing.bound) << "someone listens on 10003";
        // A new directory for each case, so a script found there was written by this case and not
        // an earlier one.
        TempDir logs;
        Rig r;
        // The host and the stored settings must be in place before FormCreate, which reads the
        // settings and starts connecting.
        r.core().net().MasterHost = c.host;
        r.user.exists = true;
        r.user.values["Logs"] = StoredValue::ofInt(c.logsOn);
        r.user.values["Zelk Logs"] = StoredValue::ofText(logs.path.string() + "/");
        r.core().FormCreate();
        r.canvas.reset();
        ASSERT_TRUE(pumpUntil(r, [&] { return !r.canvas.glyphs.empty(); }));
        EXPECT_EQ(r.canvas.textAt(5), c.shown);
        EXPECT_EQ(r.canvas.glyphs.front().x, 5);
        // A failed attempt is kept apart from a lost connection: the error code is drawn, but the
        // state does not become disconnected.
        EXPECT_FALSE(r.core().master().Disconnected());
        // Retried at the next reconnect tick, with or without the logs.
        EXPECT_TRUE(r.timer2().enabled());
        const auto script = logs.path / "test.js";
        EXPECT_EQ(std::filesystem::exists(script), c.logsOn);
        if (c.logsOn) {
            EXPECT_NE(slurp(script).find("Zelk Bexil is off"), std::string::npos);
        }
    }
}

// ---- the debug channel

TEST(Debug, OnlyTheListenersAnswerSwitchesTracingOn) {
    struct Case {
        const char* name;
        std::string from; // "listener", or the address of a stranger
        std::string answer;
        bool active;
    };
    // Only the first byte of the answer counts, and both address and port of the sender must
    // match. One stranger shares the address but not the port, the other the port but not the
    // address.
    const Case cases[] = {{"listener answers 0x02", "listener", "\x02", true},
                          {"later bytes are ignored", "listener", "\x02junk", true},
                          {"another first byte", "listener", "\x03\x02", false},
                          {"stranger on the same address", "127.0.0.1", "\x02", false},
                          {"stranger with the listener's port", "127.0.0.2", "\x02", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DebugListener listener;
        Rig r;
        r.core().net().MasterHost = "127.0.0.1";
        r.core().net().debugPort = listener.peer.port();
        r.core().FormCreate();
        ASSERT_TRUE(pumpUntil(r, [&] {
            listener.collect();
            return !listener.texts.empty();
        }));
        // The program announces itself with the single byte 0x01, and the answer is expected in
        // return.
        EXPECT_EQ(listener.texts, std::vector<std::string>{"\x01"});
        // Sent before tracing is on, so it must be dropped and not kept for later; the expected
        // texts at the end do not contain it.
        r.core().DebugOut("too early");

        const uint16_t strangerPort = c.from == "127.0.0.2" ? listener.peer.port() : 0;
        UdpPeer stranger(c.from == "listener" ? "127.0.0.1" : c.from, strangerPort);
        const UdpPeer& sender = c.from == "listener" ? listener.peer : stranger;
        sender.sendTo("127.0.0.1", r.core().net().debugLocalPort(), c.answer);
        // The result is checked below rather than here, because in the refused cases running out
        // of time is the expected end.
        pumpUntil(
            r, [&] { return r.core().net().DebugActive; }, c.active ? 2000 : 200);
        EXPECT_EQ(r.core().net().DebugActive, c.active);
        ASSERT_EQ(r.dialogs.boxes.size(), c.active ? 1u : 0u);
        if (c.active) {
            EXPECT_EQ(r.dialogs.boxes[0].text, "Debug is active");
            EXPECT_EQ(r.dialogs.boxes[0].caption, kAppTitle);
        }
        // The length of 13 includes the NUL in the middle, so this also shows that a trace is sent
        // by length and not cut at a NUL.
        const std::string trace("with \0 inside", 13);
        r.core().DebugOut(trace);
        pumpUntil(
            r,
            [&] {
                listener.collect();
                return listener.texts.size() > 1;
            },
            200);
        const std::vector<std::string> expected =
            c.active ? std::vector<std::string>{"\x01", trace} : std::vector<std::string>{"\x01"};
        EXPECT_EQ(listener.texts, expected);
    }
}

TEST(Debug, TracesOfAWholeRefreshArriveInOrder) {
    DebugListener listener;
    WiredRig w;
    Scanner& core = w.core();
    core.net().debugPort = listener.peer.port();
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    listener.peer.sendTo("127.0.0.1", core.net().debugLocalPort(), "\x02");
    ASSERT_TRUE(pumpUntil(w.rig, [&] { return core.net().DebugActive; }));
    listener.collect();
    // Drops the opening 0x01, so the texts counted below begin with the version record.
    listener.texts.clear();

    ASSERT_TRUE(w.version(answer));
    ASSERT_TRUE(w.masterSends(Rig::record("192.0.2.1", "a", "m", '0', '1', '2'),
                              [&] { return core.list().Servs.size() == 1; }));
    // A keep-alive changes nothing in the list, so its traces are the sign that it was handled:
    // two texts for each of the three messages so far make six.
    ASSERT_TRUE(w.masterSends(kK, [&] {
        listener.collect();
        return listener.texts.size() == 6;
    }));
    ASSERT_TRUE(w.endOfList());
    w.rig.clock.advance(kCooldownMs);
    w.rig.timer1().fire();
    core.iRefreshClick();
    ASSERT_TRUE(pumpUntil(w.rig, [&] {
        listener.collect();
        return listener.texts.size() >= 12;
    }));
    // Compared as exact text, with spelling and leading spaces, and in order. The refresh click
    // comes last because the tick before it has to open the time gate.
    const std::vector<std::string> expected{
        "Bexil message recieved.. processing", "  Zelk Version recieved",
        "Bexil message recieved.. processing", "  Server information recieved",
        "Bexil message recieved.. processing", "Ping?Pong!",
        "Bexil message recieved.. processing", "--Server check complete",
        "Refresh is half-enabled 2",           "Check complete 1 servers",
        "Refresh is half-enabled 1",           "Refresh clicked, checking servers"};
    EXPECT_EQ(listener.texts, expected);
}

TEST(StatusBar, AddressIsShownAgainWhenItsTimeHasCome) {
    struct Case {
        const char* name;
        // start is the clock at the beginning, showAfter the delay until the address is due again,
        // and tickAfter the time of the tick that checks it.
        uint32_t start, showAfter, tickAfter;
        bool shown;
    };
    const Case cases[] = {{"before its time", 1000000, 5000, 4900, false},
                          {"at its time", 1000000, 5000, 5000, true},
                          {"set before the wrap, reached at once", 0u - 1000u, 5000, 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.start);
        r.core().net().MasterHost = "127.0.0.1";
        r.core().FormCreate();
        // At start-up the restore is due at once, beside an empty box.
        r.timer1().fire();
        EXPECT_TRUE(r.window.memoVisible);
        EXPECT_EQ(r.window.panels[0], "IP address:");
        EXPECT_EQ(r.window.memoText, "");
        // What the game launcher does when it shows a message of its own there.
        r.window.setIPMemoVisible(false);
        r.window.setStatusPanel(0, "Starting the game");
        // An absolute tick, not a delay, so it is worked out from the clock before the clock is
        // moved on.
        r.core().chrome.StatusIPShowAt = r.clock.now() + c.showAfter;
        r.clock.advance(c.tickAfter);
        r.timer1().fire();
        EXPECT_EQ(r.window.memoVisible, c.shown);
        EXPECT_EQ(r.window.panels[0], c.shown ? "IP address:" : "Starting the game");
    }
}

} // namespace
