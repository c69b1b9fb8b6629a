// The settings dialog's one description and how a parameter set fills it.
#include "app/SetupDialogLayout.h"

#include <array>

#include "core/ParamSettings.h"

namespace {

using Kind = FormControlKind;

// id, kind, place (x, y, width, height), caption, param, only when "Y", secret, right, disabled, large
constexpr std::array<FormControl, 15> kControls = {{
    {kIdStatic, Kind::GroupBox, {7, 7, 246, 52}, "Merchant Information", kNoParam, kNoParam, false, false, false, false},
    {kIdStatic, Kind::Label, {16, 23, 52, 8}, "Terminal ID", kNoParam, kNoParam, false, false, false, false},
    {kIdTerminalId, Kind::Edit, {72, 18, 110, 16}, "", PARAM_TERMINAL_ID, kNoParam, false, false, true, true},
    {kIdStatic, Kind::Label, {16, 41, 52, 8}, "Client Key", kNoParam, kNoParam, false, false, false, false},
    {kIdClientKey, Kind::Edit, {72, 38, 172, 14}, "", PARAM_CLIENT_KEY, kNoParam, true, false, true, false},
    {kIdStatic, Kind::GroupBox, {7, 64, 246, 34}, "Vexo Information", kNoParam, kNoParam, false, false, false, false},
    {kIdUsePassword, Kind::CheckBox, {16, 78, 118, 10}, "Use Client / Server Password", PARAM_USE_PASSWORD, kNoParam,
     false, false, true, false},
    {kIdPassword, Kind::Edit, {140, 75, 104, 16}, "", PARAM_PASSWORD, PARAM_USE_PASSWORD, true, false, true, true},
    {kIdTrayWhenMinimized, Kind::CheckBox, {16, 106, 180, 10}, "Go To System Tray when Minimized.",
     PARAM_TRAY_WHEN_MINIMIZED, kNoParam, false, false, true, false},
    {kIdNoConnectOnStartup, Kind::CheckBox, {16, 120, 180, 10}, "Do Not Connect To Westmarch on Startup",
     PARAM_NO_CONNECT_ON_STARTUP, kNoParam, false, false, true, false},
    {kIdVerifyCertificate, Kind::CheckBox, {16, 134, 180, 10}, "Verify SSL Certificate", PARAM_VERIFY_CERTIFICATE,
     kNoParam, false, false, true, false},
    {kIdStatic, Kind::Label, {16, 153, 40, 8}, "Max Lanes", kNoParam, kNoParam, false, false, false, false},
    {kIdMaxLanes, Kind::Edit, {60, 150, 36, 14}, "", PARAM_NUMBER_OF_LANES, kNoParam, false, true, true, false},
    {kIdLaneSetup, Kind::PushButton, {144, 174, 52, 14}, "Lane Setup", kNoParam, kNoParam, false, false, false, false},
    {kIdOk, Kind::PushButton, {202, 174, 50, 14}, "OK", kNoParam, kNoParam, false, false, false, false},
}};

// The span refers to kControls, which has static storage, so it stays valid for as long as the
// program runs. Rows keep tab order, because readers walk them from first to last. A new row must
// raise the array's size and stay inside the 260 x 196 client area; the buttons now end at 174 +
// 14 = 188.
constexpr FormLayout kLayout = {"Setup GIFTVexo Parameters", 260, 196, kControls};

}  // namespace

const FormLayout& SetupDialogLayout()
{
    return kLayout;
}

// Multiplies before dividing, so that the integer division loses less than one pixel per value. At
// the default 6 x 13, the terminal id box {72, 18, 110, 16} becomes x 432 / 4 = 108, y 234 / 8 =
// 29 (29.25 cut), width 165 and height 26.
FormRect ToPixels(const FormRect& rect, const DialogBaseUnits& units)
{
    return {rect.x * units.x / 4, rect.y * units.y / 8, rect.width * units.x / 4, rect.height * units.y / 8};
}

FormControlValue SetupFormValue(const FormControl& control, const CParamMap& params)
{
    // Starts as empty text and unchecked, which is what each early return below hands back.
    FormControlValue value;
    // Leaves before the lookup, so that the -1 of kNoParam is not used as a parameter number.
    if (control.param == kNoParam) return value;
    // The password box depends on PARAM_USE_PASSWORD: with "N", "y" or nothing stored there, it
    // stays empty even when a password is stored.
    if (control.onlyWhenParamIsY != kNoParam && params.GetValue(control.onlyWhenParamIsY) != "Y") return value;
    const std::string shown = params.GetValue(control.param);
    if (control.kind == FormControlKind::CheckBox) {
        // The text stays empty for a check box; its label comes from the control's caption.
        value.checked = shown == "Y";
        return value;
    }
    // Still the real value, even for a secret box; whoever draws it must pass it through
    // DisplayedText.
    value.text = shown;
    return value;
}

std::string DisplayedText(const FormControl& control, const FormControlValue& value)
{
    // The mask follows the size of the string: a value of "abcd" shows "****", and an empty value
    // shows nothing.
    if (control.secret) return std::string(value.text.size(), kPasswordMaskChar);
    return value.text;
}
