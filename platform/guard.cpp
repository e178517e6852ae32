#include "platform/guard.h"

#include <exception>

namespace bexil {

void Guard::operator()(const std::function<void()>& handler) const {
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs_.reportError(e.what());
    } catch (...) {
        dialogs_.reportError("Unknown error");
    }
    // What the handler left for later (caption, picture) waits for the idle
    // moment after the queue; make sure there is one.
    if (queue_.wake && !queue_.dispatching()) queue_.wake();
}

void Guard::reportLater(const std::string& text) const {
    Dialogs& dialogs = dialogs_;
    queue_.later([&dialogs, text] { dialogs.reportError(text); });
}

} // namespace bexil
