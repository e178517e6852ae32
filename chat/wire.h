#pragma once
// The chat's wire format, spoken by the client and the host alike. A message
// has no length and no end mark, a type digit followed by its text, and
// messages sent close together reach the other side as one receipt. So a
// receipt is cut where a message begins (splitReceipt), on both sides:
// - a user list ends at the receipt's last 0x98; what follows is the next
//   message when it begins one (a chat line, or '1' and a nick), else dropped,
//   as the unfinished name of a list cut in two receipts;
// - a chat line, a nick request or a nick answer ends where a chat line
//   begins: '0', '[', two digits, ':', two digits, ':', two digits, ']' and
//   two blanks.
// A receipt of one message is taken whole, as it always was. The blind spot:
// a user who types that pattern inside a line makes our clients show the rest
// as a line of its own, under any name they like. That fakes a line, and it
// stays so, because the wire has no frame to tell a typed pattern from a real
// start. All texts are Windows-1251 bytes.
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

// The messages of a receipt, in order, cut by the rule above. A receipt that
// does not begin with a digit stays whole (its type fails as ever), and an
// empty one is one empty message.
std::vector<std::string_view> splitReceipt(std::string_view receipt);
// A chat line's head starts at pos: "0[hh:mm:ss]  " with any digits.
bool chatLineAt(std::string_view s, size_t pos);

// What one nick may hold, so that 256 of them with their separators and the
// type digit (65,281 bytes) fit one send.
constexpr size_t kMaxNickBytes = 254;
// A received nick as the host keeps it: cut to kMaxNickBytes, with the
// separator and control bytes made '?', so that no nick makes extra users.
std::string receivedNick(std::string_view nick);

// The names of a user list's text: each ends at a separator (two separators
// in a row give an empty name); what follows the last separator is no name.
std::vector<std::string> parseUserList(std::string_view listText);

} // namespace bexil
