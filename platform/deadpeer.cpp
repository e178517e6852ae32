/*
 * Turns a set of limits into socket options on a connection, and builds a short set for tests.
 */
#include "platform/deadpeer.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace bexil {

bool applyDeadPeerLimits(int fd, const DeadPeerLimits& limits) {
    const int on = 1;
    const unsigned timeout = limits.unackedMs;
    // The system refuses a keep-alive setting of 0, so these three are raised to at least 1.
    const int idle = int(std::max(1u, limits.idleS));
    const int interval = int(std::max(1u, limits.intervalS));
    const int probes = int(std::max(1u, limits.probes));
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    // The call stands before "&& ok" so that one refusal does not stop the later options from
    // being tried.
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout) == 0 && ok;
    return ok;
}

DeadPeerLimits shortDeadPeerLimits(uint32_t seconds) {
    DeadPeerLimits l;
    l.unackedMs = seconds * 1000;
    l.idleS = seconds;
    l.intervalS = 1;
    l.probes = 3;
    return l;
}

} // namespace bexil
