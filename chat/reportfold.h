#pragma once
// Error reports of one connection, folded: a peer that keeps sending what
// fails (a slowloris of bad first bytes) raises one box a minute, not one a
// poll. The count of the reports held back goes with the next one shown.
#include <cstdint>
#include <optional>
#include <string>

namespace bexil {

constexpr uint32_t kReportFoldMs = 60000;

class ReportFold {
  public:
    // The text to report now, or nothing when it is held back.
    std::optional<std::string> take(const std::string& text, uint32_t now);
    // A new connection: its first report goes out at once.
    void reset() { *this = ReportFold(); }

  private:
    bool reported_ = false;
    uint32_t at_ = 0;
    unsigned held_ = 0;
};

} // namespace bexil
