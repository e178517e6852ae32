#pragma once
// The list's six columns as the header shows them: caption, width at first
// start and the least width a drag may leave.
#include <array>
#include <cstddef>

namespace bexil {

constexpr int kColumns = 6;
// Columns whose widths are kept between runs: all but the last.
constexpr int kStoredColumns = 5;

struct SectionDef {
    const char* caption;
    int width;
    int minWidth;
};
constexpr std::array<SectionDef, kColumns> kSections{{{"hostname", 166, 64},
                                                      {"map", 88, 37},
                                                      {"type", 42, 37},
                                                      {"load", 45, 38},
                                                      {"IP", 106, 28},
                                                      {"ping", 43, 38}}};

using ColumnWidths = std::array<int, kColumns>;

constexpr ColumnWidths defaultColumnWidths() {
    ColumnWidths w{};
    for (int k = 0; k < kColumns; ++k)
        w[std::size_t(k)] = kSections[std::size_t(k)].width;
    return w;
}

} // namespace bexil
