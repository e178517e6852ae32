#include "platform/wsa.h"

namespace bexil::wsa {

namespace {
const char* meaning(uint16_t code) {
    switch (code) {
    case Access:
        return "permission denied";
    case Invalid:
        return "invalid argument";
    case WouldBlock:
        return "resource temporarily unavailable";
    case InProgress:
        return "operation now in progress";
    case DestAddrRequired:
        return "no address given";
    case OpNotSupported:
        return "operation not supported";
    case AddrInUse:
        return "address already in use";
    case AddrNotAvail:
        return "cannot assign requested address";
    case NetUnreach:
        return "network is unreachable";
    case ConnAborted:
        return "connection aborted";
    case ConnReset:
        return "connection reset by peer";
    case NoBufs:
        return "no buffer space available";
    case TimedOut:
        return "connection timed out";
    case ConnRefused:
        return "connection refused";
    case Loop:
        return "cannot translate name";
    case HostUnreach:
        return "no route to host";
    case HostNotFound:
        return "host not found";
    default:
        return "unknown error";
    }
}
} // namespace

std::string errorText(uint16_t code) {
    return std::string("Windows socket error: ") + meaning(code) + " (" + std::to_string(code) +
           ")";
}

} // namespace bexil::wsa
