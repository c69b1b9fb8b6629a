// Lane setup and lane edit: the list built from parameter 10 and the lanes file, the messages for
// bad id lists and bad lengths, and an edited description saved with every other lane kept.
#include "app/desktop/LaneDialogs.h"

#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "app/desktop/MessageBoxes.h"
#include "tests/desktop/DesktopTestSupport.h"

namespace {

using namespace desktop_test;

// Checks the lane setup list and the lane edit dialog through their real controls and a real lanes
// file. A test stores parameter 10 and, where it needs one, writes the file before it builds the
// setup dialog, because the rows are compared straight after construction. Message boxes go to a
// sink that collects their text in m_boxes, so none waits for a click. Editing runs a modal loop,
// so the clicks that end it are registered with WhenShown before the dialog opens.
class LaneDialogsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        desktop::SetMessageBoxSink([this](const std::string& text) { m_boxes.push_back(text); });
    }
    void TearDown() override
    {
        // The sink holds a pointer to this fixture, so it is replaced before the fixture goes
        // away; a later message box would otherwise write into a destroyed vector.
        desktop::SetMessageBoxSink({});
        DesktopTest::TearDown();
    }
    void WriteLanes(const LaneMap& lanes) { ASSERT_TRUE(m_lanes.WriteLanesFile(lanes)); }
    LaneMap ReadLanes()
    {
        LaneMap lanes;
        m_lanes.ReadLanesFile(lanes);
        return lanes;
    }
    // Reads the rows in display order as id and description pairs, so one comparison covers count,
    // order and text.
    static std::vector<std::pair<std::string, std::string>> Rows(wxListCtrl& list)
    {
        std::vector<std::pair<std::string, std::string>> rows;
        for (int row = 0; row < list.GetItemCount(); ++row)
            rows.emplace_back(list.GetItemText(row, 0).ToStdString(), list.GetItemText(row, 1).ToStdString());
        return rows;
    }

    std::vector<std::string> m_boxes;
    std::vector<std::string> m_logged;
    // Declared after m_logged, which its logger writes to, so the vector is built first and
    // destroyed last.
    CLanesFile m_lanes{kLanesFileName, [this](const std::string& line) { m_logged.push_back(line); }};
};

struct LaneIdsCase {
    const char* name;
    const char* laneIds;
    std::vector<std::string> ids;  // rows shown
    const char* box;               // message box, or "" for none
};

class LaneIdListTest : public LaneDialogsTest, public testing::WithParamInterface<LaneIdsCase> {};

TEST_P(LaneIdListTest, ParameterTenDecidesTheRows)
{
    SetParams({{10, GetParam().laneIds}});
    // Only lane 12 is in the file, yet the case "0" expects a row for 0: the rows follow parameter
    // 10, and the file adds descriptions.
    WriteLanes({{"12", "Front counter"}});
    CLaneSetupDlg setup(nullptr, m_lanes);
    std::vector<std::string> ids;
    for (const auto& row : Rows(setup.List())) ids.push_back(row.first);
    EXPECT_EQ(ids, GetParam().ids);
    // An empty box text expects no message at all; otherwise exactly one, so a box repeated for
    // each bad id would fail.
    EXPECT_EQ(m_boxes, std::string(GetParam().box).empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{GetParam().box});
}

// One bad id empties the whole list: "12$$345" shows no row, not even 12. A separator at the end
// adds no empty id, so "12$" is still one lane. Eight characters pass and nine do not.
INSTANTIATE_TEST_SUITE_P(Ids, LaneIdListTest,
    testing::Values(
        LaneIdsCase{"DefaultZero", "0", {"0"}, ""},
        LaneIdsCase{"TwoLanesInOrder", "12$345", {"12", "345"}, ""},
        LaneIdsCase{"TrailingSeparator", "12$", {"12"}, ""},
        LaneIdsCase{"EmptyIdBetween", "12$$345", {}, "Lane Id(s) are not formatted correctly -  they should be 1-8 in length."},
        LaneIdsCase{"NineCharacters", "123456789", {}, "Lane Id(s) are not formatted correctly -  they should be 1-8 in length."},
        LaneIdsCase{"EightCharacters", "12345678$7", {"12345678", "7"}, ""}),
    [](const testing::TestParamInfo<LaneIdsCase>& info) { return std::string(info.param.name); });

TEST_F(LaneDialogsTest, ColumnsAndDescriptionsFromTheFile)
{
    SetParams({{10, "12$345"}});
    // Lane 99 is in the file but not in parameter 10, and 345 the other way round: 99 must get no
    // row, and 345 a row with an empty description.
    WriteLanes({{"12", "Front counter"}, {"99", "not a lane any more"}});
    CLaneSetupDlg setup(nullptr, m_lanes);
    wxListItem column;
    // GetColumn fills in only the fields named in the mask, so both the text and the alignment
    // have to be asked for.
    column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_FORMAT);
    ASSERT_TRUE(setup.List().GetColumn(0, column));
    EXPECT_EQ(column.GetText(), "Mirel Lane ID");
    EXPECT_EQ(column.GetAlign(), wxLIST_FORMAT_RIGHT);
    ASSERT_TRUE(setup.List().GetColumn(1, column));
    EXPECT_EQ(column.GetText(), "Description");
    EXPECT_EQ(Rows(setup.List()), (std::vector<std::pair<std::string, std::string>>{{"12", "Front counter"}, {"345", ""}}));
    EXPECT_FALSE(setup.FindWindow(CLaneSetupDlg::kAddId)->IsEnabled());
    EXPECT_FALSE(setup.FindWindow(CLaneSetupDlg::kDeleteId)->IsEnabled());
}

