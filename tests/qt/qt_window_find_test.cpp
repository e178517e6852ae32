// Finding a game from the window: the search typed over the list, the
// list's keys while the field has the keyboard, the finding items of the
// list's menu, and the quick filters of the Setup dialog.
#include "tests/qt/window_rig.h"

#include "gui/setup.h"
#include "platform/cp1251.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>

using namespace bexil;
using namespace bexil::test;

namespace {

struct Server {
    const char* ip;
    const char* host; // UTF-8
    const char* map;
    char players, maximum;
    int ping;
};
// In the order the master sends them, which is the order the list shows.
const Server kServers[] = {
    {"10.0.0.1", "Kelmire Keep", "vashra", '3', '8', 40},
    {"10.0.0.2", "Vorn Ridge", "ulma", '0', '8', 150},
    {"10.0.0.3", "Ulma Citadel", "tiren", '8', '8', 80},
    {"10.0.0.4", "Дарн Крепость", "dolm", '2', '8', 300},
    {"10.0.0.5", "Sable Fen 7", "vashra", '1', '8', 20},
};

struct FindRig : WindowRig {
    FindRig() {
        feedVersion(core);
        std::string records;
        for (const Server& s : kServers)
            records += Rig::record(s.ip, utf8ToCp1251(s.host), s.map, '0', s.players, s.maximum);
        core.processMessage(records);
        feedEndOfList(core);
        for (int i = 0; i < int(std::size(kServers)); ++i)
            core.list().setPing(i, kServers[i].ping);
        core.DrawServs();
        // A refresh may follow at once (Ctrl+R).
        passCooldown(core, clock);
        core.flushDeferred();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) ADD_FAILURE() << "window not active";
        // A click on the first row gives the list the keyboard.
        QTest::mouseClick(control("imServs"), Qt::LeftButton, {}, rowPoint(0));
    }
    QLineEdit* field() const { return control<QLineEdit>("edFind"); }
    QWidget* strip() const { return control("pFind"); }
    QString count() const { return control<QLabel>("lFindCount")->text(); }
    std::string selectedIP() const {
        const TServ* s = core.list().selectedServ();
        return s ? s->IP : std::string();
    }
    std::vector<std::string> shownIPs() const {
        std::vector<std::string> ips;
        for (int r = 0; r < core.list().shownCount(); ++r)
            ips.push_back(core.list().shownServ(r).IP);
        return ips;
    }
    // A key typed where the keyboard is now, with the text it makes.
    void type(const QString& text, int key = Qt::Key_unknown, Qt::KeyboardModifiers mods = {}) {
        QWidget* target = QApplication::focusWidget();
        if (!target) target = &window;
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key(key), text, mods);
    }
    void press(int key, Qt::KeyboardModifiers mods = {}) {
        QWidget* target = QApplication::focusWidget();
        if (!target) target = &window;
        QTest::keyClick(target, Qt::Key(key), mods);
    }
    void choose(const char* item, int row = 0) {
        withMenu(
            [&](std::map<QString, QAction*>& items) {
                ASSERT_TRUE(items.count(item)) << item;
                items[item]->trigger();
            },
            row);
    }
};

