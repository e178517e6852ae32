/*
 * Starts a program with its standard output and error on two pipes, gathers what it writes and
 * reports both texts with an exit code. The constructor forks; wait() alternates pump() with a
 * non-blocking waitpid until the child ends or the deadline passes, then sets done_, so a later
 * call returns the stored result_. A scratch folder and a whole-file reader serve the same tests.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

Process::Process(const std::string& exe, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env,
                 const std::vector<std::string>& unset) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        for (const auto& name : unset)
            unsetenv(name.c_str());
        // The pipe ends are close-on-exec but the copies dup2 makes are not, so the new program
        // keeps only these two.
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

Process::~Process() {
    // A zero timeout gives one pump and one check, then kills and reaps a child still running.
    if (!done_) wait(std::chrono::milliseconds(0));
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

void Process::signal(int sig) {
    if (pid_ > 0 && !done_) kill(pid_, sig);
}

void Process::pump(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) (i == 0 ? result_.out : result_.err).append(buf, size_t(n));
    }
}

Result Process::wait(std::chrono::milliseconds timeout) {
    if (done_) return result_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        // Reading before each check keeps a child with much output from blocking on a full pipe.
        pump(10);
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Output can still sit in the pipes after the exit, and one pump reads at most 64 KiB
            // from each.
            for (int i = 0; i < 20; ++i)
                pump(1);
            // Death by a signal is told the shell's way: SIGTERM, 15, gives 143.
            result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            result_.exitCode = -1;
            break;
        }
    }
    done_ = true;
    return result_;
}

TempDir::TempDir() {
    std::string tmpl = "/tmp/bexil-e2e-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace e2e
