#pragma once

namespace bexil {

struct Options;

// --plot FILE ADDRESS: the history dialog's picture of one server written as
// PNG or SVG, with no display needed. Exits 0 when written, 1 when the
// address has no samples, 2 when the history cannot be opened or the
// picture cannot be written.
int runPlotMode(int argc, char** argv, const Options& options);

} // namespace bexil