QRect inWindow(const QWidget* w, const QWidget* window) {
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

TEST(Search, ALetterOrDigitTypedOverTheListOpensTheFieldWithIt) {
    struct Case {
        const char* name;
        int key;
        QString text;
        const char* matches; // the one address shown
    };
    const Case cases[] = {
        {"Latin letter", Qt::Key_K, "k", "10.0.0.1"},
        {"C without Ctrl", Qt::Key_C, "c", "10.0.0.3"},
        {"digit", Qt::Key_7, "7", "10.0.0.5"},
        {"Cyrillic letter", Qt::Key_unknown, QString::fromUtf8("д"), "10.0.0.4"},
        {"capital Cyrillic letter", Qt::Key_unknown, QString::fromUtf8("Д"), "10.0.0.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindRig rig;
        ASSERT_TRUE(rig.strip()->isHidden()) << "no strip before a search";
        ASSERT_EQ(QApplication::focusWidget(), &rig.window);
        rig.type(c.text, c.key);
        EXPECT_TRUE(rig.field()->isVisible());
        EXPECT_EQ(rig.field()->text(), c.text);
        EXPECT_EQ(QApplication::focusWidget(), rig.field());
        EXPECT_TRUE(rig.strip()->isVisible());
        EXPECT_EQ(rig.count(), "1 of 5 shown");
        EXPECT_TRUE(rig.core.searchOpen());
        EXPECT_EQ(rig.shownIPs(), std::vector<std::string>{c.matches});
        EXPECT_TRUE(rig.desktop.clipboard.empty()) << "a plain C copies nothing";
        // Over the bottom row of the list, left of the scroll bar.
        EXPECT_EQ(inWindow(rig.strip(), &rig.window), QRect(0, 189, 481, 20));
        EXPECT_LE(inWindow(rig.field(), &rig.window).right(), 481);
        // Typed on, in the field, the search narrows.
        rig.type("q", Qt::Key_Q);
        EXPECT_EQ(rig.field()->text(), c.text + "q");
        EXPECT_EQ(rig.count(), "0 of 5 shown");
    }
}

TEST(Search, ATypedLetterGoesOnWithASearchAlreadyOpen) {
    FindRig rig;
    rig.type("u", Qt::Key_U);
    // The list takes the keyboard back with a click; the next letter joins the text.
    QTest::mouseClick(rig.control("imServs"), Qt::LeftButton, {}, rowPoint(0));
    ASSERT_EQ(QApplication::focusWidget(), &rig.window);
    rig.type("l", Qt::Key_L);
    EXPECT_EQ(rig.field()->text(), "ul");
    EXPECT_EQ(QApplication::focusWidget(), rig.field());
    EXPECT_EQ(rig.shownIPs(), (std::vector<std::string>{"10.0.0.2", "10.0.0.3"}));
}

TEST(Search, EscapeOrAnEmptiedFieldEndsItAndGivesTheListTheKeys) {
    struct Case {
        const char* name;
        std::function<void(FindRig&)> end;
    };
    const Case cases[] = {
        {"Escape", [](FindRig& r) { r.press(Qt::Key_Escape); }},
        {"Escape from the list",
         [](FindRig& r) {
             QTest::mouseClick(r.control("imServs"), Qt::LeftButton, {}, rowPoint(0));
             r.press(Qt::Key_Escape);
         }},
        {"emptied",
         [](FindRig& r) {
             r.press(Qt::Key_Backspace);
             r.press(Qt::Key_Backspace);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindRig rig;
        rig.type("u", Qt::Key_U);
        rig.type("l", Qt::Key_L);
        ASSERT_EQ(rig.core.list().shownCount(), 2);
        c.end(rig);
        EXPECT_FALSE(rig.core.searchOpen());
        EXPECT_TRUE(rig.field()->isHidden());
        EXPECT_TRUE(rig.strip()->isHidden()) << "nothing else hides rows";
        EXPECT_EQ(rig.core.list().shownCount(), 5);
        EXPECT_EQ(QApplication::focusWidget(), &rig.window);
        // The list's keys work again, and a new search starts afresh.
        rig.press(Qt::Key_End);
        EXPECT_EQ(rig.selectedIP(), "10.0.0.5");
        rig.type("v", Qt::Key_V);
        EXPECT_EQ(rig.field()->text(), "v");
        EXPECT_EQ(rig.count(), "3 of 5 shown");
    }
}

TEST(Search, TheListKeysKeepTheirMeaningInTheField) {
    FindRig rig;
    TempDir dir;
    std::filesystem::create_directory(dir.path / "basezelk");
    rig.core.settings().GamePath = makeGame(dir.path / "zelk");
    // "a" is in four names or maps, not in the Cyrillic one.
    rig.type("a", Qt::Key_A);
    ASSERT_EQ(rig.shownIPs(),
              (std::vector<std::string>{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.5"}));
    ASSERT_EQ(rig.selectedIP(), "10.0.0.1");
    struct Step {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        const char* selected; // nothing: not looked at
        std::function<void(FindRig&)> check;
    };
    const Step steps[] = {
        {"Down", Qt::Key_Down, {}, "10.0.0.2", {}},
        {"End", Qt::Key_End, {}, "10.0.0.5", {}},
        {"Up", Qt::Key_Up, {}, "10.0.0.3", {}},
        {"Home", Qt::Key_Home, {}, "10.0.0.1", {}},
        {"Page Down", Qt::Key_PageDown, {}, "10.0.0.5", {}},
        {"Page Up", Qt::Key_PageUp, {}, "10.0.0.1", {}},
        {"Enter",
         Qt::Key_Return,
         {},
         "10.0.0.1",
         [](FindRig& r) {
             ASSERT_EQ(r.processes.starts.size(), 1u);
             EXPECT_EQ(r.processes.starts[0].args,
                       (std::vector<std::string>{"+connect", "10.0.0.1"}));
         }},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "10.0.0.1",
         [](FindRig& r) {
             EXPECT_EQ(r.desktop.clipboard, "Kelmire Keep | vashra | DM | 3/8 | 10.0.0.1 | 40");
         }},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, nullptr,
         [](FindRig& r) { EXPECT_TRUE(r.core.list().Servs.empty()) << "a refresh empties it"; }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(QApplication::focusWidget(), rig.field());
        rig.press(s.key, s.mods);
        if (s.selected) {
            EXPECT_EQ(rig.selectedIP(), s.selected);
        }
        if (s.check) s.check(rig);
        EXPECT_EQ(rig.field()->text(), "a") << "the field took none of them";
    }
}

TEST(Search, TheMenuKeyInTheFieldOpensTheListMenu) {
    FindRig rig;
    rig.type("v", Qt::Key_V);
    auto* menu = rig.window.findChild<QMenu*>("PopupMenu1");
    bool shown = false;
    QObject::connect(menu, &QMenu::aboutToShow, [&] {
        shown = true;
        QTimer::singleShot(0, menu, &QMenu::close);
    });
    rig.press(Qt::Key_Menu);
    EXPECT_TRUE(shown);
    EXPECT_EQ(rig.field()->text(), "v");
}

TEST(Search, LettersWindows1251LacksMatchNothingAndTheFieldSaysWhy) {
    FindRig rig;
    rig.type(QString::fromUtf8("é"));
    EXPECT_EQ(rig.field()->text(), QString::fromUtf8("é"));
    EXPECT_EQ(rig.count(), "0 of 5 shown");
    EXPECT_TRUE(rig.field()->toolTip().contains("letters")) << rig.field()->toolTip().toStdString();
    rig.press(Qt::Key_Backspace);
    rig.type("?", Qt::Key_Question);
    EXPECT_TRUE(rig.field()->isHidden()) << "a question mark starts no search";
    rig.type("k", Qt::Key_K);
    EXPECT_TRUE(rig.field()->toolTip().isEmpty());
    EXPECT_EQ(rig.count(), "1 of 5 shown");
}

// ---- the list's menu

TEST(ListMenu, TheFindingItemsFollowTheExistingOnes) {
    FindRig rig;
    QStringList texts;
    std::vector<bool> enabled, checkable;
    auto look = [&] {
        texts.clear();
        enabled.clear();
        checkable.clear();
        auto* menu = rig.window.findChild<QMenu*>("PopupMenu1");
        for (QAction* a : menu->actions()) {
            texts << (a->isSeparator() ? "-" : a->text());
            if (a->isSeparator()) continue;
            enabled.push_back(a->isEnabled());
            checkable.push_back(a->isCheckable());
        }
    };
    rig.withMenu([&](auto&) { look(); });
    EXPECT_EQ(texts,
              QStringList({"Connect", "Connect as spect", "Copy", "Watch", "-", "Add to favourites",
                           "Ping again", "History...", "-", "Hide full", "Hide empty",
                           "Ping limit (100 ms)", "Favourites only", "Favourites first"}));
    // The rig keeps no history: "History..." has nothing to show.
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, true, true, false, true, true,
                                          true, true, true}));
    EXPECT_EQ(checkable, (std::vector<bool>{false, false, false, true, false, false, false, true,
                                            true, true, true, true}));
    // Without a selection only the filters stay enabled: the search hides
    // the selected row, and the click falls below the rows left.
    rig.type("u", Qt::Key_U);
    rig.withMenu([&](auto&) { look(); }, 3);
    ASSERT_EQ(rig.core.list().SelectedServ, -1);
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, false, false, false, false, true,
                                          true, true, true, true}));
}

