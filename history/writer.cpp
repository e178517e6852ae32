/*
 * Moves lists and ping replies from the calling threads to one writer thread, which alone touches
 * the Store once it runs. Callers append to jobs_ or pings_ under mutex_ and signal wake_; run()
 * takes work out, releases the lock for the database work and takes it again to publish figures
 * and notices. Lists go before pings, since a ping can only be added to a sample already stored. A
 * full disk sets stopped_, after which new work is dropped; destruction lets the queues drain
 * first.
 */
#include "history/writer.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>

namespace bexil::history {

namespace {

// Copies the raw bytes in the machine's own order, which is enough because the buffer is read back
// in the same process.
void putNumber(std::string& to, int32_t v) {
    to.append(reinterpret_cast<const char*>(&v), sizeof v);
}
// The length goes in front, so empty names and names with zero bytes come back unchanged.
void putText(std::string& to, std::string_view t) {
    putNumber(to, int32_t(t.size()));
    to.append(t);
}
// memcpy, because a number behind a text of odd length is not aligned. `at` moves on past what was
// read, so the reads must follow the order of the writes exactly.
int32_t takeNumber(const std::string& from, size_t& at) {
    int32_t v = 0;
    std::memcpy(&v, from.data() + at, sizeof v);
    at += sizeof v;
    return v;
}
std::string takeText(const std::string& from, size_t& at) {
    const auto n = size_t(takeNumber(from, at));
    std::string t = from.substr(at, n);
    at += n;
    return t;
}

} // namespace

// Four lengths and three numbers take 7 * 4 = 28 bytes a server; with texts of 18, 12, 8 and 2
// bytes that makes 68. unpack() has to change together with this order.
void PackedList::add(std::string_view address, std::string_view hostName, std::string_view map,
                     std::string_view gameType, int players, int maximum, int ping) {
    for (const std::string_view t : {address, hostName, map, gameType})
        putText(bytes_, t);
    for (const int v : {players, maximum, ping})
        putNumber(bytes_, v);
    ++count_;
}

std::vector<Row> PackedList::unpack() const {
    std::vector<Row> rows(count_);
    size_t at = 0;
    for (Row& r : rows) {
        r.address = takeText(bytes_, at);
        r.hostName = takeText(bytes_, at);
        r.map = takeText(bytes_, at);
        r.gameType = takeText(bytes_, at);
        r.players = takeNumber(bytes_, at);
        r.maximum = takeNumber(bytes_, at);
        const int ping = takeNumber(bytes_, at);
        // Turns the negative mark for no reply back into an empty optional, which the Store binds
        // as NULL.
        if (ping >= 0) r.ping = ping;
    }
    return rows;
}

// thread_ is the last member declared, so everything run() uses is already built when the thread
// starts.
Writer::Writer(std::string path, Limits limits)
    : path_(std::move(path)), limits_(limits), thread_([this] { run(); }) {}

Writer::~Writer() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so the thread cannot test its condition, miss the change and then
        // sleep through the signal.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Writer::record(std::vector<Row> rows, int64_t now) {
    {
        const std::lock_guard lock(mutex_);
        // After a full disk the list is dropped silently; the one failure notice has already been
        // queued.
        if (stopped_) return;
        jobs_.push_back({std::move(rows), {}, now});
    }
    // Signalled after the lock is released, so that the woken thread does not run straight into
    // it.
    wake_.notify_one();
}

void Writer::record(PackedList list, int64_t now) {
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) return;
        jobs_.push_back({{}, std::move(list), now});
    }
    wake_.notify_one();
}

void Writer::updatePing(std::string address, int64_t bucketTime, int ping) {
    {
        const std::lock_guard lock(mutex_);
        if (stopped_) return;
        pings_.push_back({std::move(address), bucketTime, ping});
    }
    wake_.notify_one();
}

// Wakes nobody: doRecord() copies the limits for each list, so new ones apply from the next copy
// on.
void Writer::setLimits(Limits limits) {
    const std::lock_guard lock(mutex_);
    limits_ = limits;
}

void Writer::wait() {
    std::unique_lock lock(mutex_);
    // Empty queues are not enough, as the work in progress has already been taken out of them;
    // busy_ stands for it.
    done_.wait(lock, [this] { return jobs_.empty() && pings_.empty() && !busy_; });
}

