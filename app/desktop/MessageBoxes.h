// The toolkit's plain message box, used only by the lane dialogs' checks. Tests (and any caller
// that must not block) can route the texts elsewhere.
#pragma once

#include <functional>
#include <string>

class wxWindow;

namespace desktop {

void ShowMessageBox(wxWindow* parent, const std::string& text);
// Replaces the box by the given sink; an empty function restores the box.
void SetMessageBoxSink(std::function<void(const std::string& text)> sink);

}  // namespace desktop
