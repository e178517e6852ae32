#include "chat/wire.h"

#include <cstdio>

namespace bexil {

namespace {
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
