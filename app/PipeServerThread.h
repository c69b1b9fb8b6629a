// CPipeServerThread: the pipe server on a thread of its own with a stop event that ends it. It only
// carries the settings over to the server; what the requests mean is the handler's business.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "kx/kxPipeServer.h"

namespace platform {
class Event;
}

class CPipeServerThread {
public:
    CPipeServerThread();
    virtual ~CPipeServerThread();  // stops a running thread
    CPipeServerThread(const CPipeServerThread&) = delete;
    CPipeServerThread& operator=(const CPipeServerThread&) = delete;

    // Copies the name, checks that the socket path fits and that the folder can be used, then makes
    // the stop event and the thread. False (nothing left behind) with GetLastError/GetLastErrorText.
    bool Start(const char* name);
    // Signals the stop event and waits for the thread: true when the server ended normally.
    bool Stop();

    void SetOpenToLocalUsers(bool open) { m_bOpenToLocalUsers = open; }
    void SetUserData(void* userData) { m_pUserData = userData; }
    void SetRequestHandler(kxPipeRequestHandler handler) { m_pfnHandler = handler; }
    void SetDefaultTimeout(std::uint32_t milliseconds) { m_dwDefaultTimeout = milliseconds; }
    void SetRequestWait(std::uint32_t milliseconds) { m_dwRequestWait = milliseconds; }  // 0 keeps the server's
    void SetFolder(const std::string& folder, bool ownsFolder = false)  // see kxPipeServer::SetFolder
    {
        m_strFolder = folder;
        m_bOwnsFolder = ownsFolder;
    }
    void SetAllowedGroup(gid_t group) { m_allowedGroup = group; }
    void SetLogSink(kxPipeLogSink sink) { m_log = std::move(sink); }

    bool IsStarted() const { return m_hStopEvent != nullptr; }
    int GetLastError() const { return m_lastError; }
    const std::string& GetLastErrorText() const { return m_lastErrorText; }

private:
    static int ThreadProc(CPipeServerThread* self);
    bool Fail(int code, std::string text);

    std::thread m_hThread;
    std::unique_ptr<platform::Event> m_hStopEvent;
    bool m_bOpenToLocalUsers = false;
    std::uint32_t m_dwDefaultTimeout = 0;  // 0 keeps the server's default
    std::uint32_t m_dwRequestWait = 0;     // 0 keeps the server's default
    std::string m_strName;
    std::string m_strFolder = ".";
    bool m_bOwnsFolder = false;
    gid_t m_allowedGroup = kxPipeNoGroup;
    void* m_pUserData = nullptr;
    kxPipeRequestHandler m_pfnHandler = nullptr;
    kxPipeLogSink m_log;
    std::atomic<int> m_exitCode{0};
    int m_lastError = 0;
    std::string m_lastErrorText;
};
