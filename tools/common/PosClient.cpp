// The test point-of-sale client over a loopback socket: framing, login and requests by the protocol.
#include "tools/common/PosClient.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every frame ends at its first ETX, so ReadFrame finds the end by searching for that byte alone
// and reads no length.
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kDc1 = '\x11';
constexpr char kDc2 = '\x12';
constexpr char kFs = '\x1C';
constexpr char kRs = '\x1E';
constexpr char kUs = '\x1F';
constexpr const char* kGreetingText = "CONNECTED to ZORVIK_IP! -- Password ?";

// Takes the first opening tag and the first closing tag after it, with no unescaping. `found`
// tells an empty element from a missing one: "<A></A>" gives "" with found true, while "<A>" alone
// gives "" with found false.
std::string Element(const std::string& document, const std::string& name, bool& found)
{
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    const std::size_t begin = document.find(open);
    const std::size_t end = begin == std::string::npos ? begin : document.find(close, begin);
    found = end != std::string::npos;
    if (!found) return "";
    return document.substr(begin + open.size(), end - begin - open.size());
}

// Never negative, because poll would take a negative time-out as waiting without end. At 0 it
// looks once and returns.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

PosClient::PosClient(PosClientOptions options) : m_options(std::move(options)) {}

PosClient::~PosClient() { Close(); }

