// The timings of --stats, which the list mode also uses to see the list end.
#include "entry/runstats.h"
#include "tests/support/loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace bexil;
using namespace bexil::test;

namespace {

Message notice(uint32_t msg, uint16_t event, uint16_t error = 0) {
    Message m;
    m.msg = msg;
    m.lparam = makeSelectLParam(event, error);
    return m;
}

// Regression: the pass over the queue inside a master-server read handles
// other messages, and their start overwrote what the read had seen at its
// own start, so a list ending in that read was never counted as done.
TEST(RunStats, AListEndingInAReadCountsWhileOtherMessagesAreHandledInsideIt) {
    WiredRig w;
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    ASSERT_TRUE(w.version(answer));
    RunStats stats;
    stats.attach(w.rig.queue, w.core().session());
    w.master.send(std::string("E\n\0", 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    w.rig.queue.post(notice(MsgTcpSocket, FdRead));
    // Handled inside the read's pass; an error notice, so it changes nothing.
    w.rig.queue.post(notice(MsgDebugSocket, FdRead, wsa::ConnReset));
    w.rig.queue.drain();
    ASSERT_TRUE(w.core().master().ListComplete());
    EXPECT_TRUE(stats.listDone());
}

TEST(RunStats, KeepsWatchingAfterTheReconnectsStartUp) {
    WiredRig w;
    std::string first, answer;
    ASSERT_TRUE(w.start(first)) << w.failure;
    RunStats stats;
    stats.attach(w.rig.queue, w.core().session());
    // The reconnect runs the whole start-up again, hook included.
    w.core().FormCreate();
    ASSERT_TRUE(w.master.accept(2000));
    ASSERT_TRUE(w.version(answer));
    ASSERT_TRUE(w.endOfList());
    EXPECT_TRUE(stats.listDone());
}

} // namespace
