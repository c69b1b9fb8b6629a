// The request envelope: the entry point of a new request, the request prefix and type character,
// the session-key block, and decryption of the request and encryption of the reply with the
// client's sealed RC4 session key.
#include "core/TransactionRecord.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/CmdResponse.h"
#include "core/CryptoService.h"
#include "core/Globals.h"
#include "core/TextHelpers.h"

namespace {

// The session-key blob from its hex text; false when the text is empty or of odd length.
bool SessionKeyBlob(const std::string& keyText, std::vector<std::uint8_t>& blob)
{
    if (keyText.empty() || keyText.size() % 2 != 0) {
        return false;
    }
    blob.resize(keyText.size() / 2);
    CHexCodec::DecodePairs(keyText, blob.size(), blob.data());
    return true;
}

// Decodes the session key and hands its blob to one crypto service call; the blob is wiped after.
template <typename CryptoCall>
bool WithSessionKeyBlob(const std::string& keyText, CryptoCall call)
{
    std::vector<std::uint8_t> blob;
    if (!SessionKeyBlob(keyText, blob)) {
        return false;
    }
    const bool ok = call(blob.data(), static_cast<std::uint32_t>(blob.size()));
    OPENSSL_cleanse(blob.data(), blob.size());
    return ok;
}

}  // namespace

CTransactionRecord& CTransactionRecord::SetRequest(const std::string& text)
{
    m_strRequest = text;
    UnwrapRequest();
    ParseIfDecoded();
    return *this;
}

void CTransactionRecord::UnwrapRequest()
{
    m_nResultCode = 4010;
    // The trace of a request without FS or STX is what stands before its first FS, and no more than
    // a few dozen characters: the whole text would echo (and log) the card data of a malformed body.
    const std::size_t fs = m_strRequest.find(kCharFS);
    m_strTraceData = m_strRequest.substr(0, fs);
    if (fs == std::string::npos) {
        m_strTraceData.resize(std::min(m_strTraceData.size(), kMaxMalformedTrace));
        return;
    }
    const std::size_t stx = m_strRequest.find(kCharSTX);
    if (stx == std::string::npos) {
        m_strTraceData.resize(std::min(m_strTraceData.size(), kMaxMalformedTrace));
        return;
    }
    if (m_strRequest.size() < fs + 3) {
        return;
    }
    switch (m_strRequest[fs + 1]) {
    case '2': {
        m_nKind = RK_TRANSACTION;
        platform::WipingString text = m_strRequest;
        // A block before the STX would shift the payload off its ciphertext (and past the end of
        // a short text): only a block after the STX is accepted.
        const std::size_t dc1 = text.find(kCharDC1);
        const bool blockBeforeStx = dc1 != std::string::npos && dc1 < stx;
        platform::WipingString plain;
        if (blockBeforeStx || !ExtractSessionKey(text) ||
            !DecryptRequest(text.substr(stx + 1), plain)) {
            m_nKind = RK_CLEAR_REPLY;
            m_nResultCode = 4011;
            return;
        }
        m_strRequest = plain;
        return;
    }
    case '0': m_nResultCode = 4005; m_nKind = RK_CLEAR_REPLY; return;
    case '1': m_nResultCode = 4006; m_nKind = RK_CLEAR_REPLY; return;
    case 'E': m_nResultCode = 4004; m_nKind = RK_CLEAR_REPLY; return;
    case 'A': m_nKind = RK_ABORT; return;
    default: m_nKind = RK_CLEAR_REPLY; return;
    }
}

bool CTransactionRecord::ExtractSessionKey(std::string& text)
{
    m_strSessionKey.clear();
    m_sessionKey.Clear();
    return CutSpan(text, kCharDC1, kCharDC2, m_strSessionKey);
}

// The sealed key is opened at most once per record: the reply reuses the key that decrypted the request.
bool CTransactionRecord::OpenSessionKey()
{
    return m_sessionKey.HasKey() ||
           WithSessionKeyBlob(m_strSessionKey, [&](const std::uint8_t* blob, std::uint32_t length) {
               return g_cryptoService.OpenSessionKey(blob, length, m_sessionKey);
           });
}

bool CTransactionRecord::DecryptRequest(const std::string& cipherHex, std::string& plain)
{
    return OpenSessionKey() && g_cryptoService.DecryptWithSessionKey(m_sessionKey, cipherHex, plain);
}

bool CTransactionRecord::EncryptReply(std::string& cipherHex, const std::string& plain)
{
    return OpenSessionKey() && g_cryptoService.EncryptWithSessionKey(m_sessionKey, cipherHex, plain);
}
