// The launcher's picture of the settings dialog, drawn without a display from the dialog's one
// description (edit boxes as framed text, secrets masked, check boxes in their state, no buttons)
// by the picture module, loaded at the first picture: a service never asked maps none of cairo or pango.
#pragma once

#include <string>
#include <vector>

#include "app/BitmapFile.h"
#include "app/SetupDialogLayout.h"

class CParamMap;

// One plain picture of a control, in pixels of the client area.
struct SnapshotItem {
    enum class Kind { GroupBox, Label, FramedText, CheckBox };
    Kind kind = Kind::Label;
    FormRect place;
    std::string text;  // as drawn: a secret is already masked here
    bool checked = false;
    bool rightAligned = false;
    bool largeFont = false;
};

// The controls as the picture shows them: push buttons left out, edit boxes turned into framed
// text (inset 3 pixels), secret values masked.
std::vector<SnapshotItem> PrepareDialogForSnapshot(const FormLayout& layout, const CParamMap& params);

inline constexpr int kSnapshotTextInset = 3;

enum class FormPictureResult { Drawn, NoCanvas, NotDrawn };

// Draws the items on a canvas of width x height pixels into `picture`.
using FormPictureDrawer = FormPictureResult (*)(const std::vector<SnapshotItem>& items, int width, int height,
                                                BitmapPixels& picture);

inline constexpr const char* kFormPictureModule = "zorvik_settings_picture.so";
inline constexpr const char* kFormPictureEntry = "DrawFormPicture";

// The picture through the module, loaded at the first call (a failed load is tried again at the
// next). When the module cannot be used: NoCanvas, with the module's reason in `moduleError` when
// it differs from the one given last (empty otherwise), so that a refusal is logged once.
FormPictureResult DrawSettingsPicture(const std::vector<SnapshotItem>& items, int width, int height,
                                      BitmapPixels& picture, std::string& moduleError);

// A program that links the drawing in (the tests, the benchmarks) draws with it instead of the module.
void UseLinkedFormPicture(FormPictureDrawer drawer);
