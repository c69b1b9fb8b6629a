// The plain TCP client under the processor TLS client: name lookup, a bounded non-blocking connect,
// whole sends and receives with a time-out. Every wait also ends when its stop event is set
// (g_shutdownEvent unless the owner names another), and every failure leaves a code and a text on
// the object (Winsock numbers, so logs read as before).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>

namespace platform { class Event; }

// Last-error value of a fresh object: no failure yet.
inline constexpr int kSocketNoErrorYet = 9999;
inline constexpr int kCodeSocketCreate = 3005;
inline constexpr int kCodeConnectFailed = 3006;
inline constexpr int kCodeSendFailed = 3003;
// A send that cannot put its bytes out within this limit fails (a peer that stops reading).
inline constexpr int kDefaultSendTimeoutMs = 30000;

class CSocketClient {
public:
    CSocketClient();
    virtual ~CSocketClient();
    CSocketClient(const CSocketClient&) = delete;
    CSocketClient& operator=(const CSocketClient&) = delete;

    // Resolves host (first IPv4 address) and connects within timeoutMs; lookup and wait end on shutdown.
    bool Connect(const std::string& host, int port, int timeoutMs);
    bool ConnectAddress(const in_addr& address, int port, int timeoutMs);
    bool Close();  // always true

    bool SetBlocking();
    bool SetNonBlocking();
    bool IsDataAvailable();
    // What one look at the socket, without waiting, shows.
    enum class SocketState { Gone, Quiet, DataWaiting };
    SocketState PeekState();
    bool IsConnected() { return PeekState() != SocketState::Gone; }

    // One receive call, its result as it comes: bytes, 0 for a closed connection, -1 for an error.
    int Receive(char* buffer, int size);
    // Waits for data up to timeoutMs: one Receive; 0 for time-out, shutdown or a lost connection.
    int ReceiveWait(char* buffer, int size, int timeoutMs);
    // Sends all length bytes or fails: length, 0 for length 0, -1 (3003) when not every byte went out.
    int Send(const void* data, int length);

    int GetLastErrorCode() const { return m_nLastError; }
    std::string GetLastErrorText() const { return m_strLastError; }
    // The Winsock-numbered error of the last failed system call (for the TLS layer's texts).
    int GetLastSocketError() const { return m_nLastSocketError; }
    void SetSendTimeout(int timeoutMs) { m_nSendTimeoutMs = timeoutMs; }
    // The event that ends every wait of this client; it must outlive the client.
    void SetStopEvent(platform::Event& event) { m_pStopEvent = &event; }

protected:
    void SetLastError(int code, const std::string& text);

    int m_socket = -1;
    sockaddr_in m_address{};
    int m_nLastError = kSocketNoErrorYet;
    std::string m_strLastError;

private:
    bool WaitForConnect(int timeoutMs);
    bool WaitWritable(int timeoutMs);
    void NoteSystemError(int errnoValue);

    int m_nLastSocketError = 0;
    int m_nSendTimeoutMs = kDefaultSendTimeoutMs;
    platform::Event* m_pStopEvent;
};
