// The fake processor: an accept thread and one thread per connection. Each connection runs its TLS
// session over memory BIOs, so the script decides exactly which encrypted bytes go out in which send.
#include "tools/common/FakeProcessor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <strings.h>

#include "platform/SocketOptions.h"

namespace {

using Clock = std::chrono::steady_clock;

// The announced body length of a header block, 0 when there is no Content-Length.
std::size_t ContentLength(const std::string& headers) {
    // The headers are walked line by line, and the first match wins. A last line without "\r\n" is
    // still looked at, because the substr length then runs to the end.
    std::size_t lineStart = 0;
    while (lineStart < headers.size()) {
        std::size_t lineEnd = headers.find("\r\n", lineStart);
        std::string line = headers.substr(lineStart, lineEnd - lineStart);
        // "content-length:" is 15 characters, so the size test asks for at least one character
        // after the colon. strtoull skips the blanks before the digits: "Content-Length: 42" gives
        // 42.
        if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0) {
            return static_cast<std::size_t>(std::strtoull(line.c_str() + 15, nullptr, 10));
        }
        if (lineEnd == std::string::npos) {
            break;
        }
        lineStart = lineEnd + 2;
    }
    return 0;
}

// One server-side TLS session on a connected socket; every wait is bounded and ends on stop.
class ServerSession {
public:
    // The session borrows the socket, which Serve closes, and the stop event, which FakeProcessor
    // owns. SSL_set_bio hands both BIOs to m_ssl, so m_in and m_out are plain views that the one
    // SSL_free releases.
    ServerSession(SSL_CTX* ctx, int socket, platform::Event& stop, std::chrono::milliseconds ioLimit,
                  std::chrono::milliseconds handshakeTrickleDelay)
        : m_socket(socket), m_stop(stop), m_ioLimit(ioLimit), m_handshakeTrickleDelay(handshakeTrickleDelay) {
        m_ssl = SSL_new(ctx);
        BIO* in = BIO_new(BIO_s_mem());
        BIO* out = BIO_new(BIO_s_mem());
        // An empty input BIO has to mean "try again" rather than end of file: Handshake and
        // ReadPlain fetch more bytes on SSL_ERROR_WANT_READ and give up on other errors.
        BIO_set_mem_eof_return(in, -1);
        SSL_set_bio(m_ssl, in, out);
        SSL_set_accept_state(m_ssl);
        m_in = in;
        m_out = out;
    }
    ~ServerSession() { SSL_free(m_ssl); }

