// The same application object, view and program parts as the service instance, with the
// toolkit's loop, the message window for prompts, and the frame, tray icon and dialogs.
#include "app/desktop/DesktopInstance.h"

#include <cstdio>
#include <cstdlib>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/LanesFile.h"
#include "app/ServerApp.h"
#include "app/ServiceInstance.h"
#include "app/ShellLog.h"
#include "app/desktop/DesktopHost.h"
#include "app/desktop/DesktopPrompts.h"
#include "core/TextHelpers.h"

namespace {

constexpr const char* kTextNoDisplay =
    "No display for the desktop window (DISPLAY is not set or cannot be opened); "
    "start the service instance with /started_as_service instead.";

// The toolkit's application object: start-up and the loop are run by the shell, not by it.
class CDesktopApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The toolkit with its display, held for the instance's whole run.
class CToolkit {
public:
    bool Start(int argc, char** argv)
    {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((!display || !*display) && (!wayland || !*wayland)) return false;
        wxApp::SetInstance(new CDesktopApp);
        m_started = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        if (!m_started) return false;
        // A shop's screen gets no toolkit message boxes: its complaints go to standard error and
        // its assertions to the program's log.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxSetAssertHandler([](const wxString& file, int line, const wxString& function, const wxString& condition,
                              const wxString& message) {
            ProgramLog()(FormatText("Toolkit assertion %s in %s (%s:%d): %s", condition.utf8_str().data(),
                                    function.utf8_str().data(), file.utf8_str().data(), line, message.utf8_str().data()));
        });
        return true;
    }
    ~CToolkit()
    {
        if (m_started) wxEntryCleanup();
    }

private:
    bool m_started = false;
};

}  // namespace

int RunDesktopInstance(const std::string& commandLine, const ServiceSettings& settings, int argc, char** argv)
{
    CToolkit toolkit;
    if (!toolkit.Start(argc, argv)) {
        std::fprintf(stderr, "%s\n", kTextNoDisplay);
        return 1;
    }
    const CLanesFile lanesFile(kLanesFileName, ProgramLog());
    CDesktopHost host(lanesFile);
    CDesktopPrompts prompts(ProgramLog());
    CServerApp app(MakeProgramAppParts(host, prompts, settings));
    host.SetCloseHandler([&app] { return app.CloseMainWindow(); });
    const int status = app.InitInstance(commandLine) ? host.Run() : 1;
    return app.ExitInstance(status);
}
