#pragma once
#include <cstdint>

namespace bexil {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// The retained bitmap of the list. Characters are Windows-1251 bytes, drawn one
// at a time with an opaque background, so each covers what was under it.
class Canvas {
  public:
    virtual ~Canvas() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Right and bottom edges exclusive, no outline.
    virtual void fillRect(int left, int top, int right, int bottom, Rgb colour) = 0;
    virtual void drawChar(int x, int y, uint8_t ch, Rgb colour, Rgb background) = 0;
    virtual int charWidth(uint8_t ch) const = 0;
    // Drawing is complete; the window may show the bitmap.
    virtual void present() {}
};

} // namespace bexil
