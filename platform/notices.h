#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bexil {

// A notice for the desktop's notification service. Texts are Windows-1251.
struct Notice {
    std::string title, text;
    int seconds = 0;
    // Each action's key and its label, in the order offered.
    std::vector<std::pair<std::string, std::string>> actions;
};

// The desktop's notifications, where the desktop has a service for them.
class Notices {
  public:
    virtual ~Notices() = default;
    // False when no service is there to show it (the caller falls back).
    // `onAction` gets the key of the action picked; `onFailed` runs when the
    // service turned the notice down after all.
    virtual bool notify(const Notice& notice, std::function<void(const std::string& key)> onAction,
                        std::function<void()> onFailed) = 0;
};

} // namespace bexil
