#include "platform/qt/cp1251.h"

#include "platform/cp1251.h"

#include <QStringView>

namespace bexil {

QString fromCp1251(const std::string& bytes) {
    return QString::fromStdU16String(cp1251ToUtf16(bytes));
}

// The table has no substitute byte of its own, so a real SUB (0x1A) in the
// text stays what it is and only what the code page lacks becomes '?'.
std::string toCp1251(const QString& text) {
    const QStringView view(text);
    return utf16ToCp1251(std::u16string_view(view.utf16(), size_t(view.size())));
}

bool fitsCp1251(const QString& text) {
    return fromCp1251(toCp1251(text)) == text;
}

} // namespace bexil
