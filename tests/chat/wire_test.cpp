// The chat's wire format: time stamps, the three messages, the type digit and
// the user list, in Windows-1251 bytes.
#include "chat/wire.h"
#include "platform/cp1251.h"

#include <gtest/gtest.h>

using namespace bexil;
using namespace std::string_literals;

namespace {

const std::string kSep(1, kUserSeparator);

TEST(ChatWire, TimeStampIsTwoDigitsEachOnTheDayClock) {
    const struct {
        TimeOfDay t;
        const char* stamp;
    } cases[] = {{{14, 5, 9}, "14:05:09"},
                 {{0, 0, 0}, "00:00:00"},
                 {{23, 59, 59}, "23:59:59"},
                 {{9, 5, 9}, "09:05:09"}};
    for (const auto& c : cases)
        EXPECT_EQ(timeStamp(c.t), c.stamp);
}

TEST(ChatWire, MessagesAreTheTypeDigitAndTheirText) {
    const std::string vessa = utf8ToCp1251("Весса");
    const struct {
        const char* name;
        std::string message, expected;
    } cases[] = {
        {"chat line", chatLineMessage("14:05:09", "Tarn", "to the gate"),
         "0[14:05:09]  Tarn:  to the gate"},
        {"chat line, empty nick and text", chatLineMessage("00:00:00", "", ""), "0[00:00:00]  :  "},
        {"chat line as the log shows it", chatLineText("14:05:09", vessa, "hi"),
         "[14:05:09]  " + vessa + ":  hi"},
        {"status line", stampedLine("14:05:09", "Up"), "[14:05:09]  Up"},
        {"nick", nickMessage(vessa), "1" + vessa},
        {"empty nick", nickMessage(""), "1"},
        {"user list", userListMessage("Tarn" + kSep + vessa + kSep), "2Tarn\x98" + vessa + kSep},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, c.expected) << c.name;
    EXPECT_EQ(kNickRequest, "1");
}

TEST(ChatWire, TypeIsTheFirstCharacterAsADigit) {
    const struct {
        std::string message;
        std::optional<int> type;
    } cases[] = {
        {"0", 0},
        {"0[14:05:09]  a:  b", 0},
        {"1", 1},
        {"2\x98", 2},
        {"7", 7},
        {"9 and more", 9},
        {"", std::nullopt},
        {"x0", std::nullopt},
        {" 0", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"\x98", std::nullopt},
        {"\0"s, std::nullopt},
        {"\xB0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageType(c.message), c.type) << testing::PrintToString(c.message);
}

TEST(ChatWire, TypeErrorNamesTheFirstCharacter) {
    EXPECT_NE(typeErrorText("xyz").find("'x' (0x78)"), std::string::npos) << typeErrorText("xyz");
    // A control byte shows by its code alone.
    EXPECT_NE(typeErrorText("\x01z").find("'' (0x01)"), std::string::npos);
    EXPECT_NE(typeErrorText("\xC0").find("(0xC0)"), std::string::npos);
    EXPECT_FALSE(typeErrorText("").empty());
}

TEST(ChatWire, TextIsEverythingAfterTheDigit) {
    EXPECT_EQ(messageText("0abc"), "abc");
    EXPECT_EQ(messageText("1"), "");
    EXPECT_EQ(messageText(""), "");
}

TEST(ChatWire, UserListNamesEndAtTheSeparator) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"two names",
         "A\x98"
         "B\x98",
         {"A", "B"}},
        {"no final separator",
         "A\x98"
         "B",
         {"A"}},
        {"one empty name", "\x98", {""}},
        {"two separators in a row",
         "A\x98\x98"
         "B\x98",
         {"A", "", "B"}},
        {"nothing", "", {}},
        {"no separator at all", "AB", {}},
        {"a merged chat line after the list",
         "A\x98"
         "0[14:05:09]  x:  y",
         {"A"}},
        {"a merged list after the list",
         "A\x98"
         "2B\x98",
         {"A", "2B"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseUserList(c.text), c.names) << c.name;
}

TEST(ChatWire, CyrillicNamesRoundTripByteForByte) {
    const std::vector<std::string> names = {utf8ToCp1251("Ирвин"), utf8ToCp1251("Тарна Ёж"), "Kesh",
                                            ""};
    std::string text;
    for (const auto& n : names)
        appendUserName(text, n);
    const std::string message = userListMessage(text);
    ASSERT_EQ(messageType(message), UserListMessage);
    EXPECT_EQ(parseUserList(messageText(message)), names);
    EXPECT_EQ(cp1251ToUtf8(names[0]), "Ирвин");
}

} // namespace
