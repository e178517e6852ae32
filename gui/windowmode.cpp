// The window: the platform layer on Qt, the main window, the hub, the two
// dialogs, and the event loop until the main window has closed.
#include "gui/windowmode.h"

#include "entry/configplace.h"
#include "entry/historyplace.h"
#include "entry/options.h"
#include "entry/runstats.h"
#include "entry/sessionplatform.h"
#include "entry/termsignals.h"
#include "entry/testknobs.h"
#include "gui/about.h"
#include "gui/mainwindow.h"
#include "gui/setup.h"
#include "hub/scanner.h"
#include "platform/qt/fonts.h"
#include "platform/qt/qimagecanvas.h"
#include "platform/qt/qtbus.h"
#include "platform/qt/qtdesktop.h"
#include "platform/qt/qtdialogs.h"
#include "platform/qt/qtnotices.h"
#include "platform/qt/qtprocess.h"
#include "platform/qt/qttcp.h"
#include "platform/qt/x11windows.h"

#include <QApplication>
#include <QDir>
#include <QPalette>

#include <cstdio>

namespace bexil {

namespace {

int runWindow(QApplication& app, const Options& options, QtBusService& bus) {
    const CopyFacts facts = copyFacts(options.configDir);
    const QString dir = iniFolder(facts);
    // The user's folder may not exist yet, and the settings file is saved before the user store.
    if (dir == facts.userFolder) QDir().mkpath(dir);
    loadBundledFonts();
    // Message boxes and dialogs share the window's font, as the system's own do.
    QApplication::setFont(windowFont());

    SessionPlatform platform(app, dir);
    MessageQueue& queue = platform.queue;
    QtDialogs dialogs(QString::fromLatin1(kAppTitle));
    QtDesktop desktop;
    QImageCanvas canvas(kListWidth, kListHeight, app.devicePixelRatio());
    TfmBScanner window(canvas);
    dialogs.setParentWidget(&window);
    desktop.setTrayIcon(window.trayIcon());

    QtProcessStarter processes;
    X11Windows windows;
    QtTcpFactory tcp;
    QtNotices notices(QString::fromLatin1(kAppTitle), QString::fromLatin1(appId()));
    notices.setAfterAction([&queue] { queue.wake(); });
    // Without a session bus the notices are balloons and nobody is told.
    const bool onBus = QtBusService::busThere();
    if (const uint32_t secs = testDeadPeerSeconds()) tcp.deadPeer = shortDeadPeerLimits(secs);
    Scanner core(Env{platform.clock, queue, platform.watcher, platform.timers, platform.ini,
                     platform.user, dialogs, desktop, canvas, window, processes, windows, tcp,
                     window, onBus ? &notices : nullptr, onBus ? &bus : nullptr});
    bus.setCalls(&core, [&queue] { queue.wake(); });
    // Until the Setup dialog has its nick field, the field holds what it is
    // filled with: the stored nick.
    // The Setup dialog's nick field as it stands, confirmed or not.
    window.setNickField([&core] { return core.setup.text(FieldNick); });
    if (!options.master.empty())
        core.net().MasterHost = core.session().masterOverride = options.master;
    const QColor grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    core.disabledText = Rgb{uint8_t(grey.red()), uint8_t(grey.green()), uint8_t(grey.blue())};
    setUpHistory(core.session(), options);
    if (const uint32_t ms = testReconnectMs()) core.Timer2->setInterval(ms);
    if (const int cap = testReceiveBufferCap()) core.net().udpReceiveCap = cap;
    if (const uint32_t secs = testDeadPeerSeconds())
        core.net().deadPeer = shortDeadPeerLimits(secs);
    window.setCore(&core);
    core.lazyRender = true;
    core.reports().webScriptMinGapMs = 100;
    core.reports().writeInBackground();
    window.setAfterEvent([&queue] { queue.wake(); });
    core.guarded([&] { core.FormCreate(); });
    window.restorePlacement();
    RunStats stats;
    if (options.stats) {
        stats.attach(queue, core.session());
        stats.watchStalls();
        window.afterListPaint = [&stats] { stats.painted(); };
    }

    TfmSetup setup(core, &window);
    setup.setAfterEvent([&queue] { queue.wake(); });
    TfmAbout about(desktop, &window);
    window.setDialogs(&setup, &about);

    QObject::connect(&window, &TfmBScanner::closed, &app, &QCoreApplication::quit);
    TermSignals term([&window, &stats] {
        stats.closing();
        window.close();
    });
    window.show();
    queue.onIdle = [&core] { core.guarded([&core] { core.flushDeferred(); }); };
    // What start-up drew waits for the first idle moment.
    queue.wake();
    const int code = app.exec();
    queue.onIdle = nullptr;
    bus.setCalls(nullptr, nullptr);
    if (options.stats) {
        stats.finish();
        std::fputs(stats.report().c_str(), stderr);
    }
    return code;
}

} // namespace

int runWindowMode(int argc, char** argv, const Options& options) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kAppTitle));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(appId()));
    QApplication::setQuitOnLastWindowClosed(false);
    // One window per session: a second start shows the first and leaves.
    QtBusService bus;
    if (QtBusService::busThere() && !bus.claim() && runningwindow::show()) return 0;
    return runWindow(app, options, bus);
}

} // namespace bexil
