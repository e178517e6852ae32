// Program entry: the platform layer on Qt, the main window, the core, the two
// dialogs, and the event loop until the main window has closed.
#include "app/about.h"
#include "app/core/scanner.h"
#include "app/listmode.h"
#include "app/mainwindow.h"
#include "app/options.h"
#include "app/runstats.h"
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
#include <cstring>

namespace {

constexpr int kExitUsage = 2;
const char* const kIniName = "bs_conf.ini";

bool hasArg(int argc, char** argv, const char* arg) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], arg) == 0) return true;
    return false;
}

// Help needs no display, so it runs before the widgets exist.
int printHelp(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bexil::QtUserStore user;
    std::fputs(
        qPrintable(bexil::usageText(QCoreApplication::arguments().value(0), user.location())),
        stdout);
    return 0;
}

int runWindow(QApplication& app, const bexil::Options& options) {
    using namespace bexil;
    const QString dir =
        options.configDir.isEmpty() ? QCoreApplication::applicationDirPath() : options.configDir;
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
    window.setNickField([&core] { return core.settings().ChatNick; });
    if (!options.master.empty()) core.net().MasterHost = options.master;
    window.setCore(&core);
    core.lazyRender = true;
    core.reports().webScriptMinGapMs = 100;
    window.setAfterEvent([&queue] { queue.wake(); });
    core.guarded([&] { core.FormCreate(); });
    RunStats stats;
    if (options.stats) {
        stats.attach(queue, core);
        window.afterListPaint = [&stats] { stats.painted(); };
    }

    TfmSetup setup(&window);
    TfmAbout about(desktop, &window);
    window.setDialogs(&setup, &about);

    QObject::connect(&window, &TfmBScanner::closed, &app, &QCoreApplication::quit);
    TermSignals term([&window] { window.close(); });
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
    if (bexil::wantsListMode(argc, argv)) return bexil::runListMode(argc, argv);
    if (hasArg(argc, argv, "--help") || hasArg(argc, argv, "-h")) return printHelp(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(bexil::kAppTitle));
    QApplication::setQuitOnLastWindowClosed(false);

    QStringList args = QCoreApplication::arguments();
    const QString program = args.isEmpty() ? QStringLiteral("bexil-scanner") : args.takeFirst();
    const bexil::Options options = bexil::parseOptions(args);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "%s\nTry '%s --help'.\n", qPrintable(options.error),
                     qPrintable(program));
        return kExitUsage;
    }
    return runWindow(app, options);
}
