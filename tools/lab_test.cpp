// The lab as the scanner meets it: a child process checked over loopback.
#include "lab_fixture.h"
#include "lab_test_support.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace labtest;
using namespace std::string_literals;

namespace {

// The length is given because the first byte is zero: built from the bare literal, the string
// would end there and be empty.
const std::string kProbe("\x00\x01\x05\x01\x48", 5);

// The columns are address, name, map, a number the list repeats as it stands, players, player
// limit, and last the reply delay in ms or "silent". The text is UTF-8, while the list sends the
// Cyrillic name as one byte per letter in Windows-1251, so Клан here is CA EB E0 ED in kList.
// Other tests count on these values: 20 and 60 ms in the probe cases, 8 of 8 players in the loads
// script.
const std::string kFixture = "# lab test servers\n"
                             "127.0.0.2 | ^1Red^7 Fortress | vashra | 0 | 3 | 8 | 20\n"
                             "127.0.0.3 | ^3Клан ^7Волков   | osk    | 3 | 8 | 8 | 60\n"
                             "127.0.0.4 | Never Answers     | esk    | 7 | 0 | 8 | silent\n";

// The s suffix keeps the closing zero byte, so this is 6 bytes long. As a plain C string it would
// lose that byte, and the exact comparisons with it.
const std::string kVersion = "V075\n\0"s;
const std::string kKeepAlive = "K\n\0"s;
// Fields end in \r, a record ends in \n and a zero byte, and the lone E record closes the list.
// Records stand in fixture order, and the silent server is listed like the others. The sizes are
// 43, 39, 37 and 3 bytes, 122 together, which the split and timing bounds below rest on.
const std::string kList = "L127.0.0.2\r^1Red^7 Fortress\rvashra\r0\r3\r8\r\n\0"s
                          "L127.0.0.3\r^3\xCA\xEB\xE0\xED ^7\xC2\xEE\xEB\xEA\xEE\xE2\r"
                          "osk\r3\r8\r8\r\n\0"s
                          "L127.0.0.4\rNever Answers\resk\r7\r0\r8\r\n\0"s
                          "E\n\0"s;

// Every test starts its own lab on the small fixture, with extra options.
class LabRun {
  public:
    // The fixture option goes in front of the test's own arguments. The file has to be complete
    // before the process starts, which holds because fixture_ is declared, and so built, ahead of
    // lab_.
    explicit LabRun(std::vector<std::string> args) : fixture_(kFixture) {
        args.insert(args.begin(), {"--fixture", fixture_.path()});
        lab_ = std::make_unique<Lab>(args);
    }
    Lab& operator*() { return *lab_; }
    Lab* operator->() { return lab_.get(); }

