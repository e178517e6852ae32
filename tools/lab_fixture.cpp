/*
 * Builds the list of lab servers, either from fixture text or by generating it, and formats a
 * server as its list record. Fixture text passes through splitFields, then decodeField, then the
 * checks in parseLine, and the first fault throws with its line number. Both ways fill the same
 * LabServer, whose gameAddr is in network byte order and is 0 when the server can only be listed.
 */
#include "lab_fixture.h"

#include "lab_log.h"
#include "lab_text.h"

#include <arpa/inet.h>

#include <array>
#include <fstream>
#include <sstream>

namespace bexil::lab {
namespace {

// The order is that of the fields in a fixture line and of kFieldNames, so a new field must go
// into the same place in both.
enum Field { kAddress, kHostName, kMap, kGameType, kPlayers, kMaxPlayers, kDelay, kFieldCount };
constexpr std::array<const char*, kFieldCount> kFieldNames = {
    "address", "host name", "map", "game type", "players", "maximum", "delay"};

constexpr uint32_t kLoopbackNet = 127;
constexpr uint32_t kMasterAddr = 0x7F000001;
constexpr uint32_t kFirstGenerated = 0x7F000002;
constexpr uint32_t kLastGenerated = 0x7FFFFFFE;
constexpr uint32_t kOctetMask = 0xFF;
constexpr uint32_t kBroadcastOctet = 0xFF;
constexpr int64_t kDelayStride = 7919; // a prime, so neighbouring servers get unlike delays
constexpr int kLoadSteps = 9;          // players 0..8 of 8
constexpr char kGeneratedMax = '8';
constexpr std::string_view kGeneratedTypes = "01234567";
constexpr std::array<const char*, 7> kGeneratedMaps = {"kel",  "osk",   "vir", "vorn",
                                                       "ulma", "sarne", "ashk"};
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

[[noreturn]] void fail(int line, const std::string& what) {
    throw LabError("fixture line " + std::to_string(line) + ": " + what);
}

// Cuts at '|' that is not escaped; escapes stay in the pieces for decodeField.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        // Steps over the escaped character, so "a\|b|c" splits into "a\|b" and "c".
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '|') {
            // Trimming comes before decoding, so a space written as \x20 survives at either end of
            // a field.
            fields.push_back(trim(line.substr(start, i - start)));
            start = i + 1;
        }
    }
    fields.push_back(trim(line.substr(start)));
    return fields;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// UTF-8 runs become Windows-1251; \xHH, \| and \\ give their byte as is.
std::string decodeField(std::string_view raw, int line, const char* name) {
    std::string out;
    // Plain bytes gather here because a UTF-8 character may span several and must be converted
    // whole. Each escape flushes the run first, which keeps the output in order and its own byte
    // out of the conversion.
    std::string run;
    auto flush = [&] {
        auto bytes = utf8ToCp1251(run);
        if (!bytes)
            fail(line, std::string(name) + ": text is not UTF-8 or has no Windows-1251 form");
        out += *bytes;
        run.clear();
    };
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            run += raw[i];
            continue;
        }
        flush();
        // A backslash at the very end yields NUL here, matches no escape and is refused below.
        const char next = i + 1 < raw.size() ? raw[i + 1] : '\0';
        if (next == '|' || next == '\\') {
            out += next;
            ++i;
        } else if (next == 'x' && i + 3 < raw.size() && hexValue(raw[i + 2]) >= 0 &&
                   hexValue(raw[i + 3]) >= 0) {
            // For \xC0 this is 12 * 16 + 0 = 192. Adding 3 leaves i on the last digit, and the
            // loop's own step moves past it.
            out += static_cast<char>(hexValue(raw[i + 2]) * 16 + hexValue(raw[i + 3]));
            i += 3;
        } else {
            fail(line, std::string(name) + ": bad escape (use \\|, \\\\ or \\xHH)");
        }
    }
    flush();
    return out;
}

char singleChar(const std::string& bytes, int line, const char* name) {
    // Counts bytes after conversion, so one Cyrillic letter passes although it takes two bytes in
    // UTF-8.
    if (bytes.size() != 1) fail(line, std::string(name) + " must be exactly one character");
    return bytes[0];
}

int parseDelay(const std::string& text, int line) {
    if (text == "silent") return kSilent;
    // The limit has six digits, so longer text is refused before std::stoi could overflow. 999999
    // gets through here and fails the range check below.
    if (text.empty() || text.size() > std::to_string(kMaxDelayMs).size() ||
        text.find_first_not_of("0123456789") != std::string::npos)
        fail(line, "delay must be milliseconds or \"silent\"");
    const int ms = std::stoi(text);
    if (ms > kMaxDelayMs) fail(line, "delay above " + std::to_string(kMaxDelayMs) + " ms");
    return ms;
}

