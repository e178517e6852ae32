/*
 * Carries TCP streams and their listener on Qt sockets, reporting failures as Windows Sockets
 * numbers. The socket's signals are wired once in attach: connected and readable reach their
 * handlers directly, while errors and closes go through later, which queues them on the event
 * loop. Such a queued event runs only if the stream's alive_ token still exists, so destroying the
 * stream or calling close, which replaces the token, drops it. connectTo starts with close, so one
 * stream can connect again without hearing from its previous connection.
 */
#include "platform/qt/qttcp.h"

#include "platform/wsa.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QSignalBlocker>
#include <QTcpSocket>

#include <algorithm>

namespace bexil {

uint16_t wsaCode(QAbstractSocket::SocketError error, const QString& text) {
    using E = QAbstractSocket::SocketError;
    switch (error) {
    case E::RemoteHostClosedError:
        return 0;
    case E::ConnectionRefusedError:
        return wsa::ConnRefused;
    case E::HostNotFoundError:
        return wsa::HostNotFound;
    case E::SocketTimeoutError:
        return wsa::TimedOut;
    case E::SocketAccessError:
        return wsa::AccessDenied;
    case E::SocketResourceError:
        return wsa::NoBufs;
    case E::AddressInUseError:
        return wsa::AddrInUse;
    case E::SocketAddressNotAvailableError:
        return wsa::AddrNotAvail;
    case E::UnsupportedSocketOperationError:
        return wsa::OpNotSupported;
    case E::UnfinishedSocketOperationError:
        return wsa::InProgress;
    case E::TemporaryError:
        return wsa::WouldBlock;
    case E::NetworkError:
        // Qt folds these three into one kind; its text tells them apart.
        if (text.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) return wsa::TimedOut;
        if (text.contains(QLatin1String("host unreachable"), Qt::CaseInsensitive))
            return wsa::HostUnreach;
        // Also the answer for a text that matches neither phrase.
        return wsa::NetUnreach;
    default:
        return wsa::Invalid;
    }
}

QtTcpStream::QtTcpStream(const DeadPeerLimits& deadPeer)
    : socket_(new QTcpSocket), deadPeer_(deadPeer) {
    attach();
}

QtTcpStream::QtTcpStream(QTcpSocket* accepted, const DeadPeerLimits& deadPeer)
    : socket_(accepted), deadPeer_(deadPeer) {
    // The server is the parent of the sockets it hands out and would delete this one with itself;
    // the stream owns it from here.
    socket_->setParent(nullptr);
    attach();
    // An accepted socket is already connected and will not emit connected, where a client gets
    // these limits.
    applyDeadPeerLimits(int(socket_->socketDescriptor()), deadPeer_);
}

QtTcpStream::~QtTcpStream() {
    // Disconnected first, so that abort cannot call back into a stream being destroyed.
    socket_->disconnect();
    socket_->abort();
    // It may be the socket whose signal is running.
    socket_->deleteLater();
}

void QtTcpStream::attach() {
    // Keeps an application-wide proxy from applying to this socket.
    socket_->setProxy(QNetworkProxy::NoProxy);
    // Once this much lies unread Qt stops reading, and TCP flow control holds the peer back.
    socket_->setReadBufferSize(qint64(kTcpReadBuffer));
    connectTimer_.setSingleShot(true);
    connectTimer_.setInterval(kConnectTimeoutMs);
    QObject::connect(&connectTimer_, &QTimer::timeout, socket_, [this] {
        if (socket_->state() == QAbstractSocket::ConnectedState) return;
        // Signals are blocked during the abort, so this timeout yields one error and no close
        // event; the token stays, so the queued error still arrives.
        abortQuietly();
        later([this] {
            if (auto f = onError) f(TcpErrorKind::Connect, wsa::TimedOut);
        });
    });
    QObject::connect(socket_, &QTcpSocket::connected, socket_, [this] {
        connectTimer_.stop();
        applyDeadPeerLimits(int(socket_->socketDescriptor()), deadPeer_);
        if (auto f = onConnected) f();
    });
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] {
        if (auto f = onReadable) f();
    });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_,
                     [this](QAbstractSocket::SocketError e) { failed(e); });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] {
        later([this] {
            if (auto f = onClosed) f();
        });
    });
}

void QtTcpStream::failed(QAbstractSocket::SocketError error) {
    const uint16_t code = wsaCode(error, socket_->errorString());
    if (code == 0) return; // the peer's close: disconnected follows
    TcpErrorKind kind = TcpErrorKind::General;
    if (error == QAbstractSocket::HostNotFoundError)
        kind = TcpErrorKind::Lookup;
    else if (connectTimer_.isActive())
        kind = TcpErrorKind::Connect;
    // Stopped after the kind is chosen: an active timer is what marks the connect phase.
    connectTimer_.stop();
    later([this, kind, code] {
        if (auto f = onError) f(kind, code);
    });
}

void QtTcpStream::later(std::function<void()> event) {
    // Each event runs a copy of its handler: the handler may drop the stream.
    std::weak_ptr<char> alive = alive_;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, event = std::move(event)] {
            if (!alive.expired()) event();
        },
        Qt::QueuedConnection);
}

void QtTcpStream::abortQuietly() {
    const QSignalBlocker quiet(socket_);
    socket_->abort();
}

void QtTcpStream::connectTo(const std::string& host, uint16_t port) {
    close();
    connectTimer_.start();
    socket_->connectToHost(QString::fromStdString(host), port);
}

size_t QtTcpStream::send(std::string_view bytes) {
    if (!connected() || bytes.empty()) return 0;
    const qint64 room = qint64(kTcpSendBuffer) - socket_->bytesToWrite();
    if (room <= 0) return 0;
    // Takes what fits: with room for 100 bytes, an offer of 250 queues 100 and returns 100. The
    // caller keeps the rest.
    const qint64 n = std::min<qint64>(room, qint64(bytes.size()));
    const qint64 written = socket_->write(bytes.data(), n);
    // Hand it to the system now rather than at the next turn of the loop.
    socket_->flush();
    return written < 0 ? 0 : size_t(written);
}

std::string QtTcpStream::receive(size_t maxBytes) {
    // The limit is applied before the cast, as a very large size_t would turn negative in qint64.
    const QByteArray data = socket_->read(qint64(std::min(maxBytes, kTcpReadBuffer)));
    return data.toStdString();
}

void QtTcpStream::close() {
    connectTimer_.stop();
    // What the old stream still had on its way stays unheard.
    alive_ = std::make_shared<char>();
    abortQuietly();
}

bool QtTcpStream::connected() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

QtTcpListener::QtTcpListener(const DeadPeerLimits& deadPeer) : deadPeer_(deadPeer) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { acceptPending(); });
}

SysResult QtTcpListener::listen(uint16_t port) {
    if (server_.listen(QHostAddress::AnyIPv4, port)) return {};
    const uint16_t code = wsaCode(server_.serverError(), server_.errorString());
    // A failed listen must carry a number, even if the mapping gave 0.
    return {code ? code : wsa::Invalid};
}

void QtTcpListener::acceptPending() {
    while (server_.hasPendingConnections()) {
        // Without an onAccept the stream is destroyed at the end of the pass, which aborts the
        // connection.
        auto stream = std::make_unique<QtTcpStream>(server_.nextPendingConnection(), deadPeer_);
        if (onAccept) onAccept(std::move(stream));
    }
}

} // namespace bexil
