#pragma once
#include "lab_log.h"
#include "lab_part.h"
#include "lab_text.h"

#include <vector>

namespace bexil::lab {

constexpr uint16_t kDebugPort = 2666;

// The debug listener: answers the scanner's hello and prints every trace text.
class DebugListener : public LabPart {
  public:
    DebugListener(bool mute, LabLog& log);
    void open(); // throws LabError when the port cannot be had

    void collect(std::vector<pollfd>& fds) override;
    void dispatch(const pollfd* fds, size_t count, int64_t now) override;
    int64_t nextDue() const override { return kNever; }
    void tick(int64_t) override {}

  private:
    void readAll();

    bool mute_;
    LabLog& log_;
    Cp1251Printer printer_;
    Fd fd_;
    std::vector<char> buf_;
};

} // namespace bexil::lab
