#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bexil::lab {

constexpr int kSilent = -1;
constexpr int kMaxDelayMs = 600000;

// One game server as the lab plays it. Texts are the bytes sent in its record (Windows-1251).
struct LabServer {
    std::string address;
    std::string hostName;
    std::string map;
    char gameType = '0';
    char players = '0';
    char maxPlayers = '0';
    int delayMs = 0;       // kSilent: never answers
    uint32_t gameAddr = 0; // network byte order; 0 when the address cannot answer probes
};

struct LabFixture {
    std::vector<LabServer> servers;
    std::vector<std::string> warnings; // lines that load but will not behave as they may look
};

// Fixture text: one server a line, seven fields split by '|' (see sample.txt for the rules).
// Throws LabError naming the line of the first fault.
LabFixture parseFixture(std::string_view text);
LabFixture loadFixture(const std::string& path);

struct GenerateParams {
    int count = 0;
    int delayMin = 20;
    int delayMax = 20;
    int silentEvery = 0; // 0: none silent
};

// Servers at 127.0.0.2 upward, skipping .0 and .255; throws LabError past 127.255.255.254.
std::vector<LabServer> generateServers(const GenerateParams& params);

// The 'L' record of one server, LF NUL included.
std::string serverRecord(const LabServer& server);

// The address as a game server answers from it, or 0 when it is none: a dotted IPv4 address in
// 127.0.0.0/8 other than 127.0.0.1, which belongs to the master server.
uint32_t loopbackGameAddr(const std::string& address);

} // namespace bexil::lab
