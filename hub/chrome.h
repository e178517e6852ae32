#pragma once
// The toolbar's picture buttons and the window state the hub keeps itself.
#include <array>
#include <cstdint>
#include <string>

namespace bexil {

// Toolbar buttons as laid out on the panel (left, top; 72 x 39).
struct ButtonDef {
    int left, top, normalImage, hoverImage;
};
constexpr int kButtonW = 72, kButtonH = 39;
constexpr std::array<ButtonDef, 5> kButtons{
    {{21, 12, 5, 4}, {114, 12, 3, 2}, {207, 12, 7, 6}, {392, 12, 1, 0}, {488, 12, 9, 8}}};
enum Button : uint8_t {
    BtnNone = 0,
    BtnFight = 1,
    BtnRefresh = 2,
    BtnCopy = 3,
    BtnSetup = 4,
    BtnAbout = 5
};

struct Rect {
    int Left, Top, Right, Bottom;
};
bool inRect(int x, int y, const Rect& r);

constexpr const char* kIPAddressLabel = "IP address:";

struct Chrome {
    // The toolbar button under the pointer.
    uint8_t ButtonState = BtnNone;
    bool TrayHidden = false;
    std::string statusPanel[2];
    // Until then a notice holds status panel 0 in place of the address.
    uint32_t StatusIPShowAt = 0;
};

} // namespace bexil
