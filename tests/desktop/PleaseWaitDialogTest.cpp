// The message window itself: the alignment rule, the button modes, and keys that never answer.
#include "app/desktop/PleaseWaitDialog.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include "tests/desktop/DesktopTestSupport.h"

namespace {

using namespace desktop_test;

class PleaseWaitDialogTest : public DesktopTest {
protected:
    CPleaseWaitDlg& Make()
    {
        m_dialog = new CPleaseWaitDlg(nullptr, false);
        m_dialog->onAnswer = [this](int answer) { m_answers.push_back(answer); };
        return *m_dialog;
    }
    wxButton& Button(int id) { return *dynamic_cast<wxButton*>(m_dialog->FindWindow(id)); }

    CPleaseWaitDlg* m_dialog = nullptr;
    std::vector<int> m_answers;
};

struct AlignmentCase {
    size_t length;
    bool centred;
};

class MessageAlignmentTest : public PleaseWaitDialogTest, public testing::WithParamInterface<AlignmentCase> {};

TEST_P(MessageAlignmentTest, LongerThanFortyIsLeftAligned)
{
    CPleaseWaitDlg& dialog = Make();
    dialog.SetMessage(std::string(GetParam().length, 'x'));
    auto* message = dynamic_cast<wxStaticText*>(dialog.FindWindow(CPleaseWaitDlg::kMessageId));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ((message->GetWindowStyleFlag() & wxALIGN_CENTRE_HORIZONTAL) != 0, GetParam().centred);
    EXPECT_EQ(message->GetLabel(), wxString(GetParam().length, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Lengths, MessageAlignmentTest,
    testing::Values(AlignmentCase{0, true}, AlignmentCase{40, true}, AlignmentCase{41, false}, AlignmentCase{200, false}));

TEST_F(PleaseWaitDialogTest, OkModeShowsOneButtonLabelledOk)
{
    CPleaseWaitDlg& dialog = Make();
    dialog.ShowButtons(CPleaseWaitDlg::kIdOk);
    dialog.ShowUnlessHidden(false);
    EXPECT_FALSE(Button(CPleaseWaitDlg::kYesId).IsShown());
    EXPECT_TRUE(Button(CPleaseWaitDlg::kNoId).IsShown());
    EXPECT_EQ(Button(CPleaseWaitDlg::kNoId).GetLabel(), "OK");
    Click(Button(CPleaseWaitDlg::kNoId));
    EXPECT_EQ(m_answers, std::vector<int>{CPleaseWaitDlg::kIdOk});
}

TEST_F(PleaseWaitDialogTest, QuestionShowsBothButtonsAndAnswersEach)
{
    CPleaseWaitDlg& dialog = Make();
    dialog.ShowButtons(CPleaseWaitDlg::kIdYes);
    dialog.ShowUnlessHidden(false);
    EXPECT_TRUE(Button(CPleaseWaitDlg::kYesId).IsShown());
    EXPECT_EQ(Button(CPleaseWaitDlg::kNoId).GetLabel(), "No");
    Click(Button(CPleaseWaitDlg::kYesId));
    Click(Button(CPleaseWaitDlg::kNoId));
    EXPECT_EQ(m_answers, (std::vector<int>{CPleaseWaitDlg::kIdYes, CPleaseWaitDlg::kIdNo}));
}

TEST_F(PleaseWaitDialogTest, EnterAndEscapeDoNotAnswerButSpaceDoes)
{
    CPleaseWaitDlg& dialog = Make();
    dialog.ShowButtons(CPleaseWaitDlg::kIdYes);
    dialog.ShowUnlessHidden(true);
    ASSERT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen(); }));
    wxButton& yes = Button(CPleaseWaitDlg::kYesId);
    for (const int key : {WXK_RETURN, WXK_NUMPAD_ENTER, WXK_ESCAPE}) TypeKey(yes, key);
    EXPECT_TRUE(m_answers.empty());
    EXPECT_TRUE(dialog.IsShown());
    TypeKey(yes, WXK_SPACE);
    EXPECT_EQ(m_answers, std::vector<int>{CPleaseWaitDlg::kIdYes});
}

TEST_F(PleaseWaitDialogTest, OwnerIsDisabledWhileItExists)
{
    auto* owner = new wxFrame(nullptr, wxID_ANY, "Owner");
    owner->Show();
    {
        CPleaseWaitDlg dialog(owner, false);
        EXPECT_FALSE(owner->IsEnabled());
    }
    EXPECT_TRUE(owner->IsEnabled());
}

}  // namespace
