// The settings dialog (resource 134) described once, without a toolkit: its controls, their places
// in dialog units, their captions and which parameter each shows. The desktop dialog is built from
// it and the launcher's picture of the settings is drawn from it, so the two cannot drift apart.
#pragma once

#include <span>
#include <string>

class CParamMap;

enum class FormControlKind { GroupBox, Label, Edit, CheckBox, PushButton };

// A rectangle in dialog units of the client area: x and width in quarters of the dialog font's
// average character width, y and height in eighths of its height.
struct FormRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int kNoParam = -1;

struct FormControl {
    int id;                    // resource id; kIdStatic for labels and group boxes
    FormControlKind kind;
    FormRect place;
    const char* caption;       // label, group, check box or button text; "" for edit boxes
    int param;                 // parameter shown: an edit's text, a check box's "Y"; kNoParam for none
    int onlyWhenParamIsY;      // the value is shown only when this parameter is exactly "Y"; kNoParam: always
    bool secret;               // password style: one mask character per character of the value
    bool rightAligned;         // text aligned right (ES_RIGHT)
    bool disabled;             // every input control is disabled: the dialog is read-only
    bool largeFont;            // drawn in the dialog's own large font (kLargeFontPixels high)
};

struct FormLayout {
    const char* caption;       // window title
    int width;                 // client area, dialog units
    int height;
    std::span<const FormControl> controls;  // in tab order
};

// Resource ids of the settings dialog.
inline constexpr int kIdStatic = -1;
inline constexpr int kIdOk = 1;
inline constexpr int kIdUsePassword = 1002;
inline constexpr int kIdPassword = 1003;
inline constexpr int kIdTerminalId = 1012;
inline constexpr int kIdClientKey = 1013;
inline constexpr int kIdNoConnectOnStartup = 1025;
inline constexpr int kIdTrayWhenMinimized = 1026;
inline constexpr int kIdVerifyCertificate = 1028;
inline constexpr int kIdLaneSetup = 1036;
inline constexpr int kIdMaxLanes = 1043;

// The dialog font (the original's "MS Sans Serif" 8 pt) and the large font that the terminal id
// and password boxes carry (height 20 pixels, default attributes).
inline constexpr const char* kDialogFontFace = "Sans";
inline constexpr int kDialogFontPoints = 8;
inline constexpr int kLargeFontPixels = 20;
inline constexpr char kPasswordMaskChar = '*';

// The one description of dialog 134.
const FormLayout& SetupDialogLayout();

// Dialog units to pixels for a font whose average character is baseX pixels wide and baseY high
// (6 x 13 for the 8-point dialog font at 96 dots per inch).
struct DialogBaseUnits {
    int x = 6;
    int y = 13;
};
FormRect ToPixels(const FormRect& rect, const DialogBaseUnits& units = {});

// What a control shows from a parameter set, as the dialog fills itself: an edit box's text (the
// real value, also for a secret box), a check box's state. Controls without a parameter show "".
struct FormControlValue {
    std::string text;
    bool checked = false;
};
FormControlValue SetupFormValue(const FormControl& control, const CParamMap& params);

// The text as it may appear on screen or in a picture: a secret value becomes one mask
// character per character, so that nothing of the secret itself is drawn.
std::string DisplayedText(const FormControl& control, const FormControlValue& value);
