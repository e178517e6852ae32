#pragma once
// The Windows Sockets error numbers the program reports, whatever system it
// runs on, each with a meaning a user can act on.
#include <cstdint>
#include <span>
#include <string>

namespace bexil::wsa {

constexpr uint16_t Interrupted = 10004;
constexpr uint16_t BadDescriptor = 10009;
constexpr uint16_t AccessDenied = 10013;
constexpr uint16_t BadAddress = 10014;
constexpr uint16_t Invalid = 10022;
constexpr uint16_t TooManyFiles = 10024;
constexpr uint16_t WouldBlock = 10035;
constexpr uint16_t InProgress = 10036;
constexpr uint16_t Already = 10037;
constexpr uint16_t NotSocket = 10038;
constexpr uint16_t DestAddrRequired = 10039;
constexpr uint16_t MsgSize = 10040;
constexpr uint16_t OpNotSupported = 10045;
constexpr uint16_t AfNoSupport = 10047;
constexpr uint16_t AddrInUse = 10048;
constexpr uint16_t AddrNotAvail = 10049;
constexpr uint16_t NetDown = 10050;
constexpr uint16_t NetUnreach = 10051;
constexpr uint16_t NetReset = 10052;
constexpr uint16_t ConnAborted = 10053;
constexpr uint16_t ConnReset = 10054;
constexpr uint16_t NoBufs = 10055;
constexpr uint16_t IsConn = 10056;
constexpr uint16_t NotConn = 10057;
constexpr uint16_t Shutdown = 10058;
constexpr uint16_t TimedOut = 10060;
constexpr uint16_t ConnRefused = 10061;
constexpr uint16_t Loop = 10062;
constexpr uint16_t HostDown = 10064;
constexpr uint16_t HostUnreach = 10065;
// Windows' generic number, for a system code that has none of its own.
constexpr uint16_t SysCallFailure = 10107;
constexpr uint16_t HostNotFound = 11001;

struct Error {
    uint16_t code;
    const char* meaning;
};

// Every number above with its meaning, in ascending order.
std::span<const Error> errors();
// The meaning of a number, or nullptr when it is not one of ours.
const char* meaning(uint16_t code);
// "error 11001: host not found"; a number without a meaning stays bare.
std::string describe(uint16_t code);
// The number of a system error code; 0 stays 0, a code without a number of
// its own becomes SysCallFailure.
uint16_t fromErrno(int err);
// "Windows socket error: connection refused (10061)", as the error report shows it.
std::string errorText(uint16_t code);

} // namespace bexil::wsa
