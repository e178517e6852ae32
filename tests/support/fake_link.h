#pragma once
// A link of the test's own for the master conversation and the prober: it
// keeps what they send and trace, and hands them what the test gives them
// as received, stamped with the wall clock as the kernel stamps datagrams.
#include "net/links.h"
#include "platform/clock.h"

#include <arpa/inet.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace bexil::test {

class FakeLink : public MasterLink, public ProbeLink {
  public:
    // ---- the master's stream and the trace
    void connectMaster() override { ++connects; }
    bool SendTcp(const std::string& text) override {
        sent += text;
        return true;
    }
    bool ReceiveTcp(std::string& text) override {
        if (reads.empty()) return false;
        text = std::move(reads.front());
        reads.pop_front();
        return true;
    }
    std::string GetLocalIP() override { return localIP; }
    void DebugOut(const std::string& text) override { traces.push_back(text); }
    // Up to `want` bytes of what was sent, taken from the front.
    std::string read(size_t want = SIZE_MAX) {
        const std::string front = sent.substr(0, want);
        sent.erase(0, front.size());
        return front;
    }

    int connects = 0;
    // Sent on the stream and not read yet; what the next receives give.
    std::string sent;
    std::deque<std::string> reads;
    std::vector<std::string> traces;
    std::string localIP = "127.0.0.1";

    // ---- the probe socket
    struct Sent {
        std::string address, data;
        uint16_t port = 0;
    };
    bool SendUdp(const std::string& address, const std::string& data, uint16_t port) override {
        lastSentNs_ = 0;
        // As the socket layer: nothing leaves without a socket or to no address.
        const in_addr_t a = inet_addr(address.c_str());
        if (!open || a == INADDR_NONE || a == INADDR_ANY) return true;
        udpSent.push_back({address, data, port});
        lastSentNs_ = wallClockNs();
        return true;
    }
    uint64_t lastUdpSentNs() const override { return lastSentNs_; }
    size_t ReceiveUdpBatch(std::vector<UdpDatagram>& out, size_t max) override {
        out.clear();
        const size_t n = std::min({max, batchMax, arrived.size()});
        for (size_t i = 0; i < n; ++i) {
            out.push_back(arrived.front());
            arrived.pop_front();
        }
        return n;
    }
    const ReceiveBuffer& udpReceiveBuffer() const override { return buffer; }
    bool udpOpen() const override { return open; }
    // A datagram from `address`:`port` queued now.
    void arrive(const std::string& address, uint16_t port = kGamePort) {
        arrived.push_back({inet_addr(address.c_str()), port, 1, wallClockNs()});
    }

    bool open = true;
    ReceiveBuffer buffer;
    // The socket layer takes at most this many in one batch.
    size_t batchMax = 256;
    std::vector<Sent> udpSent;
    std::deque<UdpDatagram> arrived;

  private:
    uint64_t lastSentNs_ = 0;
};

} // namespace bexil::test
