// Moving around a long list: the wheel over the rows, the keys of the list,
// Enter and the menu key; and the tray menu's way back and out.
#include "tests/qt/window_rig.h"
#include "tests/support/tempdir.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWheelEvent>

#include <filesystem>

namespace bexil::test {
namespace {

// Sends key, wheel and tray menu events to a window with a 500-row list and compares the core's
// selection and scroll position with the widgets. LongListRig fills the list and clicks it, so a
// test starts at row 0. Events go in through the window, the list widget or a menu action; results
// are read back from the core, the scroll bar and the fakes for processes, clipboard and stores.
// Steps within a test build on the state the step before left.
constexpr int kRows = 500;

struct LongListRig : WindowRig {
    LongListRig() {
        std::vector<TServ> rows;
        for (int i = 0; i < kRows; ++i) {
            TServ s;
            s.IP = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
            s.HostName = "Kelmire " + std::to_string(i);
            s.Map = "ulma";
            s.GameType = "DM";
            s.Load = "1/8";
            rows.push_back(s);
        }
        showList(rows);
        // A click on the list gives it the keyboard and selects the first row.
        QTest::mouseClick(control("imServs"), Qt::LeftButton, {}, QPoint(30, 5));
    }
    QScrollBar* bar() const { return control<QScrollBar>("sbScroll"); }
    int top() const { return core.view().ScrollTop; }
    int selected() const { return core.list().SelectedServ; }
    void wheel(int notches) {
        QWidget* list = control("imServs");
        const QPoint at(100, 50);
        // Qt counts a wheel notch as 120 in the angle delta, positive away from the user, so a
        // negative count moves down the list. The pixel delta stays null.
        QWheelEvent e(at, list->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &e);
    }
};

TEST(ListKeys, EachKeyMovesTheSelectionAndScrollsItIntoView) {
    LongListRig rig;
    ASSERT_EQ(rig.selected(), 0);
    struct Step {
        Qt::Key key;
        int selected, top;
    };
    // Six rows show whole at the default height. The view follows just far enough: PageDown from 0
    // selects 6 with rows 1 to 6 in view, so the top is 1; End gives 499 - 5 = 494. Going up past
    // the top, the selected row becomes the top, as in 498 - 6 = 492.
    const Step steps[] = {
        {Qt::Key_Up, 0, 0},      {Qt::Key_PageDown, 6, 1},   {Qt::Key_Down, 7, 2},
        {Qt::Key_End, 499, 494}, {Qt::Key_Down, 499, 494},   {Qt::Key_PageDown, 499, 494},
        {Qt::Key_Up, 498, 494},  {Qt::Key_PageUp, 492, 492}, {Qt::Key_PageUp, 486, 486},
        {Qt::Key_Home, 0, 0},    {Qt::Key_PageUp, 0, 0},     {Qt::Key_Down, 1, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "key " << s.key << " to " << s.selected);
        QTest::keyClick(&rig.window, s.key);
        EXPECT_EQ(rig.selected(), s.selected);
        EXPECT_EQ(rig.core.list().SelectedIP, rig.core.list().FilteredServs[size_t(s.selected)].IP);
        EXPECT_EQ(rig.top(), s.top);
        EXPECT_EQ(rig.bar()->value(), s.top);
    }
    // The letters of the window keep their meaning.
    QTest::keyClick(&rig.window, Qt::Key_C, Qt::ControlModifier);
    // The steps end on row 1; the space after the digit tells it from rows such as 10 or 100.
    EXPECT_EQ(rig.desktop.clipboard.substr(0, 10), "Kelmire 1 ");
}

TEST(ListKeys, TheWheelScrollsAsTheScrollBarDoes) {
    LongListRig rig;
    const int step = QApplication::wheelScrollLines();
    rig.wheel(-1); // towards the user: down the list
    EXPECT_EQ(rig.top(), step);
    EXPECT_EQ(rig.bar()->value(), step);
    rig.wheel(-2);
    EXPECT_EQ(rig.top(), 3 * step);
    rig.wheel(5); // past the top stops there
    EXPECT_EQ(rig.top(), 0);
    EXPECT_EQ(rig.bar()->value(), 0);
    EXPECT_EQ(rig.selected(), 0) << "the wheel moves the view, not the selection";
}

TEST(ListKeys, EnterJoinsTheSelectedRowAndTheMenuKeyOpensTheListMenu) {
    LongListRig rig;
    TempDir dir;
    std::filesystem::create_directory(dir.path / "basezelk");
    rig.core.settings().GamePath = makeGame(dir.path / "zelk");
    QTest::keyClick(&rig.window, Qt::Key_End);
    QTest::keyClick(&rig.window, Qt::Key_Return);
    ASSERT_EQ(rig.processes.starts.size(), 1u);
    EXPECT_EQ(rig.processes.starts[0].args, (std::vector<std::string>{"+connect", "10.0.1.250"}));

    auto* menu = rig.window.findChild<QMenu*>("PopupMenu1");
    bool shown = false;
    QObject::connect(menu, &QMenu::aboutToShow, [&] {
        shown = true;
        // aboutToShow comes before the menu is on the screen, so the close has to wait for the
        // next pass of the event loop.
        QTimer::singleShot(0, menu, &QMenu::close);
    });
    QTest::keyClick(&rig.window, Qt::Key_Menu);
    EXPECT_TRUE(shown);
}

TEST(TrayMenu, ShowRefreshAndQuitThroughTheShutdown) {
    LongListRig rig;
    QMenu* menu = rig.window.trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    std::map<QString, QAction*> items;
    for (QAction* a : menu->actions())
        items[a->text()] = a;
    ASSERT_EQ(items.size(), 3u);
    rig.window.hide();
    rig.core.chrome.TrayHidden = true;
    items["Show"]->trigger();
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_FALSE(rig.core.chrome.TrayHidden);
    // A refresh too soon after the last one is refused, so the cool-down is passed first.
    passCooldown(rig.core, rig.clock);
    items["Refresh"]->trigger();
    EXPECT_TRUE(rig.core.list().Servs.empty()) << "a refresh empties the list";
    EXPECT_EQ(rig.window.trayIcon()->toolTip(), rig.window.windowTitle());
    items["Quit"]->trigger();
    EXPECT_FALSE(rig.window.isVisible());
    EXPECT_EQ(rig.ini.writes, (std::vector<std::string>{"Name", "IP", "Port", "Server"}));
    EXPECT_FALSE(rig.user.writes.empty());
}

} // namespace
} // namespace bexil::test