  private:
    // Keep this above lab_: members are destroyed in reverse order, so the process is stopped
    // first and its fixture file removed after that.
    TempFile fixture_;
    std::unique_ptr<Lab> lab_;
};

// One exchange with the master: what the lab is started with, what the client writes, and the
// bytes that must come back. Both minimums are lower bounds, since TCP may join pieces and a busy
// machine may add time; 0 leaves a bound without effect.
struct Conversation {
    // Becomes the end of the test's name, where gtest takes just letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> sends; // written one by one, a little apart
    std::string answer;
    int minReads; // the answer must come in at least so many pieces
    int minMs;    // and take at least so long
};

// gtest finds this by argument-dependent lookup and prints the name for a failed case; without it,
// it would dump the raw bytes of the struct.
void PrintTo(const Conversation& c, std::ostream* os) {
    *os << c.name;
}

class MasterConversation : public testing::TestWithParam<Conversation> {};

// Sends the pieces, reads exactly as many bytes as the answer has, then listens a little longer.
// The second read is what catches surplus output, because the first stops at the expected size and
// leaves the rest in the socket.
TEST_P(MasterConversation, AnswersExactBytes) {
    const auto& c = GetParam();
    LabRun lab(c.args);
    ASSERT_TRUE(lab->waitReady()) << lab->errors();
    Sock s = connectMaster();
    ASSERT_TRUE(s.ok());
    // Taken before the first send, so the measured time cannot come out shorter than the lab's own
    // delays.
    const auto start = LabClock::now();
    for (size_t i = 0; i < c.sends.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(20ms); // so the lab reads each piece on its own
        sendAll(s.get(), c.sends[i]);
    }
    // For an empty answer this returns at once with no reads, and the 200 ms wait below does the
    // real checking.
    const Stream got = receiveStream(s.get(), c.answer.size(), 10s);
    const auto took = std::chrono::duration_cast<milliseconds>(LabClock::now() - start);
    EXPECT_EQ(got.bytes, c.answer);
    EXPECT_GE(got.reads, c.minReads);
    EXPECT_GE(took.count(), c.minMs);
    EXPECT_EQ(receiveStream(s.get(), 1, 200ms).bytes, "") << "nothing after the answer";
}

// ListSplitEveryByte sends 122 pieces but asks for 40 reads, leaving room for merged ones.
// ListRecordDelay has four records at 30 ms, 120 ms in all; its bound of 110 fails if one of them
// goes out undelayed, as three waits make just 90. In SplitRunsOverRecords 6 + 3 bytes cut at 5
// give pieces of 5 and 4. CommandsCutAndJoined ends ?V, holds ?K whole and begins ?G in a single
// write. In BareLineFeedEndsNoCommand the text up to \r\n is one unknown command, so even ?K stays
// unanswered.
INSTANTIATE_TEST_SUITE_P(
    Lab, MasterConversation,
    testing::Values(
        Conversation{"Version", {}, {"?V\r\n"}, kVersion, 1, 0},
        Conversation{"VersionOption", {"--version", "123"}, {"?V\r\n"}, "V123\n\0"s, 1, 0},
        Conversation{"KeepAlive", {}, {"?K\r\n"}, kKeepAlive, 1, 0},
        Conversation{"List", {}, {"?G\r\n"}, kList, 1, 0},
        Conversation{"ListSplitEveryByte", {"--split", "1"}, {"?G\r\n"}, kList, 40, 100},
        Conversation{"ListSplitRandom", {"--split-random", "7"}, {"?G\r\n"}, kList, 3, 0},
        Conversation{"ListRecordDelay", {"--record-delay", "30"}, {"?G\r\n"}, kList, 4, 110},
        Conversation{"SplitRunsOverRecords",
                     {"--split", "5"},
                     {"?V\r\n?K\r\n"},
                     kVersion + kKeepAlive,
                     2,
                     0},
        Conversation{"CommandsCutAndJoined",
                     {},
                     {"?", "V\r", "\n?K\r\n?G", "\r\n"},
                     kVersion + kKeepAlive + kList,
                     1,
                     0},
        Conversation{
            "UnknownAndInviteGetNoAnswer", {}, {"?Z\r\n?X127.0.0.5\r\n?V\r\n"}, kVersion, 1, 0},
        Conversation{"BareLineFeedEndsNoCommand", {}, {"?V\n?K\r\n"}, "", 0, 0}),
    [](const auto& info) { return info.param.name; });

// Sends five commands in one write, then checks the log for them in the order sent, each followed
// by its answer if it has one. Both an invite and an unknown command leave a log line though the
// client gets nothing back.
TEST(LabMaster, LogsTheConversationInOrder) {
    LabRun lab({});
    ASSERT_TRUE(lab->waitReady());
    {
        Sock s = connectMaster();
        sendAll(s.get(), "?V\r\n?G\r\n?K\r\n?X127.0.0.5\r\n?Zz\x01\r\n");
        // Waits for all 131 answer bytes before the scope closes the socket, so the close cannot
        // overtake the answers.
        receiveStream(s.get(), kVersion.size() + kList.size() + kKeepAlive.size(), 5s);
    }
    // This is the last line expected, so once it has arrived the earlier ones are in the collected
    // output too.
    ASSERT_TRUE(lab->waitForLine("master: closed"));
    const std::vector<std::string> expected = {"master: <- ?V",
                                               "master: -> V 0.75",
                                               "master: <- ?G",
                                               "master: -> 3 servers + E",
                                               "master: <- ?K",
                                               "master: -> K",
                                               "master: invite ?X127.0.0.5",
                                               "master: unknown command ?Zz\\x01",
                                               "master: closed"};
    const auto lines = lab->lines();
    // The client's port differs from run to run, so this line is matched by its beginning; rfind
    // at position 0 is a starts-with test.
    auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("master: connect from 127.0.0.1:", 0) == 0;
    });
    ASSERT_NE(at, lines.end()) << lab->output();
    for (const auto& want : expected) {
        // The search goes on from the previous hit, so other lines may stand between but the order
        // must hold. It starts at the hit itself, which cannot count twice because the expected
        // lines all differ.
        at = std::find(at, lines.end(), want);
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << want << "\n" << lab->output();
    }
}

