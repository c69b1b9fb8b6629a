// The picture's items from the dialog's description, and the drawing through the picture module.
#include "app/SetupFormPicture.h"

#include <mutex>

#include "app/ProgramModule.h"
#include "core/ParamSettings.h"

namespace {

SnapshotItem ItemFor(const FormControl& control, const CParamMap& params)
{
    SnapshotItem item;
    item.place = ToPixels(control.place);
    item.rightAligned = control.rightAligned;
    item.largeFont = control.largeFont;
    switch (control.kind) {
    case FormControlKind::GroupBox: item.kind = SnapshotItem::Kind::GroupBox; break;
    case FormControlKind::Label: item.kind = SnapshotItem::Kind::Label; break;
    case FormControlKind::Edit: item.kind = SnapshotItem::Kind::FramedText; break;
    case FormControlKind::CheckBox: item.kind = SnapshotItem::Kind::CheckBox; break;
    case FormControlKind::PushButton: break;
    }
    const FormControlValue value = SetupFormValue(control, params);
    item.checked = value.checked;
    item.text = control.kind == FormControlKind::Edit ? DisplayedText(control, value) : control.caption;
    return item;
}

std::mutex g_drawerLock;  // guards the two below
FormPictureDrawer g_drawer = nullptr;  // the module's entry once loaded, or the linked drawing
std::string g_lastModuleError;         // the reason last given, so that a refusal is told once

FormPictureDrawer Drawer(std::string& moduleError)
{
    const std::lock_guard<std::mutex> lock(g_drawerLock);
    if (g_drawer != nullptr) return g_drawer;
    std::string error;
    g_drawer = reinterpret_cast<FormPictureDrawer>(LoadProgramModule(kFormPictureModule, kFormPictureEntry, error));
    if (error != g_lastModuleError) moduleError = error;
    g_lastModuleError = error;
    return g_drawer;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// fontconfig (under the picture module) keeps the patterns it matched for the life of the process in
// caches the leak checker cannot follow; only allocations made inside fontconfig itself are excused.
// Defined here, in the program, where the leak checker looks for it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif

std::vector<SnapshotItem> PrepareDialogForSnapshot(const FormLayout& layout, const CParamMap& params)
{
    std::vector<SnapshotItem> items;
    for (const FormControl& control : layout.controls) {
        if (control.kind == FormControlKind::PushButton) continue;  // buttons are not part of the picture
        items.push_back(ItemFor(control, params));
    }
    return items;
}

FormPictureResult DrawSettingsPicture(const std::vector<SnapshotItem>& items, int width, int height,
                                      BitmapPixels& picture, std::string& moduleError)
{
    const FormPictureDrawer draw = Drawer(moduleError);
    return draw == nullptr ? FormPictureResult::NoCanvas : draw(items, width, height, picture);
}

void UseLinkedFormPicture(FormPictureDrawer drawer)
{
    const std::lock_guard<std::mutex> lock(g_drawerLock);
    g_drawer = drawer;
}
