// --plot run as a script runs it: the program with no display and no
// platform chosen, writing the dialog's picture of a lab server with a day of
// history as PNG and as SVG, and its exits for an address never seen and for
// a history it cannot open.
#include "tests/support/history_week.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>

using namespace bexil;
using namespace bexil::test;

namespace {

// The code stays -1 when the program crashes or is killed, so it can't be taken for the exits 0, 1
// and 2 that the tests expect.
struct PlotRun {
    int code = -1;
    QString out, err;
};

// No display, no platform: the mode must choose its own.
PlotRun plot(const QStringList& args, const QString& dataHome = {}) {
    // Works on a copy of the environment, so the test process keeps its own variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The data folder goes too: a history of the user running the tests must not be read by a run
    // that names no file. Line by line only the test's own folder can come back below.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME"})
        env.remove(name);
    if (!dataHome.isEmpty()) env.insert("XDG_DATA_HOME", dataHome);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(BEXIL_SCANNER_EXE, args);
    PlotRun r;
    // This is also false when the program could not be started. ADD_FAILURE is used since the
    // ASSERT macros can't return from a function with a result; the caller then sees code -1.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "--plot did not end";
        return r;
    }
    // exitCode() means nothing after a crash, so the exit status is asked first.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QString q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

class Plot : public ::testing::Test {
  protected:
    // The history ends at the present moment and reaches one day back. A fatal failure here keeps
    // the test body from running on a missing database.
    void SetUp() override {
        LabHistory lab;
        lab.address = "127.0.0.10";
        lab.days = 1;
        lab.end = int64_t(std::time(nullptr));
        std::string error;
        ASSERT_TRUE(recordLabHistory(db.string(), lab, error)) << error;
    }
    // Must stand before db, whose initialiser reads dir.path.
    TempDir dir;
    std::filesystem::path db = dir.path / "history.sqlite";
};

// Counts pixels whose colour isn't pure white, leaving alpha out: 0xFFFFFFFF masks to 0xFFFFFF and
// adds 0, while a fully transparent 0x00000000 adds 1. An image to be counted therefore needs a
// white ground first.
int notWhite(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return n;
}

} // namespace

TEST_F(Plot, WritesThePictureAsPngOrSvgByTheEnding) {
    // The capital ending checks that the choice of format ignores case.
    const std::filesystem::path png = dir.path / "lab.png", svg = dir.path / "lab.SVG";
    const PlotRun a = plot({"--plot", q(png), "127.0.0.10", "--history-file", q(db)});
    EXPECT_EQ(a.code, 0) << a.err.toStdString();
    EXPECT_EQ(a.out, "");
    const QImage image(q(png), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(820, 600));
    // Lines, axes, cells and text, not a blank page.
    EXPECT_GT(notWhite(image), 20000);

    // The same request with the options in another order and the file joined by an equals sign, so
    // both spellings are covered.
    const PlotRun b = plot({"--history-file=" + q(db), "--plot", q(svg), "127.0.0.10"});
    EXPECT_EQ(b.code, 0) << b.err.toStdString();
    QSvgRenderer drawing(q(svg));
    ASSERT_TRUE(drawing.isValid());
    EXPECT_FALSE(drawing.defaultSize().isEmpty());
    EXPECT_EQ(drawing.viewBox(), QRect(0, 0, 820, 600));
    QFile file(q(svg));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("<?xml")) << text.left(40).toStdString();
    // Finding the title in the file shows that letters are stored as text and not as outlines, and
    // that the Cyrillic host name survives as UTF-8.
    EXPECT_TRUE(text.contains(QString::fromUtf8("History of Русский сервер №1: 1 day")));
    // Drawn again from the drawing at the PNG's size, it shows as much.
    QImage back(QSize(820, 600), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, and any left transparent would count as drawn.
    back.fill(Qt::white);
    QPainter painter(&back);
    drawing.render(&painter);
    painter.end();
    EXPECT_GT(notWhite(back), 20000);
}

TEST_F(Plot, ReadsTheDataFolderWhenNoFileIsGiven) {
    const std::filesystem::path home = dir.path / "data";
    std::filesystem::create_directories(home / "BexilScanner");
    // Moved and not copied: with nothing left at db, the picture can only come from the data
    // folder.
    std::filesystem::rename(db, home / "BexilScanner" / "history.sqlite");
    const std::filesystem::path png = dir.path / "lab.png";
    const PlotRun r = plot({"--plot", q(png), "127.0.0.10"}, q(home));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(QImage(q(png)).isNull());
}

TEST_F(Plot, ExitsOneWithoutSamplesAndTwoWithoutADatabase) {
    const std::filesystem::path png = dir.path / "none.png";
    // A real SQLite file starts with a fixed header, which a run of one letter lacks.
    spit(dir.path / "notes.sqlite", std::string(4096, 'z'));
    struct Case {
        const char* what;
        QString address, file;
        int code;
        QString line;
    };
    // The first line is given up to its newline and so is matched whole, given the single newline
    // counted below. The other two are only beginnings, since a reason may follow the path.
    const Case cases[] = {
        {"an address never seen", "127.0.0.11", q(db), 1,
         "bexil-scanner: no history of 127.0.0.11\n"},
        {"no such file", "127.0.0.10", q(dir.path / "missing.sqlite"), 2,
         "bexil-scanner: cannot open the history " + q(dir.path / "missing.sqlite")},
        {"not a database", "127.0.0.10", q(dir.path / "notes.sqlite"), 2,
         "bexil-scanner: cannot open the history " + q(dir.path / "notes.sqlite")},
    };
    for (const Case& c : cases) {
        const PlotRun r = plot({"--plot", q(png), c.address, "--history-file", c.file});
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_TRUE(r.err.startsWith(c.line)) << c.what << ": " << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << c.what << ": " << r.err.toStdString();
        // All cases share one picture path, so it must still be absent after each of them.
        EXPECT_FALSE(std::filesystem::exists(png)) << c.what;
    }
    // Reading left the file that is no database as it was.
    EXPECT_EQ(slurp(dir.path / "notes.sqlite"), std::string(4096, 'z'));
}

TEST_F(Plot, RefusesAnEndingItCannotWriteAndAMissingAddress) {
    struct Case {
        QStringList args;
        const char* error;
    };
    const Case cases[] = {
        {{"--plot", q(dir.path / "lab.jpg"), "127.0.0.10"}, "must end in .png or .svg"},
        {{"--plot", q(dir.path / "lab.png")}, "--plot needs a file and a server address"},
        {{"--plot", q(dir.path / "lab.png"), "127.0.0.10", "--list"}, "does not work with"},
    };
    for (const Case& c : cases) {
        // The database is a good one, so the refusal must come from the arguments. A history that
        // won't open exits with 2 as well, which is why the message is compared too.
        const PlotRun r = plot(c.args + QStringList{"--history-file", q(db)});
        EXPECT_EQ(r.code, 2) << c.error;
        EXPECT_TRUE(r.err.contains(c.error)) << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path / "lab.jpg"));
}
