/*
 * Plays several chat clients against one host, driven by a poll loop and by commands on standard
 * input. tick starts each connection when its retryAt comes, dispatch finishes it once the socket
 * reports, and from then on receive logs messages and answers nick requests. A failed attempt
 * drops the connection and goes back to waiting, whereas a client that has left stays out for
 * good. Commands act only on connected clients, and a bad one is logged without stopping the rest.
 */
#include "lab_chat_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace bexil::lab {

namespace {
constexpr int64_t kRetryNs = 200 * kNsPerMs;
constexpr size_t kInputChunk = 4096;

// "\xHH" for a byte, "\\" for a backslash, everything else as it is.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs both digits present: "\x41" has four characters, so i + 3 = 3 is still inside and
        // 'A' comes out. A shorter tail such as "\x4" is copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += char(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
} // namespace

ChatClients::ChatClients(const ChatOptions& options, LabLog& log) : options_(options), log_(log) {
    int id = 1;
    const int64_t now = monoNs();
    for (const auto& nick : options.clientNicks) {
        clients_.push_back(Client{id, nick});
        // Spreads the first attempts: with a stagger of 50 ms, clients 1, 2 and 3 start at 0, 50
        // and 100 ms from now.
        clients_.back().retryAt = now + (id - 1) * options.staggerMs * kNsPerMs;
        ++id;
    }
}

void ChatClients::collect(std::vector<pollfd>& fds) {
    if (stdinOpen_) fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (const auto& c : clients_) {
        if (!c.conn || !c.conn->open()) continue;
        // A non-blocking connect reports its end, good or bad, as writability, so a connecting
        // client needs POLLOUT although it has nothing to send.
        const bool out = c.connecting || c.conn->wantsWrite();
        fds.push_back({c.conn->fd(), short(POLLIN | (out ? POLLOUT : 0)), 0});
    }
}

void ChatClients::dispatch(const pollfd* fds, size_t count, int64_t now) {
    for (size_t i = 0; i < count; ++i) {
        if (!fds[i].revents) continue;
        if (fds[i].fd == STDIN_FILENO) {
            readCommands();
            continue;
        }
        for (auto& c : clients_) {
            // Entries are matched by descriptor, not by position. A client closed by a command
            // earlier in this loop has descriptor -1 and matches nothing.
            if (!c.conn || c.conn->fd() != fds[i].fd) continue;
            if (c.connecting) {
                finishConnect(c, now);
            } else {
                if (fds[i].revents & POLLOUT) c.conn->pump(now);
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) receive(c, now);
            }
        }
    }
}

// A client still connecting adds no time here, since poll wakes the loop for it. A waiting one
// gives its retryAt, a connected one the due time of its queue.
int64_t ChatClients::nextDue() const {
    int64_t due = kNever;
    for (const auto& c : clients_) {
        if (c.left) continue;
        if (!c.conn)
            due = std::min(due, c.retryAt);
        else if (c.connected)
            due = std::min(due, c.conn->nextDue());
    }
    return due;
}

void ChatClients::tick(int64_t now) {
    for (auto& c : clients_) {
        if (c.left) continue;
        if (!c.conn && now >= c.retryAt)
            startConnect(c, now);
        else if (c.connected)
            c.conn->pump(now);
    }
}

void ChatClients::startConnect(Client& c, int64_t now) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(options_.port);
    inet_pton(AF_INET, options_.addr.c_str(), &sa.sin_addr);
    c.conn = std::make_unique<ChatConn>(fd, options_.gapMs);
    c.connecting = true;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 || errno == EINPROGRESS)
        return;
    finishConnect(c, now);
}

// Reads the outcome of the connect from SO_ERROR. On failure conn is reset, because an empty conn
// is what makes tick try again once 200 ms have passed. Only a client's first failure is logged,
// so a host that is slow to come up does not fill the log.
void ChatClients::finishConnect(Client& c, int64_t now) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(c.conn->fd(), SOL_SOCKET, SO_ERROR, &err, &len);
    c.connecting = false;
    if (err != 0) {
        if (!c.failedOnce) log_.line(who(c) + ": " + std::strerror(err) + ", trying again");
        c.failedOnce = true;
        c.conn.reset();
        c.retryAt = now + kRetryNs;
        return;
    }
    // A nick answer must not wait for the rest of a segment.
    const int on = 1;
    setsockopt(c.conn->fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    c.connected = true;
    log_.line(who(c) + " connected");
}

void ChatClients::receive(Client& c, int64_t now) {
    const auto m = c.conn->readMessage();
    if (!m) {
        log_.line(who(c) + " closed by the host");
        c.connected = false;
        c.left = true;
        return;
    }
    if (m->empty()) return;
    log_.line(who(c) + " got: " + escapeBytes(*m));
    // The nick answer skips the queue, so it goes out at once whatever the gap is.
    if ((*m)[0] == '1') c.conn->sendNow("1" + c.nick);
    c.conn->pump(now);
}

void ChatClients::readCommands() {
    char buf[kInputChunk];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        // At end of input poll would report standard input as ready over and over, so collect must
        // stop offering it.
        stdinOpen_ = false;
        return;
    }
    // One read may hold half a command or several. input_ keeps an unfinished line until its
    // newline arrives.
    input_.append(buf, size_t(n));
    size_t end;
    while ((end = input_.find('\n')) != std::string::npos) {
        const std::string line = input_.substr(0, end);
        // The line is taken out before it runs, so a command that throws is not met again on the
        // next round.
        input_.erase(0, end + 1);
        try {
            command(line);
        } catch (const std::exception& e) {
            log_.line("chat clients: bad command '" + line + "': " + e.what());
        }
    }
}

// For "say 2 hi" verb is "say", n is 2 and rest is "hi", sent by clients_[1]. A missing or
// unreadable number leaves n at 0 and is refused as no such client. The nick command also stores
// the new name, so later nick requests get it too.
void ChatClients::command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    size_t n = 0;
    in >> verb >> n;
    std::string rest;
    // Leading blanks are dropped here, so a raw message that must begin with a space has to write
    // it as \x20.
    std::getline(in >> std::ws, rest);
    if (n < 1 || n > clients_.size()) throw LabError("no such client");
    Client& c = clients_[n - 1];
    // Also guards the calls below: conn is null before the first attempt and after a failed one.
    if (!c.connected) throw LabError("not connected");
    if (verb == "say")
        c.conn->sendNow(chatLine(c.nick, chatText(rest)));
    else if (verb == "raw")
        c.conn->sendNow(unescape(rest));
    else if (verb == "nick")
        c.conn->sendNow("1" + (c.nick = chatText(rest)));
    else if (verb == "close") {
        c.conn->close();
        c.connected = false;
        c.left = true;
    } else
        throw LabError("unknown command");
    log_.line(who(c) + ": " + verb + " done");
}

} // namespace bexil::lab
