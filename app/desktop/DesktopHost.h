// The shell's loop on the toolkit: tasks posted from any thread run on the user-interface thread
// through the toolkit's event queue, timers are toolkit timers, and the main window is the frame
// with the traffic list that mirrors the view's model.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/ShellHost.h"

class CLanesFile;
class CMainFrame;
class CTrafficList;
class wxTimer;

class CDesktopHost : public IShellHost {
public:
    // The lanes file that the setup's lane dialogs edit; it must outlive the host.
    explicit CDesktopHost(const CLanesFile& lanesFile);
    ~CDesktopHost() override;

    // The frame's close path (the application's): true when the close was agreed.
    void SetCloseHandler(std::function<bool()> handler) { m_onClose = std::move(handler); }
    // Runs the toolkit's main loop until Quit or the frame is gone; the exit status. The stop
    // signals (SIGTERM, SIGINT, SIGHUP; blocked for every thread by main()) lead into the frame's close path.
    int Run();

    void PostTask(Task task) override;
    int StartTimer(std::chrono::milliseconds interval, Task tick) override;
    void StopTimer(int id) override;
    bool CreateMainWindow(CZorvikView& view) override;
    void ShowMainWindow() override;
    void RequestClose() override;
    void Quit(int exitStatus) override;
    void SetWaitCursor(bool on) override;

    CMainFrame* GetFrame() const { return m_frame; }
    CTrafficList* GetTrafficList() const { return m_list; }

private:
    void ShowModel();
    void DetachFrame();
    void ReadStopSignals();
    void OpenSetup();
    void EndTasks();

    std::mutex m_lock;  // guards m_ended: tasks posted after the loop ended are dropped
    bool m_ended = false;
    std::map<int, std::unique_ptr<wxTimer>> m_timers;  // user-interface thread only, as below
    std::vector<std::unique_ptr<wxTimer>> m_stoppedTimers;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // tasks queued for later see the host is gone
    int m_nextTimer = 1;
    CMainFrame* m_frame = nullptr;  // owned by the toolkit; cleared when it is destroyed
    CTrafficList* m_list = nullptr;
    CZorvikView* m_view = nullptr;
    int m_modelListener = 0;
    int m_exitStatus = 0;
    int m_busyCursors = 0;
    int m_signalFd = -1;
    std::function<bool()> m_onClose;
    const CLanesFile& m_lanesFile;
};
