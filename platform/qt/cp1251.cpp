#include "platform/qt/cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace bexil {

namespace {
constexpr const char* kCodec = "windows-1251";
// ICU writes SUB for what the code page lacks; Windows has always written '?'.
constexpr char kIcuSubstitute = '\x1A';
constexpr char kDefaultChar = '?';
} // namespace

QString fromCp1251(const std::string& bytes) {
    QStringDecoder decoder(kCodec);
    if (!decoder.isValid()) return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

std::string toCp1251(const QString& text) {
    QStringEncoder encoder(kCodec);
    if (!encoder.isValid()) return text.toLatin1().toStdString();
    const QByteArray bytes = encoder.encode(text);
    std::string out(bytes.constData(), size_t(bytes.size()));
    if (out.find(kIcuSubstitute) == std::string::npos) return out;
    if (!text.contains(QChar(kIcuSubstitute))) {
        std::replace(out.begin(), out.end(), kIcuSubstitute, kDefaultChar);
        return out;
    }
    // A real SUB in the text as well: tell them apart character by character.
    out.clear();
    for (const QChar ch : text) {
        const QByteArray one = QStringEncoder(kCodec).encode(QString(ch));
        const bool lacking = one.size() == 1 && one[0] == kIcuSubstitute && ch != kIcuSubstitute;
        out += lacking ? std::string(1, kDefaultChar) : one.toStdString();
    }
    return out;
}

} // namespace bexil
