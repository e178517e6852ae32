// The main window: its layout, the toolbar hover through real pointer moves,
// the header, the list's mouse and menu, the check box, the scroll bar, the
// tray clicks and the close.
#include "tests/qt/window_rig.h"

#include "gui/about.h"
#include "gui/controls.h"
#include "gui/listheader.h"
#include "gui/setup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>

using namespace bexil;
using namespace bexil::test;

namespace {

// Checks the main window against the core in both directions: clicks, pointer moves, drags and
// tray signals go in at the widgets and are looked for in the core, the fakes and the painted
// pixels, while calls to the window's setters are looked for in the widgets. A test makes its own
// WindowRig and finds controls by object name. Menus and modal dialogs that hold up the click
// which opens them are handled by timers started before it. Drawing is put off by the core, so
// tests of drawn rows flush it before they look.
QRect inWindow(const QWidget* w, const QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

TEST(MainWindowLayout, EveryControlSitsAtItsPlace) {
    WindowRig rig;
    EXPECT_EQ(rig.window.size(), QSize(593, 347));
    // The default size is the least; the window grows and maximises.
    EXPECT_EQ(rig.window.minimumSize(), QSize(593, 347));
    EXPECT_GT(rig.window.maximumWidth(), 4000);
    EXPECT_GT(rig.window.maximumHeight(), 4000);
    const Qt::WindowFlags flags = rig.window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    struct Place {
        const char* name;
        QRect rect; // in the window's client area
    };
    // Some neighbours overlap: ChatMemo ends at 208 + 97 = 305 while TextEdit starts at 304, so
    // they share one row of pixels. The list starts one pixel left of the window.
    const Place places[] = {
        {"pMenu", {0, 0, 593, 63}},           {"iFight", {21, 12, 72, 39}},
        {"iRefresh", {114, 12, 72, 39}},      {"iCopy", {207, 12, 72, 39}},
        {"iSetup", {392, 12, 72, 39}},        {"iAbout", {488, 12, 72, 39}},
        {"imBevel", {330, 10, 15, 45}},       {"hcTopServs", {0, 63, 593, 17}},
        {"imServs", {-1, 81, 482, 128}},      {"sbScroll", {482, 80, 16, 129}},
        {"UserListView", {496, 80, 97, 244}}, {"ChatMemo", {0, 208, 497, 97}},
        {"TextEdit", {0, 304, 497, 21}},      {"bRecon", {512, 328, 75, 17}},
        {"CheckBox1", {300, 329, 97, 17}},    {"sbStatus", {0, 324, 593, 23}},
        {"IPMemo", {60, 330, 185, 15}},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        const QWidget* w = rig.control(p.name);
        // control() gives null for a name it cannot find, so the assert ends the test before the
        // widget is used.
        ASSERT_NE(w, nullptr);
        // The position is taken through the parents: IPMemo is a child of sbStatus and lies 6
        // pixels down in it, which is 324 + 6 = 330 in the window.
        EXPECT_EQ(inWindow(w, &rig.window), p.rect);
    }
    // isHidden tells of the widget itself, whatever its parents do; the button has its place from
    // the table above even while it is not seen.
    EXPECT_TRUE(rig.control("bRecon")->isHidden());
    EXPECT_EQ(rig.control<QCheckBox>("CheckBox1")->text(), "Show message");
    EXPECT_EQ(rig.control<QWidget>("pMenu")->palette().color(QPalette::Window),
              QColor(81, 95, 113));
    EXPECT_EQ(rig.window.windowTitle().isEmpty(), false);
}

TEST(MainWindowLayout, StatusBarHasTwoPanelsAndTheAddressBox) {
    WindowRig rig;
    auto* bar = static_cast<TStatusBar*>(rig.control("sbStatus"));
    ASSERT_EQ(bar->panelCount(), 2);
    EXPECT_EQ(bar->panelRect(0).left(), 0);
    EXPECT_EQ(bar->panelRect(1).left(), 400);
    // QRect's right() is the last column inside, so + 1 gives the edge after it: 497 + 1 = 498,
    // and two more pixels reach 500.
    EXPECT_EQ(bar->panelRect(1).right() + 1 + 2, 500);
    auto* memo = rig.control<QLineEdit>("IPMemo");
    ASSERT_NE(memo, nullptr);
    // Read-only but able to take the focus: the address cannot be edited, yet it can be selected,
    // as selectAll shows below.
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_FALSE(memo->hasFrame());
    EXPECT_NE(memo->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(memo->parentWidget(), bar);
    rig.window.setIPMemoText("192.168.0.7");
    rig.window.setIPMemoVisible(true);
    EXPECT_TRUE(rig.window.ipMemoVisible());
    memo->selectAll();
    EXPECT_EQ(memo->selectedText(), "192.168.0.7");
    // The literal is split because a hex escape takes in all hex digits that follow it: unsplit,
    // the 1 would become part of the escape. Byte B9 is the numero sign in Windows-1251, and the
    // window turns it into Unicode for the panel.
    rig.window.setStatusPanel(1, "Bexil v0.75 \xB9"
                                 "1");
    EXPECT_EQ(bar->panelText(1), QString::fromUtf8("Bexil v0.75 №1"));
}

TEST(MainWindowLayout, StartupPaintsTheSeparatorAndTheArrows) {
    WindowRig rig;
    const QImage& bevel = static_cast<TPicture*>(rig.control("imBevel"))->bitmap();
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 15; ++x) {
            // A dotted line in column 1, black in one row of three, so 15 dots in rows 0 to 42.
            // The rest has the background colour of pMenu, so just the dots stand out.
            const bool dot = x == 1 && y % 3 == 0;
            ASSERT_EQ(bevel.pixel(x, y), dot ? qRgb(0, 0, 0) : qRgb(81, 95, 113)) << x << "," << y;
        }
    // Created inside the header, first the descending arrow, then the ascending.
    const QObjectList& kids = rig.control("hcTopServs")->children();
    // QObject lists children in the order they were added. The name filter passes over the
    // header's other children, such as its viewport.
    std::vector<QString> order;
    for (QObject* o : kids)
        if (o->objectName().startsWith("imSort")) order.push_back(o->objectName());
    EXPECT_EQ(order, (std::vector<QString>{"imSortDesc", "imSortAsc"}));
    auto* asc = rig.control<QLabel>("imSortAsc");
    auto* desc = rig.control<QLabel>("imSortDesc");
    // An arrow is 8 pixels wide, so x = -9 puts it wholly outside the header, with its last column
    // at -2. The arrow not in use is parked there.
    EXPECT_EQ(asc->geometry(), QRect(54, 7, 8, 4)) << "host name ascending at start";
    EXPECT_EQ(desc->geometry(), QRect(-9, 7, 8, 4));
    // A click on an arrow goes through to the header section under it; otherwise the arrow would
    // swallow a click meant to sort.
    EXPECT_TRUE(asc->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(desc->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// ---- toolbar hover

QImage toolbarImage(int index) {
    // The resources have to be registered before the path can be opened.
    initAppResources();
    // The strip is a row of pictures 72 x 39 in size: index 3 is cut from x = 216 to 287. QImage's
    // comparison also looks at the format, so without the conversion equal pixels could still
    // compare as different.
    return QImage(":/toolbar.png")
        .convertToFormat(QImage::Format_RGB32)
        .copy(index * 72, 0, 72, 39);
}

// Fixes the order of the image vectors in the hover test: entry 0 belongs to Fight, entry 4 to
// About.
const char* const kButtonNames[] = {"iFight", "iRefresh", "iCopy", "iSetup", "iAbout"};

// Which image each button shows, found by comparing with the strip.
std::vector<int> shownImages(const WindowRig& rig) {
    std::vector<int> shown;
    for (const char* name : kButtonNames) {
        const QImage shot = static_cast<TPicture*>(rig.control(name))->bitmap();
        // Stays -1 when none of the ten pictures matches, which then shows as a wrong entry in the
        // compared vector.
        int found = -1;
        for (int i = 0; i < 10 && found < 0; ++i)
            if (shot == toolbarImage(i)) found = i;
        shown.push_back(found);
    }
    return shown;
}

TEST(ToolbarHover, PointerMovesOverThePanelAndButtonsLightTheButton) {
    WindowRig rig;
    // A button has two pictures side by side in the strip, the lit one just before the normal one:
    // Fight has 4 lit and 5 normal, Setup 0 and 1.
    const std::vector<int> normal{5, 3, 7, 1, 9};
    ASSERT_EQ(shownImages(rig), normal);
    struct Step {
        const char* name;
        QPoint at; // window coordinates
        bool refreshAllowed;
        uint8_t state;
        std::vector<int> images;
    };
    // Steps build on each other. The hit areas reach one pixel past the buttons: Fight covers x 21
    // to 92 and still counts at 93, Refresh y 12 to 50 and still at 51. Refresh becomes the
    // current button even while it is not allowed, but stays unlit. The separator covers x 330 to
    // 344, so a move at 337 does not reach the panel and Copy stays lit.
    const Step steps[] = {
        {"over Fight", {30, 20}, false, BtnFight, {4, 3, 7, 1, 9}},
        {"Fight's right edge column still counts", {21 + 72, 30}, false, BtnFight, {4, 3, 7, 1, 9}},
        {"free part of the panel", {300, 5}, false, BtnNone, normal},
        {"over Refresh while refreshing is not allowed", {150, 30}, false, BtnRefresh, normal},
        {"free part again", {300, 58}, false, BtnNone, normal},
        {"over Refresh while allowed", {150, 12 + 39}, true, BtnRefresh, {5, 2, 7, 1, 9}},
        {"over Copy", {210, 15}, true, BtnCopy, {5, 3, 6, 1, 9}},
        {"the separator swallows the move", {337, 30}, true, BtnCopy, {5, 3, 6, 1, 9}},
        {"panel beside the separator", {350, 30}, true, BtnNone, normal},
        {"over Setup", {400, 40}, true, BtnSetup, {5, 3, 7, 0, 9}},
        {"over About", {560, 50}, true, BtnAbout, {5, 3, 7, 1, 8}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Once allowed it stays so: the gates open as the records and the cool-down open them.
        if (s.refreshAllowed && !rig.core.master().refreshAllowed())
            openRefresh(rig.core, rig.clock);
        QTest::mouseMove(&rig.window, s.at);
        QApplication::processEvents();
        EXPECT_EQ(rig.core.chrome.ButtonState, s.state);
        EXPECT_EQ(shownImages(rig), s.images);
    }
}

TEST(ToolbarClicks, EachButtonDoesItsJob) {
    struct Case {
        const char* button;
        const char* dialog; // the modal dialog it opens, if any
        bool copies, refreshes;
    };
    const Case cases[] = {
        {"iRefresh", nullptr, false, true},
        {"iCopy", nullptr, true, false},
        {"iSetup", "fmSetup", false, false},
        {"iAbout", "fmAbout", false, false},
        // No game set: Setup opens on its path once the join is done.
        {"iFight", "fmSetup", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        WindowRig rig;
        // The dialogs are given parts of the rig, so they are declared after it and destroyed
        // before it.
        TfmSetup setup(rig.core, &rig.window);
        TfmAbout about(rig.desktop, &rig.window);
        rig.window.setDialogs(&setup, &about);
        rig.listWithSelection();
        QString opened;
        QTimer probe;
        probe.setInterval(10);
        // A modal dialog runs its own event loop and can hold up the click that opens it. The
        // timer fires in that loop too, notes the dialog's name and accepts it, so that the test
        // can go on.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = modal->objectName();
                static_cast<QDialog*>(modal)->accept();
            }
        });
        probe.start();
        QTest::mouseClick(rig.control(c.button), Qt::LeftButton, {}, QPoint(36, 20));
        // Leaves time for a dialog that opens after the click has returned, and for several ticks
        // of the 10 ms probe to close it.
        QTest::qWait(50);
        EXPECT_EQ(opened, c.dialog ? QString(c.dialog) : QString());
        EXPECT_EQ(rig.desktop.clipboard.empty(), !c.copies);
        // listWithSelection filled the list, so an empty one means that the refresh ran.
        EXPECT_EQ(rig.core.list().Servs.empty(), c.refreshes);
    }
}

// ---- header

TEST(Header, AClickSortsAndMovesTheArrow) {
    WindowRig rig;
    auto* header = static_cast<THeaderControl*>(rig.control("hcTopServs"));
    auto* asc = rig.control<QLabel>("imSortAsc");
    auto* desc = rig.control<QLabel>("imSortDesc");
    // Left edge of the third section: host name 166 plus map 88 gives 254. The arrow goes 27
    // pixels further, to 281.
    const int typeLeft = 166 + 88;
    // A header view takes its mouse events on the viewport, so the click is sent there and not to
    // the header widget.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(typeLeft + 10, 8));
    EXPECT_EQ(rig.core.list().SortState[ColType], MarkAsc);
    EXPECT_EQ(asc->x(), typeLeft + 27);
    EXPECT_EQ(desc->x(), -9);
    // A second click on the same column turns the order round and swaps which of the two arrows is
    // parked.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(typeLeft + 10, 8));
    EXPECT_EQ(rig.core.list().SortState[ColType], MarkDesc);
    EXPECT_EQ(desc->x(), typeLeft + 27);
    EXPECT_EQ(asc->x(), -9);
}

// Drags the right edge of a section by dx in header coordinates.
void dragEdge(QWidget* viewport, int edgeX, int dx) {
    // The press lands on the last column inside the section, close enough to the edge for the
    // header to begin a resize and not a click.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(edgeX - 1, 8));
    // The move is built by hand so that it carries the left button as held, which the header needs
    // to go on with the drag. No button changes in a move, hence NoButton as the event's own
    // button.
    QMouseEvent move(QEvent::MouseMove, QPointF(edgeX - 1 + dx, 8),
                     viewport->mapToGlobal(QPointF(edgeX - 1 + dx, 8)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(edgeX - 1 + dx, 8));
}

TEST(Header, DraggingAnEdgeResizesNotBelowTheMinimum) {
    WindowRig rig;
    auto* header = static_cast<THeaderControl*>(rig.control("hcTopServs"));
    rig.core.hcTopServsSectionClick(ColMap); // the arrow follows column 1's left edge
    struct Case {
        const char* name;
        int section, dx, width;
    };
    // Widths carry over from case to case: 166 + 30 = 196, then 196 - 60 = 136, then 136 - 120 =
    // 16, which is held at 64. Map starts at 88, and 88 - 80 = 8 is held at 37.
    const Case cases[] = {
        {"wider host name", 0, 30, 196},
        {"narrower host name", 0, -60, 136},
        {"host name below its minimum", 0, -120, 64},
        {"map below its minimum", 1, -80, 37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Worked out again for each case, as the drag before has moved the edge: for map it lies
        // at 64 + 88 = 152.
        const int edge =
            header->sectionViewportPosition(c.section) + header->sectionSize(c.section);
        dragEdge(header->viewport(), edge, c.dx);
        EXPECT_EQ(header->sectionWidth(c.section), c.width);
        // The arrow stands in the map column, so it moves with the host name's width: 223 after
        // the first drag and 91 after the third. The fourth changes map's own width and leaves it
        // at 91.
        EXPECT_EQ(rig.control<QLabel>("imSortAsc")->x(), header->sectionWidth(0) + 27);
    }
}

TEST(Header, WidthsSetFromCodeRunNoResizeHandler) {
    WindowRig rig;
    rig.core.hcTopServsSectionClick(ColMap);
    rig.window.setSectionWidth(0, 100);
    EXPECT_EQ(rig.window.sectionWidth(0), 100);
    // Had the resize handler run, the arrow would stand at 100 + 27 = 127.
    EXPECT_EQ(rig.control<QLabel>("imSortAsc")->x(), 166 + 27) << "arrows move only on request";
}

// ---- the list, its menu, the check box and the scroll bar

TEST(ServerList, ARightClickSelectsAndOpensTheMenu) {
    WindowRig rig;
    rig.listWithSelection();
    // Cleared first, so that the row 0 found selected at the end comes from the right click.
    rig.core.list().SelectedServ = -1;
    QStringList items;
    std::vector<bool> enabled;
    // Queued before the click, because the open menu holds up mouseClick: the lambda runs in the
    // menu's own event loop and has to close it. An ASSERT in here leaves the lambda, not the
    // test.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            items << a->text();
            enabled.push_back(a->isEnabled());
        }
        menu->actions().at(2)->trigger();
        menu->close();
    });
    QTest::mouseClick(rig.control("imServs"), Qt::RightButton, {}, QPoint(30, 5));
    // The server's items come first; the finding items follow them.
    EXPECT_EQ(items.mid(0, 4), QStringList({"Connect", "Connect as spect", "Copy", "Watch"}));
    // Cuts the states down to the server's four items, leaving out those of the finding items.
    enabled.resize(4);
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(rig.core.list().SelectedServ, 0);
    EXPECT_EQ(rig.desktop.clipboard, "RedPlain | vashra | DM | 3/8 | 127.0.0.2:10003");
}

TEST(ServerList, TheMenuIsDisabledWithoutASelection) {
    WindowRig rig;
    std::vector<bool> enabled;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            enabled.push_back(a->isEnabled());
        menu->close();
    });
    // No list has been shown in this rig, so the click finds no row to select; the menu opens all
    // the same.
    QTest::mouseClick(rig.control("imServs"), Qt::RightButton, {}, QPoint(30, 100));
    enabled.resize(4);
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false}));
}