LabServer parseLine(std::string_view line, int lineNo, LabFixture& fixture) {
    const auto raw = splitFields(line);
    if (raw.size() != kFieldCount)
        fail(lineNo, "expected " + std::to_string(kFieldCount) + " fields split by '|', found " +
                         std::to_string(raw.size()));
    std::array<std::string, kFieldCount> f;
    for (int i = 0; i < kFieldCount; ++i)
        f[i] = decodeField(raw[i], lineNo, kFieldNames[i]);

    LabServer s;
    s.address = f[kAddress];
    s.hostName = f[kHostName];
    s.map = f[kMap];
    s.gameType = singleChar(f[kGameType], lineNo, kFieldNames[kGameType]);
    s.players = singleChar(f[kPlayers], lineNo, kFieldNames[kPlayers]);
    s.maxPlayers = singleChar(f[kMaxPlayers], lineNo, kFieldNames[kMaxPlayers]);
    s.delayMs = parseDelay(f[kDelay], lineNo);
    s.gameAddr = loopbackGameAddr(s.address);
    // loopbackGameAddr gives 0 for this address too, so without this check it would load with a
    // mere warning.
    if (s.address == "127.0.0.1")
        fail(lineNo, "127.0.0.1 is the master server; game servers start at 127.0.0.2");
    if (s.gameAddr == 0)
        fixture.warnings.push_back("fixture line " + std::to_string(lineNo) + ": address '" +
                                   escapeBytes(s.address) +
                                   "' is not a loopback game address: listed, never answers");
    return s;
}

} // namespace

uint32_t loopbackGameAddr(const std::string& address) {
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) return 0;
    const uint32_t host = ntohl(a.s_addr);
    if ((host >> 24) != kLoopbackNet || host == kMasterAddr) return 0;
    return a.s_addr;
}

LabFixture parseFixture(std::string_view text) {
    // Left in place, the mark would be read as part of the first line.
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    LabFixture fixture;
    forEachLine(text, [&](int lineNo, std::string_view line, std::string_view) {
        fixture.servers.push_back(parseLine(line, lineNo, fixture));
    });
    return fixture;
}

LabFixture loadFixture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LabError("cannot read fixture " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return parseFixture(text.str());
}

// Everything is derived from the index, so the same parameters give the same servers each time.
std::vector<LabServer> generateServers(const GenerateParams& params) {
    std::vector<LabServer> servers;
    servers.reserve(params.count);
    uint32_t addr = kFirstGenerated;
    // Widened before subtracting so that extreme limits cannot overflow. Equal limits give a span
    // of 1, and every delay is then delayMin.
    const int64_t span = int64_t(params.delayMax) - params.delayMin + 1;
    if (params.delayMin < 0 || span <= 0) throw LabError("bad delay range for generated servers");
    for (int i = 0; i < params.count; ++i, ++addr) {
        while ((addr & kOctetMask) == 0 || (addr & kOctetMask) == kBroadcastOctet)
            ++addr;
        if (addr > kLastGenerated) throw LabError("too many generated servers for 127.0.0.0/8");
        LabServer s;
        in_addr a{htonl(addr)};
        char text[INET_ADDRSTRLEN];
        s.address = inet_ntop(AF_INET, &a, text, sizeof text);
        s.gameAddr = a.s_addr;
        s.hostName = "^1Gen^7 Server " + std::to_string(i + 1);
        s.map = kGeneratedMaps[i % kGeneratedMaps.size()];
        s.gameType = kGeneratedTypes[i % kGeneratedTypes.size()];
        s.players = static_cast<char>('0' + i % kLoadSteps);
        s.maxPlayers = kGeneratedMax;
        // For 20 to 119 ms the span is 100, and the first three servers get 20, 39 and 58 ms, as
        // 7919 % 100 is 19 and 15838 % 100 is 38.
        s.delayMs = params.delayMin + static_cast<int>((i * kDelayStride) % span);
        // Replaces the delay just computed: with silentEvery at 3, servers 3, 6 and 9 stay silent.
        if (params.silentEvery > 0 && (i + 1) % params.silentEvery == 0) s.delayMs = kSilent;
        servers.push_back(std::move(s));
    }
    return servers;
}

std::string serverRecord(const LabServer& s) {
    // The letter touches the address with no separator, and each field ends in CR, the last one
    // included, before LF and NUL.
    std::string r = "L";
    r += s.address + '\r' + s.hostName + '\r' + s.map + '\r';
    r += s.gameType;
    r += '\r';
    r += s.players;
    r += '\r';
    r += s.maxPlayers;
    r += "\r\n";
    // Added as a single char, since a NUL inside a string literal would end the text and never be
    // appended.
    r += '\0';
    return r;
}

} // namespace bexil::lab
