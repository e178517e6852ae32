// The web script and the server log, checked byte for byte on disk.
#include "platform/errors.h"
#include "tests/support/fakes.h"
#include "tests/support/webscript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <sstream>
#include <thread>

using namespace bexil;
using bexil::test::kNode;
using bexil::test::Rig;
using bexil::test::runWebScriptInNode;
namespace fs = std::filesystem;

namespace {

const std::string kCrLf = "\r\n";
const std::string kEmptyLine = "document.writeln('<br><b>No servers on Zelk Bexil</b>');\r\n";
const std::string kOfflineLine = "document.writeln('<br><font color=\"red\" size=\"2\">"
                                 "Zelk Bexil is off</font><br>');\r\n";

// Owns one fresh directory for its own lifetime, so each test starts with an empty folder and
// leaves nothing behind.
class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/bexil-reports-XXXXXX";
        if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
        path = name;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor; the
        // result is ignored.
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A file that is missing or cannot be opened reads as an empty string, so such a case shows up as
// a failed comparison and not as an exception. Binary mode keeps CR LF as the two bytes on disk.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, destroyed at the end of the statement, so the bytes are in the file
// before the function returns.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The output buffer allows four bytes for each input byte plus four, and iconv counts the unused
// part down in ol. Three Cyrillic letters in UTF-8 are 6 bytes, so the buffer has 28; converted to
// CP1251 they fill 3, ol ends at 25 and the result is cut to 3.
std::string convert(const char* to, const char* from, const std::string& text) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == iconv_t(-1)) throw std::runtime_error("iconv_open");
    std::string in = text, out(text.size() * 4 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    // The result is kept until the descriptor is closed, so a failed conversion does not leak it
    // when the throw follows.
    const size_t rc = ::iconv(cd, &ip, &il, &op, &ol);
    ::iconv_close(cd);
    if (rc == size_t(-1)) throw std::runtime_error("iconv");
    out.resize(out.size() - ol);
    return out;
}

// Takes calendar numbers and shifts them to what std::tm holds: at(2024, 3, 5, 7, 9) gives tm_year
// 124 and tm_mon 2. Weekday, day of the year and seconds stay zero, as nothing here normalises
// them.
std::tm at(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

// The defaults give a DM row with one player of eight, so a test that counts rows can expect as
// many players as rows.
TServ serv(const std::string& ip, const std::string& host, const std::string& map,
           const std::string& type = "DM", const std::string& load = "1/8") {
    TServ s;
    s.IP = ip;
    s.HostName = host;
    s.Map = map;
    s.GameType = type;
    s.Load = load;
    return s;
}

// Counts directories as well as files, at any depth. A symbolic link is one entry and is not
// followed.
size_t filesIn(const fs::path& dir) {
    return size_t(std::distance(fs::recursive_directory_iterator(dir), {}));
}

// Member order matters: core refers into rig, so rig comes before it, and dir comes first so that
// it is destroyed last, after the scanner that writes into it.
class ReportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core.settings().LogsOn = 1;
        core.settings().LogsDir = dir.path.string() + "/";
        // The clock reads the member now at each call, so a test changes the time stamp by
        // assigning to now.
        core.reports().localTime = [this] { return now; };
        rig.connectedWithVersion();
    }
    // Type, players and maximum are the characters sent in the record, so '2' is two players and 2
    // would be a control byte.
    void add(const std::string& ip, const std::string& host, const std::string& map, char type,
             char players, char max) {
        rig.feed(Rig::record(ip, host, map, type, players, max));
    }
    // The explicit length keeps the closing NUL, which building the string from the bare literal
    // would drop.
    void complete() { rig.feed(std::string("E\n\0", 3)); }
    // Puts rows straight into the list, past the record parser, where a CR inside a name would be
    // taken for the end of a field. DrawServs makes the script due and flushDeferred writes it, so
    // both calls are needed before reading the file.
    void showRows(const std::vector<TServ>& rows) {
        core.list().clearRecords();
        core.list().Servs = rows;
        core.DrawServs();
        core.flushDeferred();
    }
    std::string webScript() const { return readFile(dir.path / "test.js"); }
    std::string serverLog() const { return readFile(dir.path / "bs_log.txt"); }

    TempDir dir;
    Rig rig;
    Scanner& core = rig.core();
    std::tm now = at(2024, 3, 5, 7, 9);
};

