// What the program needs from the loop that runs its user-interface thread: the headless loop of
// the service instance or the desktop toolkit's loop implements it. Everything of the shell runs
// as tasks on that one thread; other threads only post.
#pragma once

#include <chrono>
#include <functional>

class CZorvikView;

class IShellHost {
public:
    using Task = std::function<void()>;

    virtual ~IShellHost() = default;

    // Any thread: runs the task on the user-interface thread, after the tasks posted before it.
    // Tasks posted after the loop ended are dropped.
    virtual void PostTask(Task task) = 0;
    // User-interface thread: a repeating timer; its id (above 0) for StopTimer.
    virtual int StartTimer(std::chrono::milliseconds interval, Task tick) = 0;
    virtual void StopTimer(int id) = 0;

    // Start-up's document step: the main window around the view (the desktop's frame and list,
    // nothing for the headless loop). False ends the start-up.
    virtual bool CreateMainWindow(CZorvikView& view) = 0;
    virtual void ShowMainWindow() = 0;

    // Any thread: asks for the program's close path (the frame's close: the view may veto it).
    virtual void RequestClose() = 0;
    // User-interface thread: the close was agreed; the main window goes and the loop ends with the
    // exit status.
    virtual void Quit(int exitStatus) = 0;

    // The wait cursor while the interfaces start or stop.
    virtual void SetWaitCursor(bool on) = 0;

    // Whether a main window shows the traffic lines; a loop without a window shows none.
    virtual bool ShowsTrafficLines() const { return true; }

    // User-interface thread: runs work that blocks (the processor's start with its connection
    // test) while the loop goes on with paints, timers and posted tasks, so that a window stays
    // alive; handlers may re-enter the view meanwhile. A loop without a window just runs it.
    virtual bool RunWhileHandlingEvents(const std::function<bool()>& work) { return work(); }
};
