#pragma once
// What the chat's client and host are built on: the platform's TCP streams
// and timers, the clock, the one guard, the chat area and the settings.
#include "chat/chatarea.h"
#include "platform/clock.h"
#include "platform/guard.h"
#include "platform/tcp.h"
#include "platform/timer.h"
#include "settings/settings.h"

#include <functional>
#include <string_view>

namespace bexil {

struct ChatEnv {
    TcpFactory& tcp;
    TimerFactory& timers;
    Clock& clock;
    const Guard& guard;
    ChatArea& area;
    const Settings& settings;
    // The window title's refresh (UpdateTitle).
    std::function<void()> updateTitle;
    // A trace text for the debug listener (DebugOut); may be empty.
    std::function<void(const std::string&)> trace;

    std::string stamp() const;
    // Appends a line to the log, cut to what the log shows.
    void log(std::string_view line) const;
    void logStamped(std::string_view text) const;
};

// The settings' port as the sockets take it: its low 16 bits.
uint16_t chatPort(const Settings& s);

} // namespace bexil
