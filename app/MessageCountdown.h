// The message dialog's logic without a window: which buttons show, which is the default, the
// countdown line and its ticks, the answer for a released button, the alignment of the text.
// The desktop dialog only shows what this decides and feeds it its timer ticks and clicks.
#pragma once

#include <string>

// Button ids of the message dialog.
inline constexpr int kButtonYes = 6;
inline constexpr int kButtonNo = 7;  // also the OK button of a report

// More than this many characters are shown left-aligned, else centred.
inline constexpr std::size_t kCentredMessageLimit = 40;
bool IsMessageCentred(const std::string& text);

class CMessageCountdown {
public:
    // kind: IDOK (a report), IDYES or IDNO (a question with that default). timeoutMs 0: no timer.
    CMessageCountdown(unsigned timeoutMs, int kind);

    int DefaultButton() const;            // kButtonNo for IDOK and IDNO, else kButtonYes
    bool ShowsYesButton() const;          // false in OK mode
    std::string NoButtonLabel() const;    // "OK" in OK mode, else "No"
    bool ShowsCountdown() const;          // more than one whole second
    std::string CountdownText() const;    // the line now: "%d seconds until %s is automatically selected"
    unsigned TimerIntervalMs() const;     // 1000 with a countdown, the time-out without, 0 for none

    // One timer tick; true when the time is up (the default answer stands).
    bool OnTimerTick();
    // The answer when the mouse button is released over the button.
    int AnswerForButton(int button) const;
    int DefaultAnswer() const { return m_kind; }

private:
    unsigned m_timeoutMs;
    int m_kind;
    int m_seconds;
    int m_ticks = 0;
};
