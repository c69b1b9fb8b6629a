// The settings form's description: every control with its place in dialog units and what it
// shows from the current parameter set. The setup dialog is built from it.
#pragma once

#include <string>
#include <vector>

struct SetupFormControl {
    enum class Kind { Group, Label, Edit, SecretEdit, Check, Button, DefaultButton };
    int id;  // -1 for groups and labels
    Kind kind;
    std::string text;  // the label, the check box's or button's text
    int x, y, width, height;  // dialog units
    int parameter = 0;        // the parameter shown (0: none)
    bool rightAligned = false;
    bool largeFont = false;   // the two fields shown in the larger font
};

struct SetupForm {
    std::string caption;
    int width, height;  // dialog units
    std::vector<SetupFormControl> controls;
};

const SetupForm& SetupFormDescription();

// What a control shows for the given parameter set: the value, or "Y"/"N" for a check box.
// A secret is shown as one mask character per character, never as itself; parameter 4 shows only
// while parameter 3 is "Y".
std::string SetupFormText(const SetupFormControl& control, const std::vector<std::string>& params);
inline constexpr const char* kSecretMaskCharacter = "\xE2\x97\x8F";  // U+25CF, GTK's mask character
