#pragma once
// The chat's TCP streams on Qt Network. Qt would read and queue without
// bound; here each stream holds at most kTcpReadBuffer unread bytes and
// kTcpSendBuffer unsent ones.
#include "platform/deadpeer.h"
#include "platform/tcp.h"

#include <QAbstractSocket>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class QTcpSocket;

namespace bexil {

// The Windows Sockets number of a Qt socket error; 0 for the peer's close.
uint16_t wsaCode(QAbstractSocket::SocketError error, const QString& text);

class QtTcpStream : public TcpClient {
  public:
    // A client, not yet connected.
    explicit QtTcpStream(const DeadPeerLimits& deadPeer = {});
    // A connection the listener accepted.
    explicit QtTcpStream(QTcpSocket* accepted, const DeadPeerLimits& deadPeer = {});
    ~QtTcpStream() override;
    QtTcpStream(const QtTcpStream&) = delete;
    QtTcpStream& operator=(const QtTcpStream&) = delete;

    void connectTo(const std::string& host, uint16_t port) override;
    size_t send(std::string_view bytes) override;
    std::string receive(size_t maxBytes) override;
    void close() override;
    bool connected() const override;

    // A connect that has not completed by then fails with 10060, as on Windows.
    static constexpr int kConnectTimeoutMs = 21000;
    void setConnectTimeout(int ms) { connectTimer_.setInterval(ms); }

  private:
    void attach();
    void failed(QAbstractSocket::SocketError error);
    void abortQuietly();
    // Runs an event from the event loop, and only while this stream lives.
    void later(std::function<void()> event);

    QTcpSocket* socket_;
    DeadPeerLimits deadPeer_;
    QTimer connectTimer_;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

class QtTcpListener : public TcpListener {
  public:
    explicit QtTcpListener(const DeadPeerLimits& deadPeer = {});
    SysResult listen(uint16_t port) override;
    bool listening() const override { return server_.isListening(); }
    void close() override { server_.close(); }
    uint16_t port() const { return server_.serverPort(); }

  private:
    void acceptPending();
    QTcpServer server_;
    DeadPeerLimits deadPeer_;
};

class QtTcpFactory : public TcpFactory {
  public:
    std::unique_ptr<TcpClient> createClient() override {
        return std::make_unique<QtTcpStream>(deadPeer);
    }
    std::unique_ptr<TcpListener> createListener() override {
        return std::make_unique<QtTcpListener>(deadPeer);
    }
    // When a silent peer's stream counts as closed, for the streams made next.
    DeadPeerLimits deadPeer;
};

} // namespace bexil
