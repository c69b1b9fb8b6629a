// A prompt: the window over the main window (with a title bar of its own before the main window
// exists), its buttons and countdown line as the countdown decides, one timer, and a nested loop
// that ends on a button or on the time-out.
#include "app/desktop/DesktopPrompts.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include "app/MessageCountdown.h"
#include "app/desktop/PleaseWaitDialog.h"

namespace {

wxWindow* MainWindow()
{
    wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    return main && !main->IsBeingDeleted() ? main : nullptr;
}

class CProgressWindow : public IProgressDisplay {
public:
    CProgressWindow() : m_dialog(new CPleaseWaitDlg(MainWindow(), MainWindow() == nullptr)) {}
    ~CProgressWindow() override { m_dialog->Destroy(); }

    void SetMessage(const std::string& text) override
    {
        m_dialog->SetMessage(text);
        m_dialog->ShowUnlessHidden(false);  // stays invisible while the program sits in the tray
        m_dialog->Repaint();
    }

private:
    CPleaseWaitDlg* m_dialog;
};

}  // namespace

std::unique_ptr<IProgressDisplay> CDesktopPrompts::CreateProgressDisplay()
{
    return std::make_unique<CProgressWindow>();
}

void CDesktopPrompts::ShowReport(const std::string& text, unsigned timeoutMs)
{
    // A report from another thread (a processor start runs off the window's thread) is shown by
    // the window's thread, after what is queued there already; its caller does not wait for it.
    if (!wxIsMainThread()) {
        if (wxTheApp) wxTheApp->CallAfter([this, text, timeoutMs] { RunPrompt(text, IDOK, timeoutMs); });
        return;
    }
    RunPrompt(text, IDOK, timeoutMs);
}

int CDesktopPrompts::ShowQuestion(const std::string& text, int defaultAnswer, unsigned timeoutMs)
{
    return RunPrompt(text, defaultAnswer, timeoutMs);
}

int CDesktopPrompts::RunPrompt(const std::string& text, int kind, unsigned timeoutMs)
{
    if (!wxTheApp) return kind;
    auto* dialog = new CPleaseWaitDlg(MainWindow(), MainWindow() == nullptr);
    CMessageCountdown countdown(timeoutMs, kind);
    int answer = countdown.DefaultAnswer();
    wxGUIEventLoop loop;

    dialog->SetMessage(text);
    dialog->ShowButtons(countdown);
    const std::string keptLine = dialog->GetLine();
    if (countdown.ShowsCountdown()) dialog->SetLine(countdown.CountdownText());
    else dialog->ShowLine(false);
    // A prompt that waits for the click shows even over a program hidden in the tray; one with a
    // time-out stays hidden then and takes its default when the time is up.
    dialog->ShowUnlessHidden(timeoutMs == 0);

    dialog->onButton = [&](int button) {
        answer = countdown.AnswerForButton(button);
        loop.Exit();
    };
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (countdown.OnTimerTick()) loop.Exit();
        else dialog->SetLine(countdown.CountdownText());
    });
    if (countdown.TimerIntervalMs() > 0) timer.Start(static_cast<int>(countdown.TimerIntervalMs()));
    loop.Run();
    timer.Stop();

    dialog->onButton = nullptr;
    dialog->HideButtons();
    if (countdown.ShowsCountdown()) dialog->SetLine(keptLine);
    else dialog->ShowLine(true);
    dialog->Destroy();
    return answer;
}
