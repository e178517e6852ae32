// The crash test's child: the session on fakes recording list after list of
// N servers into the file given, fast, and saying "saved K" once the K-th
// has been committed. The test kills it at random moments.
#include "tests/support/fakes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace bexil;

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string path = argv[1];
    const int servers = std::atoi(argv[2]);
    const int64_t start = std::atoll(argv[3]);
    test::Rig rig;
    Session& session = rig.core().session();
    session.setHistoryFile(path);
    int64_t next = start;
    session.historyClock = [&next] {
        const int64_t now = next;
        next += 300;
        return now;
    };
    rig.timer1().setEnabled(true);
    std::string records;
    for (int i = 0; i < servers; ++i)
        records += test::Rig::record(
            "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 2),
            "^3Tarn Hold " + std::to_string(i), "tarn", '0' + i % 8, char('0' + i % 9), '8');
    for (int list = 1;; ++list) {
        rig.connectedWithVersion();
        rig.feed(records);
        rig.endOfList();
        rig.clock.advance(session.historyDelayMs);
        rig.timer1().fire();
        history::Writer* writer = session.historyWriter();
        if (!writer) return 3;
        writer->wait();
        std::printf("saved %d\n", writer->figures().lists);
        std::fflush(stdout);
    }
}
