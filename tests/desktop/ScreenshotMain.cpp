// Writes the README's screenshots: each scene is built on a private virtual display from the
// program's own windows, with demonstration data, and saved as PNG in the folder given.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/desktop/ScreenCapture.h"
#include "tests/desktop/ScreenshotScenes.h"
#include "tests/desktop/XvfbDisplay.h"

namespace {

// A window manager gives the windows their title bars, as a user sees them; without one the
// screenshots are taken all the same.
pid_t StartWindowManager()
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return pid;
}

void StopWindowManager(pid_t pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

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
    const pid_t windowManager = StartWindowManager();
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
    StopWindowManager(windowManager);
    return allSaved ? 0 : 1;
}