// "Watch" is ticked while the selected server is watched; choosing it
// toggles, and without the automatic refresh the status bar says what is missing.
TEST(ServerList, TheWatchItemIsTickedForAWatchedServerAndToggles) {
    WindowRig rig;
    rig.listWithSelection();
    rig.core.settings().RefreshRate = 0;
    // Opens the menu on the first row, notes the tick, triggers the item if asked and returns the
    // tick as it was before the choice. The lambda may write to these locals because the click
    // does not come back until the menu has closed.
    const auto openAndChoose = [&](bool choose) {
        bool checkable = false, checked = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* watch = menu->actions().at(3);
            EXPECT_EQ(watch->objectName(), "pbWatch");
            checkable = watch->isCheckable();
            checked = watch->isChecked();
            if (choose) watch->trigger();
            menu->close();
        });
        QTest::mouseClick(rig.control("imServs"), Qt::RightButton, {}, QPoint(30, 5));
        EXPECT_TRUE(checkable);
        return checked;
    };
    // The first opening finds no tick and starts the watch, the second finds the tick and ends the
    // watch, and the third sees that the tick is gone.
    EXPECT_FALSE(openAndChoose(true));
    EXPECT_TRUE(rig.core.watch().watched("127.0.0.2:10003"));
    auto* status = rig.control<TStatusBar>("sbStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->panelText(0), "Watching: turn on Autorefresh to be told");
    EXPECT_TRUE(openAndChoose(true));
    EXPECT_FALSE(rig.core.watch().watched("127.0.0.2:10003"));
    EXPECT_FALSE(openAndChoose(false));
    // The tick is the core's each time the menu opens, however it got there.
    rig.core.watch().toggle("127.0.0.2:10003");
    EXPECT_TRUE(openAndChoose(false));
}