std::vector<Notice> Writer::takeNotices() {
    const std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

Writer::Figures Writer::figures() {
    const std::lock_guard lock(mutex_);
    return figures_;
}

bool Writer::stopped() {
    const std::lock_guard lock(mutex_);
    return stopped_;
}

// Takes the lock itself, so it must not be called with mutex_ held; the mutex is not recursive.
void Writer::notice(Notice::Kind kind, std::string text) {
    const std::lock_guard lock(mutex_);
    notices_.push_back({kind, std::move(text)});
}

// Called by run() without the lock, which it takes briefly for the shared fields, so callers do
// not wait for the disk.
void Writer::doRecord(Job& job) {
    // Tried again with every list until it opens: another copy may have held it.
    if (!store_.isOpen()) {
        const bool ok = store_.open(path_, int64_t(std::time(nullptr)));
        // Looked at even when open() failed, since the damaged file may have been moved before the
        // new one could not be created.
        if (!store_.movedTo().empty())
            notice(Notice::Message, "The history file " + path_ + " was damaged; it was moved to " +
                                        store_.movedTo() + " and a new one started.");
        if (!ok) {
            notice(Notice::Trace, "History not opened, list not recorded: " + store_.error());
            const std::lock_guard lock(mutex_);
            ++figures_.skipped;
        }
    }
    if (!store_.isOpen()) return;
    // Repeated for each list because SQLite keeps this cap per connection, not in the file.
    if (capPages_ > 0) store_.capPagesForTest(capPages_);
    Limits limits;
    {
        const std::lock_guard lock(mutex_);
        limits = limits_;
    }
    // Started after the opening, so the figures cover unpacking, recording and trimming.
    const auto start = std::chrono::steady_clock::now();
    if (job.packed.size() > 0) {
        job.rows = job.packed.unpack();
        job.packed = {};
    }
    Outcome outcome = store_.record(job.rows, job.now);
    if (outcome == Outcome::Ok) outcome = store_.trim(limits, job.now);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const size_t listSize = job.rows.size();
    // The rows are freed here, off the user-interface thread.
    job.rows = {};
    // Held to the end of the function, as stopOnFull() requires.
    const std::lock_guard lock(mutex_);
    switch (outcome) {
    case Outcome::Ok:
        ++figures_.lists;
        figures_.lastMs = ms;
        figures_.totalMs += ms;
        if (ms > figures_.longestMs) figures_.longestMs = ms;
        notices_.push_back({Notice::Trace, "History saved, servers: " + std::to_string(listSize)});
        break;
    case Outcome::Busy:
        ++figures_.skipped;
        notices_.push_back({Notice::Trace, "History busy (another copy?): list not recorded"});
        break;
    case Outcome::Full:
        stopOnFull();
        break;
    case Outcome::Failed:
        ++figures_.skipped;
        notices_.push_back({Notice::Trace, "History not recorded: " + store_.error()});
        break;
    }
}

// A full disk ends the recording for the run, with one report. The lock is held.
void Writer::stopOnFull() {
    stopped_ = true;
    // Emptying the queues also lets wait() return, once run() has cleared busy_.
    jobs_.clear();
    pings_.clear();
    notices_.push_back({Notice::Failure, "The history could not be saved: " + store_.error() +
                                             ". It is not recorded any more in this run."});
}

void Writer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !pings_.empty(); });
        // With both queues empty the wait can only have ended through stopping_, so work handed
        // over before destruction is finished first.
        if (jobs_.empty() && pings_.empty()) break;
        busy_ = true;
        if (!jobs_.empty()) {
            // Moved out before unlocking, as callers may append to the deque during the database
            // work.
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            doRecord(job);
            lock.lock();
        } else {
            // Replies that came after their list's recording, together.
            std::vector<Store::PingUpdate> pings = std::exchange(pings_, {});
            lock.unlock();
            // With no open database no list has been recorded in this run, so the replies are let
            // go. Busy and Failed drop them too, without a notice.
            Outcome outcome = store_.isOpen() ? store_.updatePings(pings) : Outcome::Ok;
            lock.lock();
            if (outcome == Outcome::Full && !stopped_) stopOnFull();
        }
        busy_ = false;
        if (jobs_.empty() && pings_.empty()) done_.notify_all();
    }
    lock.unlock();
    // Closed on this thread, before the destructor's join returns.
    store_.close();
}

} // namespace bexil::history
