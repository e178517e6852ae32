#include "gui/keys.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace bexil {

namespace {

// X11 keycodes of the C and R keys (evdev: scan code + 8).
constexpr quint32 kXKeyC = 54, kXKeyR = 27;
// Windows virtual keys of letters follow the key's place on every layout.
constexpr quint32 kVkC = 0x43, kVkR = 0x52;

// The same keys under a Russian layout.
constexpr char16_t kCyrEs = u'\u0421', kCyrEsSmall = u'\u0441';
constexpr char16_t kCyrKa = u'\u041A', kCyrKaSmall = u'\u043A';

char fromXKeycode(quint32 code) {
    if (code == kXKeyC) return 'C';
    if (code == kXKeyR) return 'R';
    return 0;
}

char fromVirtualKey(quint32 vk) {
    if (vk == kVkC) return 'C';
    if (vk == kVkR) return 'R';
    return 0;
}

// Platforms without a native code (offscreen, synthetic events): the Qt key,
// or the letter the key produced.
char fromKeyOrText(const QKeyEvent& e) {
    const int key = e.key();
    if (key == Qt::Key_C || key == kCyrEs) return 'C';
    if (key == Qt::Key_R || key == kCyrKa) return 'R';
    const QString text = e.text();
    if (text.size() != 1) return 0;
    const char16_t ch = text.at(0).unicode();
    if (ch == kCyrEs || ch == kCyrEsSmall) return 'C';
    if (ch == kCyrKa || ch == kCyrKaSmall) return 'R';
    return 0;
}

} // namespace

char physicalKey(const QKeyEvent& e) {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") && e.nativeScanCode() != 0)
        return fromXKeycode(e.nativeScanCode());
    if (platform == QLatin1String("windows") && e.nativeVirtualKey() != 0)
        return fromVirtualKey(e.nativeVirtualKey());
    return fromKeyOrText(e);
}

} // namespace bexil