TEST(ListMenu, FavouriteTogglesTheSelectedServerAndItsTextFollows) {
    FindRig rig;
    const Finder& finder = rig.core.session().finder();
    QString text;
    auto textNow = [&] {
        rig.withMenu(
            [&](std::map<QString, QAction*>& items) { text = items["pbFavourite"]->text(); });
        return text;
    };
    EXPECT_EQ(textNow(), "Add to favourites");
    rig.choose("pbFavourite");
    EXPECT_TRUE(finder.favourites.contains("10.0.0.1"));
    EXPECT_EQ(textNow(), "Remove from favourites");
    rig.choose("pbFavourite");
    EXPECT_FALSE(finder.favourites.contains("10.0.0.1"));
    EXPECT_EQ(textNow(), "Add to favourites");

    // Favourites first lifts a favourite lower down to the top.
    rig.choose("pbFavourite", 4);
    ASSERT_TRUE(finder.favourites.contains("10.0.0.5"));
    rig.choose("pbFavouritesFirst");
    EXPECT_TRUE(rig.core.favouritesFirst());
    EXPECT_EQ(rig.shownIPs().front(), "10.0.0.5");
    bool ticked = false;
    rig.withMenu([&](auto& items) { ticked = items["pbFavouritesFirst"]->isChecked(); });
    EXPECT_TRUE(ticked);
    rig.choose("pbFavouritesFirst");
    EXPECT_FALSE(rig.core.favouritesFirst());
    EXPECT_EQ(rig.shownIPs().front(), "10.0.0.1");
}