TEST(ServerList, ShowsTheCanvasBitmap) {
    WindowRig rig;
    // Painted straight on the canvas, past the core. The square covers x 0 to 19, so the pixel at
    // 5 is inside it and the one at 25 is on the white background.
    rig.canvas.fillRect(0, 0, 20, 20, {255, 0, 0});
    rig.canvas.present();
    const QImage shot = rig.control("imServs")->grab().toImage();
    EXPECT_EQ(shot.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(25, 5), qRgb(255, 255, 255));
}

TEST(ShowMessage, TheBoxAndTheSettingMoveTogether) {
    WindowRig rig;
    auto* box = rig.control<QCheckBox>("CheckBox1");
    rig.window.setShowMessageChecked(true);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(rig.core.settings().ShowMessageOn, 1);
    // x = 6 hits the square of the check box near its left edge. Here the change starts at the
    // widget and has to reach the setting.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(rig.core.settings().ShowMessageOn, 0);
    // A mark that the handler would overwrite. The click has already cleared the box, so setting
    // it to false is no change, and the mark stays.
    rig.core.settings().ShowMessageOn = 7;
    rig.window.setShowMessageChecked(false);
    EXPECT_EQ(rig.core.settings().ShowMessageOn, 7) << "no change, no handler";
}

TEST(ScrollBar, OnlyTheUsersMoveReachesTheCore) {
    WindowRig rig;
    auto* bar = rig.control<QScrollBar>("sbScroll");
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_EQ(bar->maximum(), 3);
    // A bar that takes no focus leaves the keyboard where it was when the user clicks it.
    EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
    rig.listWithSelection();
    rig.core.list().Servs.resize(12, rig.core.list().Servs.front());
    for (size_t i = 0; i < rig.core.list().Servs.size(); ++i)
        rig.core.list().Servs[i].IP = "127.0.0." + std::to_string(i + 2) + ":10003";
    rig.core.DrawServs();
    // DrawServs leaves work for later; the flush does it now, so the bar can be checked without
    // waiting for an idle queue.
    rig.core.flushDeferred();
    EXPECT_TRUE(bar->isEnabled());
    // The highest position is the index of the last row, 12 - 1 = 11, so that row can be scrolled
    // to the top.
    EXPECT_EQ(bar->maximum(), 11);
    rig.window.setScrollBar(true, 11, 5);
    EXPECT_EQ(rig.core.view().ScrollTop, 0) << "a position set from code runs no handler";
    // A slider action counts as the user's move, so the handler runs. The bar steps from 5 to 6,
    // and the core takes over that position instead of adding 1 to its own 0.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(rig.core.view().ScrollTop, 6);
    rig.core.flushDeferred();
    EXPECT_EQ(bar->value(), 6);
}

