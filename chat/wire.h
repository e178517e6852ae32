#pragma once
// The chat's wire format, spoken by the client and the host alike. A message
// has no length and no end mark: whatever one read returns is one message, a
// type digit followed by its text. All texts are Windows-1251 bytes.
#include "platform/clock.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bexil {

// Ends every name of a user list; Windows-1251 has no character there.
constexpr char kUserSeparator = '\x98';

enum ChatType : int { ChatLine = 0, NickMessage = 1, UserListMessage = 2 };

// The host's question; the answer is nickMessage().
constexpr std::string_view kNickRequest = "1";

// "14:05:09": hours of the 24-hour clock, minutes and seconds, two digits each.
std::string timeStamp(const TimeOfDay& t);
// "[" stamp "]  " text: the status lines of the log.
std::string stampedLine(const std::string& stamp, std::string_view text);
// "[" stamp "]  " nick ":  " text: a chat line as the log shows it.
std::string chatLineText(const std::string& stamp, std::string_view nick, std::string_view text);
// The same with its type digit, as it goes on the wire.
std::string chatLineMessage(const std::string& stamp, std::string_view nick, std::string_view text);
std::string nickMessage(std::string_view nick);
// "2" and the list text: every nick followed by the separator.
std::string userListMessage(std::string_view listText);
void appendUserName(std::string& listText, std::string_view nick);

// The type of a receipt: its first character as a decimal digit. Nothing when
// the receipt is empty or starts with anything else.
std::optional<int> messageType(std::string_view message);
// What the error report says of a receipt whose type does not convert.
std::string typeErrorText(std::string_view message);
// Everything after the type digit.
std::string_view messageText(std::string_view message);

// The names of a user list's text: each ends at a separator (two separators
// in a row give an empty name); what follows the last separator is no name.
std::vector<std::string> parseUserList(std::string_view listText);

} // namespace bexil
