// The real window on the real platform layer (sockets, timers, clock, event
// loop) against the lab on loopback: what the master server receives, and what
// the user sees in the status bar and the caption.
#include "gui/controls.h"
#include "gui/mainwindow.h"
#include "hub/scanner.h"
#include "lab_test_support.h"
#include "platform/inifile.h"
#include "platform/qt/qimagecanvas.h"
#include "platform/qt/qtqueue.h"
#include "platform/qt/qttimer.h"
#include "platform/qt/qtuserstore.h"
#include "platform/qt/qtwatcher.h"
#include "tests/support/fakes.h"
#include "tests/support/tempdir.h"
#include "tests/support/webscript.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace bexil::test {
namespace {

using namespace std::chrono_literals;

const char* const kFixture = "127.0.0.2 | ^1Red | kel | 0 | 2 | 8 | 10\n"
                             "127.0.0.3 | Blue  | vey | 3 | 5 | 8 | 30\n";

struct LiveWindow {
    LiveWindow() {
        bindQueueToQt(queue, &window);
        window.setCore(&core);
        core.net().MasterHost = "127.0.0.1";
        core.lazyRender = true;
        queue.onIdle = [this] { core.guarded([this] { core.flushDeferred(); }); };
        window.show();
    }
    ~LiveWindow() {
        queue.onIdle = nullptr;
        core.net().CloseDebugSocket();
        core.net().CloseSockets();
        window.setCore(nullptr);
    }
    QString panel(int i) const {
        return static_cast<TStatusBar*>(window.findChild<QWidget*>("sbStatus"))->panelText(i);
    }
    std::vector<std::string> masterLines(labtest::Lab& lab) const {
        lab.waitForLine("(read what the lab printed so far)", 5ms);
        std::vector<std::string> out;
        for (const auto& l : lab.lines())
            if (l.rfind("master: ", 0) == 0) out.push_back(l.substr(8));
        return out;
    }
    static int count(const std::vector<std::string>& lines, const std::string& what) {
        return int(std::count(lines.begin(), lines.end(), what));
    }

    QTemporaryDir dir;
    // Before the user store is made: it takes its place from the variable.
    struct ConfigHome {
        explicit ConfigHome(const QTemporaryDir& d) {
            qputenv("XDG_CONFIG_HOME", d.path().toLocal8Bit());
        }
    } home{dir};
    SteadyClock clock;
    MessageQueue queue;
    QtSocketWatcher watcher;
    QtTimerFactory timers;
    IniFile ini{dir.filePath("bs_conf.ini").toStdString()};
    QtUserStore user;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    QImageCanvas canvas{kListWidth, kListHeight};
    TfmBScanner window{canvas};
    Journal journal;
    FakeProcesses processes{journal};
    FakeWindows windows{journal};
    FakeTcpFactory tcp;
    Scanner core{Env{clock, queue, watcher, timers, ini, user, dialogs, desktop, canvas, window,
                     processes, windows, tcp, window}};
};

TEST(WindowAgainstLab, ConversationRefreshGateCloseAndReconnect) {
    labtest::TempFile fixture(kFixture);
    labtest::Lab lab({"--fixture", fixture.path(), "--no-debug", "--close-after", "2500"});
    ASSERT_TRUE(lab.waitReady()) << lab.errors();
    LiveWindow w;
    w.core.guarded([&] { w.core.FormCreate(); });

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.core.master().MasterReady() && w.core.master().ListComplete(); }, 5000));
    ASSERT_TRUE(lab.waitForLine("master: -> 2 servers + E", 2s)) << lab.output();
    auto lines = w.masterLines(lab);
    // "?V" is the first thing the master hears, and "?G" follows the version at once.
    const auto firstCommand = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("<- ", 0) == 0; });
    ASSERT_NE(firstCommand, lines.end());
    EXPECT_EQ(*firstCommand, "<- ?V");
    EXPECT_EQ(*std::next(firstCommand), "-> V 0.75");
    EXPECT_EQ(*std::next(firstCommand, 2), "<- ?G");
    QTest::qWait(50);
    EXPECT_EQ(w.panel(1), "Bexil Version: 0.75");
    EXPECT_EQ(w.panel(0), "IP address:");
    EXPECT_EQ(w.window.windowTitle(), "Tirvane - 2 servers / 7 players.");

    // Within a second of the request a second one is refused.
    w.core.guarded([&] { w.core.iRefreshClick(); });
    QTest::qWait(200);
    EXPECT_EQ(w.count(w.masterLines(lab), "<- ?G"), 1);
    // The time gate opens on the real 100 ms timer; then the click asks again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.core.master().RefreshTimeOk(); }, 2000));
    w.core.guarded([&] { w.core.iRefreshClick(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.count(w.masterLines(lab), "<- ?G") == 2; }, 2000));

    // The lab closes the connection: the caption says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.windowTitle() == "Disconnected"; }, 5000))
        << w.window.windowTitle().toStdString();
    EXPECT_TRUE(w.core.master().Disconnected());
    EXPECT_TRUE(w.core.Timer2->enabled());

    // The next reconnect tick starts over from the same local port.
    w.core.Timer2->onTimer();
    EXPECT_EQ(w.core.Caption.substr(0, 15), "Connecting... \xB9") << w.core.Caption;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.count(w.masterLines(lab), "<- ?V") == 2; }, 5000))
        << lab.output();
    EXPECT_EQ(w.count(w.masterLines(lab), "connect from 127.0.0.1:22001"), 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.core.master().MasterReady() && w.core.master().ListComplete(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.window.windowTitle() == "Tirvane - 2 servers / 7 players."; }, 2000))
        << w.window.windowTitle().toStdString();
}

