// The history's figures for bench/history_bench.py: the session on the rig
// records lists of N servers as the program does, and the user-interface
// thread's passes are timed while the writer thread works.
//   history_drive lists FILE N COUNT   one JSON line per N: writer ms per list,
//                                      hand-over ms, longest pass ms
//   history_drive week FILE N LISTS STEP START
//                                      LISTS lists STEP s apart from START
#include "tests/support/fakes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace bexil;
using Steady = std::chrono::steady_clock;

namespace {

double msSince(Steady::time_point t) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

std::string records(int n, int round) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += test::Rig::record(
            "127." + std::to_string(1 + i / 62500) + "." + std::to_string(i / 250 % 250) + "." +
                std::to_string(i % 250 + 2),
            "^" + std::to_string(i % 8) + "Tarn Hold of the Zelk north " + std::to_string(i),
            "zk_map" + std::to_string(i % 40), '0' + i % 6, char('0' + (i + round) % 9), '8');
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string mode = argv[1], path = argv[2];
    const int n = std::atoi(argv[3]);
    test::Rig rig;
    Session& session = rig.core().session();
    session.setHistoryFile(path);
    rig.timer1().setEnabled(true);
    int64_t now = 1790000000, step = 300;
    if (mode == "week" && argc == 7) {
        step = std::atoll(argv[5]);
        now = std::atoll(argv[6]);
    }
    session.historyClock = [&] { return now; };
    const int lists = std::atoi(argv[4]);
    double handOverMax = 0, passMax = 0;
    const std::string feed[2] = {records(n, 0), records(n, 1)};
    const auto started = Steady::now();
    for (int list = 0; list < lists; ++list) {
        rig.connectedWithVersion();
        rig.feed(feed[list % 2]);
        rig.endOfList();
        rig.clock.advance(session.historyDelayMs);
        // The tick that hands the list over: the history's whole share of
        // the user-interface thread.
        const auto t = Steady::now();
        rig.timer1().fire();
        const double handOver = msSince(t);
        handOverMax = std::max(handOverMax, handOver);
        history::Writer* w = session.historyWriter();
        if (!w) return 3;
        if (mode == "lists") {
            // The loop's 1 ms beat while the writer works: its longest gap is
            // the longest pass the user-interface thread could not avoid.
            const int before = w->figures().lists + w->figures().skipped;
            auto last = Steady::now();
            double longest = handOver;
            while (w->figures().lists + w->figures().skipped == before) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                rig.clock.advance(1);
                rig.timer1().fire();
                longest = std::max(longest, msSince(last) - 1.0);
                last = Steady::now();
            }
            passMax = std::max(passMax, longest);
        } else {
            w->wait();
        }
        now += step;
    }
    session.finishHistory();
    const history::Writer::Figures f = session.historyWriter()->figures();
    std::printf(
        "{\"servers\": %d, \"lists\": %d, \"writer_ms_mean\": %.2f, \"writer_ms_max\": %.2f, "
        "\"hand_over_ms_max\": %.3f, \"longest_pass_ms\": %.3f, \"wall_s\": %.1f}\n",
        n, f.lists, f.lists ? f.totalMs / f.lists : 0.0, f.longestMs, handOverMax, passMax,
        msSince(started) / 1000);
    return 0;
}
