// The window's four ways to join: Fight with any button (Shift for a
// spectator), a double click on a row, and the two items of the list's menu.
#include "gui/controls.h"
#include "gui/setup.h"
#include "tests/qt/window_rig.h"
#include "tests/support/tempdir.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>

namespace bexil::test {
namespace {

namespace fs = std::filesystem;

// The rig puts a window, a list of two servers and a game made by makeGame under one temporary
// directory. A test sets SelectedServ, joins in some way and reads the result through started(),
// so what it checks is the argument list handed to the process start.
struct JoinRig : WindowRig {
    JoinRig() {
        fs::create_directory(dir.path / "basezelk");
        core.settings().GamePath = makeGame(dir.path / "zelk");
        std::vector<TServ> rows;
        // The rows differ only in their address, so the address after +connect tells which row was
        // joined.
        for (const char* ip : {"10.0.0.5", "10.0.0.6"}) {
            TServ s;
            s.IP = ip;
            s.HostName = "Vorn Keep";
            s.Map = "ulma";
            s.GameType = "CTF";
            s.Load = "1/8";
            rows.push_back(s);
        }
        showList(rows);
    }
    // The arguments of the one start since the last call.
    std::vector<std::string> started() {
        // Any count but one comes back as a single text such as "starts: 0", which matches no
        // expected argument list and shows the count in the failure. The starts are not cleared on
        // this path, so the next call counts them again.
        if (processes.starts.size() != 1)
            return {"starts: " + std::to_string(processes.starts.size())};
        auto args = processes.starts[0].args;
        // Emptied so that the next call sees only later starts; tests that join several times in
        // one rig depend on it.
        processes.starts.clear();
        return args;
    }
    TempDir dir;
};

using Args = std::vector<std::string>;

TEST(WindowJoin, FightJoinsWithAnyButtonAndShiftMakesASpectator) {
    JoinRig rig;
    // Row 1 is 10.0.0.6. Taking the second row shows up a join that ignores the selection and uses
    // the first.
    rig.core.list().SelectedServ = 1;
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        Args args;
    };
    const Case cases[] = {
        {Qt::LeftButton, {}, {"+connect", "10.0.0.6"}},
        {Qt::RightButton, {}, {"+connect", "10.0.0.6"}},
        {Qt::MiddleButton, {}, {"+connect", "10.0.0.6"}},
        {Qt::RightButton, Qt::ShiftModifier, {"+connect", "10.0.0.6", "+exec", "zbstemp"}},
        {Qt::LeftButton, Qt::ShiftModifier, {"+connect", "10.0.0.6", "+exec", "zbstemp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.button) << " " << int(c.modifiers));
        // Press and release both go to the control, so it may act on either, but if it acted on
        // both started() would return "starts: 2".
        QTest::mousePress(rig.control("iFight"), c.button, c.modifiers, QPoint(30, 20));
        QTest::mouseRelease(rig.control("iFight"), c.button, c.modifiers, QPoint(30, 20));
        EXPECT_EQ(rig.started(), c.args);
    }
}

TEST(WindowJoin, DoubleClickJoinsTheRowItsFirstClickSelected) {
    JoinRig rig;
    // Row 0 is selected first, so a selection of 1 afterwards can only come from the double click.
    rig.core.list().SelectedServ = 0;
    QWidget* list = rig.control("imServs");
    QTest::mouseDClick(list, Qt::LeftButton, {}, QPoint(30, 25)); // the second row
    EXPECT_EQ(rig.core.list().SelectedServ, 1);
    EXPECT_EQ(rig.started(), (Args{"+connect", "10.0.0.6"}));
    // Below the last row nothing is selected anew: the row selected before joins.
    QTest::mouseDClick(list, Qt::LeftButton, {}, QPoint(30, 100));
    EXPECT_EQ(rig.started(), (Args{"+connect", "10.0.0.6"}));
}

TEST(WindowJoin, MenuItemsJoinAsPlayerAndAsSpectator) {
    JoinRig rig;
    rig.core.list().SelectedServ = 0;
    // The action is found by its object name and triggered without opening the menu. QAction
    // ignores trigger() while disabled, so the item has to be enabled here.
    rig.window.findChild<QAction*>("pbConnect")->trigger();
    EXPECT_EQ(rig.started(), (Args{"+connect", "10.0.0.5"}));
    rig.window.findChild<QAction*>("pbConnectSpect")->trigger();
    EXPECT_EQ(rig.started(), (Args{"+connect", "10.0.0.5", "+exec", "zbstemp"}));
}

TEST(WindowJoin, RunningGameNoticeTakesTheStatusBarFromTheAddress) {
    JoinRig rig;
    rig.core.list().SelectedServ = 0;
    rig.window.setIPMemoVisible(true);
    rig.windows.gameRunning = true;
    rig.window.findChild<QAction*>("pbConnect")->trigger();
    EXPECT_TRUE(rig.processes.starts.empty());
    EXPECT_FALSE(rig.window.ipMemoVisible());
    // The test moves the clock and calls the timer handler itself, so the notice runs out without
    // a real wait.
    rig.clock.advance(5000);
    rig.core.Timer1Timer();
    EXPECT_TRUE(rig.window.ipMemoVisible());
}

// What the window shows once a join finds no game it can start: the notice
// in the status bar and Setup, modal, on "Fight" with the path focused.
TEST(WindowJoin, GameThatCannotStartOpensSetupOnTheGamePath) {
    JoinRig rig;
    // Declared after the rig so that it is destroyed first. It is a child of the window, and a
    // window destroyed before it would try to delete an object on the stack.
    TfmSetup setup(rig.core, &rig.window);
    rig.window.setDialogs(&setup, nullptr);
    fs::create_directory(rig.dir.path / "zelkdir");
    // No path, a missing file, a directory, and a file that makeGame wrote with false as its
    // second argument: all four must end in the same notice and the same page.
    const std::string paths[] = {"", (rig.dir.path / "nothing").string(),
                                 (rig.dir.path / "zelkdir").string(),
                                 makeGame(rig.dir.path / "zelk.run", false)};
    auto* status = rig.control<TStatusBar>("sbStatus");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        rig.core.settings().GamePath = path;
        rig.core.list().SelectedServ = 0;
        auto* pages = setup.findChild<QTabWidget*>("pcSetup");
        // Each pass starts on the last page, so finding tsFight current shows that the join turned
        // to it.
        pages->setCurrentIndex(pages->count() - 1);
        bool shown = false;
        QString page;
        QWidget* focused = nullptr;
        // The probe must run before the join, because a modal dialog can hold up trigger() until
        // it is closed. It is declared after the variables its lambda captures by reference, so it
        // is gone before they are.
        QTimer probe;
        probe.setInterval(20);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!setup.isVisible()) return;
            shown = true;
            page = pages->currentWidget()->objectName();
            // Page and focus are read while the dialog is open, since closing it moves the focus.
            focused = QApplication::focusWidget();
            setup.done(0);
        });
        probe.start();
        rig.window.findChild<QAction*>("pbConnect")->trigger();
        EXPECT_EQ(status->panelText(0), "Set the game in Setup (Fight page)");
        EXPECT_FALSE(rig.window.ipMemoVisible());
        QTRY_VERIFY_WITH_TIMEOUT(shown, 3000);
        EXPECT_EQ(page, "tsFight");
        EXPECT_EQ(focused, setup.findChild<QLineEdit*>("edZelkPath"));
        EXPECT_TRUE(rig.processes.starts.empty());
    }
}

TEST(WindowJoin, StartThatFailsShowsTheSystemsReason) {
    JoinRig rig;
    rig.core.list().SelectedServ = 0;
    // The game path stays the usable one from the rig, so the join gets as far as the start and
    // fails there instead of opening Setup.
    rig.processes.startSucceeds = false;
    rig.window.findChild<QAction*>("pbConnect")->trigger();
    EXPECT_EQ(rig.control<TStatusBar>("sbStatus")->panelText(0),
              "Could not start the game: execv: No such file or directory");
}

} // namespace
} // namespace bexil::test