// The master closes the connection after the list: the page is told at
// once, as the window is, rather than at the next reconnect tick.
TEST(WindowAgainstLab, AClosedMasterRewritesTheWebScriptAtOnce) {
    labtest::TempFile fixture(kFixture);
    labtest::Lab lab({"--fixture", fixture.path(), "--no-debug", "--close-after", "1500"});
    ASSERT_TRUE(lab.waitReady()) << lab.errors();
    LiveWindow w;
    w.core.reports().webScriptMinGapMs = 100; // as the program runs
    const std::filesystem::path logs = w.dir.path().toStdString();
    w.core.guarded([&] { w.core.FormCreate(); });
    w.core.settings().LogsOn = 1;
    w.core.settings().LogsDir = logs.string(); // a folder typed without its '/'
    const auto script = [&] { return slurp(logs / "test.js"); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return script().find(" servers / ") != std::string::npos; }, 5000))
        << script();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.windowTitle() == "Disconnected"; }, 5000))
        << w.window.windowTitle().toStdString();
    EXPECT_TRUE(w.core.Timer2->enabled()); // the reconnect is still to come
    EXPECT_EQ(script(), "document.writeln('<br><font color=\"red\" size=\"2\">"
                        "Zelk Bexil is off</font><br>');\r\n");
}

// Records 30 ms apart keep the web script inside its 100 ms gap; the window
// closed at once after the end of the list must still leave all of them.
TEST(WindowAgainstLab, ClosingInsideTheWebScriptsGapLeavesTheWholeList) {
    if (!std::filesystem::exists(kNode)) GTEST_SKIP() << "node is not installed";
    const char* const names[] = {"Kesh Hollow", "Vorn Keep",   "Ulma Reach",  "Ostrakh",
                                 "Irke Fen",    "Sorv Gate",   "Thas Mire",   "Naev Spire",
                                 "Olth Barrow", "Wesk Strand", "Kelmire Pit", "Vashra Deep"};
    std::string fixture, expected;
    int players = 0;
    for (int i = 0; i < 12; ++i) {
        fixture += "127.0.0." + std::to_string(i + 2) + " | " + names[i] + " | kel | 0 | " +
                   std::to_string(i % 9) + " | 8 | 10\n";
        players += i % 9;
    }
    labtest::TempFile fx(fixture);
    labtest::Lab lab({"--fixture", fx.path(), "--no-debug", "--record-delay", "30"});
    ASSERT_TRUE(lab.waitReady()) << lab.errors();
    LiveWindow w;
    w.core.reports().webScriptMinGapMs = 100; // as the program runs
    w.core.guarded([&] { w.core.FormCreate(); });
    const std::filesystem::path logs = w.dir.path().toStdString();
    w.core.settings().LogsOn = 1;
    w.core.settings().LogsDir = logs.string() + "/";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.core.master().MasterReady() && w.core.master().ListComplete(); }, 5000));
    ASSERT_EQ(w.core.list().Servs.size(), 12u);
    w.window.close();
    const auto lines = runWebScriptInNode(logs, logs / "test.js");
    ASSERT_EQ(lines.size(), 13u) << (lines.empty() ? "" : lines[0]) << " in " << logs;
    EXPECT_EQ(lines[0],
              "<center><b>12 servers / " + std::to_string(players) + " players</b></center><hr>");
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(lines[size_t(i + 1)],
                  std::string("<left><b>") + names[i] + " | kel</b></left><br>");
}

