#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace bexil {

// Socket notification numbers; the debug listener and the traces name them.
constexpr uint32_t MsgTcpSocket = 1690;
constexpr uint32_t MsgUdpSocket = 1691;
constexpr uint32_t MsgDebugSocket = 1693;

// Event codes in the low 16 bits of lparam; error code in the high 16 bits.
constexpr uint16_t FdRead = 1;
constexpr uint16_t FdConnect = 16;
constexpr uint16_t FdClose = 32;

struct Message {
    uint32_t msg = 0;
    uint64_t wparam = 0;
    uint32_t lparam = 0;
    uint16_t event() const { return uint16_t(lparam & 0xFFFF); }
    uint16_t error() const { return uint16_t(lparam >> 16); }
};

inline uint32_t makeSelectLParam(uint16_t event, uint16_t error) {
    return uint32_t(event) | (uint32_t(error) << 16);
}

// The application's message queue with its hook. The hook sees every message
// before anything else does; there is no other dispatch of our own messages.
class MessageQueue {
  public:
    using Hook = std::function<void(const Message&, bool& handled)>;

    void post(const Message& m);
    // Posts from the event loop itself (a socket became ready): when nothing
    // is being dispatched the message is handed over at once, which saves a
    // round through the loop's own wake-up for every datagram.
    void postFromLoop(const Message& m);
    bool dispatching() const { return depth_ > 0; }
    // The application's hook: one, set by the program's start-up.
    void setHook(Hook h) { hook_ = std::move(h); }
    bool hasHook() const { return bool(hook_); }
    // Watchers see each message just before and just after the hook, beside
    // it rather than in its place, so a new start-up cannot drop them.
    struct Watch {
        std::function<void(const Message&)> before, after;
    };
    void addWatch(Watch w) { watches_.push_back(std::move(w)); }
    bool empty() const { return q_.empty(); }
    size_t size() const { return q_.size(); }

    // Takes the first message and hands it to the hook. False when empty.
    bool dispatchOne();
    // Works off the queue until it is empty, letting the platform deliver what
    // it has pending (sockets, timers, paints) in between.
    void processMessages();
    // Drains our own messages only (the platform calls this when woken),
    // then runs what was left for later.
    void drain();
    // Runs f from the next drain, once the running handler has returned.
    void later(std::function<void()> f);

    // Set by the platform: schedule a drain soon; pump pending platform events.
    std::function<void()> wake;
    std::function<void()> pumpPlatform;
    // Runs when a top-level drain has emptied the queue: deferred redraws.
    std::function<void()> onIdle;

  private:
    std::deque<Message> q_;
    std::deque<std::function<void()>> later_;
    Hook hook_;
    std::vector<Watch> watches_;
    int depth_ = 0;
    bool inIdle_ = false;
};

} // namespace bexil
