// The host-name mark-up as it reaches the screen: the real list view on the
// list bitmap with the bundled fonts, read back pixel by pixel.
#include "platform/qt/fonts.h"
#include "platform/qt/qimagecanvas.h"
#include "serverlist/model.h"
#include "serverlist/view.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

using namespace bexil;

namespace {

// The host cell of the only row, as the list view draws it.
QImage drawnHost(const std::string& host, bool selected) {
    ServerList list;
    TServ s;
    s.IP = "10.0.0.7";
    s.HostName = host;
    s.Map = "vashra";
    s.GameType = "DM";
    s.Load = "2/8";
    list.add(s);
    list.FilterServs(0);
    if (selected) list.SelectedServ = 0;
    Settings settings;
    settings.ColorsOn = 1;
    QImageCanvas canvas(kListWidth, kListHeight);
    ServerView view(list, settings, canvas);
    view.render();
    return canvas.image().copy(0, 0, view.left(ColMap), kRowHeight);
}

// The name drawn three ways: with its codes, without them, and its first
// part alone. The shapes come from the font; only the colours are asserted.
TEST(MarkupPixels, EachPartOfACodedHostNameHasItsCodesColour) {
    ASSERT_TRUE(loadBundledFonts()) << "Tahoma of fonts-wine is missing";
    struct Case {
        const char* name;
        bool selected;
        QRgb background, uncoded, first, second;
    };
    const Case cases[] = {
        {"plain row", false, qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)},
        {"selected row", true, qRgb(135, 149, 168), qRgb(255, 255, 255), qRgb(255, 0, 0),
         qRgb(0, 9, 193)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage coded = drawnHost("^1Vorn^4Keep", c.selected);
        const QImage uncoded = drawnHost("VornKeep", c.selected);
        const QImage firstPart = drawnHost("Vorn", c.selected);
        int firstInk = 0, secondInk = 0, firstRight = -1, secondLeft = coded.width();
        for (int y = 0; y < coded.height(); ++y)
            for (int x = 0; x < coded.width(); ++x) {
                const QRgb plain = uncoded.pixel(x, y);
                ASSERT_TRUE(plain == c.background || plain == c.uncoded) << x << "," << y;
                const QRgb p = coded.pixel(x, y);
                // The codes take no room: the letters stand where the uncoded ones do.
                if (plain == c.background) {
                    ASSERT_EQ(p, c.background) << x << "," << y;
                    continue;
                }
                const bool inFirst = firstPart.pixel(x, y) != c.background;
                ASSERT_EQ(p, inFirst ? c.first : c.second) << x << "," << y;
                if (inFirst) {
                    ++firstInk;
                    firstRight = std::max(firstRight, x);
                } else {
                    ++secondInk;
                    secondLeft = std::min(secondLeft, x);
                }
            }
        EXPECT_GT(firstInk, 20);
        EXPECT_GT(secondInk, 20);
        // "Keep" follows "Vorn" with background between them.
        EXPECT_GE(secondLeft - firstRight, 2);
    }
}

} // namespace
