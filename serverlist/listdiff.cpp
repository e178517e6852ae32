/*
 * Matches two server lists by address through a hash map of the earlier one, then walks the
 * current list and finally the earlier one for what is left over. Results carry indices, not
 * copies, so both input lists must be kept to read them.
 */
#include "serverlist/listdiff.h"

#include <unordered_map>
#include <unordered_set>

namespace bexil {

std::string loadMaximum(const std::string& load) {
    const auto slash = load.rfind('/');
    return slash == std::string::npos ? load : load.substr(slash + 1);
}

std::vector<MarkedServer> compareLists(const std::vector<SeenServer>& earlier,
                                       const std::vector<SeenServer>& now) {
    std::unordered_map<std::string, size_t> before;
    // A repeated address overwrites its index, which leaves the last one.
    for (size_t i = 0; i < earlier.size(); ++i)
        before[earlier[i].ip] = i;
    std::vector<MarkedServer> out;
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < now.size(); ++i) {
        const SeenServer& s = now[i];
        seen.insert(s.ip);
        const auto it = before.find(s.ip);
        if (it == before.end()) {
            out.push_back({ListChange::New, false, i});
            continue;
        }
        const SeenServer& e = earlier[it->second];
        // "2/16" against "5/16" compares "16" with "16", so a player joining leaves the server
        // Same.
        const bool changed =
            e.map != s.map || e.type != s.type || loadMaximum(e.load) != loadMaximum(s.load);
        out.push_back({changed ? ListChange::Changed : ListChange::Same, false, i});
    }
    // The insert succeeds only for an address not in the current list and not yet reported here.
    for (size_t i = 0; i < earlier.size(); ++i)
        if (seen.insert(earlier[i].ip).second) out.push_back({ListChange::Gone, true, i});
    return out;
}

const char* changeName(ListChange c) {
    switch (c) {
    case ListChange::New:
        return "new";
    case ListChange::Gone:
        return "gone";
    case ListChange::Changed:
        return "changed";
    case ListChange::Same:
        break;
    }
    return "same";
}

char changeMark(ListChange c) {
    switch (c) {
    case ListChange::New:
        return '+';
    case ListChange::Gone:
        return '-';
    case ListChange::Changed:
        return '*';
    case ListChange::Same:
        break;
    }
    return ' ';
}

} // namespace bexil
