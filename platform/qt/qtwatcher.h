#pragma once
#include "platform/watcher.h"

#include <QSocketNotifier>

#include <map>
#include <memory>

namespace bexil {

// A read and a write notifier per socket, both off until asked for.
class QtSocketWatcher : public SocketWatcher {
  public:
    ~QtSocketWatcher() override;
    void watch(int fd, Ready cb) override;
    void setRead(int fd, bool on) override;
    void setWrite(int fd, bool on) override;
    void unwatch(int fd) override;

  private:
    struct Entry {
        std::unique_ptr<QSocketNotifier> read, write;
        Ready cb;
    };
    void activated(const std::shared_ptr<Entry>& e, int fd, bool readable);
    static void retire(Entry& e, bool later);

    std::map<int, std::shared_ptr<Entry>> entries_;
};

} // namespace bexil