// The list's last byte, not its queueing, is what "list sent" tells; a slow
// split (over 1 s for the whole list) keeps the two apart.
TEST(LabMaster, TellsWhenTheWholeListHasBeenSent) {
    // In the slow case 122 bytes go out one at a time with 10 ms between them, about 1.2 s. That
    // leaves time to see the answer logged while "list sent" is still absent.
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool sentBeforeRead;
    } cases[] = {{"at once", {}, true}, {"slowly", {"--split", "1", "--split-pause", "10"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LabRun lab(c.args);
        ASSERT_TRUE(lab->waitReady()) << lab->errors();
        Sock s = connectMaster();
        sendAll(s.get(), "?G\r\n");
        ASSERT_TRUE(lab->waitForLine("master: -> 3 servers + E"));
        // In the quick case the whole list fits in the socket buffers, so the lab can finish
        // sending though the client has read nothing yet.
        if (c.sentBeforeRead) {
            EXPECT_TRUE(lab->waitForLine("master: list sent", 2s)) << lab->output();
        } else {
            const auto lines = lab->lines();
            EXPECT_EQ(std::find(lines.begin(), lines.end(), "master: list sent"), lines.end())
                << lab->output();
        }
        EXPECT_EQ(receiveStream(s.get(), kList.size(), 10s).bytes, kList);
        EXPECT_TRUE(lab->waitForLine("master: list sent", 2s)) << lab->output();
    }
}

// Three rounds from one local port: connect, get the version, wait for the lab to close, connect
// again. The end that closes first keeps the TIME_WAIT state, and here that must be the lab.
TEST(LabMaster, AnswersReconnectsFromTheSameLocalPort) {
    LabRun lab({"--close-after", "150"});
    ASSERT_TRUE(lab->waitReady());
    // Zero lets the kernel choose a port in the first round; the later rounds bind the one it
    // chose.
    uint16_t port = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Sock s = connectMaster(port);
        ASSERT_TRUE(s.ok()) << std::strerror(errno);
        port = localPortOf(s.get());
        sendAll(s.get(), "?V\r\n");
        EXPECT_EQ(receiveStream(s.get(), kVersion.size(), 2s).bytes, kVersion);
        // The lab closes first, as the real master does, so the scanner's port is free again.
        const auto start = LabClock::now();
        // The client sends nothing more, so the stream can end here only by the lab's doing. The
        // limit of 1000 ms leaves ample room over the 150 ms asked for.
        EXPECT_TRUE(receiveStream(s.get(), 1, 3s).closed);
        const auto waited = std::chrono::duration_cast<milliseconds>(LabClock::now() - start);
        EXPECT_LT(waited.count(), 1000);
    }
    EXPECT_TRUE(lab->waitForLine("master: closing the connection after 150 ms"));
}

// A script of loads: Vorn Keep's record (127.0.0.3, full at 8/8 in the
// fixture) has 5 players from the second list answer on, counted over
// connections, and 2 from the fourth; Kesh's changes only with the time.
TEST(LabMaster, LoadsScriptChangesTheListFromTheNamedAnswerOn) {
    TempFile loads("# first in the file, first in effect\n"
                   "list 2 | 127.0.0.3 | 5\n"
                   "list 4 | 127.0.0.3 | 2\n"
                   "after 3000 | 127.0.0.2 | 0\n");
    LabRun lab({"--loads", loads.path()});
    ASSERT_TRUE(lab->waitReady()) << lab->errors();
    const auto started = LabClock::now();
    // Both strings stop just before the player count, so a test appends the expected digit and the
    // unchanged limit of 8.
    const std::string vorn = "L127.0.0.3\r^3\xCA\xEB\xE0\xED ^7\xC2\xEE\xEB\xEA\xEE\xE2\rosk\r3\r";
    const std::string kesh = "L127.0.0.2\r^1Red^7 Fortress\rvashra\r0\r";
    // Reading kList.size() bytes works for changed lists as well, because each load in the script
    // is one digit and replaces one digit.
    const auto answer = [&](Sock& s) {
        sendAll(s.get(), "?G\r\n");
        return receiveStream(s.get(), kList.size(), 5s).bytes;
    };
    struct Want {
        char vorn;
    };
    // Answers 1 to 5 show 8, 5, 5, 2, 2: a change holds until the next entry for that address, and
    // entries take effect with the very answer they name.
    const Want want[] = {{'8'}, {'5'}, {'5'}, {'2'}, {'2'}};
    Sock first = connectMaster();
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE("list " + std::to_string(i + 1));
        Sock other;
        // The third answer goes to a connection of its own: the count is the lab's.
        if (i == 2) other = connectMaster();
        const std::string got = answer(i == 2 ? other : first);
        ASSERT_EQ(got.size(), kList.size());
        EXPECT_NE(got.find(vorn + want[i].vorn + "\r8\r\n"), std::string::npos);
        // On a slow machine the loop may run close to the 3000 ms entry, after which either value
        // could be right. The check is therefore made only while at least 500 ms remain.
        if (LabClock::now() - started < 2500ms) {
            EXPECT_NE(got.find(kesh + "3\r8\r\n"), std::string::npos);
        }
    }
    EXPECT_TRUE(lab->waitForLine("master: loads line 2: 127.0.0.3 now 5/8 (list 2)"));
    EXPECT_TRUE(lab->waitForLine("master: loads line 3: 127.0.0.3 now 2/8 (list 4)"));
    // Sleeping to a fixed point, not for a fixed time, puts the request 100 ms past the entry
    // however long the loop took.
    std::this_thread::sleep_until(started + 3100ms);
    const std::string late = answer(first);
    EXPECT_NE(late.find(kesh + "0\r8\r\n"), std::string::npos);
    EXPECT_NE(late.find(vorn + "2\r8\r\n"), std::string::npos);
    // This is the sixth request in all. The log names the list that first shows a timed change,
    // here counted over both connections.
    EXPECT_TRUE(lab->waitForLine("master: loads line 4: 127.0.0.2 now 0/8 (list 6)"));
}

