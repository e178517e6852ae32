#pragma once
#include <string>

namespace bexil {

// Caption of the program's own boxes and its application title.
constexpr const char* kAppTitle = "Bexil Scanner";

// Modal boxes. Texts are Windows-1251 bytes; the platform converts them.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // Blocks until closed; the event loop keeps running meanwhile.
    virtual void messageBox(const std::string& text, const std::string& caption) = 0;
    // The application's top-level error report: one box at a time. An error
    // that comes while the box is open is added to it instead of stacking.
    virtual void reportError(const std::string& text) = 0;
};

} // namespace bexil
