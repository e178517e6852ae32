// bexil-lab-game: stands in for the game. Records how it was started, shows
// a window as the game's own looks to the scanner, and exits.
//
//   BEXIL_LAB_GAME_LOG      file that gets the arguments, one a line, then
//                           the working folder
//   BEXIL_LAB_GAME_SECONDS  how long the window stays (0: no window)
#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

constexpr const char* kLogVariable = "BEXIL_LAB_GAME_LOG";
constexpr const char* kSecondsVariable = "BEXIL_LAB_GAME_SECONDS";
constexpr int kDefaultSeconds = 30;
constexpr std::string_view kTitle = "Tormelle";
// Instance and class, each ended by a NUL.
constexpr std::string_view kWmClass{"Tmainform\0Tmainform\0", 20};
constexpr uint16_t kWidth = 320, kHeight = 200;
constexpr uint8_t kByteFormat = 8, kAtomFormat = 32;
// Set in events that another client sent.
constexpr uint8_t kSentEvent = 0x80;

// Written beside and renamed, so a reader never sees half a log.
bool writeLog(const char* path, int argc, char** argv) {
    const std::string part = std::string(path) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
        std::error_code ec;
        out << std::filesystem::current_path(ec).string() << '\n';
        if (!out.flush()) return false;
    }
    return std::rename(part.c_str(), path) == 0;
}

int windowSeconds() {
    const char* text = std::getenv(kSecondsVariable);
    if (!text || !*text) return kDefaultSeconds;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (*end != '\0' || seconds < 0) {
        std::fprintf(stderr, "bexil-lab-game: %s is not a number of seconds\n", kSecondsVariable);
        return kDefaultSeconds;
    }
    return int(seconds);
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.data()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

void setText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
             std::string_view text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, kByteFormat,
                        uint32_t(text.size()), text.data());
}

// Returns the window's "close" message atom.
xcb_atom_t openWindow(xcb_connection_t* c) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    setText(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, kTitle);
    setText(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), kTitle);
    setText(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kWmClass);
    const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "WM_PROTOCOLS"), XCB_ATOM_ATOM,
                        kAtomFormat, 1, &deleteWindow);
    xcb_map_window(c, w);
    xcb_flush(c);
    return deleteWindow;
}

// True when the window manager asked the window to close.
bool closeAsked(xcb_connection_t* c, xcb_atom_t deleteWindow) {
    bool asked = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        if ((e->response_type & ~kSentEvent) == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
            asked = asked || m->data.data32[0] == deleteWindow;
        }
        std::free(e);
    }
    return asked;
}

// Without a display there is nothing to show; the game still ran.
void showWindow(int seconds) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_atom_t deleteWindow = openWindow(c);
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        ::poll(&fd, 1, int(left.count()) + 1);
        if (xcb_connection_has_error(c) || closeAsked(c, deleteWindow)) break;
    }
    xcb_disconnect(c);
}

} // namespace

int main(int argc, char** argv) {
    const char* log = std::getenv(kLogVariable);
    if (log && *log && !writeLog(log, argc, argv)) {
        std::fprintf(stderr, "bexil-lab-game: cannot write %s: %s\n", log, std::strerror(errno));
        return 1;
    }
    if (const int seconds = windowSeconds(); seconds > 0) showWindow(seconds);
    return 0;
}
