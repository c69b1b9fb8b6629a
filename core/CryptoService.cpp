// The crypto service: opens (or makes) the key container and its exchange key pair at start-up with the
// step log lines operators know, publishes the public-key text, derives the login key, and opens each
// request's sealed RC4 session key to decrypt the request and encrypt its reply.
#include "core/CryptoService.h"

#include <algorithm>
#include <array>

#include <openssl/crypto.h>

#include "core/CmdResponse.h"
#include "core/Logger.h"

namespace {

using platform::CryptoContainer;
using platform::kCryptoOk;

constexpr std::size_t kLoginWorkBytes = 100;
constexpr int kLoginKeyBits = 128;

void LogStartFailure(std::uint32_t error, bool afterRecreate = false) {
    std::string text = GetSystemErrorText(error);
    if (afterRecreate)
        Log(GetLogger(), "Error %x  %s Attempting to Start 128 bit Crypto2", error, text.c_str());
    else
        Log(GetLogger(), "Error %x  %s Attempting to Start 128 bit Crypto", error, text.c_str());
}

void LogStepFailure(const char* step, std::uint32_t error) {
    Log(GetLogger(), "Failed ('%s') with [0x%x] %s", step, error, GetSystemErrorText(error).c_str());
}

// Wipes a work buffer when it goes out of scope, on every return path.
class WipeOnExit {
public:
    WipeOnExit(void* data, std::size_t length) : m_data(data), m_length(length) {}
    ~WipeOnExit() { OPENSSL_cleanse(m_data, m_length); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* m_data;
    std::size_t m_length;
};

}  // namespace

CryptoSettings CryptoSettings::Defaults() {
    CryptoSettings settings;
    settings.loginKeyText = "epjLdnzSCNUMu55juIhB8HsJb2yV=X~OQ!ihyISXkzIW1pmh=yw+iZv4lBme";
    settings.loginKeyMask = {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0,
                             1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    return settings;
}

CCryptoService::CCryptoService() : m_settings(CryptoSettings::Defaults()) {}

// Releases nothing of its own accord: StopCrypto does that (the members free what is still held).
CCryptoService::~CCryptoService() = default;

void CCryptoService::Configure(const CryptoSettings& settings) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_settings = settings;
}

bool CCryptoService::StartCrypto() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!CheckAlgorithms())
        return false;
    if (!AcquireContainer())
        return false;
    if (!AcquireExchangeKey() || !ExportPublicKeyText() || !DeriveLoginKey())
        return false;
    m_loginHash.reset();
    return true;
}

// Known answers for RC4 (the 40-bit key 01 02 03 04 05 over zeros gives its key stream) and MD5
// ("abc"): without them the crypto library could load and still fail every login and request
// (its legacy provider missing, say), and the start would claim a success it is not.
bool CCryptoService::CheckAlgorithms() {
    static constexpr std::uint8_t kRc4Key[] = {1, 2, 3, 4, 5};
    static constexpr std::uint8_t kRc4Stream[] = {0xb2, 0x39, 0x63, 0x05, 0xf0, 0x3d, 0xc0, 0x27};
    static constexpr std::uint8_t kMd5Abc[] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                               0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    std::array<std::uint8_t, sizeof kRc4Stream> stream{};
    platform::CryptoRc4Key rc4;
    std::uint32_t error = rc4.SetKey(kRc4Key, sizeof kRc4Key);
    if (error == kCryptoOk) error = rc4.Crypt(stream.data(), stream.size());
    if (error == kCryptoOk && !std::equal(stream.begin(), stream.end(), kRc4Stream)) error = platform::kNteFail;
    std::unique_ptr<platform::CryptoHash> md5;
    std::array<std::uint8_t, platform::CryptoHash::kMd5Bytes> digest{};
    if (error == kCryptoOk) error = platform::CryptoHash::CreateMd5(md5);
    if (error == kCryptoOk) error = md5->HashData(reinterpret_cast<const std::uint8_t*>("abc"), 3);
    if (error == kCryptoOk) error = md5->GetHashValue(digest);
    if (error == kCryptoOk && !std::equal(digest.begin(), digest.end(), kMd5Abc)) error = platform::kNteFail;
    if (error != kCryptoOk)
        LogStartFailure(error);
    return error == kCryptoOk;
}