TEST_F(ReportsTest, WebScriptHoldsTheShownRowsAndCountsTheirPlayers) {
    // A set filter bit hides its type. Type '0' is DM, so the third record is left out of the
    // script and its nine players out of the title: 2 + 0 + 5 = 7 players on 3 servers.
    core.settings().FilterParams = kFilterDM;
    add("10.0.0.1", "^1Red^7Srv", "kel", '3', '2', '8');
    add("10.0.0.2", "Plain", "ul", '2', '0', '8');
    add("10.0.0.3", "Hidden", "osk", '0', '9', '9');
    add("10.0.0.4", "x", "m", '4', '5', '6');
    core.flushDeferred();
    EXPECT_EQ(webScript(),
              "document.writeln('<center><b>3 servers / 7 players</b></center><hr>');\r\n"
              "document.writeln('<left><b>RedSrv | kel</b></left><br>');\r\n"
              "document.writeln('<left><b>Plain | ul</b></left><br>');\r\n"
              "document.writeln('<left><b>x | m</b></left><br>');\r\n");
    // The log has every record, hidden types and colour codes included.
    EXPECT_EQ(serverLog(), "05.03.24 07:09 || ^1Red^7Srv | kel | CTF | 2/8 | 10.0.0.1 ||\r\n"
                           "05.03.24 07:09 || Plain | ul | TDM | 0/8 | 10.0.0.2 ||\r\n"
                           "05.03.24 07:09 || Hidden | osk | DM | 9/9 | 10.0.0.3 ||\r\n"
                           "05.03.24 07:09 || x | m | RAIL | 5/6 | 10.0.0.4 ||\r\n");
}

// A players field is one character that need not be a digit; only a digit
// counts, in the title and in the script alike.
TEST_F(ReportsTest, PlayersAreCountedFromDigitsOnly) {
    // The cases share one list that grows by a row each time, so the expected total is a running
    // sum: 3, then 12, then 12 for the rest.
    const struct {
        const char* name;
        std::string tail; // what follows the map's CR: type, players, maximum
        int players;
    } cases[] = {
        {"three", "0\r3\r8\r\n", 3},         {"nine", "0\r9\r9\r\n", 9},
        {"a letter", "0\rx\r8\r\n", 0},      {"an empty field: its CR", "0\r\r8\r\n", 0},
        {"a record ending early", "0\r", 0},
    };
    int total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The address comes from the total and not from the row number: it ends in 1, 4, 13, 13
        // and 13. The last three rows share an address and still stand as separate rows, which the
        // indexed checks after the loop rely on.
        core.AddServ("L10.0.0." + std::to_string(total + 1) + "\rKesh Hollow\rvashra\r" + c.tail);
        core.DrawServs();
        core.flushDeferred();
        // Taken from the list and not asserted by itself; the caption and the script title must
        // both agree with it.
        const int shown = int(core.list().FilteredServs.size());
        total += c.players;
        EXPECT_EQ(core.list().playerSum(), total);
        EXPECT_EQ(core.Caption, "Tirvane - " + std::to_string(shown) + " servers / " +
                                    std::to_string(total) + " players.");
        const std::string script = webScript();
        // Compares the title line alone, up to the first CR LF, as the rows below it are not the
        // subject here.
        EXPECT_EQ(script.substr(0, script.find(kCrLf)),
                  "document.writeln('<center><b>" + std::to_string(shown) + " servers / " +
                      std::to_string(total) + " players</b></center><hr>');");
    }
    // The loads themselves are shown as they came.
    EXPECT_EQ(core.list().FilteredServs[2].Load, "x/8");
    // The load is built from fixed positions after the type. With the players field empty, the
    // tail is 0, CR, CR, 8, CR, so the players place holds a CR and the maximum place holds the CR
    // after the 8.
    EXPECT_EQ(core.list().FilteredServs[3].Load, "\r/\r");
}

