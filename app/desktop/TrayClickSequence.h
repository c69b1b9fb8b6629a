// Turns the tray's activations into double clicks: some trays report a double click, others
// (GTK's status icon) only single activations, so two activations within the system's
// double-click time count as one double click, and a reported double click counts at once.
#pragma once

#include <chrono>

class CTrayClickSequence {
public:
    using Clock = std::chrono::steady_clock;

    explicit CTrayClickSequence(std::chrono::milliseconds doubleClickTime) : m_doubleClickTime(doubleClickTime) {}

    // A single activation at the given time; true when it completes a double click.
    bool Activation(Clock::time_point when)
    {
        const bool completes = m_pending && when - m_first <= m_doubleClickTime;
        m_pending = !completes;
        m_first = when;
        return completes;
    }
    // The tray reported a double click itself: a pending single activation belongs to it.
    bool DoubleClick()
    {
        m_pending = false;
        return true;
    }

private:
    std::chrono::milliseconds m_doubleClickTime;
    Clock::time_point m_first{};
    bool m_pending = false;
};
