#pragma once
// What the chat asks of the rest of the program: the window's chat area
// (the log, the user list, the input box, the Reconnect button) and the
// Setup dialog's nick field. Texts are Windows-1251 bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bexil {

// Icons of the user list: a client, and the host.
constexpr uint8_t kClientIcon = 0, kHostIcon = 1;

struct ChatUser {
    std::string nick;
    uint8_t icon = kClientIcon;
    bool operator==(const ChatUser&) const = default;
};

// The log keeps this many lines; older ones go. A longer line is cut for the
// log (the wire carries it whole), so no one line can hold up a poll.
constexpr int kChatLogLines = 1000;
constexpr size_t kChatLineShown = 4096;

class ChatArea {
  public:
    virtual ~ChatArea() = default;
    // Appends one line at the end of the log and shows it.
    virtual void appendLine(const std::string& line) = 0;
    virtual void setUsers(const std::vector<ChatUser>& users) = 0;
    virtual void setReconnectVisible(bool visible) = 0;
    virtual void setInputReadOnly(bool readOnly) = 0;
    virtual std::string inputText() const = 0;
    virtual void clearInput() = 0;
    // The current text of the Setup dialog's nick field, confirmed or not.
    virtual std::string nickText() const = 0;
};

} // namespace bexil
