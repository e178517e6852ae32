/*
 * Lets launcher code run in a test without starting a program or looking for a real window. Starts
 * and window questions are recorded with their arguments, and the answers come from fields the
 * test sets. Both fakes hold a reference to the test's own Journal, which must outlive them.
 */
#pragma once
// Recording fakes of the platform's process starter and window finder. Both
// write into one journal, so a test sees the order of what happened.
#include "platform/process.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bexil::test {

using Journal = std::vector<std::string>;

class FakeProcesses : public ProcessStarter {
  public:
    explicit FakeProcesses(Journal& journal) : journal_(journal) {}
    struct Start {
        std::string program;
        std::vector<std::string> args;
        std::string workingFolder;
    };
    bool startDetached(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workingFolder) override {
        starts.push_back({program, args, workingFolder});
        journal_.push_back("start " + program);
        // Runs after the start is recorded and before startSucceeds is read, so the hook finds the
        // entry in the journal and can still change the result of this call. A start that fails is
        // recorded as well.
        if (onStart) onStart();
        return startSucceeds;
    }
    // Depends on the flag's present value alone; no outcome of an earlier start is remembered.
    std::string startError() const override { return startSucceeds ? std::string() : failure; }
    std::optional<std::string> findOnPath(const std::string& name) override {
        auto it = onPath.find(name);
        if (it == onPath.end()) return std::nullopt;
        return it->second;
    }
    // Program names on the PATH and where they are.
    std::map<std::string, std::string> onPath;
    std::vector<Start> starts;
    bool startSucceeds = true;
    std::string failure = "execv: No such file or directory";
    std::function<void()> onStart;

  private:
    Journal& journal_;
};

class FakeWindows : public GameWindows {
  public:
    explicit FakeWindows(Journal& journal) : journal_(journal) {}
    struct Question {
        std::string title;
        std::vector<std::string> classes;
    };
    bool exists(const std::string& title, const std::vector<std::string>& classes) override {
        questions.push_back({title, classes});
        journal_.push_back("windows?");
        return gameRunning;
    }
    bool gameRunning = false;
    std::vector<Question> questions;

  private:
    Journal& journal_;
};

} // namespace bexil::test