    // Waits for bytes from the client and hands them to TLS; false on close, error, stop or time-out.
    bool ReadMore() {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stop.Descriptor(), POLLIN, 0}};
        // The stop event wins even when client bytes are waiting too, so a busy client cannot hold
        // up Stop.
        if (poll(fds, 2, static_cast<int>(m_ioLimit.count())) <= 0 || fds[1].revents != 0) {
            return false;
        }
        std::array<char, 16384> chunk;
        ssize_t got = recv(m_socket, chunk.data(), chunk.size(), 0);
        if (got <= 0) {
            return false;
        }
        BIO_write(m_in, chunk.data(), static_cast<int>(got));
        return true;
    }

    // Runs the handshake in turns: let OpenSSL work on what has arrived, send what it produced,
    // then wait for more.
    bool Handshake() {
        while (true) {
            ERR_clear_error();
            int rc = SSL_do_handshake(m_ssl);
            bool wantRead = rc <= 0 && SSL_get_error(m_ssl, rc) == SSL_ERROR_WANT_READ;
            // The output is sent before rc is judged. That way the server's last handshake bytes
            // leave on success, and a TLS alert still reaches the client on failure.
            TakeOutput();
            bool sent = m_handshakeTrickleDelay.count() > 0 ? SendTrickled(1, m_handshakeTrickleDelay) : SendPending(0, {});
            if (!sent) {
                return false;
            }
            if (rc == 1) {
                return true;
            }
            if (!wantRead || !ReadMore()) {
                ERR_clear_error();
                return false;
            }
        }
    }

    // One whole request (headers and Content-Length body, cut at maxBytes); false when none came.
    bool ReadRequest(FakeRequest& request, std::size_t maxBytes) {
        std::string text;
        while (true) {
            std::size_t end = text.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t headerBytes = end + 4;
                // With 120 header bytes and Content-Length 30, wanted is 150, and reading goes on
                // until text holds that many. With maxBytes 130 the request counts as complete at
                // 130 bytes, with a body shorter than announced.
                std::size_t wanted = std::min(headerBytes + ContentLength(text.substr(0, headerBytes)), maxBytes);
                if (text.size() >= wanted) {
                    request.text = text;
                    request.headers = text.substr(0, headerBytes);
                    request.body = text.substr(headerBytes);
                    return true;
                }
            }
            // The size test matters while the empty line is still missing: once it is found, a
            // text of maxBytes or more has already been returned above.
            if (text.size() >= maxBytes || !ReadPlain(text)) {
                return false;
            }
        }
    }

    // False when the script dropped the connection or sending failed.
    bool Answer(const FakeAnswer& answer) {
        // Within a step the order is delay, text, close-notify, then sending. The text and the
        // close-notify are first encrypted into m_pending, so the wire options below count
        // encrypted bytes, including any held back by earlier steps.
        for (const FakeAnswerStep& step : answer.steps) {
            if (step.delay.count() > 0 && m_stop.Wait(step.delay)) {
                return false;
            }
            if (!step.text.empty() && !Write(step.text)) {
                return false;
            }
            if (step.closeNotify) {
                SSL_shutdown(m_ssl);
            }
            TakeOutput();
            // This case comes before the normal sending, which would also deliver the rest. With
            // 100 bytes pending and wireSplit 40, 40 go out and the other 60 are dropped with the
            // connection.
            if (step.closeAfter && step.wireSplit > 0) {
                SendAll(m_pending.data(), std::min(step.wireSplit, m_pending.size()));
                return false;
            }
            if (step.trickleBytes > 0 && !SendTrickled(step.trickleBytes, step.trickleDelay)) {
                return false;
            }
            // Trickling has emptied m_pending by now, so this sends nothing more after it. With
            // holdBack the bytes stay in m_pending and the next step's are appended; those held by
            // the last step go out when ReadPlain next has to wait for the client.
            if (!step.holdBack && !SendPending(step.wireSplit, step.splitDelay)) {
                return false;
            }
            if (step.closeAfter) {
                return false;
            }
        }
        // False makes Serve leave its loop and close the socket, so a silent answer also ends the
        // connection.
        return answer.steps.empty() ? WaitForClientToLeave() : true;
    }

    // True when the client's next bytes come within limit; false on silence, stop or close.
    bool WaitForClient(std::chrono::milliseconds limit) {
        // poll sees the socket alone. Bytes already decrypted inside OpenSSL or still encrypted in
        // m_in would be missed, and a waiting request would be taken for idleness.
        if (SSL_pending(m_ssl) > 0 || BIO_ctrl_pending(m_in) > 0) {
            return true;  // already received, with the handshake's last bytes or an earlier read
        }
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stop.Descriptor(), POLLIN, 0}};
        return poll(fds, 2, static_cast<int>(limit.count())) > 0 && fds[1].revents == 0;
    }

    // Ends the session as a server ends an idle one: close-notify, then the end of the stream.
    // Returns once the client's side has acknowledged that end (or the wait's bound passed), so
    // that everything sent is then waiting in the client's socket, even on a loaded machine.
    void CloseNotify() {
        SSL_shutdown(m_ssl);
        TakeOutput();
        SendPending(0, {});
        // Closing the sending half puts the connection in FIN_WAIT1 until the client's side
        // acknowledges the end; the loop below watches for the state to change, looking about once
        // a millisecond.
        shutdown(m_socket, SHUT_WR);
        const auto end = Clock::now() + m_ioLimit;
        tcp_info info{};
        socklen_t length = sizeof info;
        while (getsockopt(m_socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_FIN_WAIT1 &&
               Clock::now() < end && !m_stop.Wait(std::chrono::milliseconds(1))) {
            // getsockopt overwrites length with the size it filled in, so it is restored before
            // the next call.
            length = sizeof info;
        }
    }

    // OpenSSL sets this flag when it processes the client's close-notify during a read, so one
    // still lying unread in the socket does not count.
    bool ClientSentCloseNotify() const { return (SSL_get_shutdown(m_ssl) & SSL_RECEIVED_SHUTDOWN) != 0; }

    // Silence: holds the connection until the client goes, the server stops, or the limit passes.
    bool WaitForClientToLeave() {
        // Reading on, instead of just sleeping, lets OpenSSL see the client's close-notify, which
        // Serve counts afterwards. Data that arrives meanwhile is thrown away, and ioLimit starts
        // anew with each wait.
        std::string ignored;
        while (ReadPlain(ignored)) {
        }
        return false;
    }

private:
    // Appends one decrypted chunk of up to 16384 bytes and returns; callers loop for more. A
    // close-notify, a TLS error, a stop or a time-out gives false and leaves text as it was.
    bool ReadPlain(std::string& text) {
        std::array<char, 16384> plain;
        while (true) {
            ERR_clear_error();
            int got = SSL_read(m_ssl, plain.data(), static_cast<int>(plain.size()));
            if (got > 0) {
                text.append(plain.data(), static_cast<std::size_t>(got));
                return true;
            }
            if (SSL_get_error(m_ssl, got) != SSL_ERROR_WANT_READ) {
                ERR_clear_error();
                return false;
            }
            // Whatever OpenSSL wants to say goes out before waiting, since the client may be
            // waiting for it.
            TakeOutput();
            if (!SendPending(0, {}) || !ReadMore()) {
                return false;
            }
        }
    }

    bool Write(const std::string& text) {
        // 16384 bytes is the most plaintext a TLS record may carry, so each SSL_write makes one
        // record: 40000 bytes become 16384, 16384 and 7232. The output goes to a memory BIO, so no
        // write has to wait for the socket.
        for (std::size_t at = 0; at < text.size(); at += 16384) {
            std::size_t length = std::min<std::size_t>(16384, text.size() - at);
            if (SSL_write(m_ssl, text.data() + at, static_cast<int>(length)) <= 0) {
                ERR_clear_error();
                return false;
            }
        }
        return true;
    }

    // Moves the encrypted bytes from OpenSSL's output BIO to the end of m_pending. Nothing reaches
    // the socket here, so a send function has to follow.
    void TakeOutput() {
        std::array<char, 16384> chunk;
        int got;
        while ((got = BIO_read(m_out, chunk.data(), static_cast<int>(chunk.size()))) > 0) {
            m_pending.append(chunk.data(), static_cast<std::size_t>(got));
        }
    }

    bool SendPending(std::size_t split, std::chrono::milliseconds splitDelay) {
        // A split of 0, or one not smaller than what is pending, means one piece. With 300 bytes
        // pending and a split of 100, 100 go out, then after splitDelay the other 200.
        if (split > 0 && split < m_pending.size()) {
            if (!SendAll(m_pending.data(), split) || m_stop.Wait(splitDelay)) {
                return false;
            }
            m_pending.erase(0, split);
        }
        bool sent = SendAll(m_pending.data(), m_pending.size());
        m_pending.clear();
        return sent;
    }

    // The pending bytes a few at a time; false when the client left or the server stops.
    bool SendTrickled(std::size_t bytes, std::chrono::milliseconds delay) {
        // bytes must be above 0 or the loop would not advance; Handshake passes 1 and Answer
        // checks first. Five pending bytes sent two at a time go out as 2, 2 and 1, with a wait
        // after each piece, the last included.
        for (std::size_t at = 0; at < m_pending.size(); at += bytes) {
            if (!SendAll(m_pending.data() + at, std::min(bytes, m_pending.size() - at)) || m_stop.Wait(delay)) {
                return false;
            }
        }
        m_pending.clear();
        return true;
    }

    bool SendAll(const char* data, std::size_t length) {
        std::size_t sent = 0;
        while (sent < length) {
            // MSG_DONTWAIT keeps a full socket buffer from blocking the thread where the stop
            // event could not wake it; the poll below does the waiting. MSG_NOSIGNAL turns a
            // vanished client into an error instead of a SIGPIPE that would end the process.
            ssize_t n = send(m_socket, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            pollfd fds[2] = {{m_socket, POLLOUT, 0}, {m_stop.Descriptor(), POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(m_ioLimit.count())) <= 0 || fds[1].revents != 0) {
                return false;
            }
        }
        return true;
    }

    int m_socket;
    // Shared by the acceptor and the connection threads. It is a manual-reset event, so one Set
    // ends every wait.
    platform::Event& m_stop;
    std::chrono::milliseconds m_ioLimit;
    std::chrono::milliseconds m_handshakeTrickleDelay;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
    std::string m_pending;  // encrypted bytes not sent yet
};

// Builds the TLS settings that the connections share; the caller owns the result, and nullptr
// means failure. OpenSSL takes its own references to the certificates and the key, so their owners
// keep theirs.
SSL_CTX* MakeServerContext(const FakeProcessorOptions& options) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        return nullptr;
    }
    X509* certificate = nullptr;
    EVP_PKEY* key = nullptr;
    X509* ca = nullptr;
    if (options.identity) {
        certificate = options.identity->certificate;
        key = options.identity->key;
        ca = options.identity->ca;
    } else {
        const TestCertificates& certificates = TestCertificates::Get();
        certificate = certificates.Certificate(options.certificate);
        key = certificates.Key(options.certificate);
        ca = certificates.CaCertificate();
    }
    // The certificate goes in before the key, so that OpenSSL can refuse a key that does not
    // belong to it.
    bool ok = SSL_CTX_use_certificate(ctx, certificate) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1 &&
              SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
              (options.maxProtocolVersion == 0 || SSL_CTX_set_max_proto_version(ctx, options.maxProtocolVersion) == 1) &&
              (!options.sendCaInChain || SSL_CTX_add1_chain_cert(ctx, ca) == 1);
    // Without tickets no record follows the handshake; with them TLS 1.3 sends two after it.
    SSL_CTX_set_num_tickets(ctx, options.sessionTickets ? 2 : 0);
    if (!ok) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

