// What every desktop test shares: a fixture that skips (with the reason) where no virtual display
// could be started, and bounded helpers that run the toolkit's events while a test waits.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/core/CoreTestFiles.h"

class wxWindow;
class wxTopLevelWindow;

namespace desktop_test {

// Empty when the display and the toolkit are up; else why the tests are skipped.
const std::string& DisplayUnavailableReason();
// Empty when openbox manages the display (for the whole run, as on a user's desktop); else why
// the tests that need a window manager are skipped.
const std::string& WindowManagerUnavailableReason();

// Runs pending toolkit events until done() holds or maxMs passes; answers done().
bool PumpUntil(const std::function<bool()>& done, int maxMs = 5000);
void PumpFor(int ms);

// Runs action once the next top-level window whose title or name contains the text is shown,
// from inside whatever (modal) loop is running then. Bounded: gives up after maxMs.
void WhenShown(const std::string& titleOrName, std::function<void(wxTopLevelWindow&)> action, int maxMs = 8000);

// Top-level window found by title or window name, or null.
wxTopLevelWindow* FindTopLevel(const std::string& titleOrName);

// Finds a child window by id below the given window, or null.
wxWindow* FindChild(wxWindow& parent, int id);

// Presses a button as the user does: a button event from the control itself.
void Click(wxWindow& button);

// Sends a key press to the window's key hook as the keyboard would.
void PressKey(wxWindow& window, int keyCode);

// Sends real key strokes through the X server (XTest) to the window that has the focus, with
// the modifiers held (wxMOD_CONTROL and the like).
void TypeKey(wxWindow& window, int keyCode, int modifiers = 0);

// Each test runs in a fresh working folder (where the lanes file and the parameter file go) with
// the default parameter set plus the given values in force; the tests of a fixture made with
// needsWindowManager are skipped, with the reason, where no window manager runs.
class DesktopTest : public testing::Test {
protected:
    explicit DesktopTest(bool needsWindowManager = false) : m_needsWindowManager(needsWindowManager) {}
    void SetUp() override;
    void TearDown() override;  // closes every top-level window a test left open
    void SetParams(const std::map<int, std::string>& values);

    core_test::TempFolder m_folder{"desktop_test"};
    std::filesystem::path m_previousFolder;

private:
    const bool m_needsWindowManager;
};

}  // namespace desktop_test
