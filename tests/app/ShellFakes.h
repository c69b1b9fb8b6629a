// Fakes of the shell's seams: a host that runs posted tasks when told, prompts that record what
// they were asked and answer from a script, interface parts that record their calls in one order.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/InterfaceParts.h"
#include "app/Prompts.h"
#include "app/ShellHost.h"
#include "app/ZorvikView.h"

namespace shell_test {

// Every call of every fake, in order, as one list of names.
using CallLog = std::vector<std::string>;

class FakeHost : public IShellHost {
public:
    void PostTask(Task task) override { tasks.push_back(std::move(task)); }
    int StartTimer(std::chrono::milliseconds interval, Task tick) override
    {
        const int id = nextTimer++;
        timers[id] = {interval, std::move(tick)};
        return id;
    }
    void StopTimer(int id) override { timers.erase(id); }
    bool CreateMainWindow(CZorvikView&) override { return windowCreated = canCreateWindow; }
    void ShowMainWindow() override { windowShown = true; }
    void RequestClose() override { ++closeRequests; }
    void Quit(int exitStatus) override { quitStatus = exitStatus; }
    void SetWaitCursor(bool on) override { waitCursor = on; }
    bool ShowsTrafficLines() const override { return showsTrafficLines; }

    // Runs the tasks posted so far and those they post, up to a bound.
    void RunTasks(int bound = 100)
    {
        while (!tasks.empty() && bound-- > 0) {
            Task task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    std::deque<Task> tasks;
    std::map<int, std::pair<std::chrono::milliseconds, Task>> timers;
    int nextTimer = 1;
    bool canCreateWindow = true;
    bool showsTrafficLines = true;
    bool windowCreated = false;
    bool windowShown = false;
    bool waitCursor = false;
    int closeRequests = 0;
    int quitStatus = -1;
};

struct Prompt {
    std::string text;
    bool logged = false;   // reports only
    int defaultAnswer = 0;  // questions only
    bool operator==(const Prompt&) const = default;
};

class FakePrompts : public CPrompts {
public:
    FakePrompts(bool quiet, std::vector<std::string>& log)
        : CPrompts([&log](const std::string& line) { log.push_back(line); }), m_quiet(quiet)
    {
        SetFailureOutput([this](const std::string& line) { failureLines.push_back(line); });
    }
    std::unique_ptr<IProgressDisplay> CreateProgressDisplay() override;
    bool IsQuiet() const override { return m_quiet; }

    std::vector<std::string> reports;    // shown reports
    std::vector<Prompt> questions;       // shown questions
    std::deque<int> answers;             // the next answers; the default when empty
    std::vector<std::string> progress;   // every stage shown
    std::vector<std::string> failureLines;  // what went to standard error
    std::function<void()> whileAsking;   // runs inside a shown question (a nested loop)

protected:
    void ShowReport(const std::string& text, unsigned) override { reports.push_back(text); }
    int ShowQuestion(const std::string& text, int defaultAnswer, unsigned) override
    {
        questions.push_back({text, false, defaultAnswer});
        if (whileAsking) whileAsking();
        if (answers.empty()) return defaultAnswer;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

private:
    bool m_quiet;
};

class FakeProcessor : public IProcessorPart {
public:
    explicit FakeProcessor(CallLog& calls) : m_calls(calls) {}
    bool Start() override
    {
        m_calls.push_back("processor.Start");
        if (duringStart) {
            const std::function<void()> hook = duringStart;  // the hook may clear itself
            hook();
        }
        if (startResults.empty()) return true;
        const bool result = startResults.front();
        startResults.pop_front();
        return result;
    }
    void Stop() override { m_calls.push_back("processor.Stop"); }
    std::string GetLastErrorText() const override { return lastError; }

    std::deque<bool> startResults;  // true when empty
    std::string lastError = "Failed to Connect to localhost! Socket Error Trying to Connect [3006]";
    std::function<void()> duringStart;

private:
    CallLog& m_calls;
};

class FakeServer : public IServerPart {
public:
    FakeServer(CallLog& calls, int startResult, std::shared_ptr<std::atomic<int>> connections)
        : m_calls(calls), m_startResult(startResult), m_connections(std::move(connections))
    {
    }
    ~FakeServer() override
    {
        lanesAtDelete = m_connections->load();
        m_calls.push_back("server.Delete");
    }
    int Start() override
    {
        m_calls.push_back("server.Start");
        return m_startResult;
    }
    int StopAccepting() override
    {
        m_calls.push_back("server.StopAccepting");
        return stopAcceptingResult;
    }
    void SetGoingDown() override
    {
        m_calls.push_back("server.SetGoingDown");
        goingDown = true;
        if (lanesLeaveAtOnce) m_connections->store(0);
    }
    int GetConnectionCount() const override { return m_connections->load(); }
    std::string GetListenAddress() const override { return "127.0.0.1"; }
    int GetBoundPort() const override { return 9100; }

    int stopAcceptingResult = 0;
    bool lanesLeaveAtOnce = true;  // else whoever holds the count lets them go
    std::atomic<bool> goingDown{false};
    static inline std::atomic<int> lanesAtDelete{-1};

private:
    CallLog& m_calls;
    int m_startResult;
    std::shared_ptr<std::atomic<int>> m_connections;
};

}  // namespace shell_test
