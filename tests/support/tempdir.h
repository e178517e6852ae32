#pragma once
// A folder of its own for a test, removed with everything in it at the end,
// and whole-file reads and writes for what the test puts there.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace bexil::test {

struct TempDir {
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bexil-test-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the file whole, making its folders first.
inline void spit(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A stand-in for the game: a file that may be executed (or not).
inline std::string makeGame(const std::filesystem::path& p, bool executable = true) {
    spit(p, "#!/bin/sh\n");
    namespace fs = std::filesystem;
    const fs::perms x = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(p, x, executable ? fs::perm_options::add : fs::perm_options::remove);
    return p.string();
}

} // namespace bexil::test