// The script's form is right, but its address is not in the fixture. No list is ever asked for, so
// the lab must find this at the start and not when the second answer falls due.
TEST(LabMaster, LoadsOfAnAddressTheListLacksEndTheLab) {
    TempFile loads("list 2 | 127.0.0.9 | 5\n");
    LabRun lab({"--loads", loads.path()});
    EXPECT_EQ(lab->waitExit(10s), 1);
    EXPECT_NE(lab->errors().find("loads line 1: 127.0.0.9 is none of the lab's servers"),
              std::string::npos)
        << lab->errors();
}

// Connection after connection the next trouble, each ending in a close.
TEST(LabMaster, SoakGivesEachConnectionTheNextTroubleAndCloses) {
    // Two servers in the shortened lists, 100 ms before a finished list is closed and 300 ms of
    // silence keep the test quick and give the bounds below.
    LabRun lab({"--soak", "--soak-list", "2", "--soak-hold", "100", "--soak-silent", "300"});
    ASSERT_TRUE(lab->waitReady()) << lab->errors();
    // The records of the first two servers, 82 bytes without the closing E; second is the latter
    // of them, 39 bytes.
    const std::string first = kList.substr(0, kList.find("L127.0.0.4"));
    const std::string second = first.substr(first.find("L127.0.0.3"));
    const std::string twoAndEnd = first + "E\n\0"s;
    // Opens a new connection, asks for the list and reads until the lab closes. The wanted size of
    // 1 MiB is far above what is expected, so the read ends by a close or after 5 s, not by being
    // satisfied.
    auto answer = [&] {
        Sock s = connectMaster();
        sendAll(s.get(), "?G\r\n");
        const auto start = LabClock::now();
        Stream got = receiveStream(s.get(), 1u << 20, 5s);
        // The number of reads is of no use here, so the field carries the milliseconds from
        // request to close instead.
        got.reads = int(std::chrono::duration_cast<milliseconds>(LabClock::now() - start).count());
        return got;
    };
    const Stream list = answer();
    EXPECT_EQ(list.bytes, twoAndEnd);
    EXPECT_TRUE(list.closed);
    EXPECT_GE(list.reads, 100) << "ms the list stood";
    const Stream cut = answer();
    // 82 - 39 + 19 = 62 bytes: the first record whole and 19 of the second's 39 bytes, with no E
    // record after them.
    EXPECT_EQ(cut.bytes, first.substr(0, first.size() - second.size() + second.size() / 2))
        << "cut in the middle";
    EXPECT_TRUE(cut.closed);
    const Stream garbage = answer();
    // The junk comes before a complete two-server list and adds more than 4000 bytes to it.
    ASSERT_GT(garbage.bytes.size(), twoAndEnd.size() + 4000);
    EXPECT_EQ(garbage.bytes[0], '#');
    // The first line feed must be the one with a zero byte behind it, so the junk holds no line
    // feed of its own and a reader sees it as a single record.
    EXPECT_EQ(garbage.bytes.find('\n'), garbage.bytes.find("\n\0"s)) << "one junk record";
    EXPECT_EQ(garbage.bytes.substr(garbage.bytes.size() - twoAndEnd.size()), twoAndEnd);
    // The fourth connection gets all three servers, although the shortened lists stop at two.
    EXPECT_EQ(answer().bytes, kList) << "every server";
    const Stream silent = answer();
    EXPECT_EQ(silent.bytes, "");
    EXPECT_TRUE(silent.closed);
    EXPECT_GE(silent.reads, 300) << "ms of silence";
    // The sixth connection gets what the first got, so the troubles repeat after five.
    EXPECT_EQ(answer().bytes, twoAndEnd) << "and round again";
}

