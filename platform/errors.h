#pragma once
#include <stdexcept>
#include <string>

namespace bexil {

// A run-time failure that ends the handler in which it occurs (a report file
// that cannot be written, a number that does not convert). The guard around
// every event handler shows it in the error report and the program goes on.
class RuntimeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace bexil