FakeAnswer FakeAnswer::Text(const std::string& text) {
    FakeAnswer answer;
    answer.steps.push_back(FakeAnswerStep{text});
    return answer;
}

// Ten bytes with sizes {3, 2, 1} become parts of 3, 2 and 5; with {4, 20, 1} they become 4 and 6,
// and the last size goes unused. An empty text or an empty list gives no steps, which Answer plays
// as silence.
FakeAnswer FakeAnswer::Split(const std::string& text, const std::vector<std::size_t>& sizes,
                             std::chrono::milliseconds delay) {
    FakeAnswer answer;
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizes.size() && at < text.size(); ++i) {
        bool last = i + 1 == sizes.size();
        std::size_t length = last ? text.size() - at : std::min(sizes[i], text.size() - at);
        FakeAnswerStep step;
        step.text = text.substr(at, length);
        step.delay = i == 0 ? std::chrono::milliseconds(0) : delay;
        answer.steps.push_back(step);
        at += length;
    }
    return answer;
}

// sent counts plaintext bytes, unlike wireSplit, so the client can decrypt all it receives. A
// count beyond the text sends the whole text before the drop.
FakeAnswer FakeAnswer::CloseMidway(const std::string& text, std::size_t sent) {
    FakeAnswer answer;
    FakeAnswerStep step;
    step.text = text.substr(0, sent);
    step.closeAfter = true;
    answer.steps.push_back(step);
    return answer;
}

