#pragma once
// The Setup dialog as the core sees it: the state of its controls, which the
// dialog shows, and the names of its boxes and fields. The handlers are the
// hub's operations (setup.cpp); the widgets only forward changes to them.
#include "settings/settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace bexil {

enum SetupBox {
    BoxDM,
    BoxTDM,
    BoxCTF,
    BoxRail,
    BoxPrac,
    BoxDOM,
    BoxAutoref,
    BoxAllow,
    BoxColors,
    BoxLogs,
    // The quick filters beside the game types, and the order a player reads.
    BoxHideFull,
    BoxHideEmpty,
    BoxPingLimit,
    BoxFavouritesOnly,
    BoxReaderOrder,
    // The servers' history: taken at OK.
    BoxSaveHistory,
    kSetupBoxes
};

enum SetupField {
    FieldNick,
    FieldHost,
    FieldPort,
    FieldGamePath,
    FieldCmdLine,
    FieldLogsDir,
    // The spin box's text, as typed.
    FieldRefreshRate,
    // The ping limit in ms; the field takes only 1..9999.
    FieldPingLimit,
    // The master servers' names, separated by blanks; empty for the built-in one.
    FieldMasterServers,
    // How long and how large the history is kept, in days and MiB; taken at OK.
    FieldHistoryDays,
    FieldHistoryMiB,
    kSetupFields
};

// The six filter boxes in their order, each with its bit of FilterParams.
struct FilterBoxDef {
    SetupBox box;
    uint8_t bit;
};
inline constexpr std::array<FilterBoxDef, 6> kFilterBoxes{
    {{BoxDM, 1}, {BoxTDM, 2}, {BoxCTF, 4}, {BoxRail, 8}, {BoxPrac, 16}, {BoxDOM, 32}}};

inline constexpr int kRefreshMin = 10, kRefreshMax = 3600;
inline constexpr const char* kInitialNick = "User";

struct SetupForm {
    SetupForm();
    std::string& text(SetupField f) { return texts[size_t(f)]; }
    const std::string& text(SetupField f) const { return texts[size_t(f)]; }
    bool checked(SetupBox b) const { return boxes[size_t(b)]; }

    // Texts in Windows-1251, as the fields hold them now.
    std::array<std::string, kSetupFields> texts;
    // False while the path field holds a letter Windows-1251 has not.
    bool gamePathFits = true;
    std::array<bool, kSetupBoxes> boxes{};
    // Set by every change of the nick field, cleared by OK's nick step.
    bool NickChanged = false;

    // What the last OK asks of the dialog: the path refused (its page to the
    // front, the focus into it), and the close.
    bool focusGamePath = false;
    bool closeRequested = false;
};

// What the spin box reads: the number written in it, or the least value when
// its text is not a number. Digits are a number however many there are (a
// long one reads as a large one, capped far above the rate's 16 bits).
int64_t spinValue(const std::string& text);
// A whole number as the port field takes it: an optional sign and decimal
// digits that fit in 32 bits; anything else is nothing.
std::optional<int32_t> parseWholeNumber(const std::string& text);

} // namespace bexil
