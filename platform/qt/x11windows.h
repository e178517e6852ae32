#pragma once
#include "platform/process.h"

namespace bexil {

// Top-level windows on X11 over the connection Qt already has; where Qt runs
// without X (Wayland, offscreen) but DISPLAY is set, over a connection of
// its own for each question. Without an X server no window exists.
class X11Windows : public GameWindows {
  public:
    bool exists(const std::string& title, const std::vector<std::string>& classNames) override;
};

} // namespace bexil