bool PosClient::Connect()
{
    // A second Connect starts over with a new socket and an empty buffer. The key and challenge of
    // the last greeting stay until ReadGreeting replaces them.
    Close();
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) return false;
    // Must come before connect: the TCP handshake settles the window scaling from the buffer size.
    if (m_options.receiveBuffer > 0) {
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &m_options.receiveBuffer, sizeof m_options.receiveBuffer);
    }
    if (!m_options.sourceAddress.empty()) {
        // The port stays 0, so the system picks one and just the address is fixed.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, m_options.sourceAddress.c_str(), &from.sin_addr) != 1 ||
            bind(m_socket, reinterpret_cast<sockaddr*>(&from), sizeof from) < 0) {
            Close();
            return false;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    if (inet_pton(AF_INET, m_options.host.c_str(), &to.sin_addr) != 1 ||
        connect(m_socket, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        Close();
        return false;
    }
    return true;
}

void PosClient::Close()
{
    if (m_socket >= 0) close(m_socket);
    m_socket = -1;
    // Bytes left from this connection would otherwise be taken as the first frame of the next one.
    m_received.clear();
}

void PosClient::Abort()
{
    if (m_socket < 0) return;
    // Lingering switched on with a time of 0 makes close drop unsent data and send a reset.
    linger reset{1, 0};
    setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close();
}

bool PosClient::Leave()
{
    if (m_socket < 0 || shutdown(m_socket, SHUT_WR) < 0) return false;
    // Asked before Close, because FillBuffer reports Closed for a socket of -1 and each leave
    // would then look like the server's close.
    const bool closed = WaitForClose();
    Close();
    return closed;
}

bool PosClient::ReadGreeting()
{
    PosReply reply;
    if (!ReadReply(reply) || reply.code != 0 || reply.text.rfind(kGreetingText, 0) != 0) return false;
    // Each search starts where the one before ended. A start of npos finds nothing, so a missing
    // mark carries on to the last search, and testing `us` covers `rs` too.
    const std::size_t keyBegin = reply.text.find(kDc1);
    const std::size_t keyEnd = reply.text.find(kDc2, keyBegin);
    const std::size_t rs = reply.text.find(kRs, keyEnd);
    const std::size_t us = reply.text.find(kUs, rs);
    if (keyBegin == std::string::npos || keyEnd == std::string::npos || us == std::string::npos) return false;
    // The + 1 keeps DC2 in the text, since ParsePublicKeyText expects both marks around the hex.
    m_crypto = PosClientCrypto::ParsePublicKeyText(reply.text.substr(keyBegin, keyEnd - keyBegin + 1));
    const std::string digits = reply.text.substr(rs + 1, us - rs - 1);
    return m_crypto != nullptr && digits.size() == 32 && PosClientCrypto::FromHex(digits, m_challenge);
}

std::string PosClient::ChallengeAnswer() const
{
    return PosClientCrypto::ToHex(
        PosClientCrypto::LoginKeyEncrypt(m_options.loginKeyText, m_options.loginKeyMask, m_challenge));
}

std::string PosClient::LoginMessage(const std::string& loginData, const std::string& password) const
{
    return std::string(1, kRs) + ChallengeAnswer() + kUs + kDc1 + loginData + kDc2 + password + kEtx;
}

// Must be the first exchange after Connect, as it begins by reading the greeting. The login data
// has to be upper-case hex: other text is still sent, but the comparison with the echo then
// returns false.
bool PosClient::Login(const std::string& loginData, const std::string& password)
{
    PosReply reply;
    if (!ReadGreeting() || !SendRaw(LoginMessage(loginData, password)) || !ReadReply(reply)) return false;
    std::vector<std::uint8_t> echo;
    std::vector<std::uint8_t> sent;
    return reply.code == 2000 && DecryptEcho(reply.text, echo) && PosClientCrypto::FromHex(loginData, sent) &&
           echo == sent;
}

bool PosClient::DecryptEcho(const std::string& text, std::vector<std::uint8_t>& echo) const
{
    const std::size_t rs = text.find(kRs);
    const std::size_t us = text.find(kUs, rs);
    if (rs == std::string::npos || us == std::string::npos) return false;
    std::vector<std::uint8_t> cipher;
    if (!PosClientCrypto::FromHex(text.substr(rs + 1, us - rs - 1), cipher)) return false;
    // RC4 adds the same key stream both ways, so the encrypting call also decrypts.
    echo = PosClientCrypto::LoginKeyEncrypt(m_options.loginKeyText, m_options.loginKeyMask, cipher);
    return true;
}

// send may take just a part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
// connection closed by the server into an error return instead of a SIGPIPE that would end the
// process. Empty input sends nothing and tells whether a socket is open.
bool PosClient::SendRaw(const std::string& bytes)
{
    std::size_t sent = 0;
    while (m_socket >= 0 && sent < bytes.size()) {
        ssize_t n = send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return m_socket >= 0;
}

bool PosClient::KeepOneSessionKey()
{
    // Needs the greeting first, for the server's public key. Without this mode each request
    // replaces the session key that ReadReply decrypts with, so a reply must be read before the
    // next request is built.
    m_keepSessionKey = m_crypto && m_crypto->NewSessionKey(128);
    return m_keepSessionKey;
}

std::string PosClient::EncryptedRequest(const std::string& prefix, const std::string& body)
{
    // The key must be in place before the body is encrypted and the blob is written, as both come
    // from it. The empty result keeps SendEncryptedRequest from sending anything.
    if (!m_crypto || (!m_keepSessionKey && !m_crypto->NewSessionKey(128))) return "";
    return prefix + kFs + '2' + kStx + m_crypto->EncryptHex(body) + kDc1 + m_crypto->SessionKeyBlobHex() + kDc2 + kEtx;
}

bool PosClient::SendEncryptedRequest(const std::string& prefix, const std::string& body)
{
    const std::string request = EncryptedRequest(prefix, body);
    return !request.empty() && SendRaw(request);
}

bool PosClient::SendClearRequest(const std::string& prefix, char type, const std::string& payload)
{
    return SendRaw(prefix + kFs + type + kStx + payload + kEtx);
}

bool PosClient::ReadReply(PosReply& reply)
{
    std::string payload;
    if (!ReadFrame(reply.frameType, payload)) return false;
    if (reply.frameType == '2') {
        if (!m_crypto || !m_crypto->DecryptHex(payload, reply.document)) return false;
    } else {
        reply.document = payload;
    }
    return ParseDocument(reply.document, reply);
}

// All four elements must be there, though three may be empty. The code must be exactly six digits:
// "002000" becomes 2000, while "2000" is refused. On failure the texts may already be overwritten,
// but the code keeps its old value.
bool PosClient::ParseDocument(const std::string& document, PosReply& reply)
{
    bool found[4];
    const std::string code = Element(document, "ZorvikXReturnCode", found[0]);
    reply.status = Element(document, "CmdStatus", found[1]);
    reply.text = Element(document, "TextResponse", found[2]);
    reply.trace = Element(document, "UserTraceData", found[3]);
    if (!(found[0] && found[1] && found[2] && found[3]) || code.size() != 6) return false;
    // A malformed code is a malformed reply, not an exception in the test.
    if (code.find_first_not_of("0123456789") != std::string::npos) return false;
    reply.code = std::stoi(code);
    return true;
}

bool PosClient::ReadFrame(char& type, std::string& payload)
{
    // One deadline covers the whole frame, however many pieces it arrives in. After a time-out the
    // partial frame stays buffered and a later call can complete it.
    const auto deadline = std::chrono::steady_clock::now() + m_options.readTimeout;
    std::size_t etx;
    while ((etx = m_received.find(kEtx)) == std::string::npos) {
        if (FillBuffer(deadline) != Fill::Data) return false;
    }
    const std::string frame = m_received.substr(0, etx);
    // Removed before the checks, so a malformed frame is skipped and the next call starts at the
    // following one.
    m_received.erase(0, etx + 1);
    // Five bytes are a frame with an empty payload. FS '2' "00" STX "AB" gives seven bytes, type
    // '2' and payload "AB".
    if (frame.size() < 5 || frame[0] != kFs || frame.compare(2, 2, "00") != 0 || frame[4] != kStx) return false;
    type = frame[1];
    payload = frame.substr(5);
    return true;
}

bool PosClient::WaitForClose()
{
    const auto deadline = std::chrono::steady_clock::now() + m_options.readTimeout;
    Fill result;
    while ((result = FillBuffer(deadline)) == Fill::Data) m_received.clear();
    return result == Fill::Closed;
}

std::size_t PosClient::BytesWaiting() const
{
    // FIONREAD counts what the system holds without taking it. The bytes already moved to
    // m_received are added.
    int queued = 0;
    if (m_socket < 0 || ioctl(m_socket, FIONREAD, &queued) < 0) return m_received.size();
    return m_received.size() + static_cast<std::size_t>(queued);
}

bool PosClient::ReadUntilClose(std::string& bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + m_options.readTimeout;
    Fill result;
    while ((result = FillBuffer(deadline)) == Fill::Data) {
    }
    bytes = std::move(m_received);
    // A moved-from string has no specified content, so it is emptied explicitly.
    m_received.clear();
    return result == Fill::Closed;
}

// Appends what arrives before the deadline.
PosClient::Fill PosClient::FillBuffer(std::chrono::steady_clock::time_point deadline)
{
    if (m_socket < 0) return Fill::Closed;
    pollfd fd = {m_socket, POLLIN, 0};
    int ready;
    while ((ready = poll(&fd, 1, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
    }
    if (ready == 0) return Fill::TimedOut;
    char chunk[4096];
    ssize_t n = recv(m_socket, chunk, sizeof chunk, 0);
    // An orderly end (0) and a reset (below 0) both count as closed.
    if (n <= 0) return Fill::Closed;
    m_received.append(chunk, static_cast<std::size_t>(n));
    return Fill::Data;
}
