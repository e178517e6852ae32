#pragma once
// The chat alone on fakes: its sockets, the chat area, a manual clock and
// timers, the guard with recording dialogs, and its settings.
#include "chat/chat.h"
#include "platform/cp1251.h"
#include "tests/support/chat_fakes.h"
#include "tests/support/fakes.h"

namespace bexil::test {

struct ChatRig {
    ChatRig() {
        settings.ChatHost = "chat.zelk.test";
        settings.ChatPort = 7777;
        settings.ChatNick = "Vessa";
        area.nick = "Tarn";
    }
    // The reports raised so far, as the loop shows them once handlers return.
    const std::vector<std::string>& reports() {
        queue.drain();
        return dialogs.errors;
    }
    // The stamped line as the log shows it at the rig's time.
    static std::string stamped(const std::string& text) { return "[14:05:09]  " + text; }

    ManualClock clock{1000};
    MessageQueue queue;
    FakeDialogs dialogs;
    Guard guard{dialogs, queue};
    ManualTimerFactory timers;
    FakeTcpFactory tcp;
    FakeChatArea area;
    Settings settings;
    int titles = 0;
    std::vector<std::string> traces;
    Chat chat{ChatEnv{tcp, timers, clock, guard, area, settings, [this] { ++titles; },
                      [this](const std::string& t) { traces.push_back(t); }}};
};

// Windows-1251 bytes of a UTF-8 text, for readable Cyrillic in tests.
inline std::string cp(const char* utf8) {
    return utf8ToCp1251(utf8);
}

} // namespace bexil::test
