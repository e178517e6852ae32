/*
 * Holds both ends of the session-bus link: the object that serves calls inside the window's
 * process, and the functions another process uses to reach it. An incoming call passes ready(),
 * goes to the BusCalls object, and ends in after(). The name can be claimed before setCalls(), so
 * List() may be asked too early; it then answers with a named error. The asking side recognises
 * that error, and the one for an unfinished list, and tries again.
 */
#include "platform/qt/qtbus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QThread>

namespace bexil {

namespace {
constexpr int kCallTimeoutMs = 5000;
constexpr unsigned long kListRetryMs = 100;
constexpr const char* kErrorNoList = "org.bexil.BexilScanner.Error.NoList";
constexpr const char* kErrorNotReady = "org.bexil.BexilScanner.Error.NotReady";

// Blocks the calling thread until the answer or the timeout; a timeout comes back as an error
// message.
QDBusMessage callWindow(const char* method, int timeoutMs = kCallTimeoutMs) {
    const QDBusMessage m = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface,
                                                          QString::fromLatin1(method));
    return QDBusConnection::sessionBus().call(m, QDBus::Block, timeoutMs);
}
} // namespace

QtBusService::QtBusService() = default;

// Gives up the name before the object, the reverse of claim(), so the name does not outlive what
// it leads to.
QtBusService::~QtBusService() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (named_) bus.unregisterService(kBusService);
    if (registered_) bus.unregisterObject(kBusPath);
}

bool QtBusService::busThere() {
    return QDBusConnection::sessionBus().isConnected();
}

bool QtBusService::claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The object first, so that whoever sees the name finds it.
    if (!registered_)
        registered_ = bus.registerObject(
            kBusPath, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    if (!registered_) return false;
    named_ = bus.registerService(kBusService);
    return named_;
}

// The pointer is not owned and must stay valid while calls can arrive; null makes ready() refuse
// them again.
void QtBusService::setCalls(BusCalls* calls, std::function<void()> afterCall) {
    calls_ = calls;
    afterCall_ = std::move(afterCall);
}

void QtBusService::listChanged(int servers, int players) {
    if (named_) emit ListChanged(servers, players);
}

bool QtBusService::ready(const QDBusMessage* message) {
    if (calls_) return true;
    if (message) {
        // A delayed reply stops Qt from also sending the slot's return value, so the caller gets
        // just the error.
        message->setDelayedReply(true);
        QDBusConnection::sessionBus().send(
            message->createErrorReply(kErrorNotReady, "The window is starting"));
    }
    return false;
}

void QtBusService::after() {
    if (afterCall_) afterCall_();
}

void QtBusService::Refresh() {
    if (!ready()) return;
    calls_->busRefresh();
    after();
}

void QtBusService::Show() {
    if (!ready()) return;
    calls_->busShow();
    after();
}

void QtBusService::Join(const QString& address, bool spectator) {
    if (!ready()) return;
    calls_->busJoin(address.toStdString(), spectator);
    after();
}

QString QtBusService::List(const QDBusMessage& message) {
    if (!ready(&message)) return {};
    const std::optional<std::string> json = calls_->busList();
    after();
    if (!json) {
        message.setDelayedReply(true);
        QDBusConnection::sessionBus().send(
            message.createErrorReply(kErrorNoList, "No complete list yet"));
        return {};
    }
    return QString::fromStdString(*json);
}

namespace runningwindow {

bool running() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // A failed query yields false here, the same as no window.
    return bus.interface()->isServiceRegistered(kBusService).value();
}

bool show() {
    if (!running()) return false;
    // The window may quit after the check above, so the reply decides.
    return callWindow("Show").type() == QDBusMessage::ReplyMessage;
}

std::optional<ListAnswer> list(int waitMs) {
    if (!running()) return std::nullopt;
    QElapsedTimer since;
    since.start();
    for (;;) {
        const QDBusMessage reply = callWindow("List");
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return ListAnswer{reply.arguments().first().toString().toUtf8()};
        // No window after all: the command line goes on alone.
        if (reply.type() != QDBusMessage::ErrorMessage ||
            (reply.errorName() != kErrorNoList && reply.errorName() != kErrorNotReady))
            return std::nullopt;
        // Tested after asking, so a wait of 0 still asks once. With instant error replies, 250 ms
        // means asking at about 0, 100, 200 and 300 ms. A slow call can overrun the wait by its
        // own timeout.
        if (since.elapsed() >= waitMs) return ListAnswer{};
        QThread::msleep(kListRetryMs);
    }
}

} // namespace runningwindow

} // namespace bexil