// Steps A to D: open the container, else make it, else delete it and make it anew.
bool CCryptoService::AcquireContainer() {
    Log(GetLogger(), "Trying ::CtAcCt('A')");
    std::uint32_t error = AcquireProvider(CryptoContainer::Action::Open);
    if (error == kCryptoOk) {
        Log(GetLogger(), "Success on Trying ::CtAcCt('A')");
        return true;
    }
    LogStepFailure("A", error);
    if (error != platform::kNteBadKeyset && error != platform::kNteBadKeyState) {
        Log(GetLogger(), "Not Handled When Failure is not NTE_BAD_KEYSET and is not NTE_BAD_KEY_STATE");
        return true;  // the later steps fail without a provider
    }
    Log(GetLogger(), "NTE_BAD_KEYSET and NTE_BAD_KEY_STATE handler");
    Log(GetLogger(), "Trying ::CryptAcquireContext('B')");
    error = AcquireProvider(CryptoContainer::Action::Create);
    if (error == kCryptoOk) {
        Log(GetLogger(), "Success on Trying ::CryptAcquireContext('B')");
        return true;
    }
    LogStepFailure("B", error);
    Log(GetLogger(), "Trying ::CryptAcquireContext('C')");
    std::unique_ptr<CryptoContainer> deleted;
    error = CryptoContainer::Acquire(m_settings.keyFolder, kKeyContainerName, CryptoContainer::Action::Delete, deleted);
    if (error != kCryptoOk) {
        LogStepFailure("C", error);
        LogStartFailure(error);
        Log(GetLogger(), "Unable to Delete Keyset...");
        return false;
    }
    Log(GetLogger(), "Success on Trying ::CryptAcquireContext('C')");
    Log(GetLogger(), "Deleted Keyset ...");
    Log(GetLogger(), "Trying ::CryptAcquireContext('D')");
    error = AcquireProvider(CryptoContainer::Action::Create);
    if (error != kCryptoOk) {
        LogStepFailure("D", error);
        LogStartFailure(error, true);
        return false;
    }
    Log(GetLogger(), "Success on Trying ::CryptAcquireContext('D')");
    return true;
}

std::uint32_t CCryptoService::AcquireProvider(CryptoContainer::Action action) {
    std::unique_ptr<CryptoContainer> container;
    std::uint32_t error = CryptoContainer::Acquire(m_settings.keyFolder, kKeyContainerName, action, container);
    m_provider = std::move(container);
    return error;
}

// Steps GA and GB: the container's exchange key pair, made when the container has none.
bool CCryptoService::AcquireExchangeKey() {
    Log(GetLogger(), "Trying ::CtGtUKy('GA')");
    std::uint32_t error = m_provider ? m_provider->GetExchangeKey(m_exchangeKey) : platform::kNteBadUid;
    if (error == kCryptoOk) {
        Log(GetLogger(), "Success on Trying CtGtUKy('GA')");
        return true;
    }
    LogStepFailure("GA", error);
    if (error != platform::kNteNoKey) {
        Log(GetLogger(), "Not Handled When Failure is not NTE_NO_KEY");
        return true;  // the export fails next
    }
    Log(GetLogger(), "Failure is NTE_NO_KEY");
    Log(GetLogger(), "Trying ::CryptGenKey('GB')");
    error = m_provider->GenerateExchangeKey(m_settings.keyBits, m_exchangeKey);
    if (error != kCryptoOk) {
        LogStepFailure("GB", error);
        LogStartFailure(error);
        return false;
    }
    Log(GetLogger(), "Success on Trying CryptGenKey('GB')");
    return true;
}

bool CCryptoService::ExportPublicKeyText() {
    std::vector<std::uint8_t> blob;
    std::uint32_t error = m_exchangeKey ? m_exchangeKey->ExportPublicKeyBlob(blob) : platform::kNteBadKey;
    if (error != kCryptoOk) {
        LogStartFailure(error);
        return false;
    }
    m_publicKeyText = kCharDC1 + CHexCodec::BytesToHex(static_cast<std::uint32_t>(blob.size()), blob.data()) + kCharDC2;
    return true;
}

// The login key: MD5 over the selected material characters, each raised by 2 (even positions) or
// 1 (odd positions), a resulting 0 written as 1; the RC4 key is the first 16 digest bytes.
bool CCryptoService::DeriveLoginKey() {
    std::uint32_t error = m_provider ? platform::CryptoHash::CreateMd5(m_loginHash) : platform::kNteBadUid;
    if (error != kCryptoOk) {
        LogStartFailure(error);
        return false;
    }
    std::array<std::uint8_t, kLoginWorkBytes> work{};
    WipeOnExit wipeWork(work.data(), work.size());
    // A mask shorter than the text, or more material than the work buffer holds, is a bad setting.
    const std::string& text = m_settings.loginKeyText;
    bool maskFits = m_settings.loginKeyMask.size() >= text.size();
    std::string selected = maskFits ? SelectMaskedChars(text, m_settings.loginKeyMask.data()) : std::string();
    WipeOnExit wipeSelected(selected.data(), selected.size());
    bool fits = maskFits && selected.size() <= work.size();
    for (std::size_t i = 0; fits && i < selected.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(static_cast<std::uint8_t>(selected[i]) + (i % 2 == 0 ? 2 : 1));
        work[i] = byte == 0 ? 1 : byte;
    }
    error = fits ? m_loginHash->HashData(work.data(), selected.size()) : platform::kNteBadData;
    if (error != kCryptoOk) {
        LogStartFailure(error);
        return false;
    }
    auto loginKey = std::make_unique<platform::CryptoRc4Key>();
    error = m_loginHash->DeriveRc4Key(kLoginKeyBits, *loginKey);
    if (error != kCryptoOk) {
        LogStartFailure(error);
        return false;
    }
    m_loginKey = std::move(loginKey);
    return true;
}

