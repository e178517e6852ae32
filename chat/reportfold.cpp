/*
 * Shows a report or counts it as held back, by the time since the last one shown.
 */
#include "chat/reportfold.h"

namespace bexil {

std::optional<std::string> ReportFold::take(const std::string& text, uint32_t now) {
    // Unsigned subtraction keeps the interval right when the millisecond count wraps past zero.
    if (reported_ && now - at_ < kReportFoldMs) {
        ++held_;
        return std::nullopt;
    }
    std::string shown = text;
    if (held_ > 0)
        shown +=
            "\n(" + std::to_string(held_) + " more from this connection since the last report)";
    reported_ = true;
    at_ = now;
    held_ = 0;
    return shown;
}

} // namespace bexil
