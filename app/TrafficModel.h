// What the main window shows, without a widget: its title and the traffic lines, newest first.
// Changed on the user-interface thread only; read from any thread (the launcher channel reads it)
// through copies taken under the model's lock. Listeners hear of each change on the changing thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Title of the main window while the interfaces are down or starting.
inline constexpr const char* kOfflineTitle = "GIFTVexo (Quendal)      OFFLINE       OFFLINE";

// The running title: queued records, live client connections, local time "%H:%M:%S".
std::string FormatRunningTitle(int requests, int sockets, std::chrono::system_clock::time_point now);
// One traffic line: "[%m/%d/%y %H:%M:%S] " in local time, then the text.
std::string FormatTrafficLine(const std::string& text, std::chrono::system_clock::time_point now);

class CTrafficModel {
public:
    // The list never holds more than this; the line that passes it trims the list to the newest 25.
    static constexpr std::size_t kMaxLines = 50;
    static constexpr std::size_t kLinesAfterTrim = 25;

    struct Snapshot {
        std::string title;
        std::vector<std::string> lines;  // newest first
        std::uint64_t revision = 0;      // grows with every change
    };
    enum class Change { Title, Lines };
    using Listener = std::function<void(Change)>;

    CTrafficModel();

    void SetTitle(const std::string& title);
    // Inserts the stamped line at the top (index 0) and trims as above.
    void AddTrafficLine(const std::string& text,
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

    std::string GetTitle() const;
    std::vector<std::string> GetLines() const;
    Snapshot GetSnapshot() const;

    // Listeners are called after the change, outside the model's lock; they may read the model.
    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    void Notify(Change change);

    mutable std::mutex m_lock;  // guards m_title, m_lines, m_revision
    std::string m_title;
    std::vector<std::string> m_lines;
    std::uint64_t m_revision = 0;

    std::mutex m_listenerLock;  // guards m_listeners, m_nextListener
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
};
