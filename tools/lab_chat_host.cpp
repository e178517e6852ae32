/*
 * Runs the host side of the chat for any number of clients in a poll loop. Whenever someone joins
 * or leaves, all clients are asked for their nicks again, and the list goes out only when each has
 * answered. Replies, relayed lines and lists are put in each connection's queue, which tick and
 * dispatch pump, so they stay a gap apart. Messages are told apart by their first byte: '0' is a
 * chat line, '1' a nick.
 */
#include "lab_chat_host.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace bexil::lab {

namespace {
constexpr int kListenBacklog = 64;
}

ChatHost::ChatHost(const ChatOptions& options, LabLog& log) : options_(options), log_(log) {}

void ChatHost::open() {
    listener_.reset(openBoundSocket(SOCK_STREAM, options_.addr, options_.port, "chat host TCP"));
    if (listen(listener_.get(), kListenBacklog) != 0)
        throw LabError(std::string("cannot listen for the chat: ") + std::strerror(errno));
}

void ChatHost::collect(std::vector<pollfd>& fds) {
    fds.push_back({listener_.get(), POLLIN, 0});
    for (const auto& c : clients_)
        fds.push_back({c->conn.fd(), short(POLLIN | (c->conn.wantsWrite() ? POLLOUT : 0)), 0});
}

void ChatHost::dispatch(const pollfd* fds, size_t count, int64_t now) {
    // Accepting waits until the loop is over, so clients_ does not change while it is walked and
    // departed clients are gone before newcomers are added.
    bool pendingAccept = false;
    for (size_t i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        if (fds[i].fd == listener_.get()) {
            pendingAccept = true;
            continue;
        }
        for (const auto& c : clients_) {
            if (c->conn.fd() != fds[i].fd) continue;
            if (fds[i].revents & POLLOUT) c->conn.pump(now);
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) receive(*c);
        }
    }
    const size_t before = clients_.size();
    // receive only leaves a closed connection behind; it is removed here, outside the walk over
    // clients_. The new round of questions then yields a list without the one who left, and ends
    // any wait for its answer.
    std::erase_if(clients_, [](const auto& c) { return !c->conn.open(); });
    if (clients_.size() != before) askEveryone();
    if (pendingAccept) acceptAll();
}

int64_t ChatHost::nextDue() const {
    int64_t due = kNever;
    for (const auto& c : clients_)
        due = std::min(due, c->conn.nextDue());
    return due;
}

void ChatHost::tick(int64_t now) {
    for (const auto& c : clients_)
        c->conn.pump(now);
}

void ChatHost::acceptAll() {
    for (;;) {
        const int fd = accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        auto c = std::make_unique<Client>(Client{ChatConn(fd, options_.gapMs), nextId_++});
        log_.line("chat host: " + name(*c) + " connected");
        // Queued before askEveryone, so the newcomer sees the greeting first and the nick request
        // a gap later.
        c->conn.queue(chatLine(options_.hostNick, options_.greeting));
        clients_.push_back(std::move(c));
        askEveryone();
    }
}

void ChatHost::receive(Client& c) {
    const auto m = c.conn.readMessage();
    if (!m) {
        log_.line("chat host: " + name(c) + " closed");
        return;
    }
    if (m->empty()) return;
    log_.line("chat host: " + name(c) + " sent: " + escapeBytes(*m));
    if ((*m)[0] == '0') {
        // The sender is left out and gets no echo of its own line.
        for (const auto& other : clients_)
            if (other.get() != &c) other->conn.queue(*m);
    } else if ((*m)[0] == '1') {
        // A nick sent unasked takes this path too: if all the others are already named, a fresh
        // list goes out at once.
        c.nick = m->substr(1);
        c.named = true;
        sendListWhenComplete();
    }
}

void ChatHost::askEveryone() {
    for (const auto& c : clients_) {
        // Earlier answers are forgotten, which holds the list back until the whole round is
        // complete.
        c->named = false;
        c->conn.queue("1");
    }
}

void ChatHost::sendListWhenComplete() {
    if (!std::all_of(clients_.begin(), clients_.end(), [](const auto& c) { return c->named; }))
        return;
    // Every name is followed by the separator, the last one too: host H, user A and client C give
    // 2H|A|C| with the separator in place of each bar.
    std::string list = "2" + options_.hostNick + kChatSeparator;
    for (const auto& u : options_.users)
        list += u + kChatSeparator;
    for (const auto& c : clients_)
        list += c->nick + kChatSeparator;
    for (const auto& c : clients_)
        c->conn.queue(list);
    log_.line("chat host: list " + escapeBytes(list));
}

std::string ChatHost::name(const Client& c) const {
    return "#" + std::to_string(c.id);
}

} // namespace bexil::lab
