// The setup dialog: every field from the parameter set in force, secrets only as mask characters
// of their length (the real text never enters a widget), read-only controls, the way to the lane
// setup, and OK.
#include "app/desktop/SetupDialog.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include "app/LanesFile.h"
#include "app/SetupDialogLayout.h"
#include "tests/desktop/DesktopTestSupport.h"

namespace {

using namespace desktop_test;

// Puts a parameter set in force, builds the setup dialog from it and checks what the operator
// sees. SetParams comes before the dialog is made, so that the dialog is filled from that set. The
// table cases each check one control by its id, while the other fixture walks the widget tree for
// secret text and runs the dialog in its own loop through callbacks registered beforehand.
std::string Masks(size_t count) { return std::string(count, kPasswordMaskChar); }

// The control id serves twice, for the dialog's shown text and for finding the widget. A check box
// is shown as "Y" or "N".
struct FieldCase {
    const char* name;
    std::map<int, std::string> params;
    int control;
    std::string shown;
};

class SetupFieldTest : public DesktopTest, public testing::WithParamInterface<FieldCase> {
protected:
    CLanesFile m_lanes{kLanesFileName, [](const std::string&) {}};
};

TEST_P(SetupFieldTest, ShowsTheParameterSetInForce)
{
    SetParams(GetParam().params);
    CSetupParametersDlg dialog(nullptr, m_lanes);
    EXPECT_EQ(dialog.ShownText(GetParam().control), GetParam().shown);
    wxWindow* control = dialog.FindWindow(GetParam().control);
    // FindWindow gives null for an unknown id, so the test ends here before the pointer is used.
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->IsEnabled());
}

// Masks take the secret's length: "K3y-Demo-9921" has 13 characters, "lane-pass" 9. With parameter
// 3 at "N" the password field stays empty although parameter 4 is set.
INSTANTIATE_TEST_SUITE_P(Fields, SetupFieldTest,
    testing::Values(
        FieldCase{"TerminalId", {{1, "TERM0042"}}, 1012, "TERM0042"},
        FieldCase{"ClientKeyMasked", {{2, "K3y-Demo-9921"}}, 1013, Masks(13)},
        FieldCase{"PasswordMaskedWhenUsed", {{3, "Y"}, {4, "lane-pass"}}, 1003, Masks(9)},
        FieldCase{"PasswordEmptyWhenNotUsed", {{3, "N"}, {4, "lane-pass"}}, 1003, ""},
        FieldCase{"UsePasswordCheck", {{3, "Y"}}, 1002, "Y"},
        FieldCase{"TrayCheck", {{7, "Y"}}, 1026, "Y"},
        FieldCase{"TrayCheckOnlyForExactlyY", {{7, "N"}}, 1026, "N"},
        FieldCase{"NoConnectCheck", {{5, "Y"}}, 1025, "Y"},
        FieldCase{"VerifyCertificateCheck", {{6, "N"}}, 1028, "N"},
        FieldCase{"MaxLanes", {{8, "12"}}, 1043, "12"}),
    [](const testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

class SetupDialogTest : public DesktopTest {
protected:
    CLanesFile m_lanes{kLanesFileName, [](const std::string&) {}};
};

TEST_F(SetupDialogTest, NoWidgetEverHoldsASecret)
{
    SetParams({{2, "K3y-Demo-9921"}, {3, "Y"}, {4, "lane-pass"}});
    CSetupParametersDlg dialog(nullptr, m_lanes);
    // A std::function, not auto, because the lambda calls itself by name for the children.
    std::function<void(wxWindow&)> visit = [&](wxWindow& window) {
        if (auto* edit = dynamic_cast<wxTextCtrl*>(&window)) {
            const std::string text = edit->GetValue().ToStdString(wxConvUTF8);
            EXPECT_EQ(text.find("K3y"), std::string::npos);
            EXPECT_EQ(text.find("lane-pass"), std::string::npos);
            EXPECT_EQ(edit->GetWindowStyleFlag() & wxTE_PASSWORD, 0) << "masks are shown, not hidden text";
        }
        for (wxWindow* child : window.GetChildren()) visit(*child);
    };
    visit(dialog);
    EXPECT_EQ(dialog.GetTitle(), "Setup GIFTVexo Parameters");
}

TEST_F(SetupDialogTest, LaneSetupOpensFromTheDialogAndOkCloses)
{
    SetParams({{10, "12$345"}});
    bool laneSetupSeen = false;
    WhenShown("Setup GIFTVexo Parameters", [&](wxTopLevelWindow& setup) {
        // Registered before the click below, which does not return while the lane setup is open.
        WhenShown("Lane Setup", [&](wxTopLevelWindow& lanes) {
            laneSetupSeen = true;
            Click(*lanes.FindWindow(wxID_CANCEL));
        });
        Click(*setup.FindWindow(kIdLaneSetup));  // returns when the lane setup closed
        Click(*setup.FindWindow(wxID_OK));
    });
    EXPECT_TRUE(RunSetupDialog(nullptr, m_lanes));
    // Without this flag the test would also pass if the button opened nothing.
    EXPECT_TRUE(laneSetupSeen);
}

}  // namespace
