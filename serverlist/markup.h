#pragma once
// Colours of the host-name mark-up: a caret and the character after it switch
// the colour of the text that follows.
#include "platform/canvas.h"

namespace bexil {

constexpr char kCodeCaret = '^';
constexpr Rgb kSelectedBackground{135, 149, 168};

// Text colour before any code, and for "7" and every code not in the table.
Rgb defaultTextColour(bool selected);
// The colour a code character switches to on a row of that kind.
Rgb codeColour(char code, bool selected);
Rgb rowBackground(bool selected);

} // namespace bexil
