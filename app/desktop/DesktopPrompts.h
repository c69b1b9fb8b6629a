// The desktop instance's reports, questions and progress display, shown in the program's own
// message window. Reports and questions wait in a nested loop, so other windows stay alive; a
// report may also come from another thread, a question only from the window's thread.
#pragma once

#include <memory>
#include <string>

#include "app/Prompts.h"

class CDesktopPrompts : public CPrompts {
public:
    explicit CDesktopPrompts(ShellLog log) : CPrompts(std::move(log)) {}

    std::unique_ptr<IProgressDisplay> CreateProgressDisplay() override;
    bool IsQuiet() const override { return false; }

protected:
    void ShowReport(const std::string& text, unsigned timeoutMs) override;
    int ShowQuestion(const std::string& text, int defaultAnswer, unsigned timeoutMs) override;

private:
    int RunPrompt(const std::string& text, int kind, unsigned timeoutMs);
};
