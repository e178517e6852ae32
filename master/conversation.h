#pragma once
// The conversation with the master server: the requests, the refresh gates,
// the keep-alive, and the stream of records cut at their terminators with
// the unfinished rest carried to the next read.
#include "master/splitter.h"
#include "net/links.h"
#include "platform/clock.h"
#include "platform/guard.h"
#include "platform/queue.h"
#include "settings/settings.h"

#include <string>

namespace bexil {

constexpr const char* kDefaultMasterHost = "bexil.zelk.ru";
constexpr uint32_t kKeepAliveMs = 60000, kCooldownMs = 1000;

// What the conversation needs done around it: the list, the window, the
// reconnect. Each call runs inside the handler of the record that caused it.
class MasterClient {
  public:
    virtual ~MasterClient() = default;
    // The version record; the gates are open and the list is asked next.
    virtual void versionReceived(const std::string& versionText, const std::string& localIP) = 0;
    virtual void serverRecord(const std::string& record) = 0;
    // Every record of one read has been handled.
    virtual void recordsHandled() {}
    virtual void listEnded() = 0;
    // A list request is about to go out: the old list goes.
    virtual void listRequested() = 0;
    virtual void connectFailed(uint16_t error) = 0;
    virtual void connectionClosed() = 0;
    // The Refresh button under the pointer, and its redraw once the gate opens.
    virtual bool refreshHovered() const = 0;
    virtual void refreshButtonRedraw() = 0;
};

class MasterConversation {
  public:
    MasterConversation(MasterLink& net, MessageQueue& queue, Clock& clock, const Guard& guard,
                       const Settings& settings, MasterClient& client);

    // A new start-up: a new stream, its gates closed.
    void reset();
    void handleTcp(const Message& m);
    void ConnectToBexil();
    void processMessage(const std::string& data);
    // Asks for the list when both gates are open.
    void CheckServers();
    bool refreshAllowed() const { return refreshTimeOk_ && listComplete_; }
    // The 100 ms tick: keep-alive, the refresh gate, the automatic refresh.
    void Timer1Timer();

    bool MasterReady() const { return masterReady_; }
    bool ListComplete() const { return listComplete_; }
    bool RefreshTimeOk() const { return refreshTimeOk_; }
    bool Disconnected() const { return disconnected_; }
    const std::string& RecvCarry() const { return recvCarry_; }
    const std::string& LocalIP() const { return localIP_; }
    uint32_t NextKeepAlive() const { return nextKeepAlive_; }
    uint32_t RefreshCooldownEnd() const { return refreshCooldownEnd_; }
    uint32_t NextAutoRefresh() const { return nextAutoRefresh_; }

  private:
    void handleRecord(const StreamRecord& record);

    bool masterReady_ = false, listComplete_ = false, refreshTimeOk_ = false;
    bool disconnected_ = false;
    std::string recvCarry_, localIP_;
    uint32_t nextKeepAlive_ = 0, refreshCooldownEnd_ = 0, nextAutoRefresh_ = 0;

    MasterLink& net_;
    MessageQueue& queue_;
    Clock& clock_;
    const Guard& guarded_;
    const Settings& settings_;
    MasterClient& client_;
    bool inProcessMessage_ = false;
    // Counts start-ups: bytes of an earlier connection never join a new one.
    uint32_t connection_ = 0;
    bool tcpReadPending_ = false;
    bool inNestedPass_ = false;
};

} // namespace bexil