// The client stays quiet after connecting, so the time cannot be counted from a command.
TEST(LabMaster, CloseAfterCountsFromTheAccept) {
    LabRun lab({"--close-after", "300"});
    ASSERT_TRUE(lab->waitReady());
    Sock s = connectMaster();
    // The lab may accept a moment before connect returns here, so the measured time can fall
    // slightly short of 300 ms; hence 290 below.
    const auto start = LabClock::now();
    const Stream got = receiveStream(s.get(), 1, 5s);
    const auto took = std::chrono::duration_cast<milliseconds>(LabClock::now() - start).count();
    EXPECT_TRUE(got.closed);
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 1500);
}

class MasterAbsent : public testing::TestWithParam<std::string> {};

// With either option nothing may listen on the master's port, yet the game servers have to work.
// The refusal is told from other failures by errno.
TEST_P(MasterAbsent, ConnectIsRefusedWhileTheRestRuns) {
    LabRun lab({GetParam()});
    ASSERT_TRUE(lab->waitReady());
    // Cleared first, so that the value compared below cannot be left over from an earlier call.
    errno = 0;
    EXPECT_FALSE(connectMaster().ok());
    EXPECT_EQ(errno, ECONNREFUSED);
    Sock u = udpSocket();
    sendDatagram(u.get(), "127.0.0.2", kGamePort, kProbe);
    EXPECT_TRUE(receiveDatagram(u.get(), 1s).has_value()) << "game servers still answer";
}

// gtest numbers these two cases; the options could not serve as names because of their dashes.
INSTANTIATE_TEST_SUITE_P(Lab, MasterAbsent, testing::Values("--refuse", "--no-master"));

struct ProbeCase {
    const char* name;
    std::string address;
    int delayMs; // -1: never answers
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
    *os << c.name;
}

class GameProbe : public testing::TestWithParam<ProbeCase> {};

// Sends one probe and checks who answers and when. A server with a delay must reply from the
// address that was probed; the others must stay quiet for the whole wait.
TEST_P(GameProbe, AnswersFromTheProbedAddressAfterItsDelay) {
    const auto& c = GetParam();
    LabRun lab({});
    ASSERT_TRUE(lab->waitReady());
    Sock u = udpSocket();
    const auto sent = LabClock::now();
    sendDatagram(u.get(), c.address, kGamePort, kProbe);
    // The 300 ms for silent cases is well above the fixture's longest delay of 60 ms, so a wrong
    // answer would still arrive in time to be seen.
    const auto reply = receiveDatagram(u.get(), c.delayMs < 0 ? 300ms : 2s);
    if (c.delayMs < 0) {
        EXPECT_FALSE(reply.has_value()) << "answered from " << addrText(reply->from);
        return;
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(addrText(reply->from), c.address + ":" + std::to_string(kGamePort));
    EXPECT_FALSE(reply->data.empty());
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(reply->at - sent);
    // One millisecond early is accepted for rounding and 100 late for scheduling. For a delay of
    // 20 ms that is from 19000 up to, but not including, 120000 microseconds.
    EXPECT_GE(us.count(), (c.delayMs - 1) * 1000);
    EXPECT_LT(us.count(), (c.delayMs + 100) * 1000);
}

// NotInFixture and MasterAddress are loopback addresses the fixture does not name. The shared
// socket can receive their probes too, so silence there means the lab checks the address.
INSTANTIATE_TEST_SUITE_P(Lab, GameProbe,
                         testing::Values(ProbeCase{"Fast", "127.0.0.2", 20},
                                         ProbeCase{"CyrillicNamed", "127.0.0.3", 60},
                                         ProbeCase{"Silent", "127.0.0.4", -1},
                                         ProbeCase{"NotInFixture", "127.0.0.9", -1},
                                         ProbeCase{"MasterAddress", "127.0.0.1", -1}),
                         [](const auto& info) { return info.param.name; });

// Three datagrams are probes, one of them to the silent server, and "hello" is not, though it has
// the same length of 5 bytes. The totals must therefore read 3 probes, 2 replies and 1 other.
TEST(LabGames, AnswersEveryProbeAndCountsThem) {
    LabRun lab({});
    ASSERT_TRUE(lab->waitReady());
    Sock u = udpSocket();
    sendDatagram(u.get(), "127.0.0.2", kGamePort, kProbe);
    sendDatagram(u.get(), "127.0.0.2", kGamePort, kProbe);
    sendDatagram(u.get(), "127.0.0.4", kGamePort, kProbe);
    sendDatagram(u.get(), "127.0.0.2", kGamePort, "hello");
    int replies = 0;
    // Reads until 300 ms pass without a datagram, so a surplus reply would be counted as well.
    while (receiveDatagram(u.get(), 300ms))
        ++replies;
    EXPECT_EQ(replies, 2) << "two probes to one server get two answers; the rest none";
    // The totals are looked for after the stop, when the output has been read to its end.
    EXPECT_EQ(lab->stop(), 0);
    const auto lines = lab->lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "games: 3 probes, 2 replies, 1 other datagrams"),
        lines.end())
        << lab->output();
}

