/*
 * Turns system error codes into Windows Sockets numbers and those numbers into text, by means of
 * two constant tables. A caller passes an errno value through fromErrno and from then on handles
 * only the 16-bit number, whose wording describe and errorText both get from meaning. Nothing here
 * reads errno itself, so the caller must take its value before another call changes it.
 */
#include "platform/wsa.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace bexil::wsa {

namespace {

// Must stay in ascending order of code, because meaning() searches it by halving: a row out of
// place could make its own or other numbers seem unknown.
const Error kErrors[] = {
    {Interrupted, "interrupted"},
    {BadDescriptor, "bad socket handle"},
    {AccessDenied, "permission denied"},
    {BadAddress, "bad address"},
    {Invalid, "invalid argument"},
    {TooManyFiles, "too many open files"},
    {WouldBlock, "resource temporarily unavailable"},
    {InProgress, "operation in progress"},
    {Already, "operation already in progress"},
    {NotSocket, "not a socket"},
    {DestAddrRequired, "no address given"},
    {MsgSize, "message too long"},
    {OpNotSupported, "operation not supported"},
    {AfNoSupport, "address family not supported"},
    {AddrInUse, "address in use"},
    {AddrNotAvail, "address not available"},
    {NetDown, "network is down"},
    {NetUnreach, "network unreachable"},
    {NetReset, "connection dropped by a network reset"},
    {ConnAborted, "connection aborted"},
    {ConnReset, "connection reset by the peer"},
    {NoBufs, "out of buffer space"},
    {IsConn, "already connected"},
    {NotConn, "not connected"},
    {Shutdown, "connection shut down"},
    {TimedOut, "timed out"},
    {ConnRefused, "connection refused"},
    {Loop, "cannot translate name"},
    {HostDown, "host is down"},
    {HostUnreach, "no route to host"},
    {SysCallFailure, "system call failed"},
    {HostNotFound, "host not found"},
};

// Several err values may share one code, as EPIPE and ESHUTDOWN do, so a code does not lead back
// to one err.
struct FromErrno {
    int err;
    uint16_t code;
};

// The system's codes by name: Linux numbers them otherwise than the BSD
// codes the Windows numbers come from, so no arithmetic gives the number.
const FromErrno kFromErrno[] = {
    {EINTR, Interrupted},
    {EBADF, BadDescriptor},
    {EACCES, AccessDenied},
    {EPERM, AccessDenied},
    {EFAULT, BadAddress},
    {EINVAL, Invalid},
    {EMFILE, TooManyFiles},
    {ENFILE, TooManyFiles},
    {EAGAIN, WouldBlock},
    {EINPROGRESS, InProgress},
    {EALREADY, Already},
    {ENOTSOCK, NotSocket},
    {EMSGSIZE, MsgSize},
    {EAFNOSUPPORT, AfNoSupport},
    {EADDRINUSE, AddrInUse},
    {EADDRNOTAVAIL, AddrNotAvail},
    {ENETDOWN, NetDown},
    {ENETUNREACH, NetUnreach},
    {ENETRESET, NetReset},
    {ECONNABORTED, ConnAborted},
    {ECONNRESET, ConnReset},
    {ENOBUFS, NoBufs},
    {ENOMEM, NoBufs},
    {EISCONN, IsConn},
    {ENOTCONN, NotConn},
    {ESHUTDOWN, Shutdown},
    {EPIPE, Shutdown},
    {ETIMEDOUT, TimedOut},
    {ECONNREFUSED, ConnRefused},
    {EHOSTDOWN, HostDown},
    {EHOSTUNREACH, HostUnreach},
};

} // namespace

std::span<const Error> errors() {
    return kErrors;
}

const char* meaning(uint16_t code) {
    const auto it = std::lower_bound(std::begin(kErrors), std::end(kErrors), code,
                                     [](const Error& e, uint16_t c) { return e.code < c; });
    // The search gives the first row not below code, for 10063 the row of 10064, so the code is
    // compared again; above 11001 it gives the end, which must not be read.
    return it != std::end(kErrors) && it->code == code ? it->meaning : nullptr;
}

std::string describe(uint16_t code) {
    std::string text = "error " + std::to_string(code);
    if (const char* m = meaning(code)) text += std::string(": ") + m;
    return text;
}

uint16_t fromErrno(int err) {
    // Settled before the search, or success would come out as SysCallFailure.
    if (err == 0) return 0;
    for (const auto& e : kFromErrno)
        if (e.err == err) return e.code;
    return SysCallFailure;
}

std::string errorText(uint16_t code) {
    // May be nullptr, which no std::string may be built from; 10063 gives "Windows socket error:
    // unknown error (10063)".
    const char* m = meaning(code);
    return std::string("Windows socket error: ") + (m ? m : "unknown error") + " (" +
           std::to_string(code) + ")";
}

} // namespace bexil::wsa
