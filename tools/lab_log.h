#pragma once
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bexil::lab {

// A failure that ends the lab with a message on stderr and exit code 1.
class LabError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSec = 1000000000;
constexpr int64_t kNever = INT64_MAX;

// Monotonic nanoseconds; all deadlines of the lab use this clock.
int64_t monoNs();

// Shows bytes as one readable line: printable ASCII as is, a backslash doubled, everything
// else as \xHH. Used for commands and texts that may carry any byte.
std::string escapeBytes(std::string_view bytes);

// Every event is one time-stamped line on stdout, and optionally appended to a file.
class LabLog {
  public:
    LabLog();
    ~LabLog();
    LabLog(const LabLog&) = delete;
    LabLog& operator=(const LabLog&) = delete;

    void openFile(const std::string& path); // throws LabError
    void line(std::string_view text);

  private:
    std::FILE* file_ = nullptr;
};

} // namespace bexil::lab
