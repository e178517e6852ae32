/*
 * Builds the program's fonts at fixed pixel sizes, registering Wine's Tahoma files with Qt on
 * first need and using DejaVu Sans where a family is missing.
 */
#include "platform/qt/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace bexil {

namespace {

const char* const kWineFonts[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                  "/usr/share/wine/fonts/tahomabd.ttf"};
const char* const kTahoma = "Tahoma";
const char* const kFallback = "DejaVu Sans";

QFont sized(const QString& family, int pixelSize, bool bold) {
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

} // namespace

bool loadBundledFonts() {
    // A static initializer runs once, so later calls return the first answer. The font database
    // needs a QGuiApplication, so one must exist before the first call.
    static const bool loaded = [] {
        for (const char* path : kWineFonts)
            if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
        // Asking by family also accepts a Tahoma installed elsewhere.
        return QFontDatabase::families().contains(kTahoma);
    }();
    return loaded;
}

QFont tahomaFont(int pixelSize, bool bold) {
    return sized(loadBundledFonts() ? kTahoma : kFallback, pixelSize, bold);
}

QFont windowFont() {
    return tahomaFont(kPx8pt, false);
}

QFont verdanaFont() {
    const bool verdana = QFontDatabase::families().contains("Verdana");
    return sized(verdana ? "Verdana" : kFallback, kPx8pt, false);
}

} // namespace bexil
