#include "platform/filewriter.h"

#include "platform/cp1251.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace bexil {

namespace {

constexpr size_t kMaxParts = 1024; // what writev takes at once everywhere

std::string systemErrorText(int error) {
    return std::strerror(error ? error : EIO);
}

} // namespace

// Plain system calls: a buffered stream only adds an allocation and a copy.
FileOutcome writeFileInOnePiece(const std::string& path, const FilePieces& pieces, bool append) {
    errno = 0;
    const int fd = ::open(fileSystemName(path).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) return {FileOutcome::OpenFailed, systemErrorText(errno)};
    std::vector<iovec> parts;
    for (const auto& piece : pieces)
        if (piece && !piece->empty())
            parts.push_back({const_cast<char*>(piece->data()), piece->size()});
    size_t at = 0;
    while (at < parts.size()) {
        errno = 0;
        const ssize_t n =
            ::writev(fd, parts.data() + at, int(std::min(parts.size() - at, kMaxParts)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            return {FileOutcome::WriteFailed, systemErrorText(error)};
        }
        // A short write leaves the rest of a part for the next round.
        for (size_t left = size_t(n); left > 0;) {
            iovec& part = parts[at];
            const size_t step = std::min(left, part.iov_len);
            part.iov_base = static_cast<char*>(part.iov_base) + step;
            part.iov_len -= step;
            left -= step;
            if (part.iov_len == 0) ++at;
        }
    }
    errno = 0;
    if (::close(fd) != 0) return {FileOutcome::WriteFailed, systemErrorText(errno)};
    return {};
}

FileOutcome writeFileInOnePiece(const std::string& path, const std::string& bytes, bool append) {
    // Only borrowed for the call: the deleter leaves the caller's string alone.
    const FilePieces one{std::shared_ptr<const std::string>(&bytes, [](const std::string*) {})};
    return writeFileInOnePiece(path, one, append);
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

void FileWorker::replace(const std::string& path, FilePieces pieces) {
    {
        const std::lock_guard lock(mutex_);
        bool merged = false;
        for (Job& job : jobs_)
            if (job.path == path) {
                job.pieces = std::move(pieces);
                merged = true;
                break;
            }
        if (!merged) jobs_.push_back({path, std::move(pieces)});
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
        FileOutcome outcome = writeFileInOnePiece(job.path, job.pieces, false);
        job.pieces.clear(); // the last owner of a piece frees it here, off the window's thread
        lock.lock();
        busy_ = false;
        if (!outcome.ok() && !failure_) failure_ = std::move(outcome);
        if (jobs_.empty()) done_.notify_all();
    }
}

} // namespace bexil
