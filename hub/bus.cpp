// The session bus's side of the hub: what other programs may ask of the
// window, what it tells them, and the desktop's notices with their actions.
#include "hub/scanner.h"

#include "serverlist/rowjson.h"

namespace bexil {

namespace {
constexpr const char* kActionJoin = "join";
constexpr const char* kActionShow = "show";
} // namespace

void Scanner::busRefresh() {
    iRefreshClick();
}

void Scanner::busShow() {
    trayShow();
}

void Scanner::busJoin(const std::string& address, bool spectator) {
    // What the join says goes to the window's status bar and dialogs.
    if (!env.window.mainWindowShown()) trayShow();
    joinAddress(address, spectator);
}

std::optional<std::string> Scanner::busList() {
    // During a refresh the list is being read again: only a whole one answers.
    if (!master_.ListComplete()) return std::nullopt;
    session_.FilterServs();
    return rowsJson(list_.FilteredServs);
}

void Scanner::tellListChanged() {
    if (!env.bus) return;
    env.bus->listChanged(int(list_.FilteredServs.size()), list_.playerSum());
}

void Scanner::serverNotice(const std::string& title, const std::string& text, int seconds,
                           const std::string& ip) {
    if (env.notices) {
        const Notice notice{title, text, seconds, {{kActionJoin, "Join"}, {kActionShow, "Show"}}};
        auto action = [this, ip](const std::string& key) {
            guarded([&] { noticeAction(ip, key); });
        };
        auto failed = [this, title, text, seconds] {
            guarded([&] { env.desktop.trayBalloon(title, text, seconds); });
        };
        if (env.notices->notify(notice, action, failed)) return;
    }
    env.desktop.trayBalloon(title, text, seconds);
}

void Scanner::noticeAction(const std::string& ip, const std::string& key) {
    if (key == kActionJoin)
        busJoin(ip, false);
    else if (key == kActionShow)
        trayShow();
}

} // namespace bexil
