#pragma once
#include <string>

namespace bexil {

// Desktop services the program asks for. Texts are Windows-1251 bytes.
class Desktop {
  public:
    virtual ~Desktop() = default;
    // Plays a sound of the program's own resources; returns when it has ended.
    virtual void playSoundResource(const std::string& name) = 0;
    virtual void trayBalloon(const std::string& title, const std::string& text, int seconds) = 0;
    virtual void setClipboardText(const std::string& text) = 0;
    // Opens an address with the desktop's handler; never through a shell.
    virtual void openUrl(const std::string& url) = 0;
};

} // namespace bexil
