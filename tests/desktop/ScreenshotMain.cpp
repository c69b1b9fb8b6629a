// Writes the README's screenshots: each scene is built on a private virtual display from the
// program's own windows, with demonstration data, and saved as PNG in the folder given.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/desktop/ScreenCapture.h"
#include "tests/desktop/ScreenshotScenes.h"
#include "tests/desktop/WindowManager.h"
#include "tests/desktop/XvfbDisplay.h"

namespace {

bool Shoot(const screenshots::Scene& scene, const std::filesystem::path& folder)
{
    const std::string path = (folder / (scene.name + ".png")).string();
    bool saved = false;
    scene.run([&](const wxRect& area) { saved = CaptureScreenRect(area, path); });
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", path.c_str());
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : "docs/screenshots";
    std::filesystem::create_directories(folder);
    XvfbDisplay display;
    std::string reason;
    if (!display.Start(reason)) {
        std::fprintf(stderr, "no screenshots: %s\n", reason.c_str());
        return 1;
    }
    // A window manager gives the windows their title bars, as a user sees them; without one the
    // screenshots are taken all the same.
    WindowManager windowManager;
    if (!windowManager.Start(reason)) std::fprintf(stderr, "screenshots without title bars: %s\n", reason.c_str());
    wxApp::SetInstance(new wxApp);
    int wxArgc = 1;
    char* wxArgv[] = {argv[0], nullptr};
    if (!wxEntryStart(wxArgc, wxArgv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "no screenshots: the toolkit could not open %s\n", display.Name().c_str());
        return 1;
    }
    wxGUIEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    bool allSaved = true;
    for (const screenshots::Scene& scene : screenshots::AllScenes(std::filesystem::current_path())) allSaved = Shoot(scene, folder) && allSaved;
    wxEventLoopBase::SetActive(nullptr);
    wxEntryCleanup();
    windowManager.Stop();
    return allSaved ? 0 : 1;
}
