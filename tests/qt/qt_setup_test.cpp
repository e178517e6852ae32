// The Setup dialog's widgets on the core (platform faked, offscreen): its
// controls at their places, the filling shown, clicks and keys reaching the
// core once, the drawn list following the boxes, and OK, close and Escape.
#include "gui/controls.h"
#include "gui/setup.h"
#include "platform/cp1251.h"
#include "platform/qt/cp1251.h"
#include "platform/qt/qtuserstore.h"
#include "serverlist/tserv.h"
#include "tests/support/fakes.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace bexil;
using namespace bexil::test;
namespace fs = std::filesystem;

namespace {

struct Server {
    const char* ip;
    const char* host;
    char type;
};
// Each server has a game type of its own, so one filter box hides exactly one of them. Only the
// first host carries colour codes, and its capitals K and H occur in no other host name here,
// which colourOf relies on.
const Server kServers[] = {
    {"10.0.0.1", "^1Kesh ^4Hollow", '0'}, // DM
    {"10.0.0.2", "Vorn Ridge", '2'},      // TDM
    {"10.0.0.3", "Ulma Gate", '3'},       // CTF
};

// The dialog on a core with three servers listed; every handler's deferred
// drawing is done at once, as the program's idle moment does it.
struct SetupRig {
    // The order matters: the servers are listed first, then the stored settings are changed, and
    // only then is the dialog built, so that its filling reads those settings.
    explicit SetupRig(const std::function<void(Settings&)>& stored = {}) {
        rig.connectedWithVersion();
        for (const Server& s : kServers)
            rig.feed(Rig::record(s.ip, s.host, "vashra", s.type, '1', '8'));
        if (stored) stored(core.settings());
        // Taken after the servers were fed and before the dialog exists, so redraws() counts from
        // the dialog's own filling onwards.
        redrawsBefore = rig.window.scrollBarSets;
        dialog = std::make_unique<TfmSetup>(core);
        dialog->setAfterEvent([this] { core.flushDeferred(); });
        // Wipes what feeding the servers drew; the flush that follows leaves only the drawing
        // asked for while the dialog was filled.
        rig.canvas.reset();
        core.flushDeferred();
    }
    void show() {
        dialog->show();
        dialog->activateWindow();
        // Focus changes and key presses count on an active window, so the wait comes before any of
        // them.
        if (!QTest::qWaitForWindowActive(dialog.get())) ADD_FAILURE() << "dialog not active";
    }
    // Looks a child up by object name and type, so a control of another class is reported as
    // missing too. The result is null then, and a caller that goes on must check it.
    template <class T = QWidget> T* control(const char* name) const {
        T* w = dialog->findChild<T*>(name);
        if (!w) ADD_FAILURE() << "no control " << name;
        return w;
    }
    QLineEdit* edit(const char* name) const { return control<QLineEdit>(name); }
    QCheckBox* box(const char* name) const { return control<QCheckBox>(name); }
    TSpinEdit* spin() const { return control<TSpinEdit>("seAref"); }
    QWidget* currentPage() const { return control<QTabWidget>("pcSetup")->currentWidget(); }
    // A redraw is recognised by the fake window's scroll bar being set, which is counted there.
    int redraws() const { return rig.window.scrollBarSets - redrawsBefore; }
    // Six pixels from the left edge and at half height, which falls on the square of a check box
    // however wide the widget is; in a box 17 high that is the point (6, 8).
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
    // Selects all, deletes, then types, so an empty text just clears the field. The keys go to the
    // widget itself, which lets a test fill a field on a page that isn't in front.
    void retype(QWidget* w, const QString& text) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Backspace);
        // keyClicks aborts on letters beyond Latin-1: one key event each.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), {});
    }
    // The host names drawn in the list, codes removed.
    std::set<std::string> drawnHosts() const {
        std::set<std::string> hosts;
        for (const Server& s : kServers) {
            // The canvas holds the letters without their codes: "^1Kesh ^4Hollow" is looked for as
            // "Kesh Hollow".
            const std::string clean = stripcodes(s.host);
            // Tries each pixel row, so the test needs no knowledge of row heights; the set folds a
            // name found more than once.
            for (int y = 0; y < kListHeight; ++y)
                if (rig.canvas.textAt(y).find(clean) != std::string::npos) hosts.insert(clean);
        }
        return hosts;
    }
    // The colour of the last glyph drawn for a letter found once in the list.
    Rgb colourOf(char letter) const {
        // Goes backwards because a later glyph covers an earlier one. A letter that was never
        // drawn gives a default colour.
        for (auto it = rig.canvas.glyphs.rbegin(); it != rig.canvas.glyphs.rend(); ++it)
            if (it->ch == uint8_t(letter)) return it->colour;
        return {};
    }
    void redraw() {
        // Without the reset, names from an earlier drawing would still be found. The flush is
        // needed because the drawing is deferred.
        rig.canvas.reset();
        core.DrawServs();
        core.flushDeferred();
    }

    // The members' order is a rule: core refers into rig, and dialog, built on core, comes last so
    // that it is destroyed first.
    Rig rig;
    Scanner& core = rig.core();
    int redrawsBefore = 0;
    std::unique_ptr<TfmSetup> dialog;
};

