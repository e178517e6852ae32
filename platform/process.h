#pragma once
#include <optional>
#include <string>
#include <vector>

namespace bexil {

// Starting another program. Names and arguments are the file system's bytes
// (UTF-8 here), already converted from the program's Windows-1251 texts.
class ProcessStarter {
  public:
    virtual ~ProcessStarter() = default;
    // Starts the program on its own, with exactly these arguments and never
    // through a shell; it keeps running when we quit. False when it could
    // not be started.
    virtual bool startDetached(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workingFolder) = 0;
    // Why the last start failed, as the system put it (UTF-8); empty when it did not.
    virtual std::string startError() const { return {}; }
    // The full path of an executable of that name on the PATH.
    virtual std::optional<std::string> findOnPath(const std::string& name) = 0;
};

// The desktop's top-level windows.
class GameWindows {
  public:
    virtual ~GameWindows() = default;
    // True when a top-level window exists whose title equals the title and
    // whose class equals one of the class names, both without regard to case.
    virtual bool exists(const std::string& title, const std::vector<std::string>& classNames) = 0;
};

} // namespace bexil
