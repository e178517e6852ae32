/*
 * Runs an Xvfb process and talks to it as a plain xcb client. The server either picks a free
 * display and reports its number through a pipe, or takes the fixed one from the environment and
 * is polled until it accepts a connection; on failure the display name stays empty. The destructor
 * ends the process and reaps it. On the client side, creating or destroying a window and changing
 * the root's window list end in sync(), so the server has carried them out when the call returns.
 */
#include "xserver.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bexil::test {

namespace {

constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 5000;
constexpr int kPollStepMs = 10;
constexpr uint16_t kSize = 100;
// Bits per property element, which also sets the unit of the length passed along: bytes for
// strings, whole ids for windows.
constexpr uint8_t kByteFormat = 8, kWindowFormat = 32;

// The display number Xvfb writes when it is ready, or empty.
std::string readDisplay(int fd) {
    std::string number;
    pollfd p{fd, POLLIN, 0};
    // One byte is read per pass, so "42" and a newline become ":42" after three reads. The limit
    // counts passes, 10000 / 10 = 1000 of them, rather than measured time.
    for (int waited = 0; waited < kStartTimeoutMs; waited += kPollStepMs) {
        if (::poll(&p, 1, kPollStepMs) <= 0) continue;
        char ch = 0;
        const ssize_t n = ::read(fd, &ch, 1);
        // Zero is end of file: the server went away before finishing the line, so waiting longer
        // is pointless.
        if (n <= 0) return {};
        if (ch == '\n') return number.empty() ? "" : ":" + number;
        number += ch;
    }
    return {};
}

} // namespace

// BEXIL_XVFB_DISPLAY=N takes display :N instead of the first free one.
void Xvfb::startOn(const std::string& number) {
    const std::string display = ":" + number;
    const char* argv[] = {"Xvfb",       display.c_str(), "-screen", "0",
                          "640x480x24", "-nolisten",     "tcp",     nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned =
        ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // The destructor takes a pid of zero or below as nothing to stop.
        pid_ = -1;
        return;
    }
    // There is no pipe in this mode, so a connection that succeeds is the sign that the server is
    // ready.
    for (int waited = 0; waited < kStartTimeoutMs; waited += kPollStepMs) {
        xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
        // xcb_connect returns an object even when it fails, so the error needs its own check and
        // the disconnect is due either way.
        const bool up = !xcb_connection_has_error(c);
        xcb_disconnect(c);
        if (up) {
            display_ = display;
            break;
        }
        ::usleep(kPollStepMs * 1000);
    }
}

Xvfb::Xvfb() {
    // A variable that is set but empty counts as unset.
    if (const char* fixed = std::getenv("BEXIL_XVFB_DISPLAY"); fixed && *fixed) {
        startOn(fixed);
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Only the write end goes to the server, which names its display there.
    ::fcntl(fds[1], F_SETFD, 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                          "640x480x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned =
        ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) pid_ = -1;
    // Our copy of the write end must be closed by now, or a server that exits early would never
    // cause end of file here.
    if (pid_ > 0) display_ = readDisplay(fds[0]);
    ::close(fds[0]);
}

Xvfb::~Xvfb() {
    // Also keeps kill() from getting -1, which would signal every process we may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int waited = 0; waited < kStopTimeoutMs; waited += kPollStepMs) {
        // Nonzero is either the reaped child or an error; in both cases nothing is left to wait
        // for.
        if (::waitpid(pid_, nullptr, WNOHANG) != 0) return;
        ::usleep(kPollStepMs * 1000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

XClient::XClient(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    // A failed connection has no setup data to read the root from, so root_ stays 0.
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
}

XClient::~XClient() {
    xcb_disconnect(c_);
}

bool XClient::ok() const {
    return !xcb_connection_has_error(c_);
}

xcb_atom_t XClient::atom(const char* name) {
    // The 0 lets the server create a name it does not know yet. Waiting for the reply costs a
    // round trip.
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

xcb_window_t XClient::makeWindow(const WindowShape& shape) {
    xcb_window_t parent = root_;
    if (shape.framed) {
        parent = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, parent, root_, 0, 0, kSize, kSize, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent, 0, 0, kSize, kSize, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto set = [&](xcb_atom_t property, xcb_atom_t type, const std::string& value) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, type, kByteFormat,
                            uint32_t(value.size()), value.data());
    };
    if (shape.netWmName) set(atom("_NET_WM_NAME"), atom("UTF8_STRING"), *shape.netWmName);
    if (shape.wmName) set(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, *shape.wmName);
    // The length comes from the string's size, so the NULs inside the value are kept.
    if (shape.wmClass) set(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, *shape.wmClass);
    xcb_map_window(c_, w);
    if (shape.framed) {
        xcb_map_window(c_, parent);
        frames_.emplace_back(w, parent);
    }
    sync();
    return w;
}

void XClient::destroyWindow(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    // The inner window goes first: destroying the frame takes its children along, and a later
    // request for w would then be an error.
    for (const auto& [window, frame] : frames_) {
        if (window == w) xcb_destroy_window(c_, frame);
    }
    sync();
}

void XClient::setClientList(const std::optional<std::vector<xcb_window_t>>& windows) {
    const xcb_atom_t list = atom("_NET_CLIENT_LIST");
    // An empty vector still sets the property, with no entries; only nullopt removes it.
    if (windows) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, list, XCB_ATOM_WINDOW, kWindowFormat,
                            uint32_t(windows->size()), windows->data());
    } else {
        xcb_delete_property(c_, root_, list);
    }
    sync();
}

void XClient::sync() {
    // The server handles a client's requests in order, so a reply to this small query proves the
    // earlier ones are done.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

} // namespace bexil::test
