#pragma once
class QKeyEvent;

namespace bexil {

// The letter of the physical key for the window's shortcuts: 'C', 'R' or 0.
// The key's place counts, not the layout, so the Cyrillic С and К of a Russian
// layout give 'C' and 'R'.
char physicalKey(const QKeyEvent& e);

} // namespace bexil
