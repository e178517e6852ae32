#pragma once
#include <optional>
#include <string>

namespace bexil {

// What the window offers other programs on the session bus. The hub decides
// what each call does; the bus side only carries them. Texts are UTF-8 here:
// the addresses are plain ASCII and the list is JSON.
class BusCalls {
  public:
    virtual ~BusCalls() = default;
    virtual void busRefresh() = 0;
    virtual void busShow() = 0;
    virtual void busJoin(const std::string& address, bool spectator) = 0;
    // The list as --list --json prints it; nothing while no list is complete.
    virtual std::optional<std::string> busList() = 0;
};

// What the window tells everyone on the bus.
class BusSignals {
  public:
    virtual ~BusSignals() = default;
    virtual void listChanged(int servers, int players) = 0;
};

} // namespace bexil
