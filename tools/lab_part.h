#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bexil::lab {

// One peer played by the lab. The event loop asks every part for the descriptors it watches
// and for its next deadline, waits once for all of them, then lets each part run.
class LabPart {
  public:
    virtual ~LabPart() = default;
    virtual void collect(std::vector<pollfd>& fds) = 0;
    // The entries collect() appended, with their revents filled in.
    virtual void dispatch(const pollfd* fds, size_t count, int64_t now) = 0;
    virtual int64_t nextDue() const = 0; // monotonic ns, kNever when nothing waits
    virtual void tick(int64_t now) = 0;  // runs whatever is due by now
};

// A non-blocking IPv4 socket bound to addr:port. Throws LabError with a message that names
// what the port is for when it cannot be had.
int openBoundSocket(int type, const std::string& addr, uint16_t port, const std::string& what);

std::string endpointText(uint32_t netAddr, uint16_t netPort);

// Closes a descriptor on every way out.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1);
    int release();

  private:
    int fd_ = -1;
};

} // namespace bexil::lab
