#pragma once
// What changed between two looks at the list: the servers of an earlier
// list and of the current one, matched by address.
#include <string>
#include <vector>

namespace bexil {

enum class ListChange { Same, New, Gone, Changed };

// The fields a comparison reads, as texts in any one encoding.
struct SeenServer {
    std::string ip;
    std::string map;
    std::string type;
    std::string load; // "players/maximum"
};

struct MarkedServer {
    ListChange change;
    bool fromEarlier; // index is into the earlier list (the gone ones)
    size_t index;
};

// The maximum part of a load: what follows its last '/'.
std::string loadMaximum(const std::string& load);

// Every current server in its order, marked against the earlier server of
// the same address (the last one, as replies are matched); then each
// address only the earlier list had, once, in the earlier order. Changed
// means the map, the type or the maximum differs; the players do not count.
std::vector<MarkedServer> compareLists(const std::vector<SeenServer>& earlier,
                                       const std::vector<SeenServer>& now);

// "new", "gone", "same", "changed" and the table's "+", "-", " ", "*".
const char* changeName(ListChange c);
char changeMark(ListChange c);

} // namespace bexil
