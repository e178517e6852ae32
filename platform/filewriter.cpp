#include "platform/filewriter.h"

#include "platform/cp1251.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace bexil {

namespace {

std::string systemErrorText(int error) {
    return std::strerror(error ? error : EIO);
}

} // namespace

// Plain system calls: a buffered stream only adds an allocation and a copy.
FileOutcome writeFileInOnePiece(const std::string& path, const std::string& bytes, bool append) {
    errno = 0;
    const int fd = ::open(fileSystemName(path).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) return {FileOutcome::OpenFailed, systemErrorText(errno)};
    size_t done = 0;
    while (done < bytes.size()) {
        errno = 0;
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            return {FileOutcome::WriteFailed, systemErrorText(error)};
        }
        done += size_t(n);
    }
    errno = 0;
    if (::close(fd) != 0) return {FileOutcome::WriteFailed, systemErrorText(errno)};
    return {};
}

FileWorker::FileWorker() : thread_([this] { run(); }) {}

FileWorker::~FileWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void FileWorker::replace(const std::string& path, std::string bytes) {
    {
        const std::lock_guard lock(mutex_);
        bool merged = false;
        for (Job& job : jobs_)
            if (job.path == path) {
                job.bytes = std::move(bytes);
                merged = true;
                break;
            }
        if (!merged) jobs_.push_back({path, std::move(bytes)});
    }
    wake_.notify_one();
}

void FileWorker::wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

std::optional<FileOutcome> FileWorker::takeFailure() {
    const std::lock_guard lock(mutex_);
    return std::exchange(failure_, std::nullopt);
}

// Jobs still waiting at the stop are written first: the last state of a file
// must reach the disk before the program ends.
void FileWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        FileOutcome outcome = writeFileInOnePiece(job.path, job.bytes, false);
        lock.lock();
        busy_ = false;
        if (!outcome.ok() && !failure_) failure_ = std::move(outcome);
        if (jobs_.empty()) done_.notify_all();
    }
}

} // namespace bexil
