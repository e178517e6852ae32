#pragma once
// The two narrow views of the socket layer: what the master conversation and
// the prober use of it, so that each can run on a link of a test's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bexil {

constexpr uint16_t kMasterPort = 10003;
constexpr uint16_t kGamePort = 10003;

// One datagram taken from the probe socket by a batch receive.
struct UdpDatagram {
    uint32_t address = 0; // network byte order
    uint16_t port = 0;
    uint32_t size = 0;
    // CLOCK_REALTIME ns at which the kernel queued it; 0 when it gave none.
    uint64_t arrivedNs = 0;
};

// The master server's stream, and the trace for the debug listener.
class MasterLink {
  public:
    virtual ~MasterLink() = default;
    // Resolves the master host and connects to it; a host without an address
    // still reports its outcome as a connect notification.
    virtual void connectMaster() = 0;
    virtual bool SendTcp(const std::string& text) = 0;
    virtual bool ReceiveTcp(std::string& text) = 0;
    virtual std::string GetLocalIP() = 0;
    virtual void DebugOut(const std::string& text) = 0;
};

// The probe socket: one datagram out, a batch in, and the queue obtained.
class ProbeLink {
  public:
    virtual ~ProbeLink() = default;
    // The probe socket's queue. Asked for with SO_RCVBUFFORCE where the
    // process may, else SO_RCVBUF (capped by net.core.rmem_max). `got` is
    // what the kernel reports back, halved as socket(7) says it doubles it;
    // `room` is the whole reported figure, against which every queued
    // datagram is charged its true size.
    struct ReceiveBuffer {
        int asked = 0, got = 0, room = 0;
        bool forced = false;
    };
    virtual bool SendUdp(const std::string& address, const std::string& data, uint16_t port) = 0;
    // CLOCK_REALTIME ns taken right after the last SendUdp's datagram left;
    // 0 when it was not sent.
    virtual uint64_t lastUdpSentNs() const = 0;
    // Takes up to `max` waiting datagrams of at least one byte into `out`
    // (replacing its contents); the count taken.
    virtual size_t ReceiveUdpBatch(std::vector<UdpDatagram>& out, size_t max) = 0;
    virtual const ReceiveBuffer& udpReceiveBuffer() const = 0;
    virtual bool udpOpen() const = 0;
};

} // namespace bexil