// The history's box and limits: filled from the settings, taken at OK, a
// limit out of range shown back as it was kept.
TEST(SetupDialog, HistoryControlsTakenAtOk) {
    // HistoryMiB is left alone, so its field shows the default of 256.
    SetupRig r([](Settings& s) {
        s.SaveHistory = 1;
        s.HistoryDays = 14;
    });
    r.show();
    r.control<QTabWidget>("pcSetup")->setCurrentWidget(r.control("tsRefresh"));
    EXPECT_TRUE(r.box("cbSaveHistory")->isChecked());
    EXPECT_EQ(r.edit("edHistoryDays")->text(), "14");
    EXPECT_EQ(r.edit("edHistoryMiB")->text(), "256");
    r.click(r.box("cbSaveHistory"));
    r.retype(r.edit("edHistoryDays"), "90");
    // Not a number, so OK stores the 90 days, keeps 256 for the size and writes 256 back into the
    // field.
    r.retype(r.edit("edHistoryMiB"), "x");
    // Only OK takes them.
    EXPECT_EQ(r.core.settings().SaveHistory, 1);
    EXPECT_EQ(r.core.settings().HistoryDays, 14);
    QTest::mouseClick(r.dialog->okButton(), Qt::LeftButton);
    EXPECT_EQ(r.core.settings().SaveHistory, 0);
    EXPECT_EQ(r.core.settings().HistoryDays, 90);
    EXPECT_EQ(r.core.settings().HistoryMiB, 256);
    EXPECT_EQ(r.edit("edHistoryMiB")->text(), "256");
}