std::string HttpAnswer(const std::string& status, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Held by unique_ptr so that its address stays put while the list changes: the thread keeps a raw
// pointer to it and sets done as its last act. It may be destroyed only after the join.
struct FakeProcessor::Connection {
    std::thread thread;
    std::atomic<bool> done{false};
};

FakeProcessor::FakeProcessor(FakeProcessorOptions options) : m_options(std::move(options)) {}

// Stop comes first, so that no connection thread is still using the TLS context when it is
// released.
FakeProcessor::~FakeProcessor() {
    Stop();
    SSL_CTX_free(m_sslContext);
}

void FakeProcessor::SetScript(Script script) {
    std::lock_guard<std::mutex> guard(m_scriptLock);
    m_script = std::move(script);
}

// Returns a copy, so the script runs without the lock: connections can run it side by side, and it
// may call SetScript itself. A new script applies from the next request on.
FakeProcessor::Script FakeProcessor::CurrentScript() const {
    std::lock_guard<std::mutex> guard(m_scriptLock);
    if (m_script) {
        return m_script;
    }
    return [](const FakeRequest&) { return FakeAnswer::Text(HttpAnswer("200 OK", "")); };
}

// Does nothing when already listening. The TLS context survives Stop and is reused by a later
// Start. m_listener has no lock, so Start and Stop must not overlap.
bool FakeProcessor::Start() {
    if (m_listener >= 0) {
        return true;
    }
    m_sslContext = m_sslContext != nullptr ? m_sslContext : MakeServerContext(m_options);
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    socklen_t length = sizeof address;
    const int reuse = 1;
    bool ok = m_sslContext != nullptr && m_listener >= 0 &&
              setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
              bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(m_listener, 256) == 0 &&
              getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (!ok) {
        if (m_listener >= 0) {
            close(m_listener);
        }
        m_listener = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    // The event stays set after a Stop; without the reset the new acceptor would return at once.
    m_stop.Reset();
    m_acceptor = std::thread(&FakeProcessor::AcceptLoop, this);
    return true;
}

void FakeProcessor::Stop() {
    if (m_listener < 0) {
        return;
    }
    // The order matters: the acceptor is joined before its listener is closed, and before the
    // final reaping, so that no connection can be added to m_threads afterwards.
    m_stop.Set();
    m_acceptor.join();
    close(m_listener);
    m_listener = -1;
    ReapFinished(true);
}

void FakeProcessor::AcceptLoop() {
    while (true) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop.Descriptor(), POLLIN, 0}};
        // The 100 ms limit lets finished threads be joined even when no new client comes.
        int ready = poll(fds, 2, 100);
        if (fds[1].revents != 0) {
            return;
        }
        ReapFinished(false);
        if (ready <= 0) {
            continue;
        }
        int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        platform::SetNoDelay(client);  // a host that Nagles its small records would hide our own latency
        std::lock_guard<std::mutex> guard(m_threadLock);
        // Finished connections count until they are reaped, which is why ReapFinished runs before
        // accepting. A client turned away here gets no number and is missing from ConnectionCount.
        if (m_threads.size() >= m_options.maxConnections) {
            close(client);
            continue;
        }
        std::size_t number = ++m_connections;
        auto connection = std::make_unique<Connection>();
        Connection* raw = connection.get();
        connection->thread = std::thread([this, client, number, raw] {
            Serve(client, number);
            raw->done = true;
        });
        m_threads.push_back(std::move(connection));
    }
}

