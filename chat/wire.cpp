/*
 * Turns chat texts into the bytes sent and cuts received bytes back into messages. On receipt
 * splitReceipt comes first; messageType and messageText then take each piece apart, and
 * parseUserList or receivedNick work on the text without its type digit. The functions keep no
 * state, but the cutting ones return views into the caller's buffer, so that buffer must outlive
 * them.
 */
#include "chat/wire.h"

#include <cstdio>

namespace bexil {

namespace {
// Keeps the last two decimal digits: 5 gives "05", 123 gives "23".
void twoDigits(std::string& s, int v) {
    s += char('0' + v / 10 % 10);
    s += char('0' + v % 10);
}
} // namespace

std::string timeStamp(const TimeOfDay& t) {
    std::string s;
    twoDigits(s, t.hour);
    s += ':';
    twoDigits(s, t.minute);
    s += ':';
    twoDigits(s, t.second);
    return s;
}

std::string stampedLine(const std::string& stamp, std::string_view text) {
    std::string s = "[" + stamp + "]  ";
    s += text;
    return s;
}

std::string chatLineText(const std::string& stamp, std::string_view nick, std::string_view text) {
    std::string s = stampedLine(stamp, nick);
    s += ":  ";
    s += text;
    return s;
}

std::string chatLineMessage(const std::string& stamp, std::string_view nick,
                            std::string_view text) {
    return char('0' + ChatLine) + chatLineText(stamp, nick, text);
}

std::string nickMessage(std::string_view nick) {
    std::string s(1, char('0' + NickMessage));
    s += nick;
    return s;
}

std::string userListMessage(std::string_view listText) {
    std::string s(1, char('0' + UserListMessage));
    s += listText;
    return s;
}

void appendUserName(std::string& listText, std::string_view nick) {
    listText += nick;
    listText += kUserSeparator;
}

std::optional<int> messageType(std::string_view message) {
    if (message.empty() || message[0] < '0' || message[0] > '9') return std::nullopt;
    return message[0] - '0';
}

std::string typeErrorText(std::string_view message) {
    if (message.empty()) return "An empty chat message has no type";
    // Without the uint8_t step a signed char such as 0x98 would widen to 0xFFFFFF98 and be cut off
    // by the buffer.
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", unsigned(uint8_t(message[0])));
    // A control byte would not show in the box; its code always does.
    const bool printable = uint8_t(message[0]) >= 0x20 && message[0] != 0x7F;
    std::string text = "'";
    if (printable) text += message[0];
    return text + "' (" + code + ") is not a valid chat message type";
}

std::string_view messageText(std::string_view message) {
    return message.empty() ? message : message.substr(1);
}

bool chatLineAt(std::string_view s, size_t pos) {
    static constexpr std::string_view head = "0[dd:dd:dd]  ";
    // The first test keeps the subtraction in the second from wrapping when pos lies past the end.
    if (s.size() < pos || s.size() - pos < head.size()) return false;
    for (size_t i = 0; i < head.size(); ++i) {
        const char c = s[pos + i];
        if (head[i] == 'd' ? (c < '0' || c > '9') : c != head[i]) return false;
    }
    return true;
}

namespace {
// Where the next chat line begins after from, or the end.
size_t nextChatLine(std::string_view s, size_t from) {
    for (size_t p = s.find("0[", from); p != std::string_view::npos; p = s.find("0[", p + 1))
        if (chatLineAt(s, p)) return p;
    return s.size();
}
} // namespace

// The pieces are in order and touch each other, up to a tail that may be dropped; ChatHost::take
// relies on this when it joins neighbouring chat lines into one view. "1Ann0[14:05:09]  Ann:  hi"
// gives "1Ann" and the line from its '0' on.
std::vector<std::string_view> splitReceipt(std::string_view r) {
    if (r.empty()) return {r};
    std::vector<std::string_view> messages;
    size_t pos = 0;
    while (pos < r.size()) {
        const char type = r[pos];
        if (type == '0' + UserListMessage) {
            // Searched from the end of the receipt, since separators also stand between the names:
            // in "2A\x98B\x98" the list ends at index 4, not 2.
            const size_t last = r.rfind(kUserSeparator);
            if (last == std::string_view::npos || last < pos) {
                messages.push_back(r.substr(pos));
                break;
            }
            messages.push_back(r.substr(pos, last + 1 - pos));
            pos = last + 1;
            const bool next = pos < r.size() && (r[pos] == '0' + NickMessage || chatLineAt(r, pos));
            if (!next) break;
        } else if (type == '0' + ChatLine || type == '0' + NickMessage) {
            // The search starts one past pos; a chat line would otherwise find its own head, and
            // the loop would never advance.
            const size_t end = nextChatLine(r, pos + 1);
            messages.push_back(r.substr(pos, end - pos));
            pos = end;
        } else {
            messages.push_back(r.substr(pos));
            break;
        }
    }
    return messages;
}

std::string receivedNick(std::string_view nick) {
    std::string s(nick.substr(0, kMaxNickBytes));
    // The cast matters where char is signed: Cyrillic letters would be negative there, count as
    // below 0x20 and turn into '?'.
    for (char& c : s)
        if (c == kUserSeparator || uint8_t(c) < 0x20) c = '?';
    return s;
}

std::vector<std::string> parseUserList(std::string_view listText) {
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t i = 0; i < listText.size(); ++i) {
        if (listText[i] != kUserSeparator) continue;
        names.emplace_back(listText.substr(start, i - start));
        start = i + 1;
    }
    return names;
}

} // namespace bexil