// Probes one at a time, each waiting for its reply or the time limit; the
// round trip in ms, or a negative number for no reply.
std::vector<double> probeInTurn(const std::vector<std::string>& addresses) {
    Sock u = udpSocket();
    std::vector<double> out;
    for (const auto& a : addresses) {
        const auto sent = LabClock::now();
        sendDatagram(u.get(), a, kGamePort, kProbe);
        // The sender is not compared, so a reply later than 250 ms would be taken for that of the
        // next probe. The delays used with this helper, at most 60 ms, stay far below the limit.
        const auto reply = receiveDatagram(u.get(), 250ms);
        out.push_back(reply ? std::chrono::duration<double, std::milli>(reply->at - sent).count()
                            : -1);
    }
    return out;
}

// Probes to two servers are mixed so that a shared counter would fail: it would drop probes 3, 6
// and 9. Counted per server, the third and sixth to a are probes 4 and 9, and the third to b is
// probe 6.
TEST(LabGames, DropEveryCountsTheProbesOfEachServer) {
    LabRun lab({"--drop-every", "3"});
    ASSERT_TRUE(lab->waitReady()) << lab->errors();
    const std::string a = "127.0.0.2", b = "127.0.0.3";
    const struct {
        std::string address;
        bool answered;
    } rows[] = {{a, true},  {a, true}, {b, true}, {a, false}, {b, true},
                {b, false}, {a, true}, {a, true}, {a, false}, {b, true}};
    std::vector<std::string> order;
    for (const auto& r : rows)
        order.push_back(r.address);
    const auto got = probeInTurn(order);
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(got[i] >= 0, rows[i].answered) << "probe " << i + 1 << " to " << rows[i].address;
    EXPECT_EQ(lab->stop(), 0);
    const auto lines = lab->lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "games: 10 probes, 7 replies, 3 probes dropped"),
        lines.end())
        << lab->output();
}

// Sends 40 probes in turn, with and without jitter, and compares the shortest and longest round
// trip. With jitter these must lie at least 15 and at most 40 ms apart, without it at most 10.
TEST(LabGames, JitterSpreadsTheRepliesAboveTheDelay) {
    constexpr int kDelayMs = 20, kJitterMs = 30, kProbes = 40;
    struct Case {
        std::vector<std::string> args;
        double minSpread, maxSpread; // max - min of the round trips
    } cases[] = {{{"--jitter", std::to_string(kJitterMs)}, kJitterMs * 0.5, kJitterMs + 10.0},
                 {{}, 0, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "none" : "jitter");
        LabRun lab(c.args);
        ASSERT_TRUE(lab->waitReady()) << lab->errors();
        const auto got = probeInTurn(std::vector<std::string>(kProbes, "127.0.0.2"));
        // A lost reply is stored as -1 and would become the minimum, so the test stops here if
        // there is one.
        ASSERT_TRUE(std::all_of(got.begin(), got.end(), [](double ms) { return ms >= 0; }));
        const auto [lo, hi] = std::minmax_element(got.begin(), got.end());
        // The lower bound holds in both cases: jitter may lengthen the 20 ms delay but not shorten
        // it.
        EXPECT_GE(*lo, kDelayMs - 1.0);
        EXPECT_LT(*hi, kDelayMs + kJitterMs + 10.0);
        EXPECT_GE(*hi - *lo, c.minSpread);
        EXPECT_LE(*hi - *lo, c.maxSpread);
    }
}

