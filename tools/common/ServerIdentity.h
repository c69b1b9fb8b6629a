// A TLS server's identity kept in files: a private CA, a server certificate it signed for
// "localhost" and 127.0.0.1 (both public, mode 0644), and the server's key (mode 0600). Made on
// first use, read after that, so that a processor's trust in the CA file lasts from run to run.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

struct ServerIdentity {
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    X509* ca = nullptr;
    ServerIdentity() = default;
    ~ServerIdentity();
    ServerIdentity(const ServerIdentity&) = delete;
    ServerIdentity& operator=(const ServerIdentity&) = delete;
};

// The files in the folder.
inline constexpr const char* kIdentityCaFile = "ca.pem";
inline constexpr const char* kIdentityCertificateFile = "server.pem";
inline constexpr const char* kIdentityKeyFile = "server-key.pem";

// Reads the three files, or makes and writes them when none exists; null with a reason otherwise
// (a half set or an unreadable file is never replaced: that could break a peer's trust).
std::shared_ptr<const ServerIdentity> LoadOrMakeServerIdentity(const std::filesystem::path& folder, std::string& error);
