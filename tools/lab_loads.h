#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bexil::lab {

// One line of a script of loads: from a list answer or a moment on, a server
// of the fixture has other players than the fixture gives it.
struct LoadChange {
    bool byList = true; // at counts the master's list answers (from 1, over all connections)
    int64_t at = 0;     // the list answer, or milliseconds after the lab is ready
    std::string address;
    char players = '0';
    int line = 0;
};

// Script text: one change a line, three fields split by '|':
//   list N | address | players      from the N-th list answer on
//   after MS | address | players    from MS ms after "lab: ready" on
// '#' starts a comment line. Changes in effect apply in the file's order, so
// a later line wins. Throws LabError naming the line of the first fault.
std::vector<LoadChange> parseLoads(std::string_view text);
std::vector<LoadChange> loadLoads(const std::string& path);

} // namespace bexil::lab
