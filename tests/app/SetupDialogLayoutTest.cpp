// The settings dialog's description: every control inside the client area with a unique id, no two
// controls on top of each other, and the values a parameter set gives each control, secrets masked.
#include "app/SetupDialogLayout.h"

#include <gtest/gtest.h>

#include <set>

#include "core/ParamSettings.h"

namespace {

// The dialog description is checked from three sides: the geometry and ids of its controls, the
// conversion of dialog units to pixels, and the text and check state a parameter set gives each
// control. Control finds the entry for an id in the shared layout, and the value tests pass it to
// SetupFormValue and then DisplayedText. An id missing from the layout throws, which fails the
// test that asked for it.
const FormControl& Control(int id)
{
    for (const FormControl& control : SetupDialogLayout().controls) {
        if (control.id == id) return control;
    }
    throw std::out_of_range("no control " + std::to_string(id));
}

// Edges that merely touch do not count as overlap. With a at x 0 and width 10 and b at x 10, the
// test 10 < 0 + 10 is false, so the two may sit side by side.
bool Overlap(const FormRect& a, const FormRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(SetupDialogLayoutTest, ControlsFitTheClientAreaAndDoNotOverlap)
{
    const FormLayout& layout = SetupDialogLayout();
    EXPECT_STREQ(layout.caption, "Setup GIFTVexo Parameters");
    std::set<int> ids;
    for (const FormControl& control : layout.controls) {
        const FormRect& r = control.place;
        EXPECT_GE(r.x, 0) << control.caption;
        EXPECT_GE(r.y, 0) << control.caption;
        EXPECT_LE(r.x + r.width, layout.width) << control.caption;
        EXPECT_LE(r.y + r.height, layout.height) << control.caption;
        // Controls with kIdStatic share that id, so they are left out of the uniqueness check and
        // of the set compared at the end.
        if (control.id != kIdStatic) {
            EXPECT_TRUE(ids.insert(control.id).second) << control.id;
        }
        // A group box surrounds other controls by design, so it is exempt from the overlap check
        // but not from the bounds and id checks above.
        if (control.kind == FormControlKind::GroupBox) continue;
        for (const FormControl& other : layout.controls) {
            // The control itself is recognised by address, since static controls cannot be told
            // apart by id.
            if (&other == &control || other.kind == FormControlKind::GroupBox) continue;
            EXPECT_FALSE(Overlap(r, other.place)) << control.caption << control.id << " / " << other.caption << other.id;
        }
    }
    // The exact set is pinned, so adding, removing or renumbering a control with its own id means
    // changing this line too.
    EXPECT_EQ(ids, (std::set<int>{1, 1002, 1003, 1012, 1013, 1025, 1026, 1028, 1036, 1043}));
}

TEST(SetupDialogLayoutTest, DialogUnitsScaleByTheFontsBaseUnits)
{
    // Horizontal units are quarters of the base width and vertical units eighths of the base
    // height: 8 * 6 / 4 = 12 and 16 * 13 / 8 = 26. The height 12 * 13 / 8 = 19.5 shows that
    // fractions are cut off, giving 19.
    const FormRect pixels = ToPixels({8, 16, 40, 12}, {6, 13});
    EXPECT_EQ(pixels.x, 12);
    EXPECT_EQ(pixels.y, 26);
    EXPECT_EQ(pixels.width, 60);
    EXPECT_EQ(pixels.height, 19);
}

// Only the use-password switch varies between cases; the test body fixes the other parameters it
// sets, so the expected texts depend on the values there.
struct ValueCase {
    const char* name;
    int id;
    const char* usePassword;  // parameter 3
    const char* shownText;
    bool checked;
};

class SetupFormValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(SetupFormValueTest, FillsFromTheParameterSet)
{
    CParamSettings settings;
    settings.SetDefaults();
    auto& map = settings.m_params.m_map;
    map[PARAM_TERMINAL_ID].m_strValue = "T1000";
    map[PARAM_CLIENT_KEY].m_strValue = "KEY123";
    map[PARAM_USE_PASSWORD].m_strValue = GetParam().usePassword;
    map[PARAM_PASSWORD].m_strValue = "pw9";
    map[PARAM_NO_CONNECT_ON_STARTUP].m_strValue = "Y";
    // Deliberately lower case: the check box must stay clear, because only a capital Y counts as
    // on.
    map[PARAM_VERIFY_CERTIFICATE].m_strValue = "y";
    map[PARAM_TRAY_WHEN_MINIMIZED].m_strValue = "N";
    map[PARAM_NUMBER_OF_LANES].m_strValue = "12";
    const FormControl& control = Control(GetParam().id);
    const FormControlValue value = SetupFormValue(control, settings.GetParams());
    EXPECT_EQ(DisplayedText(control, value), GetParam().shownText);
    EXPECT_EQ(value.checked, GetParam().checked);
}

// The password "pw9" is stored in each case but shows as three masks only when the switch is
// exactly "Y"; with "N" or "y" the field is empty. Check boxes and the button give no text, so
// their rows expect an empty string.
const ValueCase kValues[] = {
    {"TerminalIdPlain", kIdTerminalId, "Y", "T1000", false},
    {"ClientKeyMasked", kIdClientKey, "Y", "******", false},
    {"PasswordMaskedWhenSwitchOn", kIdPassword, "Y", "***", false},
    {"PasswordEmptyWhenSwitchOff", kIdPassword, "N", "", false},
    {"PasswordEmptyWhenSwitchLowerCase", kIdPassword, "y", "", false},
    {"UsePasswordChecked", kIdUsePassword, "Y", "", true},
    {"UsePasswordUnchecked", kIdUsePassword, "N", "", false},
    {"NoConnectChecked", kIdNoConnectOnStartup, "Y", "", true},
    {"VerifyNeedsExactY", kIdVerifyCertificate, "Y", "", false},
    {"TrayUnchecked", kIdTrayWhenMinimized, "Y", "", false},
    {"MaxLanes", kIdMaxLanes, "Y", "12", false},
    {"ButtonShowsNothing", kIdLaneSetup, "Y", "", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SetupFormValueTest, testing::ValuesIn(kValues),
                         [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

}  // namespace
