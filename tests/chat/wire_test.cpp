// The chat's wire format: time stamps, the three messages, the type digit and
// the user list, in Windows-1251 bytes.
#include "chat/wire.h"
#include "platform/cp1251.h"

#include <gtest/gtest.h>

using namespace bexil;
using namespace std::string_literals;

namespace {

// Kept as a std::string so that it can be joined with + to literals. The user list case below
// writes one separator as \x98 and the other as kSep, so it also fails if the constant is ever
// another byte.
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

// The expected texts fix the exact blanks: two after the stamp and two after the colon, even when
// nick and text are empty. chatLineText() gives the same line as chatLineMessage() without the
// leading type digit.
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
    // The request is byte for byte the same as an answer with an empty nick, so the two can be
    // told apart only by who sent them.
    EXPECT_EQ(kNickRequest, "1");
}

// A digit counts even where no message has that type, as 7 and 9 show, but a blank or a sign
// before it does not, which rules out a lenient number parser. The suffix in "\0"s keeps the NUL
// as a string of length one; without it the case would repeat the empty one. 0xB0 is '0' (0x30)
// with the top bit set and must not pass for it.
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
    // PrintToString() escapes control and high bytes, so a failing case can be told from the
    // output.
    for (const auto& c : cases)
        EXPECT_EQ(messageType(c.message), c.type) << testing::PrintToString(c.message);
}

TEST(ChatWire, TypeErrorNamesTheFirstCharacter) {
    EXPECT_NE(typeErrorText("xyz").find("'x' (0x78)"), std::string::npos) << typeErrorText("xyz");
    // A control byte shows by its code alone.
    EXPECT_NE(typeErrorText("\x01z").find("'' (0x01)"), std::string::npos);
    // Where char is signed, 0xC0 is negative; widened without a cast to unsigned it would print as
    // 0xFFFFFFC0 and miss this text.
    EXPECT_NE(typeErrorText("\xC0").find("(0xC0)"), std::string::npos);
    // With no first character to name there must still be some text.
    EXPECT_FALSE(typeErrorText("").empty());
}

TEST(ChatWire, TextIsEverythingAfterTheDigit) {
    EXPECT_EQ(messageText("0abc"), "abc");
    EXPECT_EQ(messageText("1"), "");
    // An empty message has no digit to skip; a bare substr(1) would throw here.
    EXPECT_EQ(messageText(""), "");
}

// A name counts only once its separator has come, so an unfinished tail is dropped: "A\x98" and
// "B" give just A. The parser knows nothing of type digits, hence "2B" as a name when two lists
// run together. The literals are split after \x98 because a hex escape would swallow a following A
// or B as further digits.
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

// A chat line is cut only before a complete head, that is 0, a bracketed stamp of two digits each
// and two blanks; "0[12:0:00]" does not qualify. A list ends at its last separator: what follows
// is kept if it is a nick request or a line, else dropped, so the pieces need not add up to the
// receipt. A nick after a line has no mark of its own and stays part of the line.
TEST(ChatWire, AReceiptIsCutWhereAMessageBegins) {
    const std::string a = "0[12:00:00]  Bob:  first", b = "0[12:00:01]  Bob:  second";
    const struct {
        const char* name;
        std::string receipt;
        std::vector<std::string> messages;
    } cases[] = {
        {"one line", a, {a}},
        {"two lines", a + b, {a, b}},
        {"three lines, the last empty", a + b + "0[00:00:00]  :  ", {a, b, "0[00:00:00]  :  "}},
        {"a nick request then a line", "1" + a, {"1", a}},
        {"a nick answer then a line", "1Nova" + a, {"1Nova", a}},
        {"a line runs over a nick after it", a + "1Nova", {a + "1Nova"}},
        {"a list and a nick request",
         "2Hosta\x98"
         "Alfa\x98"
         "1",
         {"2Hosta\x98"
          "Alfa\x98",
          "1"}},
        {"a list and a line", "2A\x98" + a, {"2A\x98", a}},
        {"a list and its cut tail",
         "2A\x98"
         "B\x98"
         "Ca",
         {"2A\x98"
          "B\x98"}},
        {"a list and a type that begins no message",
         "2A\x98"
         "7x",
         {"2A\x98"}},
        {"a list without a separator", "2AB", {"2AB"}},
        {"a stamp short of a digit",
         "0[1]  a:  x0[12:0:00]  b:  y",
         {"0[1]  a:  x0[12:0:00]  b:  y"}},
        {"one blank after the stamp", a + "0[12:00:01] Bob:  y", {a + "0[12:00:01] Bob:  y"}},
        {"a head cut at the end", a + "0[12:00:0", {a + "0[12:00:0"}},
        {"another type stays whole", "7" + a, {"7" + a}},
        {"no digit stays whole", "x" + a, {"x" + a}},
        {"nothing", "", {""}},
    };
    for (const auto& c : cases) {
        // An empty receipt still gives one message, the empty one.
        const auto got = splitReceipt(c.receipt);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.messages) << c.name;
    }
}

// The separator and bytes below 0x20 each become one '?', so the length stays the same, while
// 0x20, 0x7F and 0xC0 pass unchanged. A separator left in would split one nick into two users in
// the list.
TEST(ChatWire, AReceivedNickMakesNoUserAndIsCut) {
    EXPECT_EQ(receivedNick("Ev\x98"
                           "Admin"),
              "Ev?Admin");
    EXPECT_EQ(receivedNick("a\x01\x1f\x20\x7f\xC0"), "a?? \x7f\xC0");
    EXPECT_EQ(receivedNick(std::string(300, 'N')), std::string(kMaxNickBytes, 'N'));
    EXPECT_EQ(receivedNick(""), "");
}

TEST(ChatWire, CyrillicNamesRoundTripByteForByte) {
    const std::vector<std::string> names = {utf8ToCp1251("Ирвин"), utf8ToCp1251("Тарна Ёж"), "Kesh",
                                            ""};
    std::string text;
    for (const auto& n : names)
        appendUserName(text, n);
    // The text is now the four names with a separator after each, so it ends in two separators,
    // the last closing the empty name, which must come back as well.
    const std::string message = userListMessage(text);
    ASSERT_EQ(messageType(message), UserListMessage);
    EXPECT_EQ(parseUserList(messageText(message)), names);
    EXPECT_EQ(cp1251ToUtf8(names[0]), "Ирвин");
}

} // namespace