TEST(ListMenu, PingAgainProbesTheSelectedServerNow) {
    FindRig rig;
    rig.clock.advance(5000);
    rig.choose("pbPingAgain");
    EXPECT_EQ(rig.core.list().Servs[0].PingSent, rig.clock.now());
    EXPECT_NE(rig.core.list().Servs[1].PingSent, rig.clock.now()) << "only the selected one";
}

TEST(ListMenu, EachQuickFilterHidesItsRowsAndTheStripCountsThem) {
    struct Case {
        const char* item;
        Scanner::QuickFilter filter;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"pbHideEmpty",
         Scanner::QuickFilter::HideEmpty,
         {"10.0.0.1", "10.0.0.3", "10.0.0.4", "10.0.0.5"}},
        {"pbHideFull",
         Scanner::QuickFilter::HideFull,
         {"10.0.0.1", "10.0.0.2", "10.0.0.4", "10.0.0.5"}},
        {"pbPingLimit", Scanner::QuickFilter::PingLimit, {"10.0.0.1", "10.0.0.3", "10.0.0.5"}},
        {"pbFavouritesOnly", Scanner::QuickFilter::FavouritesOnly, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        FindRig rig;
        rig.choose(c.item);
        EXPECT_TRUE(rig.core.quickFilterOn(c.filter));
        EXPECT_EQ(rig.shownIPs(), c.shown);
        EXPECT_TRUE(rig.strip()->isVisible());
        EXPECT_TRUE(rig.field()->isHidden()) << "a filter alone opens no field";
        EXPECT_EQ(rig.count(), QString("%1 of 5 shown").arg(c.shown.size()));
        bool ticked = false;
        rig.withMenu([&](auto& items) { ticked = items[c.item]->isChecked(); });
        EXPECT_TRUE(ticked);
        rig.choose(c.item);
        EXPECT_FALSE(rig.core.quickFilterOn(c.filter));
        EXPECT_TRUE(rig.strip()->isHidden());
        EXPECT_EQ(rig.core.list().shownCount(), 5);
    }
}