TEST(LogsFolder, AFolderEndsInASlash) {
    // An empty folder stays empty and does not become the root. One final backslash is replaced by
    // the slash, while backslashes inside the name are left alone, as in the last row.
    const struct {
        std::string typed, used;
    } cases[] = {
        {"", ""},
        {"/home/vey/www/", "/home/vey/www/"},
        {"/home/vey/www", "/home/vey/www/"},
        {"/home/vey/www\\", "/home/vey/www/"},
        {"www", "www/"},
        {"/", "/"},
        {"C:\\zelk\\www\\", "C:\\zelk\\www/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logsFolder(c.typed), c.used) << "'" << c.typed << "'";
}

TEST_F(ReportsTest, WebScriptIsRewrittenWholeAtEveryRedraw) {
    add("10.0.0.1", "a", "m", '0', '1', '8');
    add("10.0.0.2", "b", "m", '3', '1', '8');
    core.flushDeferred();
    // The first click sorts by this column ascending and the second turns the order round, and one
    // flush then writes the result.
    core.hcTopServsSectionClick(0);
    core.hcTopServsSectionClick(0); // descending: b first
    core.flushDeferred();
    EXPECT_EQ(webScript(),
              "document.writeln('<center><b>2 servers / 2 players</b></center><hr>');\r\n"
              "document.writeln('<left><b>b | m</b></left><br>');\r\n"
              "document.writeln('<left><b>a | m</b></left><br>');\r\n");
    // Hides both types present, so the new content is a single line, shorter than the old file.
    // Leftover rows after it would show that the file was not truncated.
    core.settings().FilterParams = kFilterDM | kFilterCTF;
    core.DrawServs();
    core.flushDeferred();
    EXPECT_EQ(webScript(), kEmptyLine);
}

TEST_F(ReportsTest, EmptyListBeforeAnyRecord) {
    // The end mark alone, with no record before it, is enough to make the script due.
    complete();
    core.flushDeferred();
    EXPECT_EQ(webScript(), kEmptyLine);
}

TEST_F(ReportsTest, FailedConnectLeavesTheOfflineNotice) {
    add("10.0.0.1", "a", "m", '0', '1', '8'); // its rewrite is still waiting
    bool handled = false;
    // A connect event that carries an error writes the notice at once, without waiting for
    // flushDeferred.
    core.AppMessage({MsgTcpSocket, 0, makeSelectLParam(FdConnect, 10061)}, handled);
    EXPECT_EQ(webScript(), kOfflineLine);
    // The rewrite asked for by the record must have been dropped by now, or this flush would put
    // the list over the notice.
    core.flushDeferred();
    EXPECT_EQ(webScript(), kOfflineLine);
    // The next redraw writes the list again.
    core.DrawServs();
    core.flushDeferred();
    // The record is still counted, so the failed connect did not empty the list.
    EXPECT_NE(webScript().find("1 servers / 1 players"), std::string::npos);
}

TEST_F(ReportsTest, LogLineTimeStamps) {
    struct Case {
        std::tm when;
        std::string line;
    };
    // The stamp is day, month and year in two digits each, then hour and minute. The year is its
    // last two digits: 2000 gives 00 and 2109 gives 09, although tm_year is 100 and 209 there.
    const Case cases[] = {
        {at(2024, 3, 5, 7, 9), "05.03.24 07:09 || h | m | DM | 1/8 | 1.2.3.4 ||\r\n"},
        {at(1999, 12, 31, 23, 59), "31.12.99 23:59 || h | m | DM | 1/8 | 1.2.3.4 ||\r\n"},
        {at(2000, 1, 1, 0, 0), "01.01.00 00:00 || h | m | DM | 1/8 | 1.2.3.4 ||\r\n"},
        {at(2109, 10, 19, 12, 30), "19.10.09 12:30 || h | m | DM | 1/8 | 1.2.3.4 ||\r\n"}};
    std::string expected;
    for (const auto& c : cases) {
        // The fixture's clock reads this member, so the next line is stamped with the case's time.
        now = c.when;
        core.reports().appendServerLog(serv("1.2.3.4", "h", "m"));
        expected += c.line;
    }
    EXPECT_EQ(serverLog(), expected);
}

TEST_F(ReportsTest, LogIsAppendedToWhatIsThereAndKeepsEveryByte) {
    writeFile(dir.path / "bs_log.txt", "earlier line\r\n");
    // Unlike the script, the log escapes nothing: NUL, CR, LF and carets in a name go to the file
    // as they are. One log entry can therefore span several lines of the file.
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    core.reports().appendServerLog(serv("9.9.9.9", every, every, "?", "0/0"));
    EXPECT_EQ(serverLog(), "earlier line\r\n05.03.24 07:09 || " + every + " | " + every +
                               " | ? | 0/0 | 9.9.9.9 ||\r\n");
}

TEST_F(ReportsTest, AFolderWithoutItsFinalSlashGetsBothFilesInside) {
    fs::create_directory(dir.path / "wwwroot");
    // Set directly in the settings, so the missing slash has to be supplied where the folder is
    // used and not just where it is typed.
    core.settings().LogsDir = (dir.path / "wwwroot").string();
    add("10.0.0.1", "a", "m", '0', '1', '8');
    core.flushDeferred();
    EXPECT_TRUE(fs::exists(dir.path / "wwwroot" / "test.js"));
    EXPECT_TRUE(fs::exists(dir.path / "wwwroot" / "bs_log.txt"));
    EXPECT_EQ(filesIn(dir.path), 3u); // the folder and its two: no names glued to it
}

TEST_F(ReportsTest, NothingIsTouchedWhileLogsAreOff) {
    // Logging is on for the value 1 alone; 2 counts as off just as 0 does.
    for (uint8_t off : {uint8_t(0), uint8_t(2)}) {
        core.settings().LogsOn = off;
        add("10.0.0.1", "a", "m", '0', '1', '8');
        complete();
        core.flushDeferred();
        // The two writers are also called directly, which shows that they check the setting
        // themselves and do not depend on their callers for it.
        core.reports().writeWebScriptOffline();
        core.reports().appendServerLog(serv("1.2.3.4", "h", "m"));
        bool handled = false;
        core.AppMessage({MsgTcpSocket, 0, makeSelectLParam(FdConnect, 10061)}, handled);
        core.flushDeferred();
        EXPECT_EQ(filesIn(dir.path), 0u) << int(off);
    }
    EXPECT_TRUE(rig.dialogs.boxes.empty());
}

// The two files fail differently when they cannot be opened. The log shows a message box and lets
// the record go on, while the script throws to whoever called flushDeferred or
// writeWebScriptOffline.
TEST_F(ReportsTest, MissingFolderGivesTheBoxForTheLogAndAnErrorForTheScript) {
    core.settings().LogsDir = (dir.path / "missing").string() + "/";
    add("10.0.0.1", "a", "m", '0', '1', '8');
    add("10.0.0.2", "b", "m", '0', '1', '8');
    // This source is UTF-8 and the box gets its text in CP1251, so the expected text is converted
    // before the comparison.
    const std::string text = convert("CP1251", "UTF-8", "Ошибка создания файла");
    // The boxes come up while the records are handled, before any flush.
    ASSERT_EQ(rig.dialogs.boxes.size(), 2u); // once per record
    for (const auto& b : rig.dialogs.boxes) {
        EXPECT_EQ(b.text, text);
        EXPECT_EQ(b.caption, "Bexil Scanner");
    }
    // The records, their probes and the redraws go on.
    EXPECT_EQ(core.list().FilteredServs.size(), 2u);
    // Caught by hand because the message is checked too: it is the system's text for the error
    // code with nothing added.
    try {
        core.flushDeferred();
        FAIL() << "the web script was written";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), std::strerror(ENOENT));
    }
    EXPECT_THROW(core.reports().writeWebScriptOffline(), RuntimeError);
    // Reported once; the next redraw tries again.
    EXPECT_NO_THROW(core.flushDeferred());
    core.DrawServs();
    EXPECT_THROW(core.flushDeferred(), RuntimeError);
    // A missing folder is not created by the attempts to write into it.
    EXPECT_EQ(filesIn(dir.path), 0u);
}

