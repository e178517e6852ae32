/*
 * A signal handler writes one byte to a non-blocking pipe; a socket notifier on its read end then
 * empties the pipe and runs the callback as ordinary event-loop code. The pipe is static because a
 * handler receives no object pointer, and later instances reuse it. Destruction puts back the
 * default signal actions.
 */
#include "entry/termsignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace bexil {

#ifdef Q_OS_UNIX
namespace {

int signalPipe[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT};

void onUnixSignal(int) {
    // The interrupted code may still have to read its own errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TermSignals::TermSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buf[64];
        // Emptying the pipe silences the notifier; signals that piled up share one callback.
        while (::read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        if (onSignal_) onSignal_();
    });
    struct sigaction sa {};
    sa.sa_handler = onUnixSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}

TermSignals::~TermSignals() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        sigaction(s, &sa, nullptr);
}
#else
TermSignals::TermSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {}
TermSignals::~TermSignals() = default;
#endif

} // namespace bexil
