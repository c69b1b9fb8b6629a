// The shared part of every prompt (the log line, the failure line and the quiet rule) and the
// quiet prompts.
#include "app/Prompts.h"

namespace {

class CSilentProgress : public IProgressDisplay {
public:
    void SetMessage(const std::string&) override {}
};

}  // namespace

void CPrompts::ReportMessage(const std::string& text, bool log, unsigned timeoutMs, const std::string& detail)
{
    if (log && m_log) m_log(text);
    WriteFailureLine(text, detail);
    if (IsQuiet()) return;
    ShowReport(text, timeoutMs);
}

void CPrompts::WriteFailureLine(const std::string& text, const std::string& detail) const
{
    if (m_failureOutput) m_failureOutput(FailureLine(text, detail));
}

int CPrompts::AskYesNo(const std::string& text, int defaultAnswer, unsigned timeoutMs)
{
    if (IsQuiet()) return defaultAnswer;
    return ShowQuestion(text, defaultAnswer, timeoutMs);
}

std::unique_ptr<IProgressDisplay> CQuietPrompts::CreateProgressDisplay()
{
    return std::make_unique<CSilentProgress>();
}
