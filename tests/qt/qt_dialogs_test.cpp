// The About and Setup dialogs and the command line.
#include "entry/options.h"
#include "gui/about.h"
#include "gui/setup.h"
#include "tests/support/fakes.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace bexil;
using namespace bexil::test;

namespace {

// Checks the About dialog's layout, painting and clicks, the Setup dialog's shell, and then the
// parsing of the command line with its usage text. The dialogs run on fakes: FakeDesktop keeps the
// addresses it was asked to open in urls, and Rig supplies the core that Setup needs. Widgets are
// found by object name, so the names in the tables must match those the dialogs give. A dialog is
// built afresh for each click, since a click may close it.
TEST(About, ItemsSitAtTheirPlacesInTheirColours) {
    FakeDesktop desktop;
    TfmAbout about(desktop);
    EXPECT_EQ(about.size(), QSize(322, 325));
    EXPECT_TRUE(about.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(about.palette().color(QPalette::Window), QColor(82, 95, 112));
    struct Item {
        const char* name;
        QRect rect;
        const char* text; // null: not checked
        QColor colour;
        bool bold;
    };
    const QColor light(248, 248, 244), heading(221, 195, 176), white(255, 255, 255);
    const Item items[] = {
        {"Label1", {0, 126, 319, 23}, "Tirvane - Bexil Scanner v1.3", light, false},
        {"Label2", {0, 155, 319, 19}, "Programming: ", heading, true},
        {"Label3", {0, 170, 319, 16}, nullptr, light, true},
        {"Label4", {0, 194, 319, 21}, "Design:", heading, true},
        {"Label5", {0, 208, 319, 16}, nullptr, white, true},
        {"Label6", {0, 232, 319, 20}, "Thanx to:", heading, true},
        {"Label7", {0, 247, 319, 17}, nullptr, white, true},
        {"Label8", {0, 260, 319, 17}, nullptr, white, true},
        {"Label9", {0, 274, 319, 17}, nullptr, white, true},
        {"Label10", {8, 307, 96, 13}, nullptr, white, true},
        {"Label11", {192, 307, 123, 13}, nullptr, white, true},
    };
    for (const auto& i : items) {
        SCOPED_TRACE(i.name);
        auto* label = about.findChild<QLabel*>(i.name);
        // Stops the test here, as the lines below use the pointer.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->geometry(), i.rect);
        // A null text only skips the comparison; the label must still hold some text and fit it in
        // its width.
        if (i.text) {
            EXPECT_EQ(label->text(), i.text);
        }
        EXPECT_FALSE(label->text().isEmpty());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), i.colour);
        EXPECT_EQ(label->font().bold(), i.bold);
        // Every text fits its label.
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), i.rect.width());
    }
    // pixelSize() is -1 for a font sized in points, so this also holds the title to a size in
    // pixels.
    EXPECT_EQ(about.findChild<QLabel*>("Label1")->font().pixelSize(), 19);
    auto* picture = about.findChild<QLabel*>("Image1");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 321, 121));
    // A picture that failed to load would be a null pixmap of size 0 by 0.
    EXPECT_EQ(picture->pixmap().size(), QSize(321, 121)) << "the JPEG decoded";
}