// ---- tray and close

void clickTray(WindowRig& rig) {
    // The signal is emitted by hand, so the test needs no real tray icon to click on.
    emit rig.window.trayIcon()->activated(QSystemTrayIcon::Trigger);
    QApplication::processEvents();
}

TEST(Tray, EachClickHidesOrShowsTheWindow) {
    WindowRig rig;
    clickTray(rig);
    EXPECT_FALSE(rig.window.isVisible());
    EXPECT_TRUE(rig.core.chrome.TrayHidden);
    clickTray(rig);
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.core.chrome.TrayHidden);
}

// A desktop without a tray (offscreen has none): the About picture's right
// button gives the tray's menu, its left button still the About box.
TEST(Tray, WithoutATrayItsMenuIsOnTheAboutPicturesRightButton) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    WindowRig rig;
    TfmSetup setup(rig.core, &rig.window);
    TfmAbout about(rig.desktop, &rig.window);
    rig.window.setDialogs(&setup, &about);
    QTest::mouseClick(rig.control("iAbout"), Qt::RightButton, {}, QPoint(30, 20));
    // Unlike the list's menu, this one does not hold up the click: it is still open here and can
    // be used without a timer.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "TrayMenu");
    QStringList items;
    for (QAction* a : menu->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"Show", "Refresh", "Quit"}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // "Show" brings back a window hidden meanwhile.
    rig.window.hide();
    menu->actions().at(0)->trigger();
    menu->close();
    EXPECT_TRUE(rig.window.isVisible());
}

