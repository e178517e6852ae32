#pragma once
// Files written in one piece: a whole file replaced, or bytes appended, with
// one open, one write and one close. FileWorker does the same on a thread of
// its own with its own copy of the bytes, so a slow disk cannot hold up the
// user-interface thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bexil {

struct FileOutcome {
    enum Status : uint8_t { Written, OpenFailed, WriteFailed };
    Status status = Written;
    // The system's text for the failure.
    std::string error;
    bool ok() const { return status == Written; }
};

// A file's content as pieces that are never changed once handed over, so a
// writer can keep them without a copy.
using FilePieces = std::vector<std::shared_ptr<const std::string>>;

// Path in Windows-1251. Append creates a missing file; replace creates or
// empties it first. The pieces go out in one gathered write.
FileOutcome writeFileInOnePiece(const std::string& path, const FilePieces& pieces, bool append);
FileOutcome writeFileInOnePiece(const std::string& path, const std::string& bytes, bool append);

class FileWorker {
  public:
    FileWorker();
    // Writes whatever was handed over before it returns.
    ~FileWorker();
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;

    // The whole file becomes bytes; a replacement of the same file that has
    // not begun yet is dropped, as nobody would ever see it.
    void replace(const std::string& path, FilePieces pieces);
    // Returns once every write handed over has been done.
    void wait();
    // The first failure since the last call, if any.
    std::optional<FileOutcome> takeFailure();

  private:
    struct Job {
        std::string path;
        FilePieces pieces;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> jobs_;
    bool busy_ = false, stopping_ = false;
    std::optional<FileOutcome> failure_;
    std::thread thread_;
};

} // namespace bexil
