// The window at larger sizes: where each control goes, the header's stretch,
// the list's rows and page keys at the height, and the size kept across runs.
#include "tests/qt/window_rig.h"

#include "gui/listheader.h"

#include <QScrollBar>

namespace bexil::test {
namespace {

QRect inWindow(const QWidget* w, const QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

std::vector<TServ> rowsOf(int n) {
    std::vector<TServ> rows;
    for (int i = 0; i < n; ++i) {
        TServ s;
        s.IP = "10.0.7." + std::to_string(i + 1);
        s.HostName = "Drevmoor " + std::to_string(i);
        s.Map = "ulma";
        s.GameType = "DM";
        s.Load = "1/8";
        rows.push_back(s);
    }
    return rows;
}

// 800 x 600 gives 207 more pixels across and 253 down: 168 of them to the
// list, 85 to the chat. 1280 x 870: 687 across, 523 down, 348 and 175.
TEST(GrowingWindow, EachControlMovesOrStretchesWithTheSize) {
    struct Place {
        const char* name;
        QRect at800x600, at1280x870;
    };
    const Place places[] = {
        {"pMenu", {0, 0, 800, 63}, {0, 0, 1280, 63}},
        {"iFight", {21, 12, 72, 39}, {21, 12, 72, 39}},
        {"iAbout", {488, 12, 72, 39}, {488, 12, 72, 39}},
        {"imBevel", {330, 10, 15, 45}, {330, 10, 15, 45}},
        {"hcTopServs", {0, 63, 800, 17}, {0, 63, 1280, 17}},
        {"imServs", {-1, 81, 689, 296}, {-1, 81, 1169, 476}},
        {"sbScroll", {689, 80, 16, 297}, {1169, 80, 16, 477}},
        {"UserListView", {703, 80, 97, 497}, {1183, 80, 97, 767}},
        {"ChatMemo", {0, 376, 704, 182}, {0, 556, 1184, 272}},
        {"TextEdit", {0, 557, 704, 21}, {0, 827, 1184, 21}},
        {"sbStatus", {0, 577, 800, 23}, {0, 847, 1280, 23}},
        {"bRecon", {719, 581, 75, 17}, {1199, 851, 75, 17}},
        {"CheckBox1", {507, 582, 97, 17}, {987, 852, 97, 17}},
        {"IPMemo", {60, 583, 185, 15}, {60, 853, 185, 15}},
        {"pFind", {0, 357, 688, 20}, {0, 537, 1168, 20}},
    };
    WindowRig rig;
    auto* header = rig.control<THeaderControl>("hcTopServs");
    for (const QSize size : {QSize(800, 600), QSize(1280, 870), QSize(593, 347)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        rig.window.resize(size);
        QApplication::processEvents();
        ASSERT_EQ(rig.window.size(), size);
        const int dw = size.width() - 593;
        for (const auto& p : places) {
            SCOPED_TRACE(p.name);
            const QWidget* w = rig.control(p.name);
            ASSERT_NE(w, nullptr);
            QRect expected = size.width() == 800 ? p.at800x600 : p.at1280x870;
            if (size.width() == 593) continue; // the default table checks these
            EXPECT_EQ(inWindow(w, &rig.window), expected);
        }
        // The host name's section shows the extra width; the core keeps its own.
        EXPECT_EQ(header->sectionSize(0), 166 + dw);
        EXPECT_EQ(header->sectionWidth(0), 166);
        EXPECT_EQ(header->sectionSize(1), 88);
        EXPECT_EQ(rig.core.settings().Sections[0], 166);
        // The list bitmap is the list's size.
        EXPECT_EQ(rig.canvas.width(), rig.control("imServs")->width());
        EXPECT_EQ(rig.canvas.height(), rig.control("imServs")->height());
    }
    EXPECT_EQ(inWindow(rig.control("imServs"), &rig.window), QRect(-1, 81, 482, 128));
    EXPECT_EQ(inWindow(rig.control("UserListView"), &rig.window), QRect(496, 80, 97, 244));
    EXPECT_EQ(inWindow(rig.control("pFind"), &rig.window), QRect(0, 189, 481, 20));
    // Below the default size the window does not go.
    rig.window.resize(400, 200);
    QApplication::processEvents();
    EXPECT_EQ(rig.window.size(), QSize(593, 347));
}

// A drag of the host name's edge in a wide window gives the core the width
// the user made, without the stretch; the width stays when the window shrinks.
TEST(GrowingWindow, TheHostNamesWidthIsTheUsersInAnySize) {
    WindowRig rig;
    rig.window.resize(900, 400);
    QApplication::processEvents();
    auto* header = rig.control<THeaderControl>("hcTopServs");
    header->resizeSection(0, header->sectionSize(0) + 30);
    EXPECT_EQ(rig.core.settings().Sections[0], 196);
    header->resizeSection(0, 307 + 10); // below its minimum of 64 plus the stretch
    EXPECT_EQ(header->sectionSize(0), 307 + 64);
    EXPECT_EQ(rig.core.settings().Sections[0], 64);
    header->resizeSection(0, 307 + 120);
    rig.window.resize(593, 347);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(0), 120);
    EXPECT_EQ(rig.core.settings().Sections[0], 120);
}

// The list fills its height with rows, the bar comes with the first row not
// shown whole, and the page keys move by the rows shown whole.
TEST(GrowingWindow, TheListShowsAndPagesByTheRowsOfItsHeight) {
    struct Case {
        int windowHeight;
        int listHeight, whole;
    };
    const Case cases[] = {{347, 128, 6}, {437, 188, 9}, {870, 476, 23}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowHeight);
        WindowRig rig;
        rig.window.resize(700, c.windowHeight);
        QApplication::processEvents();
        ASSERT_EQ(rig.control("imServs")->height(), c.listHeight);
        auto* bar = rig.control<QScrollBar>("sbScroll");
        const int scrollOver = c.listHeight == 128 ? 8 : c.whole;
        rig.showList(rowsOf(scrollOver));
        EXPECT_FALSE(bar->isEnabled());
        rig.showList(rowsOf(scrollOver + 1));
        EXPECT_TRUE(bar->isEnabled());
        rig.showList(rowsOf(60));
        QTest::mouseClick(rig.control("imServs"), Qt::LeftButton, {}, QPoint(30, 5));
        ASSERT_EQ(rig.core.list().SelectedServ, 0);
        QTest::keyClick(&rig.window, Qt::Key_PageDown);
        EXPECT_EQ(rig.core.list().SelectedServ, c.whole);
        EXPECT_EQ(rig.core.view().ScrollTop, 1);
        QTest::keyClick(&rig.window, Qt::Key_PageDown);
        EXPECT_EQ(rig.core.list().SelectedServ, 2 * c.whole);
        QTest::keyClick(&rig.window, Qt::Key_PageUp);
        EXPECT_EQ(rig.core.list().SelectedServ, c.whole);
        // A row drawn at the last position that shows, none past the bitmap.
        rig.core.guarded([&] { rig.core.renderPending(); });
        const QImage& img = rig.canvas.image();
        const qreal r = rig.canvas.ratio();
        ASSERT_EQ(img.height(), qRound(c.listHeight * r));
        const int lastTop = (c.listHeight - 1) / 20 * 20;
        const QRgb background = img.pixel(qRound(2 * r), qRound((lastTop + 1) * r));
        bool ink = false;
        for (int x = qRound(5 * r); x < qRound(60 * r) && !ink; ++x)
            for (int y = qRound((lastTop + 3) * r);
                 y < std::min(qRound((lastTop + 14) * r), img.height()) && !ink; ++y)
                ink = img.pixel(x, y) != background;
        EXPECT_TRUE(ink) << "text on the last row position";
    }
}

// The size and the maximised state go to the user's store at the close and
// come back at the next start; a store without them gives the default size.
TEST(GrowingWindow, TheSizeAndTheMaximisedStateAreKept) {
    std::map<std::string, StoredValue> stored;
    {
        WindowRig rig;
        EXPECT_EQ(rig.window.size(), QSize(593, 347)) << "no size stored: the default";
        rig.window.resize(760, 520);
        QApplication::processEvents();
        ASSERT_TRUE(rig.window.close());
        stored = rig.user.values;
    }
    ASSERT_TRUE(stored.count("Window width"));
    EXPECT_EQ(stored["Window width"], StoredValue::ofInt(760));
    EXPECT_EQ(stored["Window height"], StoredValue::ofInt(520));
    EXPECT_EQ(stored["Window maximized"], StoredValue::ofInt(0));
    auto from = [](std::map<std::string, StoredValue> values) {
        return [values](WindowRig& r) {
            r.user.exists = true;
            r.user.values = values;
        };
    };
    {
        WindowRig rig(from(stored));
        EXPECT_EQ(rig.window.size(), QSize(760, 520));
        EXPECT_FALSE(rig.window.isMaximized());
        EXPECT_EQ(rig.control("imServs")->height(), 128 + 173 * 2 / 3);
        rig.window.showMaximized();
        QApplication::processEvents();
        ASSERT_TRUE(rig.window.isMaximized());
        ASSERT_TRUE(rig.window.close());
        stored = rig.user.values;
    }
    EXPECT_EQ(stored["Window maximized"], StoredValue::ofInt(1));
    // The size it comes back to from maximised.
    EXPECT_EQ(stored["Window width"], StoredValue::ofInt(760));
    EXPECT_EQ(stored["Window height"], StoredValue::ofInt(520));
    {
        WindowRig rig(from(stored));
        EXPECT_TRUE(rig.window.isMaximized());
        rig.window.showNormal();
        QApplication::processEvents();
        EXPECT_EQ(rig.window.size(), QSize(760, 520));
    }
    // Sizes no window can have are the default.
    stored["Window width"] = StoredValue::ofInt(-5);
    stored["Window height"] = StoredValue::ofText("tall");
    stored["Window maximized"] = StoredValue::ofInt(2);
    WindowRig rig(from(stored));
    EXPECT_EQ(rig.window.size(), QSize(593, 347));
    EXPECT_FALSE(rig.window.isMaximized());
}

// The list shows its bitmap pixel for pixel at the screen's ratio: the
// bitmap has the screen's pixels, and a larger window's list too. Run again
// with QT_SCALE_FACTOR=2 (the test GrowingWindowAtScale2).
TEST(GrowingWindow, TheListShowsItsBitmapInTheScreensPixels) {
    WindowRig rig;
    const qreal ratio = rig.window.devicePixelRatioF();
    EXPECT_EQ(rig.canvas.ratio(), ratio);
    auto* list = rig.control("imServs");
    for (const QSize size : {QSize(593, 347), QSize(700, 420)}) {
        SCOPED_TRACE(size.width());
        rig.window.resize(size);
        QApplication::processEvents();
        rig.showList(rowsOf(12));
        rig.core.guarded([&] { rig.core.renderPending(); });
        const QImage bitmap = rig.canvas.image();
        EXPECT_EQ(bitmap.size(), (QSizeF(list->size()) * ratio).toSize());
        const QImage shown = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), bitmap.size());
        int differ = 0;
        for (int y = 0; y < bitmap.height(); ++y)
            for (int x = 0; x < bitmap.width(); ++x)
                differ += shown.pixel(x, y) != bitmap.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

} // namespace
} // namespace bexil::test
