// Start, run and stop of the pipe thread; a failed start leaves neither event nor thread behind.
#include "app/PipeServerThread.h"

#include <cerrno>
#include <system_error>

#include "platform/Event.h"

CPipeServerThread::CPipeServerThread() = default;

CPipeServerThread::~CPipeServerThread()
{
    // A std::thread that is still joinable when destroyed ends the whole program, so the join
    // below also covers a stop event that is set already.
    if (m_hStopEvent && !m_hStopEvent->IsSet()) Stop();
    if (m_hThread.joinable()) m_hThread.join();
}

bool CPipeServerThread::Fail(int code, std::string text)
{
    m_lastError = code;
    m_lastErrorText = std::move(text);
    return false;
}

// An object starts only once: Stop() keeps the event, so a later Start() gives EALREADY. The
// setters belong before this call, since the new thread reads their fields without a lock.
bool CPipeServerThread::Start(const char* name)
{
    if (m_hStopEvent) return Fail(EALREADY, "The pipe server thread is already started.");
    m_strName = name != nullptr ? name : "";
    const gid_t group = m_bOpenToLocalUsers ? m_allowedGroup : kxPipeNoGroup;
    kxString path, error;
    if (!kxPipeServer::BuildSocketPath(m_strFolder, m_strName, path, error)) return Fail(ENAMETOOLONG, error.Str());
    if (!kxPipeServer::PrepareFolder(m_strFolder, group, m_bOwnsFolder, error)) return Fail(EACCES, error.Str());
    try {
        // The event must exist before the thread, because ThreadProc takes its descriptor at once.
        m_hStopEvent = std::make_unique<platform::Event>(platform::Event::ResetMode::Manual);
        m_hThread = std::thread(&CPipeServerThread::ThreadProc, this);
    } catch (const std::system_error& e) {
        // Dropping the event makes IsStarted() false again, so that Start() can be retried.
        m_hStopEvent.reset();
        return Fail(e.code().value(), std::string("The pipe server thread cannot start: ") + e.what());
    } catch (const std::exception& e) {
        m_hStopEvent.reset();
        return Fail(ENOMEM, std::string("The pipe server thread cannot start: ") + e.what());
    }
    m_lastError = 0;
    m_lastErrorText.clear();
    return true;
}

// False when never started. A second call finds nothing to join and returns the first call's
// result.
bool CPipeServerThread::Stop()
{
    if (!m_hStopEvent) return false;
    m_hStopEvent->Set();
    if (m_hThread.joinable()) m_hThread.join();
    return m_exitCode == 1;
}

// std::thread discards the return value, so the result travels through m_exitCode, stored before
// the thread ends and read by Stop() after the join.
int CPipeServerThread::ThreadProc(CPipeServerThread* self)
{
    int code = 0;
    {
        kxPipeServer server(self->m_hStopEvent->Descriptor(), self->m_strName, self->m_bOpenToLocalUsers);
        if (self->m_dwDefaultTimeout != 0) server.SetDefaultTimeout(self->m_dwDefaultTimeout);
        if (self->m_dwRequestWait != 0) server.SetRequestWait(self->m_dwRequestWait);
        server.SetFolder(self->m_strFolder, self->m_bOwnsFolder);
        server.SetAllowedGroup(self->m_allowedGroup);
        server.SetLogSink(self->m_log);
        server.SetUserData(self->m_pUserData);
        server.SetRequestHandler(self->m_pfnHandler);
        code = server.Run() ? 1 : 0;
    }  // the server is gone before the thread ends
    self->m_exitCode = code;
    return code;
}
