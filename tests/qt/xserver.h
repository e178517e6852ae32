#pragma once
// An X server of the test's own (Xvfb on a free display) and plain xcb
// windows with exactly the properties a test gives them.
#include <xcb/xcb.h>

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bexil::test {

class Xvfb {
  public:
    // Starts the server; display() is empty when there is no Xvfb here.
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; }

  private:
    void startOn(const std::string& number);
    pid_t pid_ = -1;
    std::string display_;
};

// What a test window carries. Class is the raw WM_CLASS value, instance
// and class each ended by a NUL.
struct WindowShape {
    std::optional<std::string> netWmName, wmName, wmClass;
    // Inside a frame window, as a window manager without a client list has it.
    bool framed = false;
};

class XClient {
  public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    bool ok() const;

    // A window of that title and class (and its frame too, when framed).
    xcb_window_t makeWindow(const WindowShape& shape);
    void destroyWindow(xcb_window_t w);
    // The root's _NET_CLIENT_LIST, as a window manager keeps it; none removes it.
    void setClientList(const std::optional<std::vector<xcb_window_t>>& windows);
    // Returns when the server has done everything asked so far, so that
    // another client sees it.
    void sync();

  private:
    xcb_atom_t atom(const char* name);
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::vector<std::pair<xcb_window_t, xcb_window_t>> frames_; // window, its frame
};

} // namespace bexil::test
