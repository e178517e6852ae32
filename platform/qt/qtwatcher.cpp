/*
 * Reports when sockets become readable or writable, by passing the activations of Qt notifiers to
 * one callback per socket. watch prepares a socket with both directions off, setRead and setWrite
 * turn them on and off, and calls for an unknown socket do nothing. Entries are shared so that a
 * callback may unwatch its own socket while it runs.
 */
#include "platform/qt/qtwatcher.h"

namespace bexil {

QtSocketWatcher::~QtSocketWatcher() {
    // The notifiers are deleted at once here, so the watcher must outlive a callback in progress.
    for (auto& [fd, e] : entries_)
        retire(*e, false);
}

void QtSocketWatcher::watch(int fd, Ready cb) {
    unwatch(fd);
    auto e = std::make_shared<Entry>();
    e->cb = std::move(cb);
    e->read = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Read);
    e->write = std::make_unique<QSocketNotifier>(qintptr(fd), QSocketNotifier::Write);
    // A new notifier starts enabled and could fire before setRead or setWrite asked for it.
    e->read->setEnabled(false);
    e->write->setEnabled(false);
    // Weak, as the entry owns the notifier and a shared pointer held by its connection would keep
    // both alive for good.
    std::weak_ptr<Entry> weak = e;
    QObject::connect(e->read.get(), &QSocketNotifier::activated, [this, weak, fd] {
        if (auto entry = weak.lock()) activated(entry, fd, true);
    });
    QObject::connect(e->write.get(), &QSocketNotifier::activated, [this, weak, fd] {
        if (auto entry = weak.lock()) activated(entry, fd, false);
    });
    entries_[fd] = std::move(e);
}

void QtSocketWatcher::activated(const std::shared_ptr<Entry>& e, int fd, bool readable) {
    // The entry stays alive through the call even if the callback unwatches it.
    if (e->cb) e->cb(fd, readable, !readable);
}

void QtSocketWatcher::setRead(int fd, bool on) {
    auto it = entries_.find(fd);
    if (it != entries_.end() && it->second->read) it->second->read->setEnabled(on);
}

void QtSocketWatcher::setWrite(int fd, bool on) {
    auto it = entries_.find(fd);
    if (it != entries_.end() && it->second->write) it->second->write->setEnabled(on);
}

void QtSocketWatcher::unwatch(int fd) {
    auto it = entries_.find(fd);
    if (it == entries_.end()) return;
    retire(*it->second, true);
    entries_.erase(it);
}

// Unwatching may run inside a notifier's own activation: switch it off now and
// let the event loop delete it later.
void QtSocketWatcher::retire(Entry& e, bool later) {
    for (auto* n : {&e.read, &e.write}) {
        if (!*n) continue;
        (*n)->setEnabled(false);
        (*n)->disconnect();
        if (later)
            (*n).release()->deleteLater();
        else
            n->reset();
    }
}

} // namespace bexil