// Reports on a full disk: every write fails. The failures are reported, the
// list goes on arriving, being pinged and redrawn, and the settings reach
// their own stores at the close.
TEST(WindowAgainstLab, ReportsOnAFullDiskLoseNothingElse) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    labtest::TempFile fixture(kFixture);
    labtest::Lab lab({"--fixture", fixture.path(), "--no-debug"});
    ASSERT_TRUE(lab.waitReady()) << lab.errors();
    LiveWindow w;
    QTemporaryDir logs;
    for (const char* name : {"test.js", "bs_log.txt"})
        std::filesystem::create_symlink("/dev/full", logs.filePath(name).toStdString());
    w.core.reports().webScriptMinGapMs = 100;
    w.core.guarded([&] { w.core.FormCreate(); });
    w.core.settings().LogsOn = 1;
    w.core.settings().LogsDir = logs.path().toStdString() + "/";
    w.core.settings().GameCmdLine = "+set name Ash";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.core.master().MasterReady() && w.core.master().ListComplete(); }, 5000));
    const auto pinged = [&] {
        const auto& rows = w.core.list().FilteredServs;
        return rows.size() == 2 && rows[0].Ping != -1 && rows[1].Ping != -1;
    };
    EXPECT_TRUE(QTest::qWaitFor(pinged, 3000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.window.windowTitle() == "Tirvane - 2 servers / 7 players."; }, 2000));
    const std::string full = std::strerror(ENOSPC);
    ASSERT_FALSE(w.dialogs.errors.empty());
    for (const auto& e : w.dialogs.errors)
        EXPECT_EQ(e, full);
    // A refresh still comes in whole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.core.master().RefreshTimeOk(); }, 2000));
    w.core.guarded([&] { w.core.iRefreshClick(); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.core.master().ListComplete() && w.core.list().Servs.size() == 2; }, 3000));

    w.dialogs.errors.clear();
    w.core.DrawServs(); // a script is due at the close
    w.window.close();
    EXPECT_EQ(w.dialogs.errors,
              std::vector<std::string>{"Could not write the web script: " + full});
    EXPECT_NE(slurp(w.dir.filePath("bs_conf.ini").toStdString()).find("Port=7777"),
              std::string::npos);
    QSettings user(w.dir.filePath("BexilScanner/BexilScanner.conf"), QSettings::IniFormat);
    EXPECT_EQ(user.value("Command Line").toString(), "+set name Ash");
    EXPECT_EQ(user.value("Logs").toInt(), 1);
}

// Kesh Hollow is full at the first list and has 5 players from the lab's
// second list answer on. Ticked through the list's menu, it gives one
// balloon and one sound however many automatic refreshes follow; the
// watched list is in the user store after the close and back at the next start.
TEST(WindowAgainstLab, AWatchedFullServerThatFreesGivesOneBalloonAndOneSound) {
    labtest::TempFile fixture("127.0.0.2 | ^1Kesh^7 Hollow | kel  | 0 | 8 | 8 | 10\n"
                              "127.0.0.3 | Vorn Keep        | vorn | 3 | 8 | 8 | 30\n");
    labtest::TempFile loads("list 2 | 127.0.0.2 | 5\n");
    labtest::Lab lab({"--fixture", fixture.path(), "--loads", loads.path(), "--no-debug"});
    ASSERT_TRUE(lab.waitReady()) << lab.errors();
    LiveWindow w;
    w.core.guarded([&] { w.core.FormCreate(); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.core.master().MasterReady() && w.core.master().ListComplete(); }, 5000));
    ASSERT_EQ(w.core.list().Servs.size(), 2u);
    ASSERT_EQ(w.core.list().Servs[0].Load, "8/8");

    QTest::mouseClick(w.window.findChild<QWidget*>("imServs"), Qt::LeftButton, {}, QPoint(30, 5));
    auto* watch = w.window.findChild<QAction*>("pbWatch");
    ASSERT_NE(watch, nullptr);
    watch->trigger();
    ASSERT_EQ(w.core.watch().addresses(), std::vector<std::string>{"127.0.0.2"});
    // Refresh is off: the status bar says how to be told.
    EXPECT_EQ(w.panel(0), "Watching: turn on Autorefresh to be told");
    w.core.settings().RefreshRate = 1;

    ASSERT_TRUE(QTest::qWaitFor([&] { return w.count(w.masterLines(lab), "<- ?G") >= 4; }, 10000))
        << lab.output();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.core.master().ListComplete(); }, 3000));
    QTest::qWait(100);
    EXPECT_TRUE(lab.waitForLine("master: loads line 1: 127.0.0.2 now 5/8 (list 2)", 1s));
    EXPECT_EQ(w.core.list().Servs[0].Load, "5/8");
    ASSERT_EQ(w.desktop.balloons.size(), 1u);
    EXPECT_EQ(w.desktop.balloons[0].text, "Free slot: Kesh Hollow (5/8)");
    EXPECT_EQ(w.desktop.balloons[0].title, "Watched server");
    EXPECT_EQ(w.desktop.sounds, std::vector<std::string>{"Sound01"});

    w.core.settings().RefreshRate = 0;
    w.window.close();
    QSettings stored(w.dir.filePath("BexilScanner/BexilScanner.conf"), QSettings::IniFormat);
    EXPECT_EQ(stored.value("Watched servers").toString(), "127.0.0.2");

    // The next start, with the user store the first one left.
    LiveWindow next;
    QDir().mkpath(next.dir.filePath("BexilScanner"));
    ASSERT_TRUE(QFile::copy(w.dir.filePath("BexilScanner/BexilScanner.conf"),
                            next.dir.filePath("BexilScanner/BexilScanner.conf")));
    next.core.guarded([&] { next.core.FormCreate(); });
    EXPECT_EQ(next.core.watch().addresses(), std::vector<std::string>{"127.0.0.2"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return next.core.master().ListComplete(); }, 5000));
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->actions().at(3)->isChecked());
        menu->close();
    });
    QTest::mouseClick(next.window.findChild<QWidget*>("imServs"), Qt::RightButton, {},
                      QPoint(30, 5));
    // Free at its first list after the start: nothing to tell.
    EXPECT_TRUE(next.desktop.balloons.empty());
}

} // namespace
} // namespace bexil::test