// Writes to /dev/full fail with ENOSPC although opening it succeeds. The links therefore reach the
// failures after opening, which for the log means an error in place of the box.
TEST_F(ReportsTest, WriteFailuresAfterOpeningAreRunTimeErrors) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fs::create_symlink("/dev/full", dir.path / "test.js");
    fs::create_symlink("/dev/full", dir.path / "bs_log.txt");
    const std::string full = std::strerror(ENOSPC);

    // In a record's handler the error ends it and reaches the error report.
    add("10.0.0.1", "a", "m", '0', '1', '8');
    // The record came through the rig, so its error ends up in the dialogs' error list. The direct
    // calls further down get the exception itself.
    EXPECT_EQ(rig.dialogs.errors, std::vector<std::string>{full});
    EXPECT_TRUE(rig.dialogs.boxes.empty());
    EXPECT_EQ(core.list().Servs.size(), 1u);

    // Asks for the redraw explicitly, so the rest does not depend on how far the ended record
    // handler got.
    core.DrawServs();
    try {
        core.flushDeferred();
        FAIL() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()), full);
    }
    EXPECT_THROW(core.reports().writeWebScriptOffline(), RuntimeError);
}

// The web script is rewritten at most every 100 ms; the close must not lose
// the list drawn inside that gap.
TEST_F(ReportsTest, ListDrawnInsideTheGapIsWrittenAtClose) {
    core.reports().webScriptMinGapMs = 100;
    add("10.0.0.1", "Kesh Hollow", "vashra", '0', '1', '8');
    core.flushDeferred();
    // Only 10 of the 100 ms have passed on the rig's clock, so the second list is due but held
    // back at the next flush.
    rig.clock.advance(10);
    add("10.0.0.2", "Vorn Keep", "ulma", '3', '2', '8');
    core.flushDeferred();
    // Shows that something is still waiting; without that the close would have nothing to prove.
    ASSERT_NE(webScript().find("1 servers"), std::string::npos) << "the gap holds the second";
    ASSERT_TRUE(core.FormCloseQuery());
    EXPECT_EQ(webScript(),
              "document.writeln('<center><b>2 servers / 3 players</b></center><hr>');\r\n"
              "document.writeln('<left><b>Kesh Hollow | vashra</b></left><br>');\r\n"
              "document.writeln('<left><b>Vorn Keep | ulma</b></left><br>');\r\n");
    EXPECT_TRUE(rig.dialogs.errors.empty());
}