TEST_F(LaneDialogsTest, EditWithoutSelectionAsksForOne)
{
    SetParams({{10, "12"}});
    CLaneSetupDlg setup(nullptr, m_lanes);
    setup.OnEdit();
    EXPECT_EQ(m_boxes, std::vector<std::string>{"Select the item you wish to Edit."});
    // No lanes file was written in this test, so its absence shows that the refused edit saved
    // nothing.
    EXPECT_FALSE(std::filesystem::exists(kLanesFileName));
}

TEST_F(LaneDialogsTest, EditedDescriptionIsSavedWithEveryOtherLane)
{
    SetParams({{10, "12$345"}});
    // Lane 12 has no entry yet and 99 is no longer configured, so saving must add the first and
    // keep the second.
    WriteLanes({{"345", "Drive through"}, {"99", "old lane"}});
    CLaneSetupDlg setup(nullptr, m_lanes);
    setup.Show();
    setup.List().SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Has to be registered before OnEdit, which does not return until the edit dialog is closed.
    WhenShown("Lane Edit Dialog", [](wxTopLevelWindow& edit) {
        auto* laneId = dynamic_cast<wxTextCtrl*>(edit.FindWindow(CLaneEditDlg::kLaneIdId));
        EXPECT_EQ(laneId->GetValue(), "12");
        EXPECT_FALSE(laneId->IsEnabled());
        dynamic_cast<wxTextCtrl*>(edit.FindWindow(CLaneEditDlg::kDescriptionId))->SetValue("Front counter");
        Click(*edit.FindWindow(wxID_OK));
    });
    setup.OnEdit();
    EXPECT_EQ(ReadLanes(), (LaneMap{{"12", "Front counter"}, {"345", "Drive through"}, {"99", "old lane"}}));
    // Each line is the id, the byte 0x1C, the description and CR LF. The literals are split after
    // \x1c because a hex escape swallows every hex digit that follows, and the F of "Front" and
    // the D of "Drive" are hex digits.
    EXPECT_EQ(core_test::ReadFile(kLanesFileName),
              "12\x1c" "Front counter\r\n345\x1c" "Drive through\r\n99\x1c" "old lane\r\n");
    // The open list shows the new description without being rebuilt, and lane 99, though saved,
    // still has no row.
    EXPECT_EQ(Rows(setup.List()),
              (std::vector<std::pair<std::string, std::string>>{{"12", "Front counter"}, {"345", "Drive through"}}));
}

struct EditCheckCase {
    const char* name;
    const char* laneId;
    size_t descriptionLength;
    const char* box;  // "" when OK closes the dialog
};

class LaneEditCheckTest : public LaneDialogsTest, public testing::WithParamInterface<EditCheckCase> {};

TEST_P(LaneEditCheckTest, LengthsAreCheckedBeforeOk)
{
    CLaneEditDlg edit(nullptr, GetParam().laneId, std::string(GetParam().descriptionLength, 'd'));
    int result = -1;
    WhenShown("Lane Edit Dialog", [&](wxTopLevelWindow& window) {
        Click(*window.FindWindow(wxID_OK));
        // A failed check leaves the dialog open, so Cancel ends the modal loop; the result then
        // tells acceptance (wxID_OK) from refusal (wxID_CANCEL).
        if (window.IsShown()) Click(*window.FindWindow(wxID_CANCEL));
    });
    result = edit.ShowModal();
    const bool accepted = std::string(GetParam().box).empty();
    EXPECT_EQ(result, accepted ? wxID_OK : wxID_CANCEL);
    EXPECT_EQ(m_boxes, accepted ? std::vector<std::string>{} : std::vector<std::string>{GetParam().box});
}

// The description is checked before the id: with 51 characters and a nine-character id, only the
// description's message appears. Fifty characters still pass, and an empty id is refused like one
// that is too long.
INSTANTIATE_TEST_SUITE_P(Lengths, LaneEditCheckTest,
    testing::Values(
        EditCheckCase{"FiftyCharacters", "12", 50, ""},
        EditCheckCase{"FiftyOneCharacters", "12", 51, "Description is too long (50 chars max)."},
        EditCheckCase{"DescriptionCheckedFirst", "123456789", 51, "Description is too long (50 chars max)."},
        EditCheckCase{"IdOfNine", "123456789", 5, "Mirel Lane IDs must be 1-8 digits."},
        EditCheckCase{"EmptyId", "", 5, "Mirel Lane IDs must be 1-8 digits."}),
    [](const testing::TestParamInfo<EditCheckCase>& info) { return std::string(info.param.name); });

}  // namespace
