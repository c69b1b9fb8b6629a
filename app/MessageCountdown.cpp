// The message dialog's decisions: buttons, default, countdown line and ticks.
#include "app/MessageCountdown.h"

#include "app/Prompts.h"
#include "core/TextHelpers.h"

// Decides what a timed message box shows and answers, apart from any window. The kind selects
// buttons, default and label, while the timeout is cut to whole seconds. A timer set to
// TimerIntervalMs drives OnTimerTick, whose true means the time is up.
bool IsMessageCentred(const std::string& text)
{
    return text.size() <= kCentredMessageLimit;
}

CMessageCountdown::CMessageCountdown(unsigned timeoutMs, int kind)
    : m_timeoutMs(timeoutMs), m_kind(kind), m_seconds(static_cast<int>(timeoutMs / 1000))
{
}

int CMessageCountdown::DefaultButton() const
{
    // The OK box has a single button, the one in the No position, so that is its default too.
    return (m_kind == IDOK || m_kind == IDNO) ? kButtonNo : kButtonYes;
}

bool CMessageCountdown::ShowsYesButton() const
{
    return m_kind != IDOK;
}

std::string CMessageCountdown::NoButtonLabel() const
{
    return m_kind == IDOK ? "OK" : "No";
}

bool CMessageCountdown::ShowsCountdown() const
{
    return m_seconds > 1;
}

std::string CMessageCountdown::CountdownText() const
{
    const char* label = m_kind == IDOK ? "\"OK\"" : m_kind == IDYES ? "\"Yes\"" : m_kind == IDNO ? "\"No\"" : "UNKNOWN";
    return FormatText("%d seconds until %s is automatically selected", m_seconds - m_ticks, label);
}

unsigned CMessageCountdown::TimerIntervalMs() const
{
    if (m_timeoutMs == 0) return 0;
    // 2500 ms counts 2 seconds and ends on the second 1000 ms tick; 1999 ms counts 1, shows no
    // countdown and ends on one tick after 1999 ms.
    return ShowsCountdown() ? 1000 : m_timeoutMs;
}

bool CMessageCountdown::OnTimerTick()
{
    if (!ShowsCountdown()) return true;
    ++m_ticks;
    return m_ticks >= m_seconds;
}

int CMessageCountdown::AnswerForButton(int button) const
{
    if (button == kButtonYes) return IDYES;
    return m_kind == IDOK ? IDOK : IDNO;
}
