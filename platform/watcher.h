#pragma once
#include <functional>

namespace bexil {

// Readiness of a socket as the event loop sees it. The socket layer turns
// readiness into queued notifications; the watcher only reports it.
class SocketWatcher {
  public:
    using Ready = std::function<void(int fd, bool readable, bool writable)>;
    virtual ~SocketWatcher() = default;
    virtual void watch(int fd, Ready cb) = 0;
    virtual void setRead(int fd, bool on) = 0;
    virtual void setWrite(int fd, bool on) = 0;
    virtual void unwatch(int fd) = 0;
};

} // namespace bexil
