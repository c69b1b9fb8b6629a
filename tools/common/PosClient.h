// The test point-of-sale client, written from the wire protocol and not from the server's classes:
// a real loopback socket, the greeting with its public-key text and challenge, the login message,
// framed requests (encrypted or clear) and the reply frames, decrypted when they are encrypted.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/PosClientCrypto.h"

struct PosClientOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string sourceAddress;                // a loopback address to connect from (127.0.0.x); empty: any
    std::string loginKeyText;                 // the login-key material shared with the server
    std::vector<std::uint8_t> loginKeyMask;
    std::chrono::milliseconds readTimeout{10000};  // bound of every read
    int receiveBuffer = 0;  // SO_RCVBUF before connecting (0: the system's), for a lane that stops reading
};

// One reply frame: FS, type ('0' clear, '2' encrypted), "00", STX, payload, ETX.
struct PosReply {
    char frameType = 0;
    std::string document;  // the payload; decrypted for a '2' frame
    int code = -1;         // ZorvikXReturnCode
    std::string status;    // CmdStatus
    std::string text;      // TextResponse
    std::string trace;     // UserTraceData
};

class PosClient {
public:
    explicit PosClient(PosClientOptions options);
    ~PosClient();
    PosClient(const PosClient&) = delete;
    PosClient& operator=(const PosClient&) = delete;

    bool Connect();
    void Close();
    // Closes with a reset instead of an orderly close: the lane vanished.
    void Abort();
    // Ends its sending side and waits (within the read time-out) until the server has closed too.
    bool Leave();

    // Reads the greeting (code 0): the server's public key and the 16 challenge bytes.
    bool ReadGreeting();
    const std::vector<std::uint8_t>& Challenge() const { return m_challenge; }
    // The challenge encrypted with the login key, as upper-case hex: the right answer.
    std::string ChallengeAnswer() const;
    // RS answer US DC1 loginData DC2 password ETX.
    std::string LoginMessage(const std::string& loginData, const std::string& password = "") const;
    // Greeting, login message and the reply; true when the reply is 2000 and its echo is the login
    // data encrypted with the login key.
    bool Login(const std::string& loginData = "0123456789ABCDEF", const std::string& password = "");

    bool SendRaw(const std::string& bytes);
    // prefix FS '2' STX ciphertext-hex DC1 session-key-blob-hex DC2 ETX, with a fresh 128-bit key.
    bool SendEncryptedRequest(const std::string& prefix, const std::string& body);
    // The same request, not sent ("" before the greeting), to send together with others.
    std::string EncryptedRequest(const std::string& prefix, const std::string& body);
    // From now on every request carries this one new 128-bit key (as a lane that keeps its key
    // does), so that one thread can read the replies while another sends.
    bool KeepOneSessionKey();
    // prefix FS type STX payload ETX, for the types the server answers at once.
    bool SendClearRequest(const std::string& prefix, char type, const std::string& payload);

    // The next frame, within the read time-out; false on time-out, close or a malformed frame.
    bool ReadReply(PosReply& reply);
    // True when the server closes the connection within the read time-out (pending frames skipped).
    bool WaitForClose();
    // Bytes that have arrived and wait to be read (0 when not connected).
    std::size_t BytesWaiting() const;
    // Every byte not yet taken as a frame, up to the server's close, as it came; false when the
    // server did not close within the read time-out.
    bool ReadUntilClose(std::string& bytes);

    // The echo of a 2000 reply's text decrypted with the login key; false when it is not there.
    bool DecryptEcho(const std::string& text, std::vector<std::uint8_t>& echo) const;

    static bool ParseDocument(const std::string& document, PosReply& reply);

private:
    bool ReadFrame(char& type, std::string& payload);
    enum class Fill { Data, Closed, TimedOut };
    Fill FillBuffer(std::chrono::steady_clock::time_point deadline);

    PosClientOptions m_options;
    int m_socket = -1;
    std::string m_received;  // bytes read but not yet taken as a frame
    std::unique_ptr<PosClientCrypto> m_crypto;
    std::vector<std::uint8_t> m_challenge;
    bool m_keepSessionKey = false;
};
