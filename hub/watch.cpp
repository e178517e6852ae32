// Watched servers: the list menu's item toggles the selected address in the
// watch list, and each list's end tells of the slots that freed.
#include "hub/scanner.h"

namespace bexil {

namespace {
constexpr const char* kSoundFreeSlot = "Sound01";
constexpr const char* kFreeSlotTitle = "Watched server";
constexpr int kFreeSlotSeconds = 10;
// Loads come only with a list, so without the automatic refresh nobody is told.
constexpr const char* kAutorefreshOffText = "Watching: turn on Autorefresh to be told";
} // namespace

bool Scanner::pbWatchChecked() const {
    const TServ* s = list_.selectedServ();
    return s && watch_.watched(s->IP);
}

void Scanner::pbWatchClick() {
    const TServ* s = list_.selectedServ();
    if (!s) return;
    const std::string ip = s->IP;
    // While the list is whole it is the last complete one; during a refresh
    // that one is gone and the server counts as absent from it.
    const int inList = master_.ListComplete() ? list_.ip2servEx(ip) : -1;
    const bool watching =
        watch_.toggle(ip, inList >= 0 ? &list_.Servs[size_t(inList)].Load : nullptr);
    if (watching && settings_.RefreshRate == 0) statusNotice(kAutorefreshOffText);
}

void Scanner::notifyFreeSlots() {
    for (const TServ& s : watch_.listComplete(list_.Servs)) {
        env.desktop.playSoundResource(kSoundFreeSlot);
        serverNotice(kFreeSlotTitle, "Free slot: " + stripcodes(s.HostName) + " (" + s.Load + ")",
                     kFreeSlotSeconds, s.IP);
    }
}

} // namespace bexil
