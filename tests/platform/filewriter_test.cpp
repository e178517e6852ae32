// Files written in one piece, on the caller's thread or by the worker.
#include "platform/filewriter.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

using namespace bexil;
using bexil::test::slurp;
using bexil::test::spit;
using bexil::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Writes real files in temporary directories and reads them back, first through the direct call
// and then through the worker. The direct tests check contents and how open and write errors are
// told apart; the worker tests check that work is finished after wait or after the worker's
// destruction, and that a failure can be collected. Contents travel as lists of shared, immutable
// pieces, which this helper makes.
std::shared_ptr<const std::string> piece(std::string bytes) {
    return std::make_shared<const std::string>(std::move(bytes));
}

// More pieces than one gathered write takes, empty ones among them.
FilePieces manyPieces(std::string& joined) {
    FilePieces pieces;
    for (int i = 0; i < 2500; ++i) {
        std::string bytes = i % 7 == 0 ? "" : "line " + std::to_string(i) + "\r\n";
        // Appends without clearing, so the caller must hand in an empty string for it to equal the
        // pieces put together.
        joined += bytes;
        pieces.push_back(piece(bytes));
    }
    return pieces;
}

TEST(WriteInOnePiece, ReplacesOrAppendsExactlyTheBytes) {
    std::string joined;
    const FilePieces many = manyPieces(joined);
    struct Case {
        const char* name;
        std::string before; // empty: no file yet
        FilePieces pieces;
        bool append;
        std::string after;
    };
    const Case cases[] = {
        {"new file", "", {piece("Kesh Hollow\r\n")}, false, "Kesh Hollow\r\n"},
        {"replaced whole", "a much longer earlier content\r\n", {piece("Vorn")}, false, "Vorn"},
        {"emptied", "earlier", {}, false, ""},
        {"appended",
         "earlier\r\n",
         {piece("Ulma\r\n"), piece("Reach\r\n")},
         true,
         "earlier\r\nUlma\r\nReach\r\n"},
        {"append creates", "", {piece("Ostrakh")}, true, "Ostrakh"},
        {"every byte",
         "",
         {piece(std::string("\0\xFF\r\n\x98", 5))},
         false,
         std::string("\0\xFF\r\n\x98", 5)},
        {"many pieces", "", many, false, joined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so that "new file" and "append creates" really find no
        // file.
        TempDir dir;
        const fs::path file = dir.path / "test.js";
        if (!c.before.empty()) spit(file, c.before);
        const FileOutcome outcome = writeFileInOnePiece(file.string(), c.pieces, c.append);
        EXPECT_TRUE(outcome.ok()) << outcome.error;
        EXPECT_EQ(slurp(file), c.after);
    }
}

TEST(WriteInOnePiece, TellsWhetherTheOpenOrTheWriteFailed) {
    TempDir dir;
    struct Case {
        std::string path;
        FileOutcome::Status status;
        int error;
    };
    // Creating a file does not create its directory, so the missing one gives ENOENT for append
    // too. A directory cannot be opened for writing, hence EISDIR.
    std::vector<Case> cases{
        {(dir.path / "missing" / "test.js").string(), FileOutcome::OpenFailed, ENOENT},
        {dir.path.string(), FileOutcome::OpenFailed, EISDIR}};
    // This Linux device opens normally and refuses each write as if the disk were full, which
    // reaches the write error without filling one. Systems without it skip the case.
    if (fs::exists("/dev/full")) cases.push_back({"/dev/full", FileOutcome::WriteFailed, ENOSPC});
    for (const Case& c : cases) {
        for (const bool append : {false, true}) {
            SCOPED_TRACE(c.path + (append ? " append" : " replace"));
            const FileOutcome outcome = writeFileInOnePiece(c.path, "Irke Fen\r\n", append);
            EXPECT_EQ(outcome.status, c.status);
            EXPECT_EQ(outcome.error, std::strerror(c.error));
        }
    }
}

// The close: whatever was handed over reaches the disk before the worker is
// gone, the last state of each file included.
TEST(FileWorker, EverythingHandedOverIsWrittenBeforeItEnds) {
    TempDir dir;
    // Grows to over ten megabytes, so the write is likely still under way when the worker's scope
    // closes.
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += "document.writeln('<left><b>Sorv Gate " + std::to_string(i) + "</left><br>');\r\n";
    {
        FileWorker worker;
        // Only the last of the fifty states is checked; the test does not ask whether the earlier
        // ones ever reached the disk.
        for (int i = 0; i < 50; ++i)
            worker.replace((dir.path / "a.js").string(), {piece("state " + std::to_string(i))});
        worker.replace((dir.path / "b.js").string(),
                       {piece(big.substr(0, big.size() / 2)), piece(big.substr(big.size() / 2))});
    }
    // Read only after the scope above has destroyed the worker; inside it the file could still be
    // missing or old.
    EXPECT_EQ(slurp(dir.path / "a.js"), "state 49");
    EXPECT_EQ(slurp(dir.path / "b.js"), big);
}

TEST(FileWorker, WaitReturnsOnceTheWritesAreDone) {
    TempDir dir;
    FileWorker worker;
    // Repeated on one file, so a wait that returned too early would find the previous round's
    // number.
    for (int round = 0; round < 20; ++round) {
        const std::string content = "Thas Mire " + std::to_string(round);
        worker.replace((dir.path / "test.js").string(), {piece(content)});
        worker.wait();
        ASSERT_EQ(slurp(dir.path / "test.js"), content);
    }
    EXPECT_FALSE(worker.takeFailure());
}

// A failure is kept until it is asked for, and given once.
TEST(FileWorker, FailureIsGivenOnce) {
    TempDir dir;
    FileWorker worker;
    worker.replace((dir.path / "missing" / "test.js").string(), {piece("Naev Spire")});
    worker.wait();
    // Asked for after wait, because before it the write may not have been tried yet.
    const auto failure = worker.takeFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, FileOutcome::OpenFailed);
    EXPECT_EQ(failure->error, std::strerror(ENOENT));
    EXPECT_FALSE(worker.takeFailure());
    // The next write goes on as usual.
    worker.replace((dir.path / "test.js").string(), {piece("Olth Barrow")});
    worker.wait();
    EXPECT_FALSE(worker.takeFailure());
    EXPECT_EQ(slurp(dir.path / "test.js"), "Olth Barrow");
}

} // namespace
