#pragma once
// The real main window on the core, with the rest of the platform faked: a
// manual clock, recording dialogs and desktop, stores in memory.
#include "gui/mainwindow.h"
#include "hub/scanner.h"
#include "platform/qt/qimagecanvas.h"
#include "tests/support/fakes.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace bexil::test {

// A point inside a row of the list (its rows are 20 pixels high).
inline QPoint rowPoint(int row) {
    return QPoint(30, row * kRowHeight + 5);
}

struct WindowRig {
    // What the stores hold at start can be set before the start-up reads them.
    explicit WindowRig(const std::function<void(WindowRig&)>& beforeStart = {}) {
        window.setCore(&core);
        // Start-up connects; the refused connection stays on loopback.
        core.net().MasterHost = "127.0.0.1";
        if (beforeStart) beforeStart(*this);
        core.guarded([this] { core.FormCreate(); });
        window.restorePlacement();
        core.flushDeferred();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) ADD_FAILURE() << "window not exposed";
    }
    ~WindowRig() { window.setCore(nullptr); }

    template <class T = QWidget> T* control(const char* name) const {
        return window.findChild<T*>(name);
    }
    // Opens the list's menu with a right click on a row (which selects it),
    // lets `use` look at its items (by name) and closes it.
    void withMenu(const std::function<void(std::map<QString, QAction*>&)>& use, int row = 0) {
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            opened = true;
            std::map<QString, QAction*> items;
            for (QAction* a : menu->actions())
                if (!a->objectName().isEmpty()) items[a->objectName()] = a;
            use(items);
            menu->close();
        });
        QTest::mouseClick(control("imServs"), Qt::RightButton, {}, rowPoint(row));
        EXPECT_TRUE(opened) << "the menu opened";
    }
    // These rows as a complete list shows them, the gates open.
    void showList(const std::vector<TServ>& rows) {
        // First: the version's request for a list empties it.
        feedVersion(core);
        feedEndOfList(core);
        core.list().Servs = rows;
        core.list().reindex();
        core.DrawServs();
        core.flushDeferred();
    }
    // A server list with the gates open (the time gate only once the
    // cool-down is over), row 0 selected.
    void listWithSelection(bool cooldownOver = true) {
        if (cooldownOver) {
            openRefresh(core, clock);
        } else {
            feedVersion(core);
            feedEndOfList(core);
        }
        TServ s;
        s.IP = "127.0.0.2:10003";
        s.HostName = "^1Red^7Plain";
        s.Map = "vashra";
        s.GameType = "DM";
        s.Load = "3/8";
        core.list().Servs = {s};
        core.list().reindex();
        core.list().FilteredServs = {s};
        core.list().SelectedServ = 0;
        core.list().SelectedIP = s.IP;
    }

    ManualClock clock{1000000};
    MessageQueue queue;
    NullWatcher watcher;
    ManualTimerFactory timers;
    MemoryIni ini;
    MemoryUserStore user;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    // At the screen's pixel ratio, as the program makes it.
    QImageCanvas canvas{kListWidth, kListHeight, qApp->devicePixelRatio()};
    TfmBScanner window{canvas};
    Journal journal;
    FakeProcesses processes{journal};
    FakeWindows windows{journal};
    FakeTcpFactory tcp;
    Scanner core{Env{clock, queue, watcher, timers, ini, user, dialogs, desktop, canvas, window,
                     processes, windows, tcp, window}};
};

} // namespace bexil::test