TEST(SetupDialog, ControlsSitAtTheirPlaces) {
    SetupRig r;
    TfmSetup& d = *r.dialog;
    // Read before the dialog is shown, so this is the place it gives itself when built.
    EXPECT_EQ(d.pos(), QPoint(588, 265));
    r.show();
    EXPECT_EQ(d.windowTitle(), "Setup");
    EXPECT_EQ(d.size(), QSize(376, 283));
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "fixed size";
    const Qt::WindowFlags flags = d.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    auto* pages = r.control<QTabWidget>("pcSetup");
    ASSERT_EQ(pages->count(), 4);
    const char* const captions[] = {"Fight", "Filter", "Other", "Chat"};
    const char* const names[] = {"tsFight", "tsFilter", "tsRefresh", "TabSheet1"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(pages->tabText(k), captions[k]);
        EXPECT_EQ(pages->widget(k)->objectName(), names[k]);
    }
    // The last tab is the one in front when the dialog opens.
    EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet1");
    EXPECT_EQ(pages->geometry(), QRect(0, 0, 376, 250));
    // A page gets its size when first shown.
    for (int k = 0; k < 4; ++k)
        pages->setCurrentIndex(k);

    // The rectangle is relative to the named parent: cbDM at (8, 27) in gbFilter, itself at (8,
    // 3), lies at (16, 30) on its page. A null text means that the caption isn't compared.
    struct Place {
        const char* name;
        const char* parent;
        QRect rect; // an empty size: only the place is given
        const char* text;
    };
    const Place places[] = {
        {"lZelkpath", "tsFight", {2, 13, 0, 0}, "Zelk exe file:"},
        {"Label4", "tsFight", {146, 12, 0, 0}, R"(e.g. "/usr/games/zelk")"},
        {"edZelkPath", "tsFight", {2, 26, 285, 21}, nullptr},
        {"bBrowseGame", "tsFight", {291, 26, 75, 21}, "Browse..."},
        {"Label1", "tsFight", {2, 58, 0, 0}, "Command Line:"},
        {"Label5", "tsFight", {176, 58, 0, 0}, R"(e.g. "+game vashra")"},
        {"edCmdLine", "tsFight", {2, 72, 285, 21}, nullptr},
        {"Label2", "tsFight", {0, 100, 0, 0}, "Output log and script:"},
        {"Label7", "tsFight", {148, 100, 0, 0}, R"(a folder, e.g. "~/public_html/")"},
        {"edZelkLogs", "tsFight", {2, 118, 285, 21}, nullptr},
        {"bBrowseLogs", "tsFight", {291, 118, 75, 21}, "Browse..."},
        {"gbFilter", "tsFilter", {8, 3, 273, 134}, "Filter"},
        {"StaticText1", "gbFilter", {8, 12, 0, 0}, "Do not show servers with game type:"},
        {"cbDM", "gbFilter", {8, 27, 0, 0}, "Deathmatch"},
        {"cbTDM", "gbFilter", {8, 44, 0, 0}, "Team Deathmatch"},
        {"cbCTF", "gbFilter", {8, 61, 0, 0}, "Capture The Flag"},
        {"cbRail", "gbFilter", {8, 78, 0, 0}, "Rail Arena"},
        {"cbPrac", "gbFilter", {8, 95, 0, 0}, "Practice"},
        {"cbDOM", "gbFilter", {8, 112, 0, 0}, "Domination"},
        {"cbAutoref", "tsRefresh", {3, 8, 78, 17}, "Autorefresh"},
        {"seAref", "tsRefresh", {80, 5, 49, 22}, nullptr},
        {"Label3", "tsRefresh", {134, 8, 0, 0}, "Sec."},
        {"cbAllow", "tsRefresh", {3, 33, 0, 0}, "Allow Bexil Invite"},
        {"cbColors", "tsRefresh", {3, 56, 0, 0}, "Coloured letters"},
        {"cbLogs", "tsRefresh", {3, 80, 0, 0}, "Save logs"},
        {"lMaster", "tsRefresh", {3, 130, 0, 0}, "Master server:"},
        {"lMasterExample", "tsRefresh", {146, 130, 0, 0}, R"(e.g. "bexil.zelk.ru")"},
        {"edMaster", "tsRefresh", {3, 146, 285, 21}, nullptr},
        {"cbSaveHistory", "tsRefresh", {3, 176, 0, 0}, "Save history"},
        {"edHistoryDays", "tsRefresh", {104, 174, 37, 19}, nullptr},
        {"lHistoryDays", "tsRefresh", {144, 177, 0, 0}, "days"},
        {"edHistoryMiB", "tsRefresh", {174, 174, 45, 19}, nullptr},
        {"lHistoryMiB", "tsRefresh", {222, 177, 0, 0}, "MiB"},
        {"Label8", "TabSheet1", {8, 8, 0, 0}, "Nick"},
        {"NikEdit", "TabSheet1", {8, 24, 129, 21}, nullptr},
        {"Label9", "TabSheet1", {8, 56, 0, 0}, "IP adres"},
        {"HostEdit", "TabSheet1", {8, 72, 89, 21}, nullptr},
        {"Label10", "TabSheet1", {96, 56, 0, 0}, "Port"},
        {"PortEdit", "TabSheet1", {96, 72, 41, 21}, nullptr},
        {"Panel1", "fmSetup", {0, 250, 376, 33}, nullptr},
        {"bbOK", "Panel1", {150, 4, 75, 25}, "OK"},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        QWidget* w = r.control(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), p.parent);
        // QRect calls a rectangle without width or height empty. So {2, 13, 0, 0} compares only
        // the point (2, 13), while {2, 26, 285, 21} compares all four numbers.
        if (p.rect.isEmpty())
            EXPECT_EQ(w->pos(), p.rect.topLeft());
        else
            EXPECT_EQ(w->geometry(), p.rect);
        // Everything lies inside the page or box that holds it.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()))
            << w->geometry().right() << " " << w->parentWidget()->width();
        QString text;
        // A widget is at most one of these three kinds. For others, such as the edits and the
        // panel, the text stays empty and their null entry skips the comparison.
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
        if (p.text) {
            EXPECT_EQ(text, p.text);
        }
    }
    QPushButton* ok = d.okButton();
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(ok->icon().isNull()) << "the tick";
    // The filter boxes stand 17 apart, at 27, 44 and so on to 112. At a height of 17 they touch
    // without overlapping, and the last ends at 129, inside the group's 134.
    EXPECT_EQ(r.control<QCheckBox>("cbDM")->height(), 17);
}

