/*
 * Sends desktop notices over the session bus and routes the user's choice of action back to the
 * handler given with the notice. A call to notify checks that the service is present, learns what
 * it supports, subscribes to its signals once and then sends without waiting; the reply brings the
 * notice's id, under which the handler is kept. ActionInvoked looks that id up, NotificationClosed
 * drops it. A false result means nothing was sent and onFailed will not run; an error after
 * sending is reported through onFailed instead.
 */
#include "platform/qt/qtnotices.h"

#include "platform/qt/cp1251.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace bexil {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kAskTimeoutMs = 1000;
// Notices whose actions are still waited for; the oldest go first.
constexpr size_t kMostOpen = 64;

QDBusMessage method(const char* name) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, QString::fromLatin1(name));
}
} // namespace

QtNotices::QtNotices(QString appName, QString desktopEntry)
    : appName_(std::move(appName)), desktopEntry_(std::move(desktopEntry)) {}

bool QtNotices::askCapabilities() {
    if (answered_) return *answered_;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage reply = bus.call(method("GetCapabilities"), QDBus::Block, kAskTimeoutMs);
    // A service that does not answer now is not asked again until it is back.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const QStringList caps = reply.arguments().first().toStringList();
    markup_ = caps.contains("body-markup");
    actions_ = caps.contains("actions");
    answered_ = true;
    return true;
}

bool QtNotices::notify(const Notice& notice, std::function<void(const std::string& key)> onAction,
                       std::function<void()> onFailed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    if (!bus.interface()->isServiceRegistered(kService).value()) {
        // Another service may take the name later; it will be asked afresh.
        answered_.reset();
        return false;
    }
    if (!askCapabilities()) return false;
    // Subscribed once, as a second connection would run the slots twice per signal, and before
    // Notify is sent, so its signals find the slots in place.
    if (!listening_) {
        bus.connect(QString(), kPath, kInterface, "ActionInvoked", this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(QString(), kPath, kInterface, "NotificationClosed", this,
                    SLOT(notificationClosed(uint, uint)));
        listening_ = true;
    }
    QStringList actions;
    // The service expects a flat list of key and label in turn: two actions give four strings.
    if (actions_)
        for (const auto& [key, label] : notice.actions)
            actions << QString::fromStdString(key) << fromCp1251(label);
    QVariantMap hints;
    hints["desktop-entry"] = desktopEntry_;
    // Host names come from the network: where the body is markup, they are text.
    QString body = fromCp1251(notice.text);
    if (markup_) body = body.toHtmlEscaped();
    QDBusMessage m = method("Notify");
    // The 0 asks for a new notice rather than the replacement of an old one; the time is in
    // milliseconds, so 5 seconds are sent as 5000.
    m << appName_ << uint(0) << QString() << fromCp1251(notice.title) << body << actions << hints
      << int(notice.seconds * 1000);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, onAction = std::move(onAction),
             onFailed = std::move(onFailed)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    // The service may have gone or been replaced, so the next notify asks its
                    // capabilities again.
                    answered_.reset();
                    if (onFailed) onFailed();
                    if (afterAction_) afterAction_();
                    return;
                }
                if (!onAction || !actions_) return;
                open_[reply.value()] = onAction;
                // The map is ordered by id, so begin() is the lowest: the 65th entry pushes that
                // one out.
                while (open_.size() > kMostOpen)
                    open_.erase(open_.begin());
            });
    return true;
}

void QtNotices::actionInvoked(uint id, const QString& key) {
    const auto it = open_.find(id);
    if (it == open_.end()) return;
    // A copy, because the handler may run the event loop and a close arriving there erases the
    // entry.
    const auto handler = it->second;
    handler(key.toStdString());
    if (afterAction_) afterAction_();
}

void QtNotices::notificationClosed(uint id, uint /*reason*/) {
    open_.erase(id);
}

} // namespace bexil
