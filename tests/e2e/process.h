#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Result {
    int exitCode = -1; // -1 when it had to be killed
    std::string out, err;
};

// A child process with its output captured; always ended by the destructor.
// It inherits the environment with env set and the names in unset removed.
class Process {
  public:
    Process(const std::string& exe, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env = {},
            const std::vector<std::string>& unset = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Waits for the exit; kills the child when the time is up.
    Result wait(std::chrono::milliseconds timeout);
    void signal(int sig);
    pid_t pid() const { return pid_; }

  private:
    void pump(int timeoutMs);
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    bool done_ = false;
    Result result_;
};

// A temporary folder removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);

} // namespace e2e
