// The program's own small message window: a progress display while the interfaces start or stop,
// and the face of every report (one OK button) and Yes/No question, with its countdown line.
#pragma once

#include <functional>
#include <string>

#include <wx/dialog.h>

#include "app/MessageCountdown.h"

class wxButton;
class wxStaticText;
class wxBoxSizer;
class wxPanel;

class CPleaseWaitDlg : public wxDialog {
public:
    static constexpr int kMessageId = 1005;
    static constexpr int kLineId = 1000;

    // Disables the owner while the window exists; withTitle gives the window a title bar
    // naming the program (for reports shown before the main window exists).
    CPleaseWaitDlg(wxWindow* owner, bool withTitle);
    ~CPleaseWaitDlg() override;
    bool Destroy() override;

    void SetMessage(const std::string& text);  // over 40 characters left-aligned, else centred
    void SetLine(const std::string& text);
    void ShowLine(bool show);
    std::string GetLine() const;
    // The buttons, their labels and the default as the countdown decides them.
    void ShowButtons(const CMessageCountdown& countdown);
    void HideButtons();
    // Shows the window unless the main window sits hidden in the tray; force shows it anyway.
    void ShowUnlessHidden(bool force);
    void Repaint();  // paints now, also where the caller then blocks the thread

    std::function<void(int button)> onButton;  // kButtonYes or kButtonNo, pressed by mouse or keyboard

private:
    void OnKeyHook(wxKeyEvent& event);
    void ReleaseOwner();

    wxWindow* m_owner = nullptr;
    bool m_ownerDisabled = false;
    wxStaticText* m_message = nullptr;
    wxStaticText* m_line = nullptr;
    wxButton* m_yes = nullptr;
    wxButton* m_no = nullptr;
    wxPanel* m_panel = nullptr;
    wxBoxSizer* m_column = nullptr;
};
