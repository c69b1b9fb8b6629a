// The About dialog: the version line, blue on white.
#include "app/desktop/AboutDialog.h"

#include <wx/stattext.h>

#include "tests/desktop/DesktopTestSupport.h"

namespace {

using desktop_test::DesktopTest;

TEST_F(DesktopTest, AboutShowsTheVersionBlueOnWhite)
{
    CAboutDlg about(nullptr);
    auto* version = dynamic_cast<wxStaticText*>(about.FindWindow(CAboutDlg::kVersionLineId));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->GetLabel(), "5.00.05-0001");
    EXPECT_EQ(version->GetForegroundColour(), wxColour(0, 0, 255));
    EXPECT_EQ(about.GetBackgroundColour(), *wxWHITE);
    EXPECT_EQ(about.GetTitle(), "About");
    EXPECT_NE(about.FindWindow(wxID_OK), nullptr);
}

}  // namespace
