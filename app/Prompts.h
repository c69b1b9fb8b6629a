// The program's reports, questions and progress display behind one interface. A report can also
// go to the log; the service instance's quiet prompts show nothing and take the default at once,
// so it never waits for a user. The desktop shell implements the shown prompts with its dialog.
#pragma once

#include <memory>
#include <string>

#include "app/FailureLine.h"
#include "app/ShellLog.h"

// Answers and kinds of prompt: a report with one OK button, or a question whose default is the answer.
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// A modeless display of the current stage while the interfaces start or stop; gone when destroyed.
class IProgressDisplay {
public:
    virtual ~IProgressDisplay() = default;
    virtual void SetMessage(const std::string& text) = 0;
};

class CPrompts {
public:
    explicit CPrompts(ShellLog log) : m_log(std::move(log)) {}
    virtual ~CPrompts() = default;
    CPrompts(const CPrompts&) = delete;
    CPrompts& operator=(const CPrompts&) = delete;

    // Every report is a failure: writes the text to the log as one line when log is set, its
    // failure line (with the detail, a reason the text lacks) to the failure output, then shows it
    // (unless quiet). A time-out of 0 waits for the click.
    void ReportMessage(const std::string& text, bool log, unsigned timeoutMs = 0, const std::string& detail = "");
    // A failure that is only logged, or not reported at all: its failure line alone.
    void WriteFailureLine(const std::string& text, const std::string& detail = "") const;
    // Where failure lines go: standard error unless replaced (a test's recorder).
    void SetFailureOutput(FailureOutput output) { m_failureOutput = std::move(output); }
    // IDYES or IDNO; the default answer when quiet, when the dialog cannot be made or on time-out.
    int AskYesNo(const std::string& text, int defaultAnswer, unsigned timeoutMs = 0);
    virtual std::unique_ptr<IProgressDisplay> CreateProgressDisplay() = 0;
    // True for the service instance: nothing is ever shown.
    virtual bool IsQuiet() const = 0;

    const ShellLog& GetLog() const { return m_log; }

protected:
    // User-interface thread only. Either may run a nested loop, so other handlers can re-enter.
    virtual void ShowReport(const std::string& text, unsigned timeoutMs) = 0;
    virtual int ShowQuestion(const std::string& text, int defaultAnswer, unsigned timeoutMs) = 0;

private:
    ShellLog m_log;
    FailureOutput m_failureOutput = StandardErrorOutput();
};

// The service instance's prompts: a report is only logged (when asked), a question takes its
// default, the progress display shows nothing.
class CQuietPrompts : public CPrompts {
public:
    explicit CQuietPrompts(ShellLog log) : CPrompts(std::move(log)) {}
    std::unique_ptr<IProgressDisplay> CreateProgressDisplay() override;
    bool IsQuiet() const override { return true; }

protected:
    void ShowReport(const std::string&, unsigned) override {}
    int ShowQuestion(const std::string&, int defaultAnswer, unsigned) override { return defaultAnswer; }
};