TEST_F(ReportsTest, WebScriptFailingAtCloseIsToldOnceAfterTheSettingsAreSaved) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    core.reports().webScriptMinGapMs = 100;
    add("10.0.0.1", "Kesh Hollow", "vashra", '0', '1', '8');
    core.flushDeferred();
    // The first write went to a real file. Swapping it for the link now makes just the later
    // writes fail.
    fs::remove(dir.path / "test.js");
    fs::create_symlink("/dev/full", dir.path / "test.js");
    rig.clock.advance(10);
    add("10.0.0.2", "Vorn Keep", "ulma", '3', '2', '8');
    core.flushDeferred();
    struct Case {
        bool settingsFail;
        std::string report;
    };
    // The close gathers its failures into one report, the settings first and the script after a
    // line break, so two failures still give one entry.
    const std::string full = std::strerror(ENOSPC);
    const Case cases[] = {
        {false, "Could not write the web script: " + full},
        {true, "Could not save the settings file.\nCould not write the web script: " + full}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settingsFail);
        // Both records are emptied for each case, so what is found afterwards comes from this
        // close alone.
        rig.dialogs.errors.clear();
        rig.user.writes.clear();
        rig.ini.failFlush = c.settingsFail;
        core.DrawServs(); // the script is due again
        bool storesWrittenFirst = false;
        // The hook runs at the moment of the report and notes whether the user store had been
        // written by then. Looking after the close could not tell the order.
        rig.dialogs.onError = [&] { storesWrittenFirst = !rig.user.writes.empty(); };
        ASSERT_TRUE(core.FormCloseQuery());
        EXPECT_EQ(rig.dialogs.errors, std::vector<std::string>{c.report});
        EXPECT_TRUE(storesWrittenFirst);
    }
}

