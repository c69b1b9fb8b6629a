// The title and traffic lines under one lock, with change listeners called outside it.
#include "app/TrafficModel.h"

#include <ctime>

#include "core/TextHelpers.h"

namespace {

std::tm LocalParts(std::chrono::system_clock::time_point now)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    // The reentrant form fills the caller's own struct, so threads that format at the same time
    // share no static buffer.
    localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace

std::string FormatRunningTitle(int requests, int sockets, std::chrono::system_clock::time_point now)
{
    const std::tm t = LocalParts(now);
    const std::string clock = FormatText("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return FormatText("  GIFTVexo XML 5.0 (Quendal) #Requests-> %d    #Sockets-> %d     %s%s", requests, sockets,
                      clock.c_str(), "");
}

std::string FormatTrafficLine(const std::string& text, std::chrono::system_clock::time_point now)
{
    const std::tm t = LocalParts(now);
    // tm_mon counts from 0 and tm_year from 1900, so March 2031 (2 and 131) prints as month 03 and
    // year 31.
    return FormatText("[%02d/%02d/%02d %02d:%02d:%02d] ", t.tm_mon + 1, t.tm_mday, t.tm_year % 100, t.tm_hour, t.tm_min,
                      t.tm_sec) + text;
}

CTrafficModel::CTrafficModel() : m_title(kOfflineTitle) {}

void CTrafficModel::SetTitle(const std::string& title)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // An equal title is no change: the revision stays and no listener is called.
        if (m_title == title) return;
        m_title = title;
        ++m_revision;
    }
    Notify(Change::Title);
}

void CTrafficModel::AddTrafficLine(const std::string& text, std::chrono::system_clock::time_point now)
{
    // Formatted before the lock is taken, so that readers wait only for the insertion.
    const std::string line = FormatTrafficLine(text, now);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_lines.insert(m_lines.begin(), line);
        // The newest lines are at the front, so cutting the tail drops the oldest: the 51st line
        // leaves 25, and the next trim comes 26 lines later.
        if (m_lines.size() > kMaxLines) m_lines.resize(kLinesAfterTrim);
        ++m_revision;
    }
    // Called after the block has released m_lock, because a listener that reads the model takes
    // that lock again.
    Notify(Change::Lines);
}

std::string CTrafficModel::GetTitle() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_title;
}

std::vector<std::string> CTrafficModel::GetLines() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
}

CTrafficModel::Snapshot CTrafficModel::GetSnapshot() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    // One lock for all three, so the revision belongs to exactly this title and these lines;
    // separate getter calls could straddle a change.
    return Snapshot{m_title, m_lines, m_revision};
}

int CTrafficModel::AddListener(Listener listener)
{
    std::lock_guard<std::mutex> hold(m_listenerLock);
    // Ids count up from 1 and are not handed out again after a removal.
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void CTrafficModel::RemoveListener(int id)
{
    std::lock_guard<std::mutex> hold(m_listenerLock);
    m_listeners.erase(id);
}

void CTrafficModel::Notify(Change change)
{
    // Calls go through a copy, so a listener may add or remove listeners without deadlocking on
    // m_listenerLock. A listener removed while a round is under way can still be called from that
    // round's copy.
    std::map<int, Listener> listeners;
    {
        std::lock_guard<std::mutex> hold(m_listenerLock);
        listeners = m_listeners;
    }
    for (auto& [id, listener] : listeners) listener(change);
}
