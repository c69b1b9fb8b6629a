// The About dialog: the version line, blue on white, and its name picture with room for its texts.
#include "app/desktop/AboutDialog.h"

#include <wx/image.h>
#include <wx/stattext.h>

#include "app/desktop/Artwork.h"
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

// A text that needs more room than the picture gives is cut off at its edge: nothing may be drawn
// on the outermost pixels, whatever font the system has.
TEST_F(DesktopTest, WordmarkTextsFitInsideTheirPicture)
{
    const wxImage picture = desktop::DrawWordmark().ConvertToImage();
    ASSERT_TRUE(picture.HasAlpha());
    const int width = picture.GetWidth(), height = picture.GetHeight();
    int drawn = 0, onTheEdge = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (picture.GetAlpha(x, y) == 0) continue;
            ++drawn;
            if (x == 0 || y == 0 || x == width - 1 || y == height - 1) ++onTheEdge;
        }
    }
    EXPECT_GT(drawn, 0);
    EXPECT_EQ(onTheEdge, 0) << "a text is cut off at the edge of the " << width << " by " << height << " picture";
}

}  // namespace
