#pragma once
// The desktop's notices through org.freedesktop.Notifications on the
// session bus, with their actions.
#include "platform/notices.h"

#include <QObject>
#include <QString>

#include <map>
#include <optional>

namespace bexil {

class QtNotices : public QObject, public Notices {
    Q_OBJECT
  public:
    QtNotices(QString appName, QString desktopEntry);

    bool notify(const Notice& notice, std::function<void(const std::string& key)> onAction,
                std::function<void()> onFailed) override;
    // Runs after each action's handler (the queue's wake).
    void setAfterAction(std::function<void()> f) { afterAction_ = std::move(f); }

  private slots:
    void actionInvoked(uint id, const QString& key);
    void notificationClosed(uint id, uint reason);

  private:
    // What the service can do, asked once: false when it does not answer.
    bool askCapabilities();

    QString appName_, desktopEntry_;
    std::optional<bool> answered_;
    bool markup_ = false, actions_ = false, listening_ = false;
    std::map<uint, std::function<void(const std::string&)>> open_;
    std::function<void()> afterAction_;
};

} // namespace bexil
