// The hub's side of the session bus and of the desktop's notices: what
// Join, Show and List do, what the end of a list tells, and the notices with
// their actions and the balloon in their place.
#include "tests/support/fakes.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace bexil;
using namespace bexil::test;
namespace fs = std::filesystem;

namespace {

class OnTheBus : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir.path / "basezelk");
        core.settings().GamePath = makeGame(dir.path / "zelk");
        rig.connectedWithVersion();
    }
    void add(const std::string& ip, const std::string& host, char type, char players) {
        rig.feed(Rig::record(ip, host, "vashra", type, players, '8'));
    }
    // The addresses of List()'s rows, in its order.
    static std::vector<std::string> ips(const std::string& json) {
        std::vector<std::string> out;
        const std::string key = "\"ip\": \"";
        for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
            at += key.size();
            out.push_back(json.substr(at, json.find('"', at) - at));
        }
        return out;
    }
    std::vector<std::vector<std::string>> gameArgs() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& s : rig.processes.starts)
            out.push_back(s.args);
        return out;
    }

    Rig rig;
    Scanner& core = rig.core();
    TempDir dir;
};

TEST_F(OnTheBus, ListIsTheGameTypeFiltersRowsInTheWindowsOrderWhateverTheSearchShows) {
    core.settings().FilterParams = kFilterCTF;
    add("10.0.0.2", "Kesh Hollow", '0', '2');
    // Only a whole list answers: this one is still being read.
    EXPECT_FALSE(core.busList());
    add("10.0.0.3", "Vorn Keep", '3', '1');
    add("10.0.0.4", "Amber Rill Deep", '0', '0');
    rig.endOfList();
    ASSERT_TRUE(core.busList());
    EXPECT_EQ(ips(*core.busList()), (std::vector<std::string>{"10.0.0.2", "10.0.0.4"}));
    // What the end of the list told: the same rows and their players.
    ASSERT_FALSE(rig.bus.changes.empty());
    EXPECT_EQ(rig.bus.changes.back(), std::make_pair(2, 2));

    // A search and a quick filter narrow the drawn rows, not List()'s; the order is the window's.
    core.searchChanged("kesh");
    core.setQuickFilter(Scanner::QuickFilter::HideEmpty, true);
    // Twice: descending, the longer name first.
    core.hcTopServsSectionClick(ColHost);
    core.hcTopServsSectionClick(ColHost);
    EXPECT_EQ(core.list().shownCount(), 1);
    EXPECT_EQ(ips(*core.busList()), (std::vector<std::string>{"10.0.0.4", "10.0.0.2"}));
    const std::string json = *core.busList();
    EXPECT_NE(json.find("\"hostname\": \"Amber Rill Deep\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"players\": 0"), std::string::npos) << json;
}

TEST_F(OnTheBus, JoinShowsAHiddenWindowFirstAndJoinsAsADoubleClickWould) {
    struct Case {
        const char* name;
        bool hidden, spectator;
        std::string address;
        std::vector<std::vector<std::string>> games;
        int shows;
        std::string notice;
    };
    const Case cases[] = {
        {"shown", false, false, "10.0.0.7", {{"+connect", "10.0.0.7"}}, 0, ""},
        {"hidden", true, false, "10.0.0.7", {{"+connect", "10.0.0.7"}}, 1, ""},
        {"spectator",
         true,
         true,
         "10.0.0.8",
         {{"+connect", "10.0.0.8", "+exec", "zbstemp"}},
         1,
         ""},
        // Not an address: checked as a row's would be, and nothing starts.
        {"not an address", true, false, "10.0.0.7 +exec x", {}, 1, "Invalid server address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.processes.starts.clear();
        rig.window.visible = !c.hidden;
        rig.window.shows = 0;
        rig.window.panels[0].clear();
        core.busJoin(c.address, c.spectator);
        EXPECT_EQ(gameArgs(), c.games);
        EXPECT_EQ(rig.window.shows, c.shows);
        EXPECT_TRUE(rig.window.visible);
        EXPECT_EQ(rig.window.panels[0], c.notice);
    }
}

TEST_F(OnTheBus, NoticesGoToTheDesktopWithJoinAndShowAndToTheTrayWithout) {
    core.settings().ShowMessageOn = 1;
    core.watch().toggle("10.0.0.3", nullptr);
    struct Case {
        const char* name;
        bool service;
    };
    for (const Case& c : {Case{"no service", false}, Case{"a service", true}}) {
        SCOPED_TRACE(c.name);
        // A list with the watched server full, then one with a slot free; each begins
        // empty, which arms the notice of the first server.
        core.list().clearRecords();
        core.DrawServs();
        add("10.0.0.3", "Vorn Keep", '0', '8');
        rig.endOfList();
        rig.notices.available = c.service;
        rig.notices.shown.clear();
        rig.desktop.balloons.clear();
        rig.desktop.sounds.clear();
        core.list().clearRecords();
        core.DrawServs();
        add("10.0.0.2", "^1Kesh Hollow", '0', '2');
        add("10.0.0.3", "Vorn Keep", '0', '7');
        rig.endOfList();
        // The server detected, then the watched one with a free slot.
        const std::vector<std::pair<std::string, std::string>> told{
            {"Server detected", "Kesh Hollow | vashra"},
            {"Watched server", "Free slot: Vorn Keep (7/8)"}};
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& b : rig.desktop.balloons)
            got.push_back({b.title, b.text});
        for (const auto& n : rig.notices.shown) {
            got.push_back({n.notice.title, n.notice.text});
            EXPECT_EQ(n.notice.seconds, 10);
            EXPECT_EQ(n.notice.actions, (std::vector<std::pair<std::string, std::string>>{
                                            {"join", "Join"}, {"show", "Show"}}));
        }
        EXPECT_EQ(got, told);
        EXPECT_EQ(rig.notices.shown.size(), c.service ? 2u : 0u);
        // The sounds are the program's, whoever shows the notice.
        EXPECT_EQ(rig.desktop.sounds.size(), 2u);
    }

    // Each notice's Join joins its own server; Show only shows.
    const auto& shown = rig.notices.shown;
    rig.window.visible = false;
    shown[1].onAction("show");
    EXPECT_TRUE(rig.window.visible);
    EXPECT_TRUE(rig.processes.starts.empty());
    rig.window.visible = false;
    shown[0].onAction("join");
    shown[1].onAction("join");
    shown[1].onAction("something else");
    EXPECT_EQ(gameArgs(), (std::vector<std::vector<std::string>>{{"+connect", "10.0.0.2"},
                                                                 {"+connect", "10.0.0.3"}}));
    EXPECT_TRUE(rig.window.visible);

    // A service that turned the notice down: the balloon after all.
    rig.desktop.balloons.clear();
    shown[0].onFailed();
    ASSERT_EQ(rig.desktop.balloons.size(), 1u);
    EXPECT_EQ(rig.desktop.balloons[0].title, "Server detected");
    EXPECT_EQ(rig.desktop.balloons[0].text, "Kesh Hollow | vashra");
}

} // namespace
