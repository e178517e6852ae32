/*
 * Turns the command line into one LabOptions and holds the help text that describes it.
 * parseOptions looks each argument up in two tables, first the flags that stand alone, then the
 * options that take the next argument as their value. The setter found there checks the value and
 * writes it straight into the options, so a bad value stops the parse at once with a LabError.
 * Rules that involve more than one option wait until every argument has been read, which makes the
 * order of options on the line irrelevant to them.
 */
#include "lab_options.h"

#include "lab_log.h"

#include <charconv>
#include <functional>
#include <map>

namespace bexil::lab {
namespace {

// One hour in milliseconds. It fits an int, so parseMs can narrow its result without loss.
constexpr int kMaxMs = 3600000;
// Besides the number of generated servers, this bounds the K of --silent-every and --drop-every.
constexpr int kMaxGenerated = 1000000;
constexpr int kMaxPort = 65535;
// Compared with std::string::size, so it counts bytes: a character that takes two bytes in UTF-8
// counts as two.
constexpr size_t kVersionChars = 3;

// Reads a whole decimal number within lo..hi, both ends included, or throws with the option's name
// in the message. Callers narrow the result with a plain cast, so hi must fit the type they cast
// to.
int64_t parseNumber(const std::string& option, const std::string& text, int64_t lo, int64_t hi) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Three kinds of failure meet here. The error code catches empty text, text without a leading
    // number, and overflow of int64_t; from_chars also takes no leading space or plus sign. The
    // end pointer catches trailing characters: "20ms" parses as 20 but stops before the "m". The
    // last two tests catch a good number out of range.
    if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
        throw LabError(option + " wants a number from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + ", not '" + text + "'");
    return value;
}

// Zero is accepted but a negative number is not. Fields whose default of -1 means "not set", such
// as closeAfterMs and soakLongHoldMs, therefore keep that meaning only while their option is
// absent; --close-after 0 is a real deadline.
int parseMs(const std::string& option, const std::string& text) {
    return int(parseNumber(option, text, 0, kMaxMs));
}

// Splits at the first dash, so "20-80" gives 20 and 80. A leading dash leaves the first half empty
// and "5--3" leaves "-3" as the second; parseNumber rejects both. Equal ends, as in "20-20", are
// allowed.
void parseRange(const std::string& text, GenerateParams& g) {
    const auto dash = text.find('-');
    if (dash == std::string::npos) throw LabError("--delay-range wants A-B, not '" + text + "'");
    g.delayMin = parseMs("--delay-range", text.substr(0, dash));
    g.delayMax = parseMs("--delay-range", text.substr(dash + 1));
    if (g.delayMax < g.delayMin)
        throw LabError("--delay-range: " + text + " ends before it starts");
}

using ValueSetter = std::function<void(LabOptions&, const std::string&, const std::string&)>;
using FlagSetter = std::function<void(LabOptions&)>;

// Maps an option's name to its setter, which receives the options, the name as typed and the
// value. Setters that parse numbers pass the name on for the error message; the others leave that
// parameter unnamed. The table is built on the first call and then shared, so iterators from
// separate calls can be compared.
const std::map<std::string, ValueSetter>& valueOptions() {
    static const std::map<std::string, ValueSetter> table = {
        {"--fixture", [](LabOptions& o, auto&, auto& v) { o.fixturePath = v; }},
        {"--loads", [](LabOptions& o, auto&, auto& v) { o.loadsPath = v; }},
        {"--chat-addr", [](LabOptions& o, auto&, auto& v) { o.chat.addr = v; }},
        {"--chat-port", [](LabOptions& o, auto& n,
                           auto& v) { o.chat.port = uint16_t(parseNumber(n, v, 1, kMaxPort)); }},
        {"--chat-nick", [](LabOptions& o, auto&, auto& v) { o.chat.hostNick = chatText(v); }},
        {"--chat-users", [](LabOptions& o, auto&, auto& v) { o.chat.users = chatNames(v); }},
        {"--chat-greeting", [](LabOptions& o, auto&, auto& v) { o.chat.greeting = chatText(v); }},
        {"--chat-clients",
         [](LabOptions& o, auto&, auto& v) { o.chat.clientNicks = chatNames(v); }},
        {"--chat-gap", [](LabOptions& o, auto& n, auto& v) { o.chat.gapMs = parseMs(n, v); }},
        {"--chat-stagger",
         [](LabOptions& o, auto& n, auto& v) { o.chat.staggerMs = parseMs(n, v); }},
        {"--generate",
         [](LabOptions& o, auto& n, auto& v) {
             // Kept apart from the count because --generate 0 is valid and must still count as
             // given in checkCombination.
             o.generate = true;
             o.generated.count = int(parseNumber(n, v, 0, kMaxGenerated));
         }},
        {"--delay", [](LabOptions& o, auto& n,
                       auto& v) { o.generated.delayMin = o.generated.delayMax = parseMs(n, v); }},
        {"--delay-range", [](LabOptions& o, auto&, auto& v) { parseRange(v, o.generated); }},
        {"--silent-every",
         [](LabOptions& o, auto& n, auto& v) {
             // The smallest K is 1, which by the help text silences every generated server; 0 is
             // refused.
             o.generated.silentEvery = int(parseNumber(n, v, 1, kMaxGenerated));
         }},
        {"--drop-every",
         [](LabOptions& o, auto& n, auto& v) {
             o.trouble.dropEvery = int(parseNumber(n, v, 1, kMaxGenerated));
         }},
        {"--jitter", [](LabOptions& o, auto& n, auto& v) { o.trouble.jitterMs = parseMs(n, v); }},
        {"--jitter-seed",
         [](LabOptions& o, auto& n, auto& v) {
             // Seeds stop at the 32-bit maximum here as well, although this field is cast to 64
             // bits.
             o.trouble.seed = uint64_t(parseNumber(n, v, 0, UINT32_MAX));
         }},
        {"--master-addr", [](LabOptions& o, auto&, auto& v) { o.master.addr = v; }},
        {"--master-port",
         [](LabOptions& o, auto& n, auto& v) {
             // Port 0 is refused because binding to it would let the system choose a port.
             o.master.port = uint16_t(parseNumber(n, v, 1, kMaxPort));
         }},
        {"--version",
         [](LabOptions& o, auto&, auto& v) {
             if (v.size() != kVersionChars)
                 throw LabError("--version wants three characters, such as 075");
             o.master.version = v;
         }},
        {"--split", [](LabOptions& o, auto& n,
                       auto& v) { o.master.split = int(parseNumber(n, v, 1, kMaxMs)); }},
        {"--split-random",
         [](LabOptions& o, auto& n, auto& v) {
             // A separate flag is needed since 0 is a valid seed and cannot mark the option as
             // absent.
             o.master.splitRandom = true;
             o.master.seed = uint32_t(parseNumber(n, v, 0, UINT32_MAX));
         }},
        {"--split-pause",
         [](LabOptions& o, auto& n, auto& v) { o.master.splitPauseMs = parseMs(n, v); }},
        {"--record-delay",
         [](LabOptions& o, auto& n, auto& v) { o.master.recordDelayMs = parseMs(n, v); }},
        {"--close-after",
         [](LabOptions& o, auto& n, auto& v) { o.master.closeAfterMs = parseMs(n, v); }},
        {"--soak-list",
         [](LabOptions& o, auto& n, auto& v) {
             o.master.soakListSize = size_t(parseNumber(n, v, 1, 1000000));
         }},
        {"--soak-hold",
         [](LabOptions& o, auto& n, auto& v) { o.master.soakHoldMs = parseMs(n, v); }},
        {"--soak-long-hold",
         [](LabOptions& o, auto& n, auto& v) { o.master.soakLongHoldMs = parseMs(n, v); }},
        {"--soak-silent",
         [](LabOptions& o, auto& n, auto& v) { o.master.soakSilentMs = parseMs(n, v); }},
        {"--log", [](LabOptions& o, auto&, auto& v) { o.logPath = v; }},
    };
    return table;
}

// Options that take no value. A name belongs in this table or in valueOptions, not both:
// parseOptions looks here first, so the other entry would never be reached.
const std::map<std::string, FlagSetter>& flagOptions() {
    static const std::map<std::string, FlagSetter> table = {
        {"--refuse", [](LabOptions& o) { o.refuse = true; }},
        {"--no-master", [](LabOptions& o) { o.noMaster = true; }},
        {"--chat-host", [](LabOptions& o) { o.chat.host = true; }},
        {"--no-games", [](LabOptions& o) { o.noGames = true; }},
        {"--no-debug", [](LabOptions& o) { o.noDebug = true; }},
        {"--debug-mute", [](LabOptions& o) { o.debugMute = true; }},
        {"--verbose", [](LabOptions& o) { o.verbose = true; }},
        {"--soak", [](LabOptions& o) { o.master.soak = true; }},
        {"--help", [](LabOptions& o) { o.help = true; }},
        {"-h", [](LabOptions& o) { o.help = true; }},
    };
    return table;
}

// Runs once on the finished options. delaysGiven has to come from the parser, because a delay
// typed on the line may equal the default and the stored values could not tell the two apart.
void checkCombination(const LabOptions& o, bool delaysGiven) {
    if (o.generate && !o.fixturePath.empty())
        throw LabError("--fixture and --generate exclude each other");
    if (delaysGiven && !o.generate)
        throw LabError("--delay, --delay-range and --silent-every need --generate");
    if (o.master.split > 0 && o.master.splitRandom)
        throw LabError("--split and --split-random exclude each other");
}

} // namespace

// Starts at 1 to skip the program name. When an option is repeated, the later setter overwrites
// what the earlier one stored, so --delay 20 followed by --delay-range 5-9 ends with 5..9. --help
// only sets a field: later arguments are still parsed and can still throw.
LabOptions parseOptions(int argc, const char* const* argv) {
    LabOptions o;
    bool delaysGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (auto f = flagOptions().find(name); f != flagOptions().end()) {
            f->second(o);
            continue;
        }
        const auto v = valueOptions().find(name);
        if (v == valueOptions().end()) throw LabError("unknown option '" + name + "' (see --help)");
        // With --delay as the last argument of argc 2, i is 1 and i + 1 reaches argc, so this
        // throws instead of reading past the arguments.
        if (i + 1 >= argc) throw LabError(name + " wants a value");
        // The increment consumes the value, so the loop does not take it for an option. The value
        // is used as it stands even if it begins with dashes: "--log --verbose" names a log file.
        v->second(o, name, argv[++i]);
        delaysGiven |= name == "--delay" || name == "--delay-range" || name == "--silent-every";
    }
    checkCombination(o, delaysGiven);
    return o;
}

