#pragma once
#include "platform/process.h"

namespace bexil {

class QtProcessStarter : public ProcessStarter {
  public:
    bool startDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingFolder) override;
    std::optional<std::string> findOnPath(const std::string& name) override;
    std::string startError() const override { return startError_; }

    // The process id of the last start, for tests that must end what they
    // started; 0 before any start or after a failed one.
    long long lastPid() const { return lastPid_; }

  private:
    long long lastPid_ = 0;
    std::string startError_;
};

} // namespace bexil
