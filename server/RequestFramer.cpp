// Request framing at ETX within the request buffer's 32767 bytes.
#include "server/RequestFramer.h"

#include <openssl/crypto.h>

#include "core/CmdResponse.h"

CRequestFramer::CRequestFramer() { m_buffer.reserve(kMaxRequest); }

CRequestFramer::~CRequestFramer() { OPENSSL_cleanse(m_buffer.data(), m_buffer.size()); }

void CRequestFramer::Feed(const char* data, std::size_t size, const RequestHandler& onRequest)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == kCharETX || m_buffer.size() >= kMaxRequest) {
            Complete(onRequest);
        } else {
            m_buffer.push_back(data[i]);
        }
    }
}

void CRequestFramer::Complete(const RequestHandler& onRequest)
{
    // The request is handed on as the text it was on the wire: up to its first NUL.
    std::string request(m_buffer.c_str());
    OPENSSL_cleanse(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    onRequest(request);
    OPENSSL_cleanse(request.data(), request.size());
}
