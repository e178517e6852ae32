// The message queue: order, the idle moment after a drain, nested passes.
#include "platform/queue.h"

#include <gtest/gtest.h>

#include <vector>

using namespace bexil;

namespace {

Message msg(uint32_t n) {
    Message m;
    m.msg = n;
    return m;
}

TEST(Queue, DispatchesInOrderAndIdlesOnceEmpty) {
    MessageQueue q;
    std::vector<uint32_t> seen;
    int idles = 0;
    q.setHook([&](const Message& m, bool&) { seen.push_back(m.msg); });
    q.onIdle = [&] {
        ++idles;
        EXPECT_TRUE(q.empty());
    };
    for (uint32_t n : {1u, 2u, 3u})
        q.post(msg(n));
    q.drain();
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(idles, 1);
}

// A modal box inside a handler runs its own loop, which drains the queue:
// what arrives then must be shown, so the idle work runs there too, but
// never inside itself.
TEST(Queue, IdleRunsInsideAModalLoopButNotWithinItself) {
    MessageQueue q;
    std::vector<std::string> log;
    q.setHook([&](const Message& m, bool&) {
        log.push_back("msg " + std::to_string(m.msg));
        if (m.msg == 1) {
            q.post(msg(2));
            q.drain(); // the box's loop
            log.push_back("box closed");
        }
    });
    q.onIdle = [&] {
        log.push_back("idle");
        q.drain(); // work done at idle that drains again must not recurse
    };
    q.post(msg(1));
    q.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"msg 1", "msg 2", "idle", "box closed", "idle"}));
}

TEST(Queue, PostFromTheLoopIsHandedOverAtOnceOnlyWhenNothingRuns) {
    MessageQueue q;
    int wakes = 0;
    q.wake = [&] { ++wakes; };
    std::vector<uint32_t> seen;
    q.setHook([&](const Message& m, bool&) {
        seen.push_back(m.msg);
        if (m.msg == 1) q.postFromLoop(msg(2)); // arrives while 1 is handled: waits
        EXPECT_EQ(seen.size(), m.msg == 1 ? 1u : 2u);
    });
    q.postFromLoop(msg(1));
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(wakes, 1);
}

// Work left for later runs from a drain, after the messages, never from a
// nested pass inside a handler; one that opens a box (its loop drains again)
// lets what comes meanwhile run inside that box.
TEST(Queue, LaterWorkRunsFromTheDrainOnceTheHandlerHasReturned) {
    MessageQueue q;
    int wakes = 0;
    q.wake = [&] { ++wakes; };
    std::vector<std::string> log;
    q.setHook([&](const Message& m, bool&) {
        log.push_back("msg " + std::to_string(m.msg));
        q.later([&] {
            log.push_back("box opens");
            q.later([&] { log.push_back("folded into the box"); });
            q.drain();
            log.push_back("box closed");
        });
        q.processMessages(); // a nested pass inside the handler
        log.push_back("handler ends");
    });
    q.post(msg(1));
    q.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"msg 1", "handler ends", "box opens",
                                             "folded into the box", "box closed"}));
    EXPECT_GE(wakes, 2) << "leaving work for later wakes the loop";
}

} // namespace
