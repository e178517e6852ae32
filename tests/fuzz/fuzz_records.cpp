// Any bytes as one server record, through the record parser alone. Every
// record gives a server: its three text fields are the pieces cut at the
// first three CRs, the game type is never empty and the load always three
// characters, and the server written out again parses to itself.
#include "master/records.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bexil::TServ;

void check(bool ok) {
    if (!ok) std::abort();
}

// The code character that gives a game type's name ('?' for a short record).
char typeCode(const std::string& name) {
    static const std::map<std::string, char> codes = [] {
        std::map<std::string, char> m;
        for (int b = 0; b < 256; ++b)
            check(m.emplace(bexil::gameTypeName(char(b)), char(b)).second);
        return m;
    }();
    const auto it = codes.find(name);
    check(it != codes.end());
    return it->second;
}

// The text fields by another road: split on every CR; a field without its
// CR is empty, and so are those after it.
void checkTextFields(std::string_view record, const TServ& s) {
    std::vector<std::string> pieces;
    std::string_view rest = record.substr(record.empty() ? 0 : 1);
    for (size_t cr; pieces.size() < 3 && (cr = rest.find('\r')) != std::string_view::npos;) {
        pieces.emplace_back(rest.substr(0, cr));
        rest.remove_prefix(cr + 1);
    }
    pieces.resize(3);
    check(s.IP == pieces[0] && s.HostName == pieces[1] && s.Map == pieces[2]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view record(reinterpret_cast<const char*>(data), size);
    const TServ s = bexil::parseServerRecord(record);
    checkTextFields(record, s);
    check(s.Ping == -1 && s.PingSent == 0);
    check(!s.GameType.empty());
    check(s.Load.size() == 3 && s.Load[1] == '/');

    // Written out as the master server would send it, it reads the same.
    const std::string again = "L" + s.IP + "\r" + s.HostName + "\r" + s.Map + "\r" +
                              typeCode(s.GameType) + "\r" + s.Load[0] + "\r" + s.Load[2] + "\r\n";
    check(bexil::parseServerRecord(again) == s);
    return 0;
}
