// Demonstration data for the screenshots: a configured merchant, two lanes with descriptions, a
// few minutes of traffic, and the question the program asks when lanes are still connected.
#include "tests/desktop/ScreenshotScenes.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include "app/desktop/LaneDialogs.h"
#include "app/desktop/MainFrame.h"
#include "app/desktop/PleaseWaitDialog.h"
#include "app/desktop/TrafficList.h"
#include "core/Globals.h"
#include "core/ParamSettingsStore.h"

namespace screenshots {
namespace {

const wxPoint kOrigin(40, 40);

void StoreDemoParameters(const std::filesystem::path& folder)
{
    g_paramSettingsStore.SetMediumPath(folder / "ZorvikParams.dat");
    CParamSettings settings;
    settings.SetDefaults();
    const std::pair<int, const char*> values[] = {{1, "TERM0042"}, {2, "K3y-Demo-9921"}, {3, "Y"}, {4, "lane-pass"},
                                                  {5, "N"},        {6, "Y"},             {7, "Y"}, {8, "4"},
                                                  {10, "12$345$7"}};
    for (const auto& [number, value] : values) settings.m_params.m_map[number].SetValue(value);
    g_paramSettingsStore.SetParamSettings(settings);
}

std::vector<std::string> DemoTraffic()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 6; ++i) {
        const int second = 50 - i * 7;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[12/19/26 14:%02d:%02d] ", 31 - i / 2, second);
        lines.push_back(std::string(stamp) + (i % 2 == 0 ? "Auth Response Received from Quendal." : "Sending Auth Request to Quendal."));
    }
    return lines;
}

CMainFrame* g_frame = nullptr;

wxRect ShowFrame()
{
    g_frame = new CMainFrame(MainFrameHooks{[] { return true; }, {}, "5.00.05-0001"});
    auto* list = new CTrafficList(g_frame);
    g_frame->SetClient(list);
    list->ShowLines(DemoTraffic());
    g_frame->SetTitle("  GIFTVexo XML 5.0 (Quendal) #Requests-> 2    #Sockets-> 3     14:31:52");
    g_frame->Move(kOrigin);
    g_frame->Show();
    return g_frame->GetScreenRect();
}

void CloseAll()
{
    for (wxWindow* window : wxTopLevelWindows) window->Destroy();
    g_frame = nullptr;
}

}  // namespace

std::vector<Scene> AllScenes(const std::filesystem::path& workFolder)
{
    StoreDemoParameters(workFolder);
    std::vector<Scene> scenes;
    scenes.push_back({"main-window", ShowFrame, CloseAll});
    scenes.push_back({"lane-setup", [] {
        auto* setup = new CLaneSetupDlg(nullptr, {[] { return LaneMap{{"12", "Front counter"}, {"345", "Drive through"}}; }, {}});
        setup->Move(kOrigin);
        setup->Show();
        setup->List().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        return setup->GetScreenRect();
    }, CloseAll});
    scenes.push_back({"message-dialog", [] {
        const wxRect frame = ShowFrame();
        auto* prompt = new CPleaseWaitDlg(g_frame, false);
        prompt->SetMessage("There are Client connections in Process.\rAre you SURE you want to do this?");
        prompt->ShowButtons(CPleaseWaitDlg::kIdYes);
        prompt->ShowLine(false);
        prompt->CentreOnParent();
        prompt->ShowUnlessHidden(true);
        return frame;
    }, CloseAll});
    return scenes;
}

}  // namespace screenshots