// Sends 1000 probes without waiting in between, so many replies are pending in the lab at once. It
// uses Lab directly because the servers are generated and no fixture file is needed.
TEST(LabGames, BurstOfProbesKeepsTheDelays) {
    constexpr int kServers = 1000;
    constexpr int kDelayMs = 20;
    Lab lab({"--generate", std::to_string(kServers), "--delay", std::to_string(kDelayMs)});
    ASSERT_TRUE(lab.waitReady());
    // The same generator runs here with the same count to learn the addresses the lab serves. This
    // relies on equal parameters giving equal lists in both processes.
    bexil::lab::GenerateParams params;
    params.count = kServers;
    const auto servers = bexil::lab::generateServers(params);
    Sock u = udpSocket();
    std::map<std::string, LabClock::time_point> sentAt;
    for (const auto& s : servers) {
        // Stored before the send, under the address:port form that addrText gives for the reply's
        // sender.
        sentAt[s.address + ":" + std::to_string(kGamePort)] = LabClock::now();
        sendDatagram(u.get(), s.address, kGamePort, kProbe);
    }
    std::vector<double> delays;
    while (auto d = receiveDatagram(u.get(), 500ms)) {
        const auto it = sentAt.find(addrText(d->from));
        ASSERT_NE(it, sentAt.end()) << "reply from " << addrText(d->from);
        delays.push_back(std::chrono::duration<double, std::milli>(d->at - it->second).count());
        // Once its reply is in, a server is taken out, so a second reply from it fails the lookup
        // above.
        sentAt.erase(it);
    }
    // Stopping on a wrong count also keeps front, back and the median from being read off an empty
    // vector.
    ASSERT_EQ(delays.size(), size_t(kServers)) << "every server answers once";
    std::sort(delays.begin(), delays.end());
    const double median = delays[delays.size() / 2];
    std::cout << "reply delay ms: min " << delays.front() << " median " << median << " max "
              << delays.back() << '\n';
    // The median is held to 5 ms over the delay, while the slowest may be 100 ms late: a few
    // stragglers are accepted, a general lag is not.
    EXPECT_GE(delays.front(), kDelayMs - 1.0);
    EXPECT_LT(median, kDelayMs + 5.0);
    EXPECT_LT(delays.back(), kDelayMs + 100.0);
}

