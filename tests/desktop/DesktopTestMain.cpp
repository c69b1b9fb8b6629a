// Test main of the desktop suite: a private Xvfb display with openbox managing it, and the toolkit,
// set up once per test process (only when tests run, not when they are listed), with the event
// helpers of the fixture.
#include "tests/desktop/DesktopTestSupport.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <chrono>
#include <memory>

#include "core/Globals.h"
#include "core/ParamSettingsStore.h"
#include "tests/desktop/WindowManager.h"
#include "tests/desktop/XvfbDisplay.h"

namespace desktop_test {
namespace {

// Brings up the display, the window manager and the toolkit once for the run, and gives the tests
// their event pump. The two reason strings start non-empty and are cleared only on success, so a
// test skips unless what it needs came up. No main loop runs: PumpUntil turns the active loop by
// hand, and a ShownWatcher's timer acts inside it or inside a dialog's modal loop. The fixture's
// SetUp and TearDown give a test its own folder and parameters and destroy the windows it left.
std::string g_unavailable = "the desktop environment was not set up";
std::string g_noWindowManager = "the desktop environment was not set up";

class DesktopEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        std::string reason;
        if (!m_display.Start(reason)) {
            g_unavailable = reason;
            return;
        }
        // Before the toolkit connects: it learns once what the manager supports.
        if (m_windowManager.Start(reason)) g_noWindowManager.clear();
        else g_noWindowManager = reason;
        wxApp::SetInstance(new wxApp);
        static char name[] = "desktop_tests";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        // wxEntryStart only initialises the toolkit; wxEntry would also run the application's main
        // loop.
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
            g_unavailable = "the toolkit could not open the virtual display " + m_display.Name();
            return;
        }
        // Turns a toolkit assertion into a test failure, where the default handler could open a
        // dialog and wait for an answer.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
            ADD_FAILURE() << "toolkit assertion " << cond << " in " << func << " (" << file << ":" << line << "): " << msg;
        });
        m_loop = std::make_unique<wxGUIEventLoop>();
        // PumpUntil takes the active loop, and without a main loop there would be none.
        wxEventLoopBase::SetActive(m_loop.get());
        m_started = true;
        g_unavailable.clear();
    }

    void TearDown() override
    {
        if (m_started) {
            // The reverse of the start: the loop is deactivated before it is freed, and the
            // toolkit closes while its X server still runs.
            wxEventLoopBase::SetActive(nullptr);
            m_loop.reset();
            wxEntryCleanup();
        }
        m_windowManager.Stop();
        m_display.Stop();
    }

private:
    XvfbDisplay m_display;
    WindowManager m_windowManager;
    std::unique_ptr<wxGUIEventLoop> m_loop;
    bool m_started = false;
};

bool Contains(const wxString& text, const std::string& part) { return text.ToStdString().find(part) != std::string::npos; }

// Polls for a shown window from a timer, so it also works inside modal loops.
class ShownWatcher : public wxTimer {
public:
    // The limit is counted in ticks: 8000 ms gives 400 ticks of 20 ms, and the 400th without a
    // window reports a failure.
    ShownWatcher(std::string title, std::function<void(wxTopLevelWindow&)> action, int maxMs)
        : m_title(std::move(title)), m_action(std::move(action)), m_ticksLeft(maxMs / 20)
    {
        Start(20);
    }
    void Notify() override
    {
        wxTopLevelWindow* window = FindTopLevel(m_title);
        if (window && window->IsShown()) {
            Stop();
            // Moved to a local because the action may run events itself, and the CallAfter below
            // can then delete this watcher before the action returns. No member may be touched
            // after that.
            auto action = std::move(m_action);
            wxTheApp->CallAfter([this] { delete this; });
            action(*window);
            return;
        }
        if (--m_ticksLeft > 0) return;
        ADD_FAILURE() << "no window \"" << m_title << "\" was shown";
        Stop();
        wxTheApp->CallAfter([this] { delete this; });
    }

private:
    std::string m_title;
    std::function<void(wxTopLevelWindow&)> m_action;
    int m_ticksLeft;
};

}  // namespace

