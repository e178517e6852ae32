/*
 * Turns UTF-8 into Windows-1251 chat text and runs one chat connection inside a poll loop. Queued
 * messages wait in out_ until pump finds the next one due and the socket ready, while sendNow goes
 * past both the queue and the gap. The loop asks nextDue when to call pump and wantsWrite whether
 * to poll for POLLOUT as well. A failed send or an ended read closes the socket, and open() tells
 * the owner.
 */
#include "lab_chat.h"

#include "lab_log.h"
#include "lab_text.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace bexil::lab {

namespace {
constexpr size_t kReadChunk = 65536;
constexpr size_t kStampChars = 8;
} // namespace

std::string chatText(const std::string& utf8) {
    const auto bytes = utf8ToCp1251(utf8);
    if (!bytes) throw LabError("not Windows-1251 text: " + utf8);
    return *bytes;
}

std::vector<std::string> chatNames(const std::string& utf8List) {
    std::vector<std::string> names;
    size_t start = 0;
    // An empty list gives no names, but an empty piece counts: "a," has size 2, its comma at 1
    // moves start to 2, and the <= allows one more round that adds "".
    while (start <= utf8List.size() && !utf8List.empty()) {
        const size_t comma = std::min(utf8List.find(',', start), utf8List.size());
        names.push_back(chatText(utf8List.substr(start, comma - start)));
        start = comma + 1;
    }
    return names;
}

ChatOptions defaultChatOptions() {
    ChatOptions o;
    o.hostNick = chatText("Весса");
    o.users = chatNames("Ирвин,Тарна,Kesh");
    o.greeting = chatText("Добро пожаловать в чат Zelk!");
    return o;
}

std::string chatLine(const std::string& nick, const std::string& text) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[kStampChars + 1];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    return "0[" + std::string(stamp) + "]  " + nick + ":  " + text;
}

void ChatConn::queue(std::string message) {
    out_.push_back(std::move(message));
}

void ChatConn::sendNow(const std::string& message) {
    size_t from = 0;
    // A message cut by a full buffer is the scanner's own behaviour too: no queue.
    write(message, from);
}

// Advances from past what the kernel took, so pump can resume the same message later. False means
// a full buffer if the connection is still open, a failed send if not.
bool ChatConn::write(const std::string& bytes, size_t& from) {
    while (open() && from < bytes.size()) {
        const ssize_t n = ::send(fd(), bytes.data() + from, bytes.size() - from, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
            close();
            return false;
        }
        from += size_t(n);
    }
    return from == bytes.size();
}

void ChatConn::pump(int64_t now) {
    wantWrite_ = false;
    while (open() && !out_.empty() && now >= nextAt_) {
        if (!write(out_.front(), sent_)) {
            wantWrite_ = open();
            return;
        }
        out_.pop_front();
        sent_ = 0;
        // With a positive gap this ends the loop, as now does not move: one message at most leaves
        // per call.
        nextAt_ = now + gapNs_;
    }
}

// While a write is blocked the due time has already passed, so returning it would wake the loop at
// once; POLLOUT brings pump back instead.
int64_t ChatConn::nextDue() const {
    return out_.empty() || wantWrite_ ? kNever : nextAt_;
}

std::optional<std::string> ChatConn::readMessage() {
    if (!open()) return std::nullopt;
    char buf[kReadChunk];
    const ssize_t n = ::recv(fd(), buf, sizeof buf, 0);
    if (n > 0) return std::string(buf, size_t(n));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::string();
    close();
    return std::nullopt;
}

} // namespace bexil::lab
