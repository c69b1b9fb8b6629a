// A worker's kept processor connection: the checks before it carries another request, and its end
// after a call that leaves it unusable, at its idle limit, or with its worker.
#include "gateway/ProcessorConnection.h"

#include "core/ParamSettings.h"
#include "core/ParamSettingsStore.h"

CProcessorConnection::~CProcessorConnection()
{
    Close();
}

CSslSoapClient& CProcessorConnection::Take(const std::string& host, int port, const MakeClient& make,
                                          std::shared_ptr<platform::Event> stop)
{
    const std::string peer = host + ":" + std::to_string(port);
    const bool reuse = m_bKept && Clock::now() <= m_idleUntil && peer == m_strPeer &&
                       (m_client->WasCertificateChecked() || GetParamValue(PARAM_VERIFY_CERTIFICATE) != "Y") &&
                       m_client->IsReadyForAnotherRequest();
    m_bKept = false;
    if (!reuse) {
        Close();
        m_client = make();
        m_strPeer = peer;
    }
    // The old event stays alive until the client waits on the new one.
    m_client->SetStopEvent(*stop);
    m_stop = std::move(stop);
    return *m_client;
}

void CProcessorConnection::Finish(bool reusable, std::chrono::milliseconds idleLimit)
{
    if (!reusable || idleLimit.count() <= 0) {
        Close();
        return;
    }
    m_bKept = true;
    m_idleUntil = Clock::now() + idleLimit;
}

std::optional<CProcessorConnection::Clock::time_point> CProcessorConnection::IdleDeadline() const
{
    if (!m_bKept) return std::nullopt;
    return m_idleUntil;
}

void CProcessorConnection::Close()
{
    m_bKept = false;
    m_client.reset();  // its destructor sends the close-notify and closes the socket
    m_stop.reset();
}
