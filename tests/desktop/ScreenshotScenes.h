// The scenes of the README's screenshots: what each one shows and how it is taken down.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

namespace screenshots {

struct Scene {
    std::string name;                // file name without ".png"
    std::function<wxRect()> build;   // shows the windows, answers the screen area to capture
    std::function<void()> tearDown;
};

std::vector<Scene> AllScenes(const std::filesystem::path& workFolder);

}  // namespace screenshots