TEST(SetupDialog, ShowsTheFillingWhoseHandlersRanOnce) {
    SetupRig r([](Settings& s) {
        // The settings hold text as Windows-1251, one byte for each letter, and the field must
        // show it as Unicode.
        s.ChatNick = "\xC0\xF0\xE8\xE9"; // "Арий"
        s.ChatHost = "chat.osk.zelk";
        s.ChatPort = 7010;
        // Below the smallest rate of 10: the filling raises it both in the box and in the
        // settings, before any OK.
        s.RefreshRate = 5;
        // The value 5 is the bits 1 and 4, which tick cbDM and cbCTF. Game types '0' and '3' are
        // then hidden, and only the server of type '2' is drawn.
        s.FilterParams = 5;
        s.ColorsOn = 1;
    });
    EXPECT_EQ(r.edit("NikEdit")->text(), QString::fromUtf8("Арий"));
    EXPECT_EQ(r.edit("PortEdit")->text(), "7010");
    EXPECT_EQ(r.edit("HostEdit")->text(), "chat.osk.zelk");
    EXPECT_EQ(r.spin()->text(), "10");
    EXPECT_TRUE(r.box("cbAutoref")->isChecked());
    EXPECT_EQ(r.core.settings().RefreshRate, 10);
    for (const char* b : {"cbDM", "cbCTF", "cbColors"})
        EXPECT_TRUE(r.box(b)->isChecked()) << b;
    for (const char* b : {"cbTDM", "cbRail", "cbPrac", "cbDOM", "cbAllow", "cbLogs"})
        EXPECT_FALSE(r.box(b)->isChecked()) << b;
    // The filling alone sets this for the nick stored here. With "User" stored it stays false, as
    // TheNickAsTypedGoesToTheChatWithOk checks.
    EXPECT_TRUE(r.core.setup.NickChanged);
    EXPECT_EQ(r.redraws(), 3) << "two filter boxes and the colours, each once";
    EXPECT_EQ(r.drawnHosts(), std::set<std::string>{"Vorn Ridge"});
}

