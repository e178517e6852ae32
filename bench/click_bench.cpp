// What a player's clicks cost on a long list: the real window (offscreen)
// on the hub with the platform faked, N servers listed and answered, then
// each header click (every column, both ways), one search keystroke and
// each quick filter on and off. Each figure is the longest of its runs, from
// the event sent to the picture drawn and the loop idle again: what the
// event loop is kept from doing. Figures only; nothing is judged here.
//
//   click_bench [--sizes 10000,50000] [--runs 3] [--header-only]
#include "gui/mainwindow.h"
#include "hub/scanner.h"
#include "platform/qt/qimagecanvas.h"
#include "tests/qt/window_rig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace bexil;
using namespace bexil::test;

namespace {

// The window on the hub as the widget tests have it.
struct Bench : WindowRig {
    // Servers as the lab's long fixtures have them: colour codes, a few
    // maps and loads, every one answered.
    void fill(int n) {
        feedVersion(core);
        feedEndOfList(core);
        std::vector<TServ> rows(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            TServ& s = rows[size_t(i)];
            s.IP = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                   std::to_string(i % 256);
            s.HostName =
                "^" + std::to_string(i % 7 + 1) + "Vorn Keep ^7" + std::to_string(i * 7919 % n);
            s.Map = "map" + std::to_string(i % 13);
            s.GameType =
                std::vector<std::string>{"DM", "TDM", "CTF", "RAIL", "PRAC", "DOM"}[size_t(i % 6)];
            s.Load = std::to_string(i % 9) + "/8";
            s.Ping = 20 + i % 50;
        }
        core.list().Servs = std::move(rows);
        core.list().reindex();
        settle([this] { core.DrawServs(); });
    }

    // Runs one action as the window would get it and waits for the loop to
    // be idle with the picture drawn; the ms it took.
    template <class F> double settle(F action) {
        QElapsedTimer t;
        t.start();
        action();
        core.guarded([this] { core.flushDeferred(); });
        QCoreApplication::processEvents();
        return double(t.nsecsElapsed()) / 1e6;
    }

    QHeaderView* header() { return window.findChild<QHeaderView*>("hcTopServs"); }
    QPoint sectionPoint(int section) {
        const int x =
            header()->sectionViewportPosition(section) + header()->sectionSize(section) / 2;
        return {x, header()->height() / 2};
    }
};

const char* const kColumnNames[] = {"host", "map", "type", "load", "ip", "ping"};

template <class F> double longest(int runs, F once) {
    double worst = 0;
    for (int r = 0; r < runs; ++r)
        worst = std::max(worst, once());
    return worst;
}

void benchSize(int n, int runs, bool headerOnly) {
    Bench b;
    b.fill(n);
    std::printf("%d servers\n", n);
    for (int c = 0; c < kColumns; ++c) {
        // Each click turns the column's direction: two clicks a run, each
        // timed under the direction it sorted in.
        double asc = 0, desc = 0;
        for (int r = 0; r < runs; ++r)
            for (int k = 0; k < 2; ++k) {
                const double ms = b.settle([&] {
                    QTest::mouseClick(b.header()->viewport(), Qt::LeftButton, {},
                                      b.sectionPoint(c));
                });
                double& worst = b.core.list().SortState[size_t(c)] == MarkAsc ? asc : desc;
                worst = std::max(worst, ms);
            }
        std::printf("  header click %-5s ascending %9.2f ms, descending %9.2f ms\n",
                    kColumnNames[c], asc, desc);
    }
    if (headerOnly) return;
#ifndef CLICK_BENCH_HEADER_ONLY
    // Keys reach the list as the player types; the first opens the search
    // field, which takes the ones after it.
    // A click on the list gives it the keyboard (the window's own).
    auto* list = b.window.findChild<QWidget*>("imServs");
    b.settle([&] { QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(40, 10)); });
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &b.window;
    const double opening = b.settle([&] { QTest::keyClick(keys, 'v'); });
    auto* field = b.window.findChild<QLineEdit*>("edFind");
    std::printf("  search opens with \"%s\"            %9.2f ms  (%d of %d shown)\n",
                field->text().toUtf8().constData(), opening, b.core.list().shownCount(), n);
    const double keystroke = longest(runs, [&] {
        const double add = b.settle([&] { QTest::keyClick(field, 'o'); });
        b.settle([&] { QTest::keyClick(field, Qt::Key_Backspace); });
        return add;
    });
    // A search that leaves a few rows: the drawing has little to do, the
    // search all of it.
    const double narrow = longest(runs, [&] {
        const double add = b.settle([&] { QTest::keyClick(field, '7'); });
        b.settle([&] { QTest::keyClick(field, Qt::Key_Backspace); });
        return add;
    });
    b.settle([&] { QTest::keyClick(field, 'o'); });
    const int shownO = b.core.list().shownCount();
    b.settle([&] { QTest::keyClick(field, Qt::Key_Backspace); });
    b.settle([&] { QTest::keyClick(field, '7'); });
    const int shown7 = b.core.list().shownCount();
    b.settle([&] { QTest::keyClick(field, Qt::Key_Backspace); });
    const QByteArray text = field->text().toUtf8();
    std::printf("  search keystroke \"%so\"             %9.2f ms  (%d of %d shown)\n",
                text.constData(), keystroke, shownO, n);
    std::printf("  search keystroke \"%s7\"             %9.2f ms  (%d of %d shown)\n",
                text.constData(), narrow, shown7, n);
    b.settle([&] { QTest::keyClick(field, Qt::Key_Escape); });
    const struct {
        const char* name;
        Scanner::QuickFilter filter;
    } filters[] = {{"hide full", Scanner::QuickFilter::HideFull},
                   {"hide empty", Scanner::QuickFilter::HideEmpty},
                   {"ping limit", Scanner::QuickFilter::PingLimit},
                   {"favourites only", Scanner::QuickFilter::FavouritesOnly}};
    b.core.setPingLimit(40);
    for (const auto& f : filters) {
        double on = 0, off = 0;
        for (int r = 0; r < runs; ++r) {
            on = std::max(on, b.settle([&] { b.core.setQuickFilter(f.filter, true); }));
            off = std::max(off, b.settle([&] { b.core.setQuickFilter(f.filter, false); }));
        }
        std::printf("  %-15s on %9.2f ms, off %9.2f ms\n", f.name, on, off);
    }
#endif
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes{10000, 50000};
    int runs = 3;
    bool headerOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            std::string list = argv[++i];
            for (size_t at = 0; at < list.size();) {
                const size_t end = std::min(list.find(',', at), list.size());
                sizes.push_back(std::stoi(list.substr(at, end - at)));
                at = end + 1;
            }
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (a == "--header-only") {
            headerOnly = true;
        } else {
            std::fprintf(stderr, "usage: click_bench [--sizes N,M] [--runs K] [--header-only]\n");
            return 2;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const int n : sizes)
        benchSize(n, runs, headerOnly);
    return 0;
}