// Folder names are Windows-1251 texts; the file system gets their UTF-8 form.
TEST_F(ReportsTest, FolderNamesWithEveryHighByte) {
    // Four names of 32 bytes each, the first with 31 because 0x98 is skipped. One name of all 127
    // characters would take at least 254 bytes in UTF-8, and more for three-byte ones such as the
    // euro sign, past the usual limit of 255.
    for (int from = 0x80; from < 0x100; from += 0x20) {
        std::string name;
        for (int b = from; b < from + 0x20; ++b)
            if (b != 0x98) name += char(b); // no character there
        const fs::path folder = dir.path / convert("UTF-8", "CP1251", name);
        fs::create_directory(folder);
        // The setting gets the CP1251 bytes while the folder was made under the UTF-8 name, so the
        // files land in it only if the name is converted on the way.
        core.settings().LogsDir = dir.path.string() + "/" + name + "/";
        core.reports().appendServerLog(serv("1.2.3.4", "h", "m"));
        core.reports().writeWebScriptOffline();
        EXPECT_TRUE(fs::exists(folder / "bs_log.txt")) << std::hex << from;
        EXPECT_EQ(readFile(folder / "test.js"), kOfflineLine) << std::hex << from;
    }
    EXPECT_TRUE(rig.dialogs.boxes.empty());
    // Four folders with two files each make 12 entries; a name converted wrongly could not add one
    // unnoticed.
    EXPECT_EQ(filesIn(dir.path), 4u * 3u);
}

TEST_F(ReportsTest, HostileNamesStayPlainTextInARealScriptEngine) {
    if (!fs::exists(kNode)) GTEST_SKIP() << "node is not installed";
    using namespace std::string_literals;
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    // The page shows every byte as it is but the five HTML gives a meaning.
    const std::string everyShown =
        "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
        "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F"
        " !&quot;#$%&amp;&#39;()*+,-./0123456789:;&lt;=&gt;?@"
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7F"
        "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F"
        "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9E\x9F"
        "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"
        "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF"
        "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
        "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF"
        "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
        "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF"s;
    struct Case {
        std::string host, map, shown;
    };
    // The length 13 in the NUL case takes in the literal's own terminator, so that name has a NUL
    // in the middle and another at its end. In the last case the host loses its colour codes, but
    // the map keeps its caret and underscore: codes are removed from hosts, not from maps. An
    // ampersand is escaped even where it already begins an entity, so &amp; turns into &amp;amp;.
    const Case cases[] = {
        {"Tom's \"best\" <b>srv</b>", "or've\"k",
         "Tom&#39;s &quot;best&quot; &lt;b&gt;srv&lt;/b&gt; | or&#39;ve&quot;k"},
        {"back\\slash\\", "\\", "back\\slash\\ | \\"},
        {"</script><script>alert(1)</script>", "<!--",
         "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt; | &lt;!--"},
        {"two\r\nlines\rand\n", "m\n", "two\r\nlines\rand\n | m\n"},
        {"');alert(1);//", "a & b &amp;", "&#39;);alert(1);// | a &amp; b &amp;amp;"},
        {std::string("nul\0\x0B\x0C\x1F\x7F end", 13), "\xE4\xEE\xEC",
         std::string("nul\0\x0B\x0C\x1F\x7F end", 13) + " | \xE4\xEE\xEC"},
        {"^1Red^^2", every, "Red^ | " + everyShown},
    };
    std::vector<TServ> rows;
    for (size_t i = 0; i < std::size(cases); ++i)
        rows.push_back(serv("10.0.0." + std::to_string(i), cases[i].host, cases[i].map));
    // Set as rows and not sent as records, since these names hold CR, LF and NUL.
    showRows(rows);

    const auto written = runWebScriptInNode(dir.path, dir.path / "test.js");
    // One text for the title and one for each row. This has to stop the test on a mismatch,
    // because the loop below indexes by it; the first text is shown as the likely explanation.
    ASSERT_EQ(written.size(), std::size(cases) + 1) << (written.empty() ? "" : written[0]);
    EXPECT_EQ(written[0], "<center><b>7 servers / 7 players</b></center><hr>");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(written[i + 1], "<left><b>" + cases[i].shown + "</b></left><br>") << i;
    // Every value stays inside its own line of the file.
    const std::string script = webScript();
    size_t lines = 0;
    for (size_t at = 0; (at = script.find(kCrLf, at)) != std::string::npos; at += 2)
        ++lines;
    EXPECT_EQ(lines, std::size(cases) + 1);
    // With as many LFs and as many CRs as CR LF pairs, no single one is left over. The line breaks
    // inside the names must therefore be escaped in the script.
    EXPECT_EQ(size_t(std::count(script.begin(), script.end(), '\n')), lines);
    EXPECT_EQ(size_t(std::count(script.begin(), script.end(), '\r')), lines);
    // No raw control byte besides the line ends: tools that split on 0x0B,
    // 0x0C or 0x1C..0x1E see the same lines.
    EXPECT_TRUE(std::none_of(script.begin(), script.end(), [](char c) {
        // The cast is needed where char is signed: 0xE4 would be negative there and pass for a
        // control byte.
        return (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) && c != '\r' && c != '\n';
    }));
}

