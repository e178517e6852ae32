#pragma once
// Short names for the values of the user's key in tables of cases.
#include "platform/stores.h"

#include <map>
#include <string>
#include <vector>

namespace bexil::test {

using UserValues = std::map<std::string, StoredValue>;

inline StoredValue num(int32_t n) {
    return StoredValue::ofInt(n);
}
inline StoredValue text(const std::string& t) {
    return StoredValue::ofText(t);
}
inline StoredValue blob(std::vector<uint8_t> b) {
    return StoredValue::ofBinary(std::move(b));
}

} // namespace bexil::test
