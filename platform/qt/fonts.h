#pragma once
#include <QFont>

namespace bexil {

// Windows sizes at 96 dpi: 8 pt is 11 px, 14 pt is 19 px. Fonts are sized in
// pixels so the layout does not move with the screen's dpi.
constexpr int kPx8pt = 11;
constexpr int kPx14pt = 19;

// Tahoma and Tahoma Bold from the Wine fonts folder, which fontconfig does not
// scan. Safe to call more than once; true when Tahoma is available.
bool loadBundledFonts();

// Tahoma, or DejaVu Sans where Tahoma is missing.
QFont tahomaFont(int pixelSize, bool bold);
// The window's font, MS Sans Serif 8 pt. Wine's MS Sans Serif is bitmap-only
// and Qt cannot draw it, so its designed successor Tahoma stands in.
QFont windowFont();
// Verdana 8 pt; Debian packages no Verdana, DejaVu Sans shares its design.
QFont verdanaFont();

} // namespace bexil
