// bexil-lab: the scanner's peers on loopback, for trying and testing it on one machine.
#include "lab_chat_clients.h"
#include "lab_chat_host.h"
#include "lab_debug.h"
#include "lab_fixture.h"
#include "lab_games.h"
#include "lab_log.h"
#include "lab_master.h"
#include "lab_options.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

namespace bexil::lab {
namespace {

constexpr unsigned long kTimerSlackNs = 1; // replies are measured to the millisecond

// The handler does no more than set this flag; runLoop tests it once a round.
volatile std::sig_atomic_t gStop = 0;

void onStopSignal(int) {
    gStop = 1;
}

// SIGINT and SIGTERM stay blocked except inside the wait, so none is lost between checks.
sigset_t blockStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a peer that has gone then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    // The returned mask lets both signals through even if the parent process had them blocked;
    // ppoll puts it in place only while it waits.
    sigdelset(&old, SIGINT);
    sigdelset(&old, SIGTERM);
    return old;
}

std::vector<LabServer> loadServers(const LabOptions& o, LabLog& log) {
    // Tested first, so a fixture path is ignored when both are set.
    if (o.generate) return generateServers(o.generated);
    if (o.fixturePath.empty()) {
        log.line("lab: no servers (give --fixture FILE or --generate N)");
        return {};
    }
    LabFixture fixture = loadFixture(o.fixturePath);
    for (const auto& w : fixture.warnings)
        log.line(w);
    // A member of a local is not moved by itself on return; without std::move the list would be
    // copied.
    return std::move(fixture.servers);
}

void runLoop(const std::vector<LabPart*>& parts, const sigset_t& waitMask) {
    std::vector<pollfd> fds;
    // One entry more than there are parts, so part i owns fds from starts[i] up to starts[i + 1].
    // Parts with 1, 0 and 3 descriptors give 0, 1, 1, 4.
    std::vector<size_t> starts(parts.size() + 1);
    while (!gStop) {
        fds.clear();
        int64_t due = kNever;
        for (size_t i = 0; i < parts.size(); ++i) {
            starts[i] = fds.size();
            parts[i]->collect(fds);
            due = std::min(due, parts[i]->nextDue());
        }
        starts[parts.size()] = fds.size();
        timespec timeout{};
        timespec* wait = nullptr;
        if (due != kNever) {
            // A deadline already past gives 0, so ppoll looks without waiting; 1,500,000,000 ns
            // becomes 1 s and 500,000,000 ns. With no deadline, wait stays null and only a
            // descriptor or a signal ends the wait.
            const int64_t left = std::max<int64_t>(0, due - monoNs());
            timeout = {time_t(left / kNsPerSec), long(left % kNsPerSec)};
            wait = &timeout;
        }
        const int ready = ppoll(fds.data(), fds.size(), wait, &waitMask);
        // A stop signal shows as EINTR: the ticks still run once, dispatch is skipped and the loop
        // test sees gStop.
        if (ready < 0 && errno != EINTR)
            throw LabError(std::string("ppoll: ") + std::strerror(errno));
        // Due replies first: reading a burst of probes must not make them late.
        for (auto* p : parts)
            p->tick(monoNs());
        if (ready <= 0) continue;
        // A part may have closed descriptors in tick since ppoll looked, so its dispatch has to
        // cope with entries it no longer knows.
        for (size_t i = 0; i < parts.size(); ++i)
            parts[i]->dispatch(fds.data() + starts[i], starts[i + 1] - starts[i], monoNs());
    }
}

int runLab(int argc, char** argv) {
    const LabOptions o = parseOptions(argc, argv);
    if (o.help) {
        std::cout << usageText();
        return 0;
    }
    LabLog log;
    if (!o.logPath.empty()) log.openFile(o.logPath);
    const std::vector<LabServer> servers = loadServers(o, log);
    prctl(PR_SET_TIMERSLACK, kTimerSlackNs);
    const sigset_t waitMask = blockStopSignals();

    std::vector<LabPart*> parts;
    // Built even when no listener will be opened, so a fault in the loads script still ends the
    // start.
    Master master(o.master, servers, log,
                  o.loadsPath.empty() ? std::vector<LoadChange>{} : loadLoads(o.loadsPath));
    Games games(servers, o.verbose, log, o.trouble);
    DebugListener debug(o.debugMute, log);
    if (o.refuse || o.noMaster) {
        log.line(o.refuse ? "master: refusing connections (no listener)" : "master: off");
    } else {
        master.open();
        parts.push_back(&master);
        log.line("master: listening on " + o.master.addr + ":" + std::to_string(o.master.port) +
                 ", " + std::to_string(servers.size()) + " servers");
    }
    if (!o.noGames) {
        games.open();
        parts.push_back(&games);
        log.line("games: answering on UDP port " + std::to_string(kGamePort));
    }
    if (!o.noDebug) {
        debug.open();
        parts.push_back(&debug);
        log.line("debug: listening on 127.0.0.1:" + std::to_string(kDebugPort));
    }
    ChatHost chatHost(o.chat, log);
    if (o.chat.host) {
        chatHost.open();
        parts.push_back(&chatHost);
        log.line("chat host: listening on " + o.chat.addr + ":" + std::to_string(o.chat.port));
    }
    ChatClients chatClients(o.chat, log);
    if (!o.chat.clientNicks.empty()) parts.push_back(&chatClients);
    // Comes after the listeners in use are open, so whoever waits for this line can connect at
    // once.
    log.line("lab: ready");
    runLoop(parts, waitMask);
    if (!o.noGames) games.printCounters();
    log.line("lab: stopped");
    return 0;
}

} // namespace
} // namespace bexil::lab

int main(int argc, char** argv) {
    try {
        return bexil::lab::runLab(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "bexil-lab: " << e.what() << '\n';
        return 1;
    }
}
