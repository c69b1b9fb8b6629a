// A stand-in system tray on the test display: it owns the tray manager selection, so the toolkit
// sees a tray to put its icon in (nothing is drawn).
#pragma once

class FakeTray {
public:
    FakeTray();
    ~FakeTray();
    FakeTray(const FakeTray&) = delete;
    FakeTray& operator=(const FakeTray&) = delete;
    bool Running() const { return m_display != nullptr; }

private:
    void* m_display = nullptr;
    unsigned long m_window = 0;
};