TEST(SetupDialog, EachBoxClickedRedrawsTheListAtOnce) {
    // Nothing is stored, so no filter is on and all three servers show at the start.
    SetupRig r;
    r.show();
    r.dialog->findChild<QTabWidget*>()->setCurrentIndex(1);
    struct Case {
        const char* box;
        std::set<std::string> shown;
    };
    const Case cases[] = {
        {"cbDM", {"Vorn Ridge", "Ulma Gate"}},
        {"cbTDM", {"Kesh Hollow", "Ulma Gate"}},
        {"cbCTF", {"Kesh Hollow", "Vorn Ridge"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        // The count is taken anew for each case, since the second click of the case before has
        // redrawn the list as well.
        const int before = r.redraws();
        r.rig.canvas.reset();
        r.click(r.box(c.box));
        EXPECT_EQ(r.drawnHosts(), c.shown);
        EXPECT_EQ(r.redraws(), before + 1) << "the click ran the handler once";
        r.rig.canvas.reset();
        // The second click unticks the box, which brings all three servers back and leaves the
        // next case a clean start.
        r.click(r.box(c.box));
        EXPECT_EQ(r.drawnHosts().size(), 3u);
    }
    // Coloured letters: the codes of a host name colour it at once.
    r.dialog->findChild<QTabWidget*>()->setCurrentIndex(2);
    r.redraw();
    // Taken while the codes don't yet colour anything, as the measure for the colour after the
    // click.
    const Rgb plain = r.colourOf('K');
    r.rig.canvas.reset();
    r.click(r.box("cbColors"));
    EXPECT_EQ(r.core.settings().ColorsOn, 1);
    EXPECT_NE(r.colourOf('K'), plain);
    EXPECT_NE(r.colourOf('H'), r.colourOf('K')) << "^1 and ^4 differ";
}

TEST(SetupDialog, TheCloseButtonKeepsTheLiveChangesAndDropsTheTexts) {
    SetupRig r([](Settings& s) {
        s.GamePath = "/opt/zelk/zelk.exe";
        s.GameCmdLine = "+game kesh";
    });
    r.show();
    r.dialog->findChild<QTabWidget*>()->setCurrentIndex(1);
    r.click(r.box("cbDM"));
    // The three texts below and the box above take different ways: a box changes the settings with
    // the click, a text waits in its field for OK.
    r.retype(r.edit("edZelkPath"), "");
    r.retype(r.edit("edCmdLine"), "+game ulma");
    r.retype(r.edit("NikEdit"), "Vey");
    // Escape does nothing: there is no cancel button.
    QTest::keyClick(r.edit("edCmdLine"), Qt::Key_Escape);
    EXPECT_TRUE(r.dialog->isVisible());
    r.dialog->close();
    EXPECT_FALSE(r.dialog->isVisible());
    const Settings& s = r.core.settings();
    // Bit 1 is the deathmatch box, kept although OK was never pressed.
    EXPECT_EQ(s.FilterParams, 1);
    r.redraw();
    // The inner parentheses keep the macro from splitting its arguments at the comma between the
    // two names.
    EXPECT_EQ(r.drawnHosts(), (std::set<std::string>{"Vorn Ridge", "Ulma Gate"}));
    EXPECT_EQ(s.GamePath, "/opt/zelk/zelk.exe");
    EXPECT_EQ(s.GameCmdLine, "+game kesh");
    EXPECT_NE(s.ChatNick, "Vey");
    // Shown again, the dialog holds what was last entered.
    r.show();
    // Showing the dialog again doesn't fill it from the settings, which still hold "+game kesh".
    EXPECT_EQ(r.edit("edCmdLine")->text(), "+game ulma");
}

TEST(SetupDialog, OkWithAFolderForTheGameBringsThePathToTheFront) {
    TempDir dir;
    SetupRig r;
    r.show();
    // The folder exists, so this passes only if OK asks for more than a path that can be found.
    r.retype(r.edit("edZelkPath"), QString::fromStdString(dir.path.string()));
    r.retype(r.edit("edCmdLine"), "+game ulma");
    r.click(r.dialog->okButton());
    EXPECT_TRUE(r.dialog->isVisible());
    EXPECT_EQ(r.currentPage()->objectName(), "tsFight");
    // The last field typed in was edCmdLine and the dialog had opened on the chat page, so both
    // the page and the focus must have been moved by the refusal.
    EXPECT_EQ(QApplication::focusWidget(), r.edit("edZelkPath"));
    EXPECT_EQ(r.core.settings().GamePath, "");
    EXPECT_EQ(r.core.settings().GameCmdLine, "+game ulma") << "the rest is stored";

    // The same dialog is used again: a refused OK must leave it able to accept a corrected path.
    spit(dir.path / "zelk.exe", "MZ");
    r.retype(r.edit("edZelkPath"), QString::fromStdString((dir.path / "zelk.exe").string()));
    r.click(r.dialog->okButton());
    EXPECT_FALSE(r.dialog->isVisible());
    EXPECT_EQ(r.dialog->result(), QDialog::Accepted);
    EXPECT_EQ(r.core.settings().GamePath, (dir.path / "zelk.exe").string());
}

TEST(SetupDialog, ABadPortIsReportedAndTheDialogStaysOpen) {
    SetupRig r;
    r.show();
    r.retype(r.edit("NikEdit"), "Vey");
    // The letter o stands between the digits, so the text can't be converted as a whole.
    r.retype(r.edit("PortEdit"), "77o7");
    r.retype(r.edit("edCmdLine"), "+game ulma");
    QTest::keyClick(r.edit("PortEdit"), Qt::Key_Return); // the default button
    EXPECT_EQ(r.rig.dialogs.errors,
              std::vector<std::string>{"'77o7' is not a valid integer value"});
    EXPECT_TRUE(r.dialog->isVisible());
    // OK takes the nick before the port and the command line after it. The failed conversion stops
    // it there, so the first is stored and the second isn't. A refused game path is different: the
    // command line is stored all the same.
    EXPECT_EQ(r.core.settings().ChatNick, "Vey");
    EXPECT_EQ(r.core.settings().GameCmdLine, "");
}

TEST(SetupDialog, TheSpinBoxTakesDigitsAsTypedAndClampsOnLeaving) {
    struct Case {
        const char* typed;
        const char* whileTyping;
        const char* afterLeaving;
    };
    // The range is 10 to 3600 and applies only when the box is left. Signs and letters never get
    // in: "12a3" becomes 123 and "-20" becomes 20, which is in range and stays. An empty box
    // becomes 10. The last number is beyond 32 bits and must still end at 3600 and not wrap round.
    const Case cases[] = {
        {"5", "5", "10"},
        {"4000", "4000", "3600"},
        {"600", "600", "600"},
        {"12a3", "123", "123"},
        {"", "", "10"},
        {"-20", "20", "20"},
        {"99999999999", "99999999999", "3600"},
    };
    SetupRig r;
    r.show();
    r.dialog->findChild<QTabWidget*>()->setCurrentIndex(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        r.retype(r.spin(), c.typed);
        EXPECT_EQ(r.spin()->text(), c.whileTyping);
        // The core's copy follows each key, unclamped, and is corrected together with the box.
        EXPECT_EQ(r.core.setup.text(FieldRefreshRate), c.whileTyping);
        // Moving the focus to another control is what makes the spin box correct its text.
        r.box("cbAllow")->setFocus();
        EXPECT_EQ(r.spin()->text(), c.afterLeaving);
        EXPECT_EQ(r.core.setup.text(FieldRefreshRate), c.afterLeaving);
    }
    // The last case left 3600 in the box, so a step up has nowhere to go and a step down gives
    // 3599.
    r.spin()->setFocus();
    QTest::keyClick(r.spin(), Qt::Key_Up);
    EXPECT_EQ(r.core.setup.text(FieldRefreshRate), "3600") << "steps stay in the range";
    QTest::keyClick(r.spin(), Qt::Key_Down);
    EXPECT_EQ(r.core.setup.text(FieldRefreshRate), "3599");

    // Enter in the box presses OK with the number as typed.
    r.click(r.box("cbAutoref"));
    r.retype(r.spin(), "4000");
    QTest::keyClick(r.spin(), Qt::Key_Return);
    EXPECT_FALSE(r.dialog->isVisible());
    // Enter doesn't move the focus away, so the correction on leaving hasn't run and 4000 is
    // stored although it is above 3600.
    EXPECT_EQ(r.core.settings().RefreshRate, 4000);
}

TEST(SetupDialog, TheNickAsTypedGoesToTheChatWithOk) {
    SetupRig r([](Settings& s) { s.ChatNick = "User"; });
    std::vector<std::string> sent;
    // Stands in for the chat and records each nick handed to it; comparing with a list of one
    // shows that OK sent it exactly once.
    r.core.chat().onNickChanged = [&](const std::string& nick) { sent.push_back(nick); };
    r.show();
    EXPECT_FALSE(r.core.setup.NickChanged);
    r.retype(r.edit("NikEdit"), QString::fromUtf8("Вей"));
    EXPECT_TRUE(r.core.setup.NickChanged);
    EXPECT_EQ(r.core.setup.text(FieldNick), "\xC2\xE5\xE9") << "before OK too";
    r.click(r.dialog->okButton());
    EXPECT_EQ(sent, std::vector<std::string>{"\xC2\xE5\xE9"});
    // OK clears the mark again, once the nick has been handed over.
    EXPECT_FALSE(r.core.setup.NickChanged);
}

TEST(SetupDialog, APathWithCyrillicLettersRoundTripsThroughTheStore) {
    TempDir dir;
    QTemporaryDir home;
    // qgetenv gives an empty array both for a variable that is unset and for one that is empty, so
    // the difference is kept apart. The variable belongs to the whole process and is put back at
    // the end for the tests that follow.
    const bool hadHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    const QString game = QString::fromStdString(dir.path.string()) + QString::fromUtf8("/Кеш.exe");
    spit(fs::path(game.toStdString()), "MZ");
    {
        // This scope ends the first dialog and its core before the second is built, so the path
        // can reach the second only through the store.
        SetupRig r;
        r.show();
        r.retype(r.edit("edZelkPath"), game);
        r.click(r.dialog->okButton());
        ASSERT_FALSE(r.dialog->isVisible());
        // The name on disk is UTF-8 while the setting is Windows-1251, so the path is converted on
        // the way in and back again when the file is looked for.
        EXPECT_EQ(r.core.settings().GamePath, utf8ToCp1251(game.toStdString()));
        QtUserStore store;
        ASSERT_TRUE(writeUserSettings(store, r.core.settings()));
    }
    // The store is read in the rig's callback, which runs before the dialog is built, so the
    // filling already sees the path.
    SetupRig next([](Settings& s) {
        QtUserStore store;
        readUserSettings(store, s);
    });
    EXPECT_EQ(next.edit("edZelkPath")->text(), game);
    next.show();
    next.click(next.dialog->okButton());
    EXPECT_FALSE(next.dialog->isVisible()) << "the file is found again";
    if (hadHome)
        qputenv("XDG_CONFIG_HOME", oldHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

TEST(SetupDialog, APathWithALetterWindows1251LacksIsRefused) {
    TempDir dir;
    const QString game = QString::fromStdString(dir.path.string()) + QString::fromUtf8("/café.exe");
    // Both files exist on purpose. Were the path checked only after its conversion, the second
    // file would be found and a wrong path accepted.
    spit(fs::path(game.toStdString()), "MZ");
    spit(dir.path / "caf?.exe", "MZ"); // what the letter would become
    SetupRig r;
    r.show();
    r.retype(r.edit("edZelkPath"), game);
    r.click(r.dialog->okButton());
    EXPECT_TRUE(r.dialog->isVisible());
    EXPECT_EQ(r.currentPage()->objectName(), "tsFight");
    EXPECT_EQ(r.core.settings().GamePath, "");
    EXPECT_EQ(r.edit("edZelkPath")->text(), game) << "the field keeps what was typed";
}

// A path chosen with Browse is what typing it would be: the same checks on
// OK, and a cancelled choice changes nothing.
TEST(SetupDialog, BrowseFillsTheFieldAndTheChoiceIsCheckedAsTypedText) {
    TempDir dir;
    const QString folder = QString::fromStdString(dir.path.string());
    const QString lacking = folder + QString::fromUtf8("/café.exe");
    spit(fs::path(lacking.toStdString()), "MZ");
    const QString game = QString::fromStdString(makeGame(dir.path / "zelk"));
    SetupRig r;
    r.show();
    std::vector<std::pair<TfmSetup::BrowseFor, QString>> asked;
    QString answer;
    // Takes the place of the file dialog. It returns answer by reference to the variable, so each
    // case sets its choice before the click, and it notes what was asked for.
    r.dialog->chooser = [&](TfmSetup::BrowseFor what, const QString& current) {
        asked.emplace_back(what, current);
        return answer;
    };
    r.edit("edZelkPath")->setText("/usr/games/zelk");
    struct Case {
        QString chosen;
        bool accepted;
        QString field;
    };
    // The order counts: the cancelled choice must find the path set above still in the field, and
    // the accepted one comes last because it closes the dialog.
    const Case cases[] = {
        {"", false, "/usr/games/zelk"}, // cancelled
        {folder, false, folder},
        {lacking, false, lacking},
        {game, true, game},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        answer = c.chosen;
        asked.clear();
        r.click(r.control("bBrowseGame"));
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, TfmSetup::BrowseFor::Game);
        EXPECT_EQ(r.edit("edZelkPath")->text(), c.field);
        // The core must have the new text before OK, just as after typing; it is compared in
        // Windows-1251, the form the core keeps.
        EXPECT_EQ(r.core.setup.text(FieldGamePath), toCp1251(c.field));
        // The path left by a cancelled choice may or may not exist on the machine, so OK isn't
        // pressed on it.
        if (c.chosen.isEmpty()) continue;
        r.click(r.dialog->okButton());
        EXPECT_EQ(r.dialog->isVisible(), !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(r.currentPage()->objectName(), "tsFight");
            EXPECT_EQ(QApplication::focusWidget(), r.edit("edZelkPath"));
        }
    }
    EXPECT_EQ(r.core.settings().GamePath, game.toStdString());

    // The accepted game path is still in its field, so this OK can succeed. The folder refused as
    // a game is the right kind of answer for the logs.
    r.show();
    answer = folder;
    asked.clear();
    r.click(r.control("bBrowseLogs"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, TfmSetup::BrowseFor::LogsFolder);
    EXPECT_EQ(r.edit("edZelkLogs")->text(), folder);
    r.click(r.dialog->okButton());
    EXPECT_EQ(r.core.settings().LogsDir, folder.toStdString());
}

TEST(SetupDialog, MasterServersAreStoredWithOkAndTriedInTheirOrder) {
    SetupRig r([](Settings& s) { s.MasterServers = "bexil.zelk.ru"; });
    EXPECT_EQ(r.edit("edMaster")->text(), "bexil.zelk.ru");
    r.show();
    r.control<QTabWidget>("pcSetup")->setCurrentWidget(r.control("tsRefresh"));
    // Two spaces stand between the names: the setting keeps them as typed, while the list of hosts
    // has two entries and no empty one between them.
    r.retype(r.edit("edMaster"), "ulma.zelk.ru  127.0.0.1");
    EXPECT_EQ(r.core.settings().MasterServers, "bexil.zelk.ru") << "only OK stores it";
    r.click(r.dialog->okButton());
    EXPECT_EQ(r.core.settings().MasterServers, "ulma.zelk.ru  127.0.0.1");
    EXPECT_EQ(r.core.session().masterHosts(),
              (std::vector<std::string>{"ulma.zelk.ru", "127.0.0.1"}));
    // The override is tried alone, in place of the stored list, and clearing it brings the list
    // back.
    r.core.session().masterOverride = "10.0.0.7";
    EXPECT_EQ(r.core.session().masterHosts(), std::vector<std::string>{"10.0.0.7"});
    r.core.session().masterOverride.clear();
    r.show();
    r.retype(r.edit("edMaster"), "");
    r.click(r.dialog->okButton());
    // With an empty field the list isn't empty: it falls back to the one host of the core's
    // network settings.
    EXPECT_EQ(r.core.session().masterHosts(), std::vector<std::string>{r.core.net().MasterHost});
}

} // namespace