bool CCryptoService::StopCrypto() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_loginKey.reset();
    m_loginHash.reset();
    m_exchangeKey.reset();
    m_provider.reset();
    return true;
}

std::string CCryptoService::GetPublicKeyText() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_publicKeyText;
}

bool CCryptoService::GenRandom(std::uint32_t length, std::uint8_t* buffer) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_provider && platform::CryptoGenRandom(buffer, length) == kCryptoOk;
}

bool CCryptoService::EncryptWithLoginKey(std::uint8_t* data, std::uint32_t* dataLength, std::uint32_t bufferLength) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_loginKey || dataLength == nullptr || *dataLength > bufferLength)
        return false;
    return m_loginKey->Crypt(data, *dataLength) == kCryptoOk;
}

bool CCryptoService::OpenSessionKey(const std::uint8_t* keyBlob, std::uint32_t keyBlobLength,
                                    platform::CryptoRc4Key& key) const {
    std::shared_ptr<const CryptoContainer> provider;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        provider = m_provider;  // kept alive by this copy should a stop run meanwhile
    }
    if (!provider)
        return false;
    m_sessionKeysOpened.fetch_add(1, std::memory_order_relaxed);
    return provider->ImportSessionKey(keyBlob, keyBlobLength, key) == kCryptoOk;
}

std::uint64_t CCryptoService::GetSessionKeysOpened() const {
    return m_sessionKeysOpened.load(std::memory_order_relaxed);
}

bool CCryptoService::DecryptWithKeyBlob(const std::uint8_t* keyBlob, std::uint32_t keyBlobLength,
                                        const std::string& cipherHex, std::string& plainText) {
    platform::CryptoRc4Key sessionKey;
    return OpenSessionKey(keyBlob, keyBlobLength, sessionKey) && DecryptWithSessionKey(sessionKey, cipherHex, plainText);
}

bool CCryptoService::EncryptWithKeyBlob(const std::uint8_t* keyBlob, std::uint32_t keyBlobLength,
                                        std::string& cipherHex, const std::string& plainText) {
    platform::CryptoRc4Key sessionKey;
    return OpenSessionKey(keyBlob, keyBlobLength, sessionKey) && EncryptWithSessionKey(sessionKey, cipherHex, plainText);
}

bool CCryptoService::DecryptWithSessionKey(const platform::CryptoRc4Key& sessionKey, const std::string& cipherHex,
                                           std::string& plainText) const {
    if (cipherHex.empty())
        return false;
    // Only the text before a NUL counts, as it would for a C string.
    std::size_t digits = std::min(cipherHex.find('\0'), cipherHex.size());
    if (digits % 2 != 0)
        return false;
    std::vector<std::uint8_t> buffer(cipherHex.size() / 2 + 5, 0);
    WipeOnExit wipeBuffer(buffer.data(), buffer.size());
    std::size_t count = digits / 2;
    CHexCodec::DecodePairs(cipherHex, count, buffer.data());
    std::uint32_t error = sessionKey.Crypt(buffer.data(), count);
    if (error != kCryptoOk) {
        Log(GetLogger(), "Error %x during CryptDecrypt!", error);
        return false;
    }
    buffer[count] = 0;
    plainText.assign(reinterpret_cast<const char*>(buffer.data()));  // ends at the first 0 byte
    return true;
}

bool CCryptoService::EncryptWithSessionKey(const platform::CryptoRc4Key& sessionKey, std::string& cipherHex,
                                           const std::string& plainText) const {
    std::vector<std::uint8_t> buffer(plainText.begin(), plainText.end());
    WipeOnExit wipeBuffer(buffer.data(), buffer.size());
    std::uint32_t error = sessionKey.Crypt(buffer.data(), buffer.size());
    if (error != kCryptoOk) {
        Log(GetLogger(), "Error %x during CryptEncrypt!", error);
        return false;
    }
    cipherHex = CHexCodec::BytesToHex(static_cast<std::uint32_t>(buffer.size()), buffer.data());
    return true;
}
