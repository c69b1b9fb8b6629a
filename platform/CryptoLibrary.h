// The provider's private OpenSSL library context, with the "default" and "legacy" providers loaded and
// RC4 and MD5 fetched once. It lives for the whole process so that keys freed late stay valid.
#pragma once

#include <openssl/types.h>

namespace platform::crypto_detail {

struct CryptoLibrary {
    OSSL_LIB_CTX* context = nullptr;
    EVP_CIPHER* rc4 = nullptr;  // null when the legacy provider could not be loaded
    EVP_MD* md5 = nullptr;
};

const CryptoLibrary& Library();

// Drops what a failed OpenSSL call left in this thread's error queue, so that later calls of others
// (TLS on the same thread) do not read it as their own.
void ForgetErrors();

}  // namespace platform::crypto_detail
