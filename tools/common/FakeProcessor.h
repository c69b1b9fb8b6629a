// A stand-in for the processor's web service: a TLS server on 127.0.0.1 (port 0) with a test
// certificate, one thread per connection (bounded), that reads each HTTP request (headers and
// Content-Length body), records it, and answers by a script: bytes, delays, splits, closes, silence.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "tools/common/ServerIdentity.h"
#include "tools/common/TestCertificates.h"

typedef struct ssl_ctx_st SSL_CTX;

// One HTTP request as the fake processor read it.
struct FakeRequest {
    std::string text;     // headers and body, as received
    std::string headers;  // up to and including the empty line
    std::string body;
    std::size_t connection = 0;  // 1 for the first accepted connection, and so on
};

// One step of an answer. The step's text goes out as TLS records (one per 16384 bytes).
struct FakeAnswerStep {
    std::string text;
    std::chrono::milliseconds delay{0};  // wait before the step
    // Keep this step's encrypted bytes and send them together with the next step's in one send().
    bool holdBack = false;
    // When above 0: send only this many of the step's encrypted bytes, wait splitDelay, then the rest.
    std::size_t wireSplit = 0;
    std::chrono::milliseconds splitDelay{0};
    // When above 0: the step's encrypted bytes go out this many at a time, trickleDelay apart.
    std::size_t trickleBytes = 0;
    std::chrono::milliseconds trickleDelay{0};
    bool closeNotify = false;  // a TLS close-notify after the text
    // Then drop the TCP connection at once (no further steps); with wireSplit the rest is never sent.
    bool closeAfter = false;
};

struct FakeAnswer {
    std::vector<FakeAnswerStep> steps;  // none: silence until the client leaves or the server stops

    static FakeAnswer Text(const std::string& text);
    static FakeAnswer Silence() { return {}; }
    // The text in parts of the given sizes (the last part takes the rest), each its own record.
    static FakeAnswer Split(const std::string& text, const std::vector<std::size_t>& sizes,
                            std::chrono::milliseconds delay = std::chrono::milliseconds(20));
    // The first `sent` bytes of the text, then the connection is dropped.
    static FakeAnswer CloseMidway(const std::string& text, std::size_t sent);
};

// A whole HTTP answer: status line ("200 OK"), Content-Type, Content-Length, the body.
std::string HttpAnswer(const std::string& status, const std::string& body);

enum class FakeHandshake {
    Normal,
    CloseAtHello,  // read the client's first bytes, then drop the connection
    StallAtHello,  // read the client's first bytes, then say nothing
};

struct FakeProcessorOptions {
    ServerCertificate certificate = ServerCertificate::Good;
    // When set, this certificate, key and CA instead of the test-time ones (the demo processor's).
    std::shared_ptr<const ServerIdentity> identity;
    int port = 0;  // on 127.0.0.1; 0: any free port
    FakeHandshake handshake = FakeHandshake::Normal;
    int maxProtocolVersion = 0;  // e.g. TLS1_2_VERSION; 0: the library's newest
    bool sendCaInChain = true;   // the CA certificate goes out after the server certificate
    bool sessionTickets = false;  // TLS 1.3 session tickets right after the handshake
    std::size_t maxConnections = 512;           // more at once are closed at accept
    std::size_t maxRequestBytes = 1024 * 1024;  // a longer request is cut off there
    std::size_t maxRecorded = 100000;           // requests (and service times) kept
    std::chrono::milliseconds ioLimit{10000};   // bound on each wait for the client
    // Above 0: the server's handshake bytes go out one at a time, this far apart.
    std::chrono::milliseconds handshakeTrickleDelay{0};
    // Above 0: a connection on which no request begins this long (after the handshake or an
    // answer) is ended with a close-notify, as web servers end idle keep-alive connections.
    std::chrono::milliseconds idleClose{0};
};

class FakeProcessor {
public:
    using Script = std::function<FakeAnswer(const FakeRequest&)>;

    explicit FakeProcessor(FakeProcessorOptions options = {});
    ~FakeProcessor();  // Stop()
    FakeProcessor(const FakeProcessor&) = delete;
    FakeProcessor& operator=(const FakeProcessor&) = delete;

    // Called on connection threads, possibly many at once; default: "200 OK" with an empty body.
    void SetScript(Script script);
    bool Start();  // listens on 127.0.0.1, port 0
    void Stop();   // ends every connection and joins every thread
    int Port() const { return m_port; }

    // Every HTTP request read so far (connections that sent none are not listed), in arrival order.
    std::vector<FakeRequest> Requests() const;
    std::size_t RequestCount() const;
    std::size_t ConnectionCount() const { return m_connections.load(); }
    // Connections ended for idleness (idleClose); counted once the close-notify and the end are sent.
    std::size_t IdleCloseCount() const { return m_idleCloses.load(); }
    // Connections whose client ended them with a close-notify.
    std::size_t ClientCloseNotifyCount() const { return m_clientCloseNotifies.load(); }
    // The most requests read and not yet wholly answered at one time.
    std::size_t PeakRequestsInService() const { return m_peakInService.load(); }
    // Per answered request: from the request's last byte to the answer's last byte sent.
    std::vector<std::chrono::microseconds> ServiceTimes() const;

private:
    struct Connection;
    void AcceptLoop();
    void Serve(int socket, std::size_t number);
    void RecordRequest(FakeRequest request);
    void RecordServiceTime(std::chrono::microseconds serviceTime);
    Script CurrentScript() const;
    void ReapFinished(bool all);

    FakeProcessorOptions m_options;
    SSL_CTX* m_sslContext = nullptr;  // server side
    int m_listener = -1;
    int m_port = 0;
    platform::Event m_stop{platform::Event::ResetMode::Manual};
    std::thread m_acceptor;
    std::atomic<std::size_t> m_connections{0};
    std::atomic<std::size_t> m_idleCloses{0};
    std::atomic<std::size_t> m_clientCloseNotifies{0};
    std::atomic<std::size_t> m_inService{0};
    std::atomic<std::size_t> m_peakInService{0};

    mutable std::mutex m_scriptLock;  // guards m_script
    Script m_script;
    mutable std::mutex m_recordLock;  // guards m_requests, m_serviceTimes
    std::vector<FakeRequest> m_requests;
    std::vector<std::chrono::microseconds> m_serviceTimes;
    std::mutex m_threadLock;  // guards m_threads (the acceptor and Stop)
    std::list<std::unique_ptr<Connection>> m_threads;
};
