// The HTTP side of the processor TLS client: the SOAP request written byte for byte, sent whole,
// and the answer read until it is complete, capped, within the response time-out, then parsed.
#include "gateway/SslSoapClient.h"

#include <chrono>

#include "core/TextHelpers.h"
#include "gateway/ProcessorSettings.h"

namespace {

// The request's fixed text, generously: its buffers are reserved whole, because a text that grows
// past its buffer leaves the old one, card number and client key in it, unwiped.
constexpr std::size_t kSoapFrameBytes = 1024;

std::string BuildSoapBody(const CTransactionRecord& record, const std::string& namespaceUri)
{
    const std::string& method = record.m_strSoapMethod;
    std::string body;
    body.reserve(kSoapFrameBytes + 2 * method.size() + namespaceUri.size() + record.m_strSoapParams.size());
    body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
    body += "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
            " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
            " xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">";
    body += "<soap:Body><" + method + " xmlns=\"" + namespaceUri + "\">";
    body += record.m_strSoapParams;  // the mapped elements as they are, never escaped
    body += "</" + method + ">";
    body += "</soap:Body></soap:Envelope>";
    return body;
}

}  // namespace

bool CSslSoapClient::BuildSoapRequest(const CTransactionRecord& record)
{
    const std::string namespaceUri = g_strServiceNamespaceUri.Get();
    std::string body = BuildSoapBody(record, namespaceUri);
    Wipe(m_strRequest);
    m_strRequest.reserve(kSoapFrameBytes + m_strHost.size() + namespaceUri.size() + body.size());
    m_strRequest = "POST /Quendal.asmx HTTP/1.1\r\n";
    m_strRequest += "Host: " + m_strHost + "\r\n";
    m_strRequest += "Content-Type: text/xml; charset=utf-8\r\n";
    m_strRequest += "SOAPAction: \"" + namespaceUri + record.m_strSoapMethod + "\"\r\n";
    m_strRequest += "Connection: Keep-Alive\r\n";
    m_strRequest += "Cache-Control: no-cache\r\n";
    m_strRequest += "Content-Length: " + IntToText(static_cast<int>(body.size())) + "\r\n";
    m_strRequest += "\r\n";
    m_strRequest += body;
    Wipe(body);
    return true;
}

bool CSslSoapClient::SendRequest()
{
    // From the first byte out, this connection carries another request only after a whole answer
    // that leaves it open: a request is never written twice.
    m_bMayCarryRequest = false;
    const bool sent = EncryptAndSend(m_strRequest.data(), static_cast<int>(m_strRequest.size()));
    Wipe(m_strRequest);  // it carries card data
    if (!sent) return false;
    if (ReceiveResponse(m_timeouts.responseMs) <= 0) return false;
    m_response.Reset();
    const bool parsed = m_response.Parse(m_strResponseText);
    Wipe(m_strResponseText);
    if (!parsed) {
        SetLastError(m_nLastError, m_response.GetParseError());
        return false;
    }
    if (m_response.m_nStatusCode == 200) {
        m_bMayCarryRequest = m_response.IsConnectionReusable() && m_strPendingInput.empty() && !m_bHostEndedSession;
        return true;
    }
    SetLastError(m_nLastError, "HTTP:" + IntToText(m_response.m_nStatusCode));
    return false;
}

int CSslSoapClient::ReceiveResponse(int timeoutMs)
{
    Wipe(m_strResponseText);
    // One deadline for every read of the answer, down to each byte of a record, so that a host
    // that trickles its answer never stretches the limit.
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int decrypted = 0;
        const DecryptResult result = ReceiveAndDecryptUntil(decrypted, deadline);
        if (result == RD_TIMED_OUT) return 0;
        if (result != RD_DATA && result != RD_SESSION_ENDED) return -1;
        const HttpCompleteness state = CheckHttpResponse(m_strResponseText);
        if (state == HttpCompleteness::TooLarge) {
            SetLastError(kCodeResponseTooLarge, kTextResponseTooLarge);
            Wipe(m_strResponseText);
            return -1;
        }
        const int length = static_cast<int>(m_strResponseText.size());
        // An answer cut short by the end of the session is never taken for a whole one.
        if (result == RD_SESSION_ENDED) return state == HttpCompleteness::Incomplete ? 0 : length;
        if (state != HttpCompleteness::Incomplete) return length;  // a malformed one fails in Parse
    }
    // Time ran out after data that did not complete the answer: the same as silence.
    SetLastError(kCodeTlsTimeout, kTextReadTimeout);
    return 0;
}

bool CSslSoapClient::IsResponseComplete()
{
    return CheckHttpResponse(m_strResponseText) == HttpCompleteness::Complete;
}