// A datagram of the single byte 01 is a hello and gets the byte 02 back; other datagrams are
// traces, which are printed and not answered.
TEST(LabDebug, AnswersTheHelloAndPrintsTraces) {
    LabRun lab({});
    ASSERT_TRUE(lab->waitReady());
    Sock u = udpSocket();
    sendDatagram(u.get(), "127.0.0.1", kDebugPort, "\x01");
    const auto answer = receiveDatagram(u.get(), 2s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->data, "\x02");
    EXPECT_EQ(addrText(answer->from), "127.0.0.1:" + std::to_string(kDebugPort));
    EXPECT_TRUE(lab->waitForLine("debug: hello from " + std::to_string(localPortOf(u.get()))));

    // Trace bytes are read as Windows-1251 and printed as UTF-8, leading spaces kept. Control
    // bytes appear as \x and two hex digits, and a backslash is doubled so it cannot be mistaken
    // for such an escape. "A" shows that one byte alone does not make a hello, and 01 01 that a
    // hello must be exactly one byte.
    const std::vector<std::pair<std::string, std::string>> traces = {
        {"  Server information recieved", "debug:   Server information recieved"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2 \xB9", "debug: Привет №"},
        {"A", "debug: A"},
        {"\x01\x01", "debug: \\x01\\x01"},
        {"tab\there\\", "debug: tab\\x09here\\\\"},
    };
    for (const auto& [bytes, line] : traces) {
        sendDatagram(u.get(), "127.0.0.1", kDebugPort, bytes);
        EXPECT_TRUE(lab->waitForLine(line)) << line << "\n" << lab->output();
    }
    // Checked after the whole series, so an answer to one of the traces would be waiting in the
    // socket by now.
    EXPECT_FALSE(receiveDatagram(u.get(), 200ms).has_value()) << "traces get no answer";
}

// The hello is still received and logged, with a note that it was muted; just the answer is held
// back.
TEST(LabDebug, MuteLeavesTheHelloUnanswered) {
    LabRun lab({"--debug-mute"});
    ASSERT_TRUE(lab->waitReady());
    Sock u = udpSocket();
    sendDatagram(u.get(), "127.0.0.1", kDebugPort, "\x01");
    EXPECT_FALSE(receiveDatagram(u.get(), 300ms).has_value());
    EXPECT_TRUE(lab->waitForLine("debug: hello from " + std::to_string(localPortOf(u.get())) +
                                 " (muted, no answer)"));
}

// One way to make the lab fail at the start: bad arguments, a bad fixture, or a port that the test
// occupies beforehand. The message is searched for within the error output, so it may be a part of
// the line.
struct StartFailureCase {
    const char* name;
    std::vector<std::string> args;
    std::string fixture; // written to a file and given with --fixture when not empty
    int blockType;       // a port the test holds first, 0 for none
    std::string blockAddr;
    uint16_t blockPort;
    std::string message;
};

void PrintTo(const StartFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class StartFailure : public testing::TestWithParam<StartFailureCase> {};

TEST_P(StartFailure, ExitsWithOneAndSaysWhy) {
    const auto& c = GetParam();
    // Stays in scope to the end of the test, so the port is held for as long as the lab tries to
    // bind it.
    Sock blocker;
    if (c.blockType) {
        blocker = occupyPort(c.blockType, c.blockAddr, c.blockPort);
        ASSERT_TRUE(blocker.ok()) << "port already taken by someone else";
    }
    std::vector<std::string> args = c.args;
    // Declared outside the if, and before lab, so the file outlives the process that reads it.
    std::unique_ptr<TempFile> file;
    if (!c.fixture.empty()) {
        file = std::make_unique<TempFile>(c.fixture);
        args.insert(args.end(), {"--fixture", file->path()});
    }
    Lab lab(args);
    EXPECT_EQ(lab.waitExit(10s), 1);
    EXPECT_NE(lab.errors().find(c.message), std::string::npos) << lab.errors();
    // The failure must come before the lab announces itself, or callers waiting for that line
    // would start talking to it.
    EXPECT_EQ(lab.output().find("lab: ready"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Lab, StartFailure,
    testing::Values(StartFailureCase{"BadFixtureLine",
                                     {},
                                     "# c\n127.0.0.2 | A | m | 0 | 0 | 8\n",
                                     0,
                                     "",
                                     0,
                                     "fixture line 2: expected 7 fields"},
                    StartFailureCase{"MissingFixture",
                                     {"--fixture", "/nonexistent/f.txt"},
                                     "",
                                     0,
                                     "",
                                     0,
                                     "cannot read fixture /nonexistent/f.txt"},
                    StartFailureCase{
                        "UnknownOption", {"--frobnicate"}, "", 0, "", 0, "unknown option"},
                    StartFailureCase{"MasterPortTaken",
                                     {},
                                     "",
                                     SOCK_STREAM,
                                     "127.0.0.1",
                                     kMasterPort,
                                     "cannot bind master server TCP 127.0.0.1:10003"},
                    StartFailureCase{"GamePortTaken",
                                     {},
                                     "",
                                     SOCK_DGRAM,
                                     "0.0.0.0",
                                     kGamePort,
                                     "cannot bind game servers UDP 0.0.0.0:10003"},
                    StartFailureCase{"DebugPortTaken",
                                     {},
                                     "",
                                     SOCK_DGRAM,
                                     "127.0.0.1",
                                     kDebugPort,
                                     "cannot bind debug listener UDP 127.0.0.1:2666"}),
    [](const auto& info) { return info.param.name; });

TEST(Lab, LogFileGetsTheSameLines) {
    TempFile log("");
    {
        LabRun lab({"--log", log.path()});
        ASSERT_TRUE(lab->waitReady());
        Sock s = connectMaster();
        sendAll(s.get(), "?V\r\n");
        receiveStream(s.get(), kVersion.size(), 2s);
        // The process must have ended before the comparison: only then are both the file and the
        // collected output complete, with "lab: stopped" in them.
        EXPECT_EQ(lab->stop(), 0);
        std::ifstream in(log.path());
        std::stringstream file;
        file << in.rdbuf();
        EXPECT_EQ(file.str(), lab->output());
        EXPECT_NE(file.str().find("master: -> V 0.75\n"), std::string::npos);
        EXPECT_NE(file.str().find("lab: stopped\n"), std::string::npos);
    }
}

TEST(Lab, HelpNamesEveryOption) {
    Lab lab({"--help"});
    EXPECT_EQ(lab.waitExit(5s), 0);
    // The two spaces before and the space after pin down the whole option name. Without the last
    // one, "--split-random" would also satisfy the search for "--split".
    for (const char* option :
         {"--fixture",     "--generate",     "--delay",       "--delay-range",    "--silent-every",
          "--master-addr", "--master-port",  "--version",     "--split",          "--split-random",
          "--split-pause", "--record-delay", "--close-after", "--refuse",         "--no-master",
          "--no-games",    "--no-debug",     "--debug-mute",  "--verbose",        "--log",
          "--soak",        "--soak-list",    "--soak-hold",   "--soak-long-hold", "--soak-silent",
          "--drop-every",  "--jitter",       "--jitter-seed", "--loads",          "--help"})
        EXPECT_NE(lab.output().find(std::string("  ") + option + " "), std::string::npos) << option;
}

} // namespace