// The dialog is 322 by 325, so its far corner is (321, 324). The picture covers x 0 to 320 and y 0
// to 120, so black at (160, 0) means that the frame is painted over it. The last point lies inside
// the frame and below the picture, where the background shows.
TEST(About, HasABlackFrameOverThePicture) {
    FakeDesktop desktop;
    TfmAbout about(desktop);
    const QImage shot = about.grab().toImage();
    for (QPoint p :
         {QPoint(0, 0), QPoint(321, 0), QPoint(0, 324), QPoint(321, 324), QPoint(160, 0)})
        EXPECT_EQ(shot.pixel(p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
    EXPECT_EQ(shot.pixel(5, 200), qRgb(82, 95, 112));
}

TEST(About, LinksOpenTheirAddressAndOtherClicksClose) {
    struct Case {
        const char* target;
        std::vector<std::string> urls;
        bool closes;
    };
    const std::string mail = std::string("mailto:") + TfmAbout::mailAddress();
    const Case cases[] = {
        {"Label10", {TfmAbout::webAddress()}, false},
        {"Label11", {mail}, false},
        {"Image1", {}, true},
        {"Label2", {}, true},
        {"fmAbout", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        FakeDesktop desktop;
        TfmAbout about(desktop);
        about.show();
        // The dialog must be on screen before the click: one never shown would also be "not
        // visible" afterwards and pass for closed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        // findChild() looks through the descendants only, so the dialog itself has to be matched
        // by its own name.
        QWidget* w = about.objectName() == c.target ? &about : about.findChild<QWidget*>(c.target);
        ASSERT_NE(w, nullptr);
        // The std::string makes this compare the text and not two pointers. Positions count from
        // the clicked widget's corner: (5, 300) lies between Label9, which ends at y 290, and
        // Label10, which starts at 307, so it meets the bare dialog.
        const QPoint at = c.target == std::string("fmAbout") ? QPoint(5, 300) : QPoint(3, 3);
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
        EXPECT_EQ(desktop.urls, c.urls);
        EXPECT_EQ(about.isVisible(), !c.closes);
        if (c.closes) {
            EXPECT_EQ(about.result(), QDialog::Accepted);
        }
    }
}

TEST(Setup, ShellHasItsSizeAndTheOkButton) {
    Rig rig;
    TfmSetup setup(rig.core());
    EXPECT_EQ(setup.windowTitle(), "Setup");
    EXPECT_EQ(setup.size(), QSize(376, 283));
    QPushButton* ok = setup.okButton();
    // mapTo() gives the place in the dialog's coordinates, whatever container the button sits in.
    EXPECT_EQ(QRect(ok->mapTo(&setup, QPoint(0, 0)), ok->size()), QRect(150, 254, 75, 25));
    EXPECT_TRUE(ok->isDefault());
    // exec() does not return until the dialog is closed, so the click is queued first and runs
    // once exec() has its event loop going.
    QTimer::singleShot(0, ok, [ok] { ok->click(); });
    EXPECT_EQ(setup.exec(), QDialog::Accepted);
}

TEST(Options, CommandLine) {
    struct Case {
        const char* name;
        QStringList args;
        QString configDir;
        std::string master;
        bool help;
        bool error;
    };
    // Both spellings of a value, after a space or after "=", may be mixed on one line. A value
    // left out and an empty one are both errors, and so is a word that belongs to no option.
    const Case cases[] = {
        {"nothing", {}, "", "", false, false},
        {"config dir", {"--config-dir", "/tmp/x"}, "/tmp/x", "", false, false},
        {"config dir with =", {"--config-dir=/tmp/y"}, "/tmp/y", "", false, false},
        {"master", {"--master", "127.0.0.1"}, "", "127.0.0.1", false, false},
        {"both", {"--master=lab", "--config-dir", "d"}, "d", "lab", false, false},
        {"help", {"--help"}, "", "", true, false},
        {"missing value", {"--master"}, "", "", false, true},
        {"empty value", {"--config-dir="}, "", "", false, true},
        {"unknown", {"--colour"}, "", "", false, true},
        {"stray word", {"hello"}, "", "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Options o = parseOptions(c.args);
        EXPECT_EQ(o.error.isEmpty(), !c.error) << o.error.toStdString();
        // After an error the other fields are not looked at, so the table's values for them mean
        // nothing in those rows.
        if (c.error) continue;
        EXPECT_EQ(o.configDir, c.configDir);
        EXPECT_EQ(o.master, c.master);
        EXPECT_EQ(o.help, c.help);
    }
    const QString usage = usageText("bexil-scanner", "/home/u/.config/BexilScanner/bs_conf.ini",
                                    "/home/u/.config/BexilScanner/BexilScanner.conf");
    // Only the presence of the options and of both file names is held fast; the wording may change
    // freely.
    for (const char* word :
         {"--config-dir", "--master", "--help", "bs_conf.ini", "BexilScanner.conf"})
        EXPECT_TRUE(usage.contains(word)) << word;
}

} // namespace