// One event's records: the lines wait for the end of the batch and then go
// to the file together, in their order, each in the folder it was made for.
TEST_F(ReportsTest, LogLinesOfABatchReachTheFileAtItsEnd) {
    const TempDir other;
    const std::string first = "05.03.24 07:09 || Kesh Hollow | vashra | DM | 1/8 | 10.0.0.1 ||\r\n",
                      second = "05.03.24 07:09 || Vorn Keep | ulma | DM | 1/8 | 10.0.0.2 ||\r\n",
                      third = "05.03.24 07:09 || Irke Fen | kel | DM | 1/8 | 10.0.0.3 ||\r\n";
    {
        // The batch lasts as long as this object, so it needs a name: a temporary would end at
        // once and each line would be written by itself.
        const Reports::LogBatch batch(core.reports());
        core.reports().appendServerLog(serv("10.0.0.1", "Kesh Hollow", "vashra"));
        core.reports().appendServerLog(serv("10.0.0.2", "Vorn Keep", "ulma"));
        EXPECT_FALSE(fs::exists(dir.path / "bs_log.txt"));
        // Changing the setting writes nothing. The next append finds that its folder differs from
        // the waiting lines', sends those to the old folder and starts waiting anew with its own.
        core.settings().LogsDir = other.path.string() + "/";
        core.reports().appendServerLog(serv("10.0.0.3", "Irke Fen", "kel"));
        EXPECT_EQ(serverLog(), first + second) << "the old folder's lines went out first";
        EXPECT_FALSE(fs::exists(other.path / "bs_log.txt"));
    }
    EXPECT_EQ(serverLog(), first + second);
    EXPECT_EQ(readFile(other.path / "bs_log.txt"), third);
    // A read of the master server is such a batch.
    core.settings().LogsDir = dir.path.string() + "/";
    // Both records go in with one feed, so they make up one read and their lines are written
    // together.
    rig.feed(Rig::record("10.0.0.4", "Sorv Gate", "drev", '0', '3', '8') +
             Rig::record("10.0.0.5", "Thas Mire", "zov", '3', '4', '8'));
    EXPECT_EQ(serverLog(), first + second +
                               "05.03.24 07:09 || Sorv Gate | drev | DM | 3/8 | 10.0.0.4 ||\r\n" +
                               "05.03.24 07:09 || Thas Mire | zov | CTF | 4/8 | 10.0.0.5 ||\r\n");
}

// As with a line at a time: one box for each line that could not be
// written, and once the folder is back the lines after it are.
TEST_F(ReportsTest, LogOfABatchThatCannotBeCreatedGivesABoxPerLostLine) {
    core.settings().LogsDir = (dir.path / "later").string() + "/";
    // The list already includes the box being shown. The first line fails and gives box one, the
    // second fails and gives box two, during which the folder appears, so the third and fourth
    // lines are written and the first two stay lost.
    rig.dialogs.onBox = [&] {
        if (rig.dialogs.boxes.size() == 2) fs::create_directory(dir.path / "later");
    };
    {
        const Reports::LogBatch batch(core.reports());
        for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"})
            core.reports().appendServerLog(serv(ip, "Ostrakh", "kel"));
        // Nothing is tried while the batch is open, so no failure can be known yet.
        EXPECT_TRUE(rig.dialogs.boxes.empty());
    }
    EXPECT_EQ(rig.dialogs.boxes.size(), 2u);
    EXPECT_EQ(readFile(dir.path / "later" / "bs_log.txt"),
              "05.03.24 07:09 || Ostrakh | kel | DM | 1/8 | 10.0.0.3 ||\r\n"
              "05.03.24 07:09 || Ostrakh | kel | DM | 1/8 | 10.0.0.4 ||\r\n");
    EXPECT_TRUE(rig.dialogs.errors.empty());
}