// Joins the threads that are done, or every one when all is true, waiting for those still running.
// The entries are moved to a local list first, so that m_threadLock is not held during the joins.
void FakeProcessor::ReapFinished(bool all) {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            // Taken before the splice, which moves the node to the other list; stepping on from it
            // afterwards would walk finished instead of m_threads.
            auto next = std::next(it);
            if (all || (*it)->done) {
                finished.splice(finished.end(), m_threads, it);
            }
            it = next;
        }
    }
    for (auto& connection : finished) {
        connection->thread.join();
    }
}

// Runs one connection from handshake to close on its own thread. In the two modes other than
// Normal, ReadMore just takes the client's first bytes; CloseAtHello then falls straight through
// to the close.
void FakeProcessor::Serve(int socket, std::size_t number) {
    ServerSession session(m_sslContext, socket, m_stop, m_options.ioLimit, m_options.handshakeTrickleDelay);
    bool handshaken = m_options.handshake == FakeHandshake::Normal ? session.Handshake() : session.ReadMore();
    while (handshaken && m_options.handshake == FakeHandshake::StallAtHello && session.ReadMore()) {
        // Takes the client's bytes without ever answering them.
    }
    bool serving = handshaken && m_options.handshake == FakeHandshake::Normal;
    while (serving) {
        if (m_options.idleClose.count() > 0 && !session.WaitForClient(m_options.idleClose)) {
            // WaitForClient also gives false on a stop, which must not be counted as an idle
            // close.
            if (!m_stop.IsSet()) {
                session.CloseNotify();
                ++m_idleCloses;
            }
            break;
        }
        FakeRequest request;
        if (!session.ReadRequest(request, m_options.maxRequestBytes)) {
            break;
        }
        request.connection = number;
        auto received = Clock::now();
        const std::size_t inService = ++m_inService;
        std::size_t peak = m_peakInService.load();
        // Raises the peak without a lock. A failed exchange reloads peak, so the loop ends as soon
        // as another thread has stored a value at least as high: with inService 3 and a peak just
        // raised to 5, nothing is written.
        while (inService > peak && !m_peakInService.compare_exchange_weak(peak, inService)) {
        }
        FakeAnswer answer = CurrentScript()(request);
        // Recorded after the script has run but before the answer goes out: a script does not find
        // its own request in Requests(), while a client that has its reply does, up to
        // maxRecorded.
        RecordRequest(std::move(request));
        serving = session.Answer(answer);
        --m_inService;
        // A silent answer has no last byte to measure to, so it leaves no service time.
        if (!answer.steps.empty()) {
            RecordServiceTime(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - received));
        }
    }
    if (session.ClientSentCloseNotify()) {
        ++m_clientCloseNotifies;
    }
    close(socket);
}

void FakeProcessor::RecordRequest(FakeRequest request) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    // Beyond maxRecorded requests are still answered but no longer kept, so RequestCount stops
    // growing there while ConnectionCount goes on.
    if (m_requests.size() < m_options.maxRecorded) {
        m_requests.push_back(std::move(request));
    }
}

void FakeProcessor::RecordServiceTime(std::chrono::microseconds serviceTime) {
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (m_serviceTimes.size() < m_options.maxRecorded) {
        m_serviceTimes.push_back(serviceTime);
    }
}

std::vector<FakeRequest> FakeProcessor::Requests() const {
    // The copy is made under the lock, so the caller can walk it while connections keep recording.
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_requests;
}

std::size_t FakeProcessor::RequestCount() const {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_requests.size();
}

std::vector<std::chrono::microseconds> FakeProcessor::ServiceTimes() const {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_serviceTimes;
}