TEST(Tray, AfterAMinimizeToTrayTwoClicksBringTheWindowBack) {
    WindowRig rig;
    rig.window.setWindowState(Qt::WindowMinimized);
    rig.window.hide(); // what minimizing to the tray leaves
    // The window was hidden past the core, whose TrayHidden does not know of it. The first click
    // therefore goes the hiding way and changes nothing on the screen; the second shows the window
    // and also takes it out of the minimised state.
    clickTray(rig);
    EXPECT_FALSE(rig.window.isVisible());
    clickTray(rig);
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.window.isMinimized());
}

TEST(Close, TheShutdownRunsAndAllowsTheClose) {
    WindowRig rig;
    bool closed = false;
    QObject::connect(&rig.window, &TfmBScanner::closed, [&] { closed = true; });
    rig.core.settings().ChatNick = "Tester";
    EXPECT_TRUE(rig.window.close());
    EXPECT_TRUE(closed);
    // The close writes to two stores: the nick goes to the ini file, the section widths to the
    // user store.
    EXPECT_EQ(rig.ini.values["User/Name"], "Tester");
    EXPECT_TRUE(rig.user.values.count("Sections"));
    QApplication::processEvents();
    EXPECT_EQ(rig.control("IPMemo"), nullptr) << "the shutdown destroys the address box";
}