// ---- the Setup dialog's quick filters

struct SetupFindRig : FindRig {
    SetupFindRig() {
        dialog.setAfterEvent([this] { core.flushDeferred(); });
        dialog.findChild<QTabWidget*>("pcSetup")->setCurrentIndex(1);
    }
    QCheckBox* box(const char* name) const { return dialog.findChild<QCheckBox*>(name); }
    QLineEdit* limit() const { return dialog.findChild<QLineEdit*>("edPingLimit"); }
    void showDialog() {
        dialog.show();
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog)) ADD_FAILURE() << "dialog not active";
    }
    void retype(QWidget* w, const QString& text) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Backspace);
        QTest::keyClicks(w, text);
    }
    TfmSetup dialog{core};
};

TEST(SetupQuickFilters, BoxesSitBesideTheGameTypesAndTheReadableOrderOnOther) {
    SetupFindRig rig;
    rig.showDialog();
    auto* pages = rig.dialog.findChild<QTabWidget*>("pcSetup");
    for (int k = 0; k < pages->count(); ++k)
        pages->setCurrentIndex(k);
    const char* const gameTypes[] = {"cbDM", "cbTDM", "cbCTF", "cbRail", "cbPrac", "cbDOM"};
    struct Place {
        const char* name;
        const char* parent;
        const char* text;
    };
    const Place places[] = {
        {"cbHideFull", "gbFilter", "Hide full"},
        {"cbHideEmpty", "gbFilter", "Hide empty"},
        {"cbPingLimit", "gbFilter", "Ping limit"},
        {"edPingLimit", "gbFilter", nullptr},
        {"lPingMs", "gbFilter", "ms"},
        {"cbFavouritesOnly", "gbFilter", "Favourites only"},
        {"cbReaderOrder", "tsRefresh", "Sort names as read (A to Я, 2 before 10)"},
    };
    // What already stands on each page or box.
    std::vector<const QWidget*> taken;
    for (const char* name : gameTypes)
        taken.push_back(rig.dialog.findChild<QWidget*>(name));
    for (const char* name :
         {"StaticText1", "cbAutoref", "seAref", "Label3", "cbAllow", "cbColors", "cbLogs"})
        taken.push_back(rig.dialog.findChild<QWidget*>(name));
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        QWidget* w = rig.dialog.findChild<QWidget*>(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), p.parent);
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()));
        if (p.text) {
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            EXPECT_EQ(text, QString::fromUtf8(p.text));
            // The caption is not cut off.
            EXPECT_GE(w->width(), w->sizeHint().width());
        }
        for (const QWidget* other : taken) {
            if (other->parentWidget() == w->parentWidget()) {
                EXPECT_FALSE(other->geometry().intersects(w->geometry()))
                    << "overlaps " << other->objectName().toStdString();
            }
        }
        taken.push_back(w);
    }
    // The field stands by its box, and its unit by the field.
    const QRect box = rig.dialog.findChild<QWidget*>("cbPingLimit")->geometry();
    const QRect field = rig.limit()->geometry();
    EXPECT_LE(field.top() - box.bottom(), 4);
    EXPECT_LE(rig.dialog.findChild<QWidget*>("lPingMs")->x() - field.right(), 6);
}