// The window's writer: a worker thread. The close still leaves the last
// list, written before FormCloseQuery returns.
TEST_F(ReportsTest, WorkerWritesTheLastListBeforeTheCloseReturns) {
    core.reports().writeInBackground();
    core.reports().webScriptMinGapMs = 100;
    add("10.0.0.1", "Kesh Hollow", "vashra", '0', '1', '8');
    core.flushDeferred();
    // Adds 39 servers of two players to the first one's single player: 1 + 39 * 2 = 79. The rig's
    // clock moves 390 ms in all, so several gaps end on the way and the worker may be writing one
    // list while the next is drawn.
    for (int i = 2; i <= 40; ++i) {
        rig.clock.advance(10);
        add("10.0.0." + std::to_string(i), "Vorn Keep", "ulma", '3', '2', '8');
        core.flushDeferred();
    }
    ASSERT_TRUE(core.FormCloseQuery());
    // Read straight after the close with no waiting, so a write still running on the worker would
    // be caught here.
    const std::string script = webScript();
    EXPECT_EQ(script.substr(0, script.find(kCrLf)),
              "document.writeln('<center><b>40 servers / 79 players</b></center><hr>');");
    EXPECT_EQ(size_t(std::count(script.begin(), script.end(), '\n')), 41u);
    EXPECT_TRUE(rig.dialogs.errors.empty());
}

// A write that failed on the worker is reported at an idle moment after it,
// once, and at the close in the close's one report.
TEST_F(ReportsTest, WorkerFailuresAreReportedOnceOnTheWindowsThread) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string full = std::strerror(ENOSPC);
    core.reports().writeInBackground();
    fs::create_symlink("/dev/full", dir.path / "test.js");
    add("10.0.0.1", "Kesh Hollow", "vashra", '0', '1', '8');
    std::string reported;
    // The worker runs in real time, which the rig's clock does not control, so the test polls for
    // it. If no failure arrives within 5000 rounds, the text stays empty and the comparison below
    // fails.
    for (int i = 0; i < 5000 && reported.empty(); ++i) {
        try {
            core.flushDeferred();
        } catch (const RuntimeError& e) {
            reported = e.what();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(reported, full);
    EXPECT_NO_THROW(core.flushDeferred());
    // Waiting for the worker must not bring up the failure that flushDeferred has already passed
    // on.
    EXPECT_NO_THROW(core.reports().finishWrites()) << "told once";

    core.DrawServs(); // the script is due again, and fails again
    ASSERT_TRUE(core.FormCloseQuery());
    EXPECT_EQ(rig.dialogs.errors,
              std::vector<std::string>{"Could not write the web script: " + full});
}

// A failure still untold when the disk is fine again: the close writes the
// last list all the same.
TEST_F(ReportsTest, WorkerFailureUntoldAtTheCloseDoesNotCostTheLastList) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    core.reports().writeInBackground();
    fs::create_symlink("/dev/full", dir.path / "test.js");
    add("10.0.0.1", "Kesh Hollow", "vashra", '0', '1', '8');
    core.flushDeferred();
    // Gives the worker time to fail on the full device. Nothing checks that it has, and the result
    // below must be the same either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Removes the link and not the device, so the next write creates a real file.
    fs::remove(dir.path / "test.js");
    add("10.0.0.2", "Vorn Keep", "ulma", '3', '2', '8');
    // No flush comes between the failure and the close, so nobody has been told of it when the
    // close starts.
    ASSERT_TRUE(core.FormCloseQuery());
    EXPECT_EQ(webScript(),
              "document.writeln('<center><b>2 servers / 3 players</b></center><hr>');\r\n"
              "document.writeln('<left><b>Kesh Hollow | vashra</b></left><br>');\r\n"
              "document.writeln('<left><b>Vorn Keep | ulma</b></left><br>');\r\n");
}

} // namespace
