// Program entry: the platform layer on Qt, the main window, the core, the two
// dialogs, and the event loop until the main window has closed.
#include "app/about.h"
#include "app/configplace.h"
#include "app/core/scanner.h"
#include "app/listmode.h"
#include "app/mainwindow.h"
#include "app/options.h"
#include "app/runstats.h"
#include "app/testknobs.h"
#include "app/setup.h"
#include "app/termsignals.h"
#include "platform/inifile.h"
#include "platform/qt/fonts.h"
#include "platform/qt/qimagecanvas.h"
#include "platform/qt/qtdesktop.h"
#include "platform/qt/qtdialogs.h"
#include "platform/qt/qtprocess.h"
#include "platform/qt/qtqueue.h"
#include "platform/qt/qttcp.h"
#include "platform/qt/qttimer.h"
#include "platform/qt/qtuserstore.h"
#include "platform/qt/qtwatcher.h"
#include "platform/qt/x11windows.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

constexpr int kExitUsage = 2;
const char* const kIniName = "bs_conf.ini";

// Help needs no display and no application object.
int printHelp(const char* program, const bexil::Options& options) {
    const bexil::QtUserStore user;
    const QString name = QString::fromLocal8Bit(program ? program : "bexil-scanner");
    const QString ini =
        QDir(bexil::iniFolder(bexil::copyFacts(options.configDir))).filePath(kIniName);
    std::fputs(qPrintable(bexil::usageText(name, QDir::cleanPath(ini), user.location())), stdout);
    return 0;
}

int runWindow(QApplication& app, const bexil::Options& options) {
    using namespace bexil;
    const CopyFacts facts = copyFacts(options.configDir);
    const QString dir = iniFolder(facts);
    // The user's folder may not exist yet, and the settings file is saved before the user store.
    if (dir == facts.userFolder) QDir().mkpath(dir);
    loadBundledFonts();
    // Message boxes and dialogs share the window's font, as the system's own do.
    QApplication::setFont(windowFont());

    SteadyClock clock;
    MessageQueue queue;
    bindQueueToQt(queue, &app);
    QtSocketWatcher watcher;
    QtTimerFactory timers;
    IniFile ini(QDir(dir).filePath(kIniName).toStdString());
    QtUserStore user;
    QtDialogs dialogs(QString::fromLatin1(kAppTitle));
    QtDesktop desktop;
    QImageCanvas canvas(kListWidth, kListHeight);
    TfmBScanner window(canvas);
    dialogs.setParentWidget(&window);
    desktop.setTrayIcon(window.trayIcon());

    QtProcessStarter processes;
    X11Windows windows;
    QtTcpFactory tcp;
    Scanner core(Env{clock, queue, watcher, timers, ini, user, dialogs, desktop, canvas, window,
                     processes, windows, tcp, window});
    // Until the Setup dialog has its nick field, the field holds what it is
    // filled with: the stored nick.
    // The Setup dialog's nick field as it stands, confirmed or not.
    window.setNickField([&core] { return core.setup.text(FieldNick); });
    if (!options.master.empty()) core.net().MasterHost = options.master;
    applyTestKnobs(core);
    window.setCore(&core);
    core.lazyRender = true;
    core.reports().webScriptMinGapMs = 100;
    core.reports().writeInBackground();
    window.setAfterEvent([&queue] { queue.wake(); });
    core.guarded([&] { core.FormCreate(); });
    RunStats stats;
    if (options.stats) {
        stats.attach(queue, core);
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
    if (options.stats) {
        stats.finish();
        std::fputs(stats.report().c_str(), stderr);
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    // Read before any application object: Qt ends the program when it finds
    // no display, and help, the version and a mistake need none.
    const bexil::Options options = bexil::parseOptions(bexil::commandLine(argc, argv));
    if (options.help) return printHelp(argv[0], options);
    if (options.version) {
        std::printf("%s\n", qPrintable(bexil::versionText()));
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(bexil::errorLine(options.error)));
        return kExitUsage;
    }
    if (options.list || !options.watch.empty()) return bexil::runListMode(argc, argv, options);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(bexil::kAppTitle));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(bexil::appId()));
    QApplication::setQuitOnLastWindowClosed(false);
    return runWindow(app, options);
}