TEST(SetupQuickFilters, EachBoxSwitchesItsFilterAtOnce) {
    struct Case {
        const char* box;
        Scanner::QuickFilter filter;
        const char* count;
    };
    const Case cases[] = {
        {"cbHideFull", Scanner::QuickFilter::HideFull, "4 of 5 shown"},
        {"cbHideEmpty", Scanner::QuickFilter::HideEmpty, "4 of 5 shown"},
        {"cbFavouritesOnly", Scanner::QuickFilter::FavouritesOnly, "0 of 5 shown"},
    };
    SetupFindRig rig;
    rig.showDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        QTest::mouseClick(rig.box(c.box), Qt::LeftButton, {}, QPoint(6, 8));
        EXPECT_TRUE(rig.core.quickFilterOn(c.filter));
        EXPECT_TRUE(rig.strip()->isVisible());
        EXPECT_EQ(rig.count(), c.count);
        QTest::mouseClick(rig.box(c.box), Qt::LeftButton, {}, QPoint(6, 8));
        EXPECT_FALSE(rig.core.quickFilterOn(c.filter));
        EXPECT_TRUE(rig.strip()->isHidden());
    }
    // The readable order is the settings' until the next sort.
    rig.dialog.findChild<QTabWidget*>("pcSetup")->setCurrentIndex(2);
    QTest::mouseClick(rig.box("cbReaderOrder"), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_EQ(rig.core.settings().ReaderOrder, 1);
    QTest::mouseClick(rig.box("cbReaderOrder"), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_EQ(rig.core.settings().ReaderOrder, 0);
}

TEST(SetupQuickFilters, TheDialogShowsWhatTheMenuChangedWithoutSwitchingItBack) {
    SetupFindRig rig;
    rig.showDialog();
    rig.dialog.hide();
    rig.choose("pbHideFull");
    rig.choose("pbHideEmpty");
    rig.choose("pbHideEmpty");
    ASSERT_TRUE(rig.core.quickFilterOn(Scanner::QuickFilter::HideFull));
    rig.showDialog();
    EXPECT_TRUE(rig.box("cbHideFull")->isChecked());
    EXPECT_FALSE(rig.box("cbHideEmpty")->isChecked());
    EXPECT_TRUE(rig.core.quickFilterOn(Scanner::QuickFilter::HideFull)) << "showing ran no handler";
    EXPECT_EQ(rig.count(), "4 of 5 shown");
    // A click on the shown box switches the filter off, not on again.
    QTest::mouseClick(rig.box("cbHideFull"), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_FALSE(rig.core.quickFilterOn(Scanner::QuickFilter::HideFull));
    bool ticked = true;
    rig.withMenu([&](auto& items) { ticked = items["pbHideFull"]->isChecked(); });
    EXPECT_FALSE(ticked);
}

TEST(SetupQuickFilters, ThePingLimitFieldTakesOnly1To9999) {
    struct Case {
        const char* typed;
        const char* shown;
        int limit;
    };
    const Case cases[] = {
        {"250", "250", 250},  {"0", "", 250}, {"10000", "1000", 1000}, {"9999", "9999", 9999},
        {"0250", "250", 250}, {"1", "1", 1},  {"-5", "5", 5},
    };
    SetupFindRig rig;
    rig.showDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        rig.retype(rig.limit(), c.typed);
        EXPECT_EQ(rig.limit()->text(), c.shown);
        EXPECT_EQ(rig.core.session().finder().filters.pingLimit, c.limit);
    }
    QString text;
    rig.withMenu([&](auto& items) { text = items["pbPingLimit"]->text(); });
    EXPECT_EQ(text, "Ping limit (5 ms)");
    // Left empty, the field shows the limit that still holds.
    rig.showDialog(); // the menu took the keyboard to the main window
    rig.retype(rig.limit(), "");
    EXPECT_EQ(rig.limit()->text(), "");
    rig.box("cbPingLimit")->setFocus();
    EXPECT_EQ(rig.limit()->text(), "5");
    EXPECT_EQ(rig.core.setup.text(FieldPingLimit), "5");
}

} // namespace
