/*
 * Drives the core in tests by the paths its real events take: socket readiness goes through the
 * watcher's callbacks, master records through processMessage, and ticks and socket messages
 * through their handlers. The rig builds the scanner on its fakes, and the free helpers work on
 * any scanner and clock, so the rig's methods can forward to them.
 */
#include "tests/support/fakes.h"

#include <poll.h>

namespace bexil::test {

void NullWatcher::pollOnce(int timeoutMs) {
    std::vector<pollfd> fds;
    for (auto& [fd, cb] : ready) {
        short ev = 0;
        // A socket with neither direction switched on is left out, so even its hang-up goes
        // unreported.
        if (reading[fd]) ev |= POLLIN;
        if (writing[fd]) ev |= POLLOUT;
        if (ev) fds.push_back({fd, ev, 0});
    }
    if (fds.empty()) return;
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
    for (auto& p : fds) {
        // Looked up again because an earlier callback in this pass may have unwatched the socket.
        auto it = ready.find(p.fd);
        if (it == ready.end() || !p.revents) continue;
        // A hang-up or error counts as both readable and writable, whichever direction was asked
        // for.
        const bool r = p.revents & (POLLIN | POLLHUP | POLLERR);
        const bool w = p.revents & (POLLOUT | POLLERR | POLLHUP);
        // A copy, since the callback may unwatch its own socket and so erase the stored one while
        // it runs.
        auto cb = it->second;
        cb(p.fd, r, w);
    }
}

std::string RecordingCanvas::textAt(int y) const {
    std::string s;
    for (const auto& g : glyphs)
        if (g.y == y) s += char(g.ch);
    return s;
}

Rig::Rig(uint32_t startTick) : clock(startTick) {
    Env env{clock,   queue,  watcher, timers,    ini,     user, dialogs,
            desktop, canvas, window,  processes, windows, tcp,  chatArea, &notices, &bus};
    scanner = std::make_unique<Scanner>(env);
    // Within Debian's default rmem_max, so that no test's debug traces
    // depend on who runs it and how the machine is set.
    scanner->net().udpReceiveAsk = 1 << 16;
    // Hooked up only once the scanner exists, as the handler dereferences it.
    window.onShowMessage = [this](bool c) { scanner->CheckBox1Click(c); };
}

Rig::~Rig() = default;

void Rig::connectedWithVersion() {
    feedVersion(*scanner);
}

void feedVersion(Scanner& core) {
    // The explicit length keeps the closing NUL, the sixth byte.
    core.processMessage(std::string("V075\n\0", 6));
}

void feedEndOfList(Scanner& core) {
    core.processMessage(std::string("E\n\0", 3));
}

void passCooldown(Scanner& core, ManualClock& clock) {
    clock.advance(kCooldownMs);
    core.master().Timer1Timer();
}

void openRefresh(Scanner& core, ManualClock& clock) {
    feedVersion(core);
    passCooldown(core, clock);
    feedEndOfList(core);
}

void closeByMaster(Scanner& core) {
    Message m;
    m.msg = MsgTcpSocket;
    m.lparam = makeSelectLParam(FdClose, 0);
    bool handled = false;
    core.AppMessage(m, handled);
}

std::string Rig::record(const std::string& ip, const std::string& host, const std::string& map,
                        char type, char players, char max) {
    std::string r = "L" + ip + "\r" + host + "\r" + map + "\r";
    // Type, players and max each go in as one raw byte: 5 adds the byte 5, not the digit '5'.
    r += type;
    r += '\r';
    r += players;
    r += '\r';
    r += max;
    r += "\r\n";
    r += '\0';
    return r;
}

} // namespace bexil::test
