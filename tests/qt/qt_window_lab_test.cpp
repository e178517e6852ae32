// The real window on the real platform layer (sockets, timers, clock, event
// loop) against the lab on loopback: what the master server receives, and what
// the user sees in the status bar and the caption.
#include "app/controls.h"
#include "app/core/scanner.h"
#include "app/mainwindow.h"
#include "lab_test_support.h"
#include "platform/inifile.h"
#include "platform/qt/qimagecanvas.h"
#include "platform/qt/qtqueue.h"
#include "platform/qt/qttimer.h"
#include "platform/qt/qtuserstore.h"
#include "platform/qt/qtwatcher.h"
#include "tests/support/fakes.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace bexil::test {
namespace {

using namespace std::chrono_literals;

const char* const kFixture = "127.0.0.2 | ^1Red | kel | 0 | 2 | 8 | 10\n"
                             "127.0.0.3 | Blue  | vey | 3 | 5 | 8 | 30\n";

struct LiveWindow {
    LiveWindow() {
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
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
    std::vector<std::string> masterLines(labtest::TLab& lab) const {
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
    labtest::TTempFile fixture(kFixture);
    labtest::TLab lab({"--fixture", fixture.path(), "--no-debug", "--close-after", "2500"});
    ASSERT_TRUE(lab.waitReady()) << lab.errors();
    LiveWindow w;
    w.core.guarded([&] { w.core.FormCreate(); });

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.core.master().MasterReady && w.core.master().ListComplete; }, 5000));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.core.master().RefreshTimeOk; }, 2000));
    w.core.guarded([&] { w.core.iRefreshClick(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.count(w.masterLines(lab), "<- ?G") == 2; }, 2000));

    // The lab closes the connection: the caption says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.windowTitle() == "Disconnected"; }, 5000))
        << w.window.windowTitle().toStdString();
    EXPECT_TRUE(w.core.master().Disconnected);
    EXPECT_TRUE(w.core.Timer2->enabled());

    // The next reconnect tick starts over from the same local port.
    w.core.Timer2->onTimer();
    EXPECT_EQ(w.core.Caption.substr(0, 15), "Connecting... \xB9") << w.core.Caption;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.count(w.masterLines(lab), "<- ?V") == 2; }, 5000))
        << lab.output();
    EXPECT_EQ(w.count(w.masterLines(lab), "connect from 127.0.0.1:22001"), 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.core.master().MasterReady && w.core.master().ListComplete; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return w.window.windowTitle() == "Tirvane - 2 servers / 7 players."; }, 2000))
        << w.window.windowTitle().toStdString();
}

} // namespace
} // namespace bexil::test