TEST(Caption, TheCoresBytesAreShownInUnicode) {
    WindowRig rig;
    // Captions get the same change from bytes to Unicode as the status panels, and the literal is
    // split for the same reason: 0 is a hex digit too.
    rig.window.setCaption("Connecting... \xB9"
                          "0");
    EXPECT_EQ(rig.window.windowTitle(), QString::fromUtf8("Connecting... №0"));
}

// ---- a master that goes

// The list drawn in the window stays, every letter in the disabled colour,
// when Refresh finds the master stopped; the status bar tells the error.
TEST(KeptList, RefreshWithTheMasterStoppedKeepsTheRowsGreyed) {
    WindowRig rig;
    std::vector<TServ> rows;
    // The first name has colour codes and the rows have pings, so the list starts out with colours
    // that the greyed one must not show.
    for (const char* host : {"^1Kesh ^4Hollow", "Vorn Keep", "Ulma Gate"}) {
        TServ s;
        s.IP = "10.0.0." + std::to_string(rows.size() + 1);
        s.HostName = host;
        s.Map = "vashra";
        s.GameType = "DM";
        s.Load = "1/8";
        s.Ping = 40;
        rows.push_back(s);
    }
    rig.showList(rows);
    rig.core.renderPending();
    const QImage before = rig.canvas.image().copy();
    const QRgb grey =
        qRgb(rig.core.disabledText.r, rig.core.disabledText.g, rig.core.disabledText.b);
    // Below the first row, which was selected and is not any more.
    const auto count = [](const QImage& img, const std::function<bool(QRgb)>& is) {
        int n = 0;
        for (int y = kRowHeight; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += is(img.pixel(x, y)) ? 1 : 0;
        return n;
    };
    // With no grey at the start, any grey counted later comes from the failed refresh.
    ASSERT_EQ(count(before, [&](QRgb p) { return p == grey; }), 0);

    closeByMaster(rig.core);
    // Moves the clock on a second, so that the click is not refused as too soon after the last
    // request.
    rig.clock.advance(1000);
    QTest::mouseClick(rig.control("iRefresh"), Qt::LeftButton, {}, QPoint(36, 20));
    // With the connection gone, the click starts a new one; the first of the two starts was made
    // before the click.
    ASSERT_EQ(rig.core.startups, 2);
    // The refusal comes from a real socket and has to be waited for: a round polls the watcher,
    // then drains the queue. The limit of 200 rounds keeps a missing answer from hanging the test,
    // and the assert below reports it.
    for (int i = 0; i < 200 && !rig.core.lastAttemptFailed; ++i) {
        rig.watcher.pollOnce(10);
        rig.queue.drain();
    }
    ASSERT_TRUE(rig.core.lastAttemptFailed);
    // The work put off comes first and the painting second, so that the bitmap read below shows
    // its result.
    rig.core.flushDeferred();
    rig.core.renderPending();
    EXPECT_TRUE(rig.core.showingKeptList());
    auto* bar = static_cast<TStatusBar*>(rig.control("sbStatus"));
    EXPECT_EQ(bar->panelText(0), "Error 10061: connection refused");
    const QImage after = rig.canvas.image();
    // The same letters in the same places, none in another colour.
    const auto white = [](QRgb p) { return p == qRgb(255, 255, 255); };
    // White is the background, so an equal count means that the letters cover as many pixels as
    // before.
    EXPECT_EQ(count(after, white), count(before, white));
    EXPECT_GT(count(after, [&](QRgb p) { return p == grey; }), 0);
    // The disabled colour has equal red, green and blue, so a pixel with unequal parts would be a
    // colour left over from the codes or the pings.
    EXPECT_EQ(count(after, [&](QRgb p) { return qRed(p) != qGreen(p) || qGreen(p) != qBlue(p); }),
              0)
        << "no colour codes or ping colours";
}

} // namespace
