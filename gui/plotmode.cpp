// The dialog's picture for scripts: the same widget the window shows, drawn
// offscreen into a file.
#include "gui/plotmode.h"

#include "entry/historyplace.h"
#include "entry/options.h"
#include "gui/historyview.h"
#include "history/picture.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <ctime>

namespace bexil {

int runPlotMode(int argc, char** argv, const Options& options) {
    // Offscreen whatever the desktop: Qt would abort without a display, and
    // the charts need a whole QApplication, not just a QGuiApplication.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A script reads one line when something fails: Qt's own notes (no
    // runtime folder, what the offscreen platform lacks) stay out of it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    QApplication app(argc, argv);

    const QString path = historyFilePath(options);
    history::Picture picture = history::readPicture(
        QFile::encodeName(path).toStdString(), options.plotAddress, int64_t(std::time(nullptr)));
    if (const auto failed =
            historyReadFailed(picture.status, picture.error, path, options.plotAddress))
        return *failed;
    THistoryView view;
    view.setPicture(picture);
    QString error;
    if (!writeHistoryPicture(view, options.plotFile, error)) {
        std::fprintf(stderr, "bexil-scanner: %s\n", error.toLocal8Bit().constData());
        return kHistoryCannotOpen;
    }
    return 0;
}

} // namespace bexil
