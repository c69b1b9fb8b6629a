// The places follow the original form: the merchant group above the program's group, the lane
// setup button and OK below.
#include "app/desktop/SetupForm.h"

#include "core/ParamSettings.h"

namespace {

using Kind = SetupFormControl::Kind;

// Each row follows the member order of SetupFormControl, and trailing members left out keep their
// defaults. "false, true" at the end thus means not right-aligned but in the large font, while Max
// Lanes ends with "true" alone: right-aligned, normal font.
SetupForm MakeForm()
{
    SetupForm form{"Setup GIFTVexo Parameters", 232, 186, {}};
    // The outer margin is 7 units: the groups end at 7 + 218 = 225 of 232, the buttons at 165 + 14
    // = 179 of 186. A moved or added row has to keep within that.
    form.controls = {
        {-1, Kind::Group, "Merchant Information", 7, 7, 218, 52},
        {-1, Kind::Label, "Terminal ID", 15, 22, 60, 8},
        {1012, Kind::Edit, "", 80, 19, 136, 14, PARAM_TERMINAL_ID, false, true},
        {-1, Kind::Label, "Client Key", 15, 40, 60, 8},
        {1013, Kind::SecretEdit, "", 80, 38, 136, 12, PARAM_CLIENT_KEY},
        {-1, Kind::Group, "Vexo Information", 7, 64, 218, 94},
        {1002, Kind::Check, "Use Client / Server Password", 15, 77, 140, 10, PARAM_USE_PASSWORD},
        {1003, Kind::SecretEdit, "", 80, 90, 136, 14, PARAM_PASSWORD, false, true},
        {1026, Kind::Check, "Go To System Tray when Minimized.", 15, 109, 200, 10, PARAM_TRAY_WHEN_MINIMIZED},
        {1025, Kind::Check, "Do Not Connect To Westmarch on Startup", 15, 121, 200, 10, PARAM_NO_CONNECT_ON_STARTUP},
        {1028, Kind::Check, "Verify SSL Certificate", 15, 133, 200, 10, PARAM_VERIFY_CERTIFICATE},
        {-1, Kind::Label, "Max Lanes", 15, 146, 60, 8},
        {1043, Kind::Edit, "", 80, 144, 30, 12, PARAM_NUMBER_OF_LANES, true},
        {1036, Kind::Button, "Lane Setup", 7, 165, 60, 14},
        {1, Kind::DefaultButton, "OK", 165, 165, 60, 14},
    };
    return form;
}

// Counts bytes: "abcd" becomes four marks, and an empty secret stays empty.
std::string Mask(const std::string& secret)
{
    std::string masked;
    for (size_t i = 0; i < secret.size(); ++i) masked += kSecretMaskCharacter;
    return masked;
}

}  // namespace

const SetupForm& SetupFormDescription()
{
    // Built once, at the first call; the reference stays valid afterwards.
    static const SetupForm form = MakeForm();
    return form;
}

std::string SetupFormText(const SetupFormControl& control, const std::vector<std::string>& params)
{
    // The set is indexed by parameter number, and 0 stands for none. A set too short for the
    // control's parameter yields an empty text instead of a read past its end.
    if (control.parameter <= 0 || control.parameter >= static_cast<int>(params.size())) return "";
    const std::string& value = params[control.parameter];
    switch (control.kind) {
    case Kind::Check:
        // Anything but exactly "Y", also "y" or an empty value, counts as unchecked.
        return value == "Y" ? "Y" : "N";
    case Kind::SecretEdit:
        // Parameter 3 lies below 4, so the range check above covers this second index too.
        if (control.parameter == PARAM_PASSWORD && params[PARAM_USE_PASSWORD] != "Y") return "";
        return Mask(value);
    case Kind::Edit:
        return value;
    default:
        return "";
    }
}
