// Any bytes through the program's own Windows-1251 table, both ways. Read as
// code-page text, every byte comes back unchanged through UTF-8 and through
// UTF-16. Read as UTF-8 (or, two bytes a unit, as UTF-16) the input never
// gives more bytes than it had characters' worth, and when nothing needed a
// '?' the way back gives the input exactly.
#include "platform/cp1251.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool replacedAny(std::string_view in, std::string_view out) {
    return std::count(out.begin(), out.end(), '?') != std::count(in.begin(), in.end(), '?');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bexil;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The code page's bytes out to Unicode and back.
    check(utf8ToCp1251(cp1251ToUtf8(bytes)) == bytes);
    const std::u16string wide = cp1251ToUtf16(bytes);
    check(wide.size() == bytes.size() && utf16ToCp1251(wide) == bytes);

    // The same bytes taken as UTF-8 from a widget or a file.
    const std::string fromUtf8 = utf8ToCp1251(bytes);
    check(fromUtf8.size() <= bytes.size());
    if (!replacedAny(bytes, fromUtf8)) check(cp1251ToUtf8(fromUtf8) == bytes);

    // And as UTF-16 units, unpaired surrogates and all.
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units += char16_t(data[i] | (data[i + 1] << 8));
    const std::string fromUtf16 = utf16ToCp1251(units);
    check(fromUtf16.size() <= units.size());
    const size_t unitQuestions = std::count(units.begin(), units.end(), u'?');
    if (size_t(std::count(fromUtf16.begin(), fromUtf16.end(), '?')) == unitQuestions)
        check(cp1251ToUtf16(fromUtf16) == units);
    return 0;
}
