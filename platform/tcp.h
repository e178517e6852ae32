#pragma once
// Non-blocking TCP streams for the chat, event-driven on the user-interface
// thread. Errors are Windows Sockets numbers, as everywhere in the program.
// Events come from the event loop only, never from inside a call on the
// stream, so a handler may close or drop the stream it was called for.
#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace bexil {

// Where an error came from: the name lookup, the connect, or the stream later.
enum class TcpErrorKind : uint8_t { Lookup, Connect, Send, Receive, General };

class TcpStream {
  public:
    virtual ~TcpStream() = default;
    // One send: what the socket takes now, bounded by its send buffer. The
    // rest is dropped, never queued, so a peer that stops reading costs
    // nothing. Nothing is sent on a stream that is not connected.
    virtual size_t send(std::string_view bytes) = 0;
    // What has arrived, at most maxBytes; empty when nothing has. The stream
    // holds at most kTcpReadBuffer bytes unread; the rest waits in the system.
    virtual std::string receive(size_t maxBytes) = 0;
    // Ends the stream at once; no event follows.
    virtual void close() = 0;
    virtual bool connected() const = 0;

    std::function<void()> onReadable;
    // The connected stream ended: the peer closed it, or after an error.
    std::function<void()> onClosed;
    std::function<void(TcpErrorKind kind, uint16_t code)> onError;
};

class TcpClient : public TcpStream {
  public:
    // Looks the host up (a name or a dotted address) without blocking, then
    // connects. A failed lookup or connect gives onError and no onClosed.
    virtual void connectTo(const std::string& host, uint16_t port) = 0;
    std::function<void()> onConnected;
};

class TcpListener {
  public:
    virtual ~TcpListener() = default;
    // Listens on every local address; a failure carries the Windows Sockets error.
    virtual SysResult listen(uint16_t port) = 0;
    virtual bool listening() const = 0;
    virtual void close() = 0;
    // A connection was accepted; whoever takes it owns it.
    std::function<void(std::unique_ptr<TcpStream>)> onAccept;
};

class TcpFactory {
  public:
    virtual ~TcpFactory() = default;
    virtual std::unique_ptr<TcpClient> createClient() = 0;
    virtual std::unique_ptr<TcpListener> createListener() = 0;
};

// What one stream holds in memory at most, each way: beyond it a sender
// waits in the system's buffers and a receiver's unsent bytes are dropped.
constexpr size_t kTcpReadBuffer = 64 * 1024;
constexpr size_t kTcpSendBuffer = 64 * 1024;

} // namespace bexil
