// "History..." in the real window's list menu: enabled for a selected server
// while the run keeps a history, it opens a dialog of that server's history
// drawn from the file, one dialog each time, and one for a server never
// recorded says so.
#include "gui/historyview.h"
#include "tests/qt/window_rig.h"
#include "tests/support/history_week.h"
#include "tests/support/tempdir.h"

#include <QApplication>
#include <QChart>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>

#include <map>

using namespace bexil;
using namespace bexil::test;

namespace {

constexpr int64_t kNow = 1798286400; // Saturday 26 December 2026, 12:00 UTC

struct HistoryRig : WindowRig {
    HistoryRig() {
        LabHistory lab;
        lab.days = 3;
        lab.end = kNow;
        std::string error;
        if (!recordLabHistory(db.string(), lab, error)) ADD_FAILURE() << error;
        TServ busy, quiet;
        busy.IP = lab.address;
        busy.HostName = lab.hostName;
        busy.Map = lab.map;
        busy.GameType = "CTF";
        busy.Load = "8/8";
        quiet.IP = "127.0.0.11";
        quiet.HostName = "Kesh Hollow";
        quiet.Map = "kesh";
        quiet.GameType = "DM";
        quiet.Load = "0/8";
        showList({busy, quiet});
        core.session().setHistoryFile(db.string());
        core.historyNow = [] { return kNow; };
    }
    std::vector<TfmHistory*> dialogs() const {
        std::vector<TfmHistory*> found;
        for (TfmHistory* d : window.findChildren<TfmHistory*>())
            if (d->isVisible()) found.push_back(d);
        return found;
    }
    TempDir dir;
    std::filesystem::path db = dir.path / "history.sqlite";
};

} // namespace

TEST(HistoryMenu, OpensADialogOfTheSelectedServersHistory) {
    HistoryRig rig;
    rig.withMenu([](std::map<QString, QAction*>& items) {
        ASSERT_TRUE(items.count("pbHistory"));
        EXPECT_EQ(items["pbHistory"]->text(), "History...");
        EXPECT_TRUE(items["pbHistory"]->isEnabled());
        items["pbHistory"]->trigger();
    });
    auto shown = rig.dialogs();
    ASSERT_EQ(shown.size(), 1u);
    TfmHistory* busy = shown[0];
    EXPECT_EQ(busy->windowTitle(),
              QString::fromUtf8("History of Русский сервер №1: 3 days, 23 Dec to 26 Dec"));
    EXPECT_FALSE(busy->view()->empty());
    // The chart holds the file's last 48 hours: the buckets from 48 hours
    // before the reading to it, less the three hours the lab was down.
    int points = 0;
    for (QAbstractSeries* s : busy->view()->chart()->series())
        if (s->name() == "Players") points += int(qobject_cast<QLineSeries*>(s)->count());
    EXPECT_EQ(points, 48 * 12 + 1 - 3 * 12);

    // The second row, never recorded: a dialog of its own beside the first.
    rig.withMenu([](std::map<QString, QAction*>& items) { items["pbHistory"]->trigger(); }, 1);
    shown = rig.dialogs();
    ASSERT_EQ(shown.size(), 2u);
    TfmHistory* quiet = shown[0] == busy ? shown[1] : shown[0];
    EXPECT_EQ(quiet->windowTitle(), "History of Kesh Hollow");
    EXPECT_TRUE(quiet->view()->empty());
    EXPECT_EQ(quiet->findChild<QLabel*>("lNoHistory")->text(), "No history yet");

    // Closed, a dialog goes.
    QPointer<TfmHistory> gone(quiet);
    quiet->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(rig.dialogs().size(), 1u);
}

TEST(HistoryMenu, DisabledWithoutAHistoryThisRun) {
    HistoryRig rig;
    rig.core.session().setHistoryFile("");
    rig.withMenu([](std::map<QString, QAction*>& items) {
        ASSERT_TRUE(items.count("pbHistory"));
        EXPECT_FALSE(items["pbHistory"]->isEnabled());
        EXPECT_TRUE(items["pbConnect"]->isEnabled());
    });
}
