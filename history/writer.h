#pragma once
// Recording on a thread of its own, beside the web script's file writer: the
// user-interface thread hands over a copy of the list and goes on; opening,
// the transaction and the trim happen here. What the thread has to tell
// (trace texts, a message, the one error report) waits in notices until the
// user-interface thread takes them.

#include "history/store.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bexil::history {

// A list as the user-interface thread hands it over: every server's fields
// packed into one buffer, so that the copy is a few large appends rather
// than four strings a server; the writer unpacks it on its own thread.
class PackedList {
  public:
    void reserve(size_t bytes) { bytes_.reserve(bytes); }
    // `ping` below 0: none.
    void add(std::string_view address, std::string_view hostName, std::string_view map,
             std::string_view gameType, int players, int maximum, int ping);
    size_t size() const { return count_; }
    std::vector<Row> unpack() const;

  private:
    std::string bytes_;
    size_t count_ = 0;
};

struct Notice {
    enum Kind { Trace, Message, Failure };
    Kind kind = Trace;
    std::string text;
};

class Writer {
  public:
    // The file is opened with the first list, not before.
    Writer(std::string path, Limits limits);
    // Records what was handed over, then closes.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void record(std::vector<Row> rows, int64_t now);
    void record(PackedList list, int64_t now);
    void updatePing(std::string address, int64_t bucketTime, int ping);
    void setLimits(Limits limits);
    // Returns once everything handed over has been done.
    void wait();
    std::vector<Notice> takeNotices();

    // Figures for benchmarks: the lists recorded, the last one's time and
    // the longest, both with the trim.
    struct Figures {
        int lists = 0, skipped = 0;
        double lastMs = 0, longestMs = 0, totalMs = 0;
    };
    Figures figures();
    // After a full disk nothing more is recorded this run.
    bool stopped();
    // Tests: the file may grow to so many pages only (at most to its size
    // when it is larger), as on a full disk.
    void capPagesForTest(int64_t pages) { capPages_ = pages; }

  private:
    struct Job {
        std::vector<Row> rows;
        PackedList packed;
        int64_t now = 0;
    };
    void run();
    void doRecord(Job& job);
    void stopOnFull();
    void notice(Notice::Kind kind, std::string text);

    const std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> jobs_;
    std::vector<Store::PingUpdate> pings_;
    std::vector<Notice> notices_;
    Limits limits_;
    Figures figures_;
    bool busy_ = false, stopping_ = false, stopped_ = false;
    std::atomic<int64_t> capPages_{0};
    Store store_; // the thread's own
    std::thread thread_;
};

} // namespace bexil::history
