#pragma once
// Windows Sockets error numbers, so every system reports the same codes.
#include <cstdint>
#include <string>

namespace bexil::wsa {

constexpr uint16_t Access = 10013;
constexpr uint16_t Invalid = 10022;
constexpr uint16_t WouldBlock = 10035;
constexpr uint16_t InProgress = 10036;
constexpr uint16_t DestAddrRequired = 10039;
constexpr uint16_t OpNotSupported = 10045;
constexpr uint16_t AddrInUse = 10048;
constexpr uint16_t AddrNotAvail = 10049;
constexpr uint16_t NetUnreach = 10051;
constexpr uint16_t ConnAborted = 10053;
constexpr uint16_t ConnReset = 10054;
constexpr uint16_t NoBufs = 10055;
constexpr uint16_t TimedOut = 10060;
constexpr uint16_t ConnRefused = 10061;
constexpr uint16_t Loop = 10062;
constexpr uint16_t HostUnreach = 10065;
constexpr uint16_t HostNotFound = 11001;

// "Windows socket error: connection refused (10061)", as the error report shows it.
std::string errorText(uint16_t code);

} // namespace bexil::wsa