// The defaults quoted in this text are typed by hand, so a changed default in MasterOptions, such
// as soakHoldMs, needs the same change here. Being a raw string, it prints the backslash of \xHH
// as written and ends at the first closing parenthesis followed by a double quote, a pair the text
// must not contain.
const char* usageText() {
    return R"(Usage: bexil-lab [options]
Plays the Bexil Scanner's peers on loopback: the master server (TCP 127.0.0.1:10003), the game
servers (UDP port 10003 of 127.0.0.2, 127.0.0.3, ...) and the debug listener (UDP 127.0.0.1:2666).

Servers:
  --fixture FILE       servers from FILE, one a line:
                       address | host name | map | type | players | maximum | delay ms or silent
  --generate N         N servers at 127.0.0.2 upward instead (last octets .0 and .255 skipped)
  --delay MS           delay of every generated server (default 20)
  --delay-range A-B    delays spread over A..B ms
  --silent-every K     every K-th generated server never answers
  --loads FILE         a script of loads: players of listed servers change over time, one
                       change a line:  list N | address | players  (from the N-th list the
                       master sends on, counted over all connections) or
                       after MS | address | players  (from MS ms after "lab: ready");
                       a later line in effect wins; '#' starts a comment
  --drop-every K       each server leaves its K-th, 2K-th, ... probe unanswered
  --jitter MS          each reply comes 0..MS ms later than its server's delay (uniform)
  --jitter-seed S      seed of those extra delays (default 1)
Master server:
  --master-addr ADDR   listen address (default 127.0.0.1)
  --master-port PORT   listen port (default 10003)
  --version ABC        version characters of the V record (default 075)
  --split N            send the answer stream in chunks of N bytes
  --split-random SEED  chunks of 1..64 bytes, sizes drawn from SEED
  --split-pause MS     pause between chunks (default 2)
  --record-delay MS    pause before each record
  --close-after MS     close each connection MS after accepting it
  --soak               each connection in turn gets the next trouble and is then closed:
                       a list, a record cut in the middle, garbage and unknown kinds
                       before a list, every server at once, silence
  --soak-list N        servers of the soak's ordinary list (default 10000)
  --soak-hold MS       how long a whole list stays up before the close (default 1500)
  --soak-long-hold MS  the same for every server at once (default: --soak-hold)
  --soak-silent MS     how long the silence lasts before the close (default 3000)
  --refuse             open no listener, so connections are refused
  --no-master          no master server
Chat (TCP, port 7777 unless --chat-port; texts in UTF-8, sent as Windows-1251):
  --chat-host          a chat host on --chat-addr (default 127.0.0.1): it greets each newcomer,
                       asks its nick and sends the user list once everyone has answered
  --chat-nick NAME     the host's nick (default Весса)
  --chat-users A,B     names listed after the host's (default Ирвин,Тарна,Kesh)
  --chat-greeting TEXT the greeting line
  --chat-clients A,B   one chat client for each nick, joining the host at --chat-addr (a
                       scanner playing host); they answer nick requests, print what they get,
                       and take commands on standard input: say N TEXT, raw N BYTES (\xHH),
                       nick N NAME, close N (clients count from 1)
  --chat-gap MS        pause between two messages to one peer (default 150), so that each
                       arrives in a read of its own
  --chat-stagger MS    the clients join one after the other, MS apart
Others:
  --no-games           no game servers
  --no-debug           no debug listener
  --debug-mute         the debug listener does not answer the hello
  --verbose            one line per probe and per reply
  --log FILE           append every line to FILE as well
  --help               this text
Prints "lab: ready" once every port is bound; SIGINT or SIGTERM end it.
)";
}

} // namespace bexil::lab