const std::string& DisplayUnavailableReason() { return g_unavailable; }

const std::string& WindowManagerUnavailableReason() { return g_noWindowManager; }

bool PumpUntil(const std::function<bool()>& done, int maxMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // The condition is asked before the clock, so one met in the last round still counts, and one
    // that already holds returns without running an event.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        while (loop->Pending()) loop->Dispatch();
        // Calls queued with CallAfter and deferred work run in these steps. The last one waits up
        // to 10 ms for an event, so the loop does not spin.
        wxTheApp->ProcessPendingEvents();
        loop->ProcessIdle();
        loop->DispatchTimeout(10);
    }
    return true;
}

void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

void WhenShown(const std::string& titleOrName, std::function<void(wxTopLevelWindow&)> action, int maxMs)
{
    new ShownWatcher(titleOrName, std::move(action), maxMs);
}

wxTopLevelWindow* FindTopLevel(const std::string& titleOrName)
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* top = dynamic_cast<wxTopLevelWindow*>(window);
        // A destroyed window can stay in the list until its deletion runs; without this check a
        // watcher could catch the dialog that was just closed.
        if (top && !top->IsBeingDeleted() && (Contains(top->GetTitle(), titleOrName) || Contains(top->GetName(), titleOrName)))
            return top;
    }
    return nullptr;
}

wxWindow* FindChild(wxWindow& parent, int id) { return parent.FindWindow(id); }

void Click(wxWindow& button)
{
    wxCommandEvent event(wxEVT_BUTTON, button.GetId());
    event.SetEventObject(&button);
    button.GetEventHandler()->ProcessEvent(event);
}

void PressKey(wxWindow& window, int keyCode)
{
    wxKeyEvent hook(wxEVT_CHAR_HOOK);
    hook.m_keyCode = keyCode;
    hook.SetEventObject(&window);
    window.GetEventHandler()->ProcessEvent(hook);
}

void TypeKey(wxWindow& window, int keyCode, int modifiers)
{
    window.SetFocus();
    // The focus change and the key strokes below travel through the X server, so events must run
    // before either takes effect.
    PumpFor(50);
    wxUIActionSimulator keyboard;
    keyboard.Char(keyCode, modifiers);
    PumpFor(150);
}

void DesktopTest::SetUp()
{
    // GTEST_SKIP returns here and leaves m_previousFolder empty, which tells TearDown that there
    // is nothing to undo.
    if (!DisplayUnavailableReason().empty()) GTEST_SKIP() << DisplayUnavailableReason();
    if (m_needsWindowManager && !WindowManagerUnavailableReason().empty()) GTEST_SKIP() << WindowManagerUnavailableReason();
    m_previousFolder = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.Path());
    g_paramSettingsStore.SetMediumPath(m_folder.Path() / "ZorvikParams.dat");
    SetParams({});
}

void DesktopTest::SetParams(const std::map<int, std::string>& values)
{
    // Starts from the defaults each time, so a second call drops the values of the first.
    CParamSettings settings;
    settings.SetDefaults();
    for (const auto& [number, value] : values) ASSERT_TRUE(settings.m_params.m_map[number].SetValue(value)) << number;
    ASSERT_TRUE(g_paramSettingsStore.SetParamSettings(settings));
}

void DesktopTest::TearDown()
{
    if (m_previousFolder.empty()) return;  // skipped before it began
    for (wxWindow* window : wxTopLevelWindows) window->Destroy();
    // Destroy only queues a top-level window; the list empties while events run.
    PumpUntil([] { return wxTopLevelWindows.empty(); }, 2000);
    PumpFor(30);  // what the test left queued (watchers that delete themselves, stopped timers)
    std::filesystem::current_path(m_previousFolder);
}

}  // namespace desktop_test

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new desktop_test::DesktopEnvironment);
    return RUN_ALL_TESTS();
}
