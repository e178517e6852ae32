#include "lab_part.h"

#include "lab_log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bexil::lab {

int openBoundSocket(int type, const std::string& addr, uint16_t port, const std::string& what) {
    const std::string where = what + " " + addr + ":" + std::to_string(port);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1)
        throw LabError("bad address for " + where);
    Fd fd(socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        throw LabError("cannot create socket for " + where + ": " + std::strerror(errno));
    // A listener restarted at once must not wait for old connections in TIME_WAIT. Datagram
    // ports get no reuse: there it would let a second lab share the port without an error.
    if (type == SOCK_STREAM) {
        const int on = 1;
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        throw LabError("cannot bind " + where + ": " + std::strerror(errno));
    return fd.release();
}

std::string endpointText(uint32_t netAddr, uint16_t netPort) {
    in_addr a{netAddr};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(netPort));
}

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        reset(o.fd_);
        o.fd_ = -1;
    }
    return *this;
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

} // namespace bexil::lab
