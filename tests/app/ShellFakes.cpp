// The fake prompts' progress display records each stage.
#include "tests/app/ShellFakes.h"

namespace shell_test {

namespace {

class RecordingProgress : public IProgressDisplay {
public:
    explicit RecordingProgress(std::vector<std::string>& stages) : m_stages(stages) {}
    void SetMessage(const std::string& text) override { m_stages.push_back(text); }

private:
    std::vector<std::string>& m_stages;
};

}  // namespace

std::unique_ptr<IProgressDisplay> FakePrompts::CreateProgressDisplay()
{
    return std::make_unique<RecordingProgress>(progress);
}

}  // namespace shell_test
