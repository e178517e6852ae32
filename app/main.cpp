// Program entry: the command line picks the front, the window or the list
// without one.

#include "cli/historyquery.h"
#include "cli/listmode.h"
#include "entry/configplace.h"
#include "entry/options.h"
#include "gui/plotmode.h"
#include "gui/windowmode.h"
#include "platform/qt/qtuserstore.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kExitUsage = 2;

// Help needs no display and no application object.
int printHelp(const char* program, const bexil::Options& options) {
    const bexil::QtUserStore user;
    const QString name = QString::fromLocal8Bit(program ? program : "bexil-scanner");
    const QString ini =
        QDir(bexil::iniFolder(bexil::copyFacts(options.configDir))).filePath(bexil::kIniFileName);
    std::fputs(qPrintable(bexil::usageText(name, QDir::cleanPath(ini), user.location())), stdout);
    return 0;
}

// Qt would abort without a display; the list needs none.
bool displayGiven(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0)
            return true;
    return false;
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
    if (options.historyQuery != bexil::Options::NoQuery) return bexil::runHistoryQuery(options);
    if (options.list || !options.watch.empty()) return bexil::runListMode(argc, argv, options);
    // Offscreen: it needs no display, whatever the environment says.
    if (!options.plotFile.isEmpty()) return bexil::runPlotMode(argc, argv, options);
    if (!displayGiven(argc, argv)) {
        std::fputs("no display: use --list to print the servers, see --help\n", stderr);
        return kExitUsage;
    }

    return bexil::runWindowMode(argc, argv, options);
}
