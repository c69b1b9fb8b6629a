// The scenes of the README's screenshots, each run with a capture function that it calls when
// its windows show what the picture is for (from inside a dialog's own loop where it must).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/gdicmn.h>

namespace screenshots {

using Capture = std::function<void(const wxRect& area)>;

struct Scene {
    std::string name;  // file name without ".png"
    std::function<void(const Capture&)> run;
};

// Scenes keep their files (parameters, lanes) in the given working folder.
std::vector<Scene> AllScenes(const std::filesystem::path& workFolder);

// Runs the toolkit's events for a while (layout and first paint).
void Pump(int ms);

}  // namespace screenshots
