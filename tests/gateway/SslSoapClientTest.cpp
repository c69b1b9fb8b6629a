// The TLS client against the fake processor on loopback: the certificate check by merchant
// parameter 6, handshake failures, record reading (several per receive, split, cut short, silence,
// end of session), the message size limit and the shutdown event ending every wait.
#include "gateway/SslSoapClient.h"

#include <openssl/ssl.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/Globals.h"
#include "core/ParamSettings.h"
#include "core/ParamSettingsStore.h"
#include "gateway/SspiProvider.h"
#include "tests/gateway/ProcessorTestHelpers.h"
#include "tools/common/FakeProcessor.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The Content-Length of 4 matches "body", so the fake processor can tell where the request ends.
// Senders pass sizeof minus 1 to leave out the terminating null.
const char kRequest[] = "POST /Quendal.asmx HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nbody";

class SslSoapClientTest : public testing::Test {
protected:
    // The credentials trust the test certificates through a CA file written to this test's own
    // folder. The check starts switched off, so tests about records or time-outs do not depend on
    // it; those that need it call SetVerify again.
    void SetUp() override {
        platform::TlsCredentialOptions options;
        options.caFile = TestCertificates::Get().WriteCaFile(m_folder.Path()).string();
        std::string error;
        m_credentials = platform::TlsCredentials::Create(options, error);
        ASSERT_TRUE(m_credentials) << error;
        SetVerify("N");
    }
    void TearDown() override { g_shutdownEvent.Reset(); }

    // A text the parameter's own check refuses ("y", "") is refused by the store and cannot switch
    // the check off: "Y" stays in force.
    void SetVerify(const std::string& value) {
        g_paramSettingsStore.SetMediumPath(m_folder.Path() / "params.dat");
        CParamSettings settings;
        settings.SetDefaults();
        // Valid defaults are stored first, which puts "Y" in force. When the second store is
        // refused, the value read back is therefore "Y": "N" gives "N", but "y" gives "Y".
        ASSERT_TRUE(g_paramSettingsStore.SetParamSettings(settings));
        settings.m_params.m_map[PARAM_VERIFY_CERTIFICATE].m_strValue = value;
        const bool valid = value == "Y" || value == "N";
        ASSERT_EQ(g_paramSettingsStore.SetParamSettings(settings), valid);
        ASSERT_EQ(GetParamValue(PARAM_VERIFY_CERTIFICATE), valid ? value : "Y");
    }
    // Has to run before NewClient's client connects or Ask is called, since both use m_fake. The
    // script gives the same answer to each request.
    void StartFake(const FakeAnswer& answer, FakeProcessorOptions options = {}) {
        m_fake = std::make_unique<FakeProcessor>(options);
        m_fake->SetScript([answer](const FakeRequest&) { return answer; });
        ASSERT_TRUE(m_fake->Start());
    }
    std::unique_ptr<CSslSoapClient> NewClient(int handshakeReadMs = 2000) {
        auto client = std::make_unique<CSslSoapClient>(m_credentials);
        // The second value limits one handshake read and the third the whole answer in
        // SendRequest. The limit for the handshake as a whole, handshakeMs, is not set here and
        // keeps its default.
        client->SetTimeouts(CSslClientTimeouts{2000, handshakeReadMs, 5000});
        return client;
    }
    // Connects and sends the request; the client is then waiting for the answer.
    std::unique_ptr<CSslSoapClient> Ask() {
        auto client = NewClient();
        // The fatal ASSERT macros work only in functions returning void, so these checks are
        // EXPECT and the client is returned even after a failure.
        EXPECT_TRUE(client->Connect("localhost", m_fake->Port())) << client->GetLastErrorText();
        EXPECT_TRUE(client->EncryptAndSend(kRequest, sizeof kRequest - 1)) << client->GetLastErrorText();
        return client;
    }
    static std::future<void> ShutdownSoon() {
        return std::async(std::launch::async, [] {
            std::this_thread::sleep_for(100ms);
            g_shutdownEvent.Set();
        });
    }

    gwtest::TempFolder m_folder;
    std::shared_ptr<platform::TlsCredentials> m_credentials;
    std::unique_ptr<FakeProcessor> m_fake;
};

struct CertificateCase {
    const char* name;
    ServerCertificate certificate;
    const char* verify;  // merchant parameter 6
    bool accepted;
    std::string text;  // of a refusal
};

class CertificateCheckTest : public SslSoapClientTest, public testing::WithParamInterface<CertificateCase> {};

TEST_P(CertificateCheckTest, ServerCertificateIsCheckedOnlyWhenParameterSixIsY) {
    const CertificateCase& c = GetParam();
    SetVerify(c.verify);
    FakeProcessorOptions options;
    options.certificate = c.certificate;
    StartFake(FakeAnswer::Text("unused"), options);
    auto client = NewClient();
    // The certificate is checked inside Connect. A refusal makes Connect itself fail and leaves
    // neither a session nor a connection, so no request can follow.
    EXPECT_EQ(client->Connect("localhost", m_fake->Port()), c.accepted) << client->GetLastErrorText();
    EXPECT_EQ(client->IsSessionUp(), c.accepted);
    if (!c.accepted) {
        EXPECT_EQ(client->GetLastErrorCode(), 3111);
        EXPECT_EQ(client->GetLastErrorText(), c.text);
        EXPECT_FALSE(client->IsConnected());
    }
}

// The number in each text is the policy error as a signed 32-bit value: 0x800B010F reads as
// -2146762481 and 0x800B0101 as -2146762495. The rows with "y" and "" expect a refusal because the
// store rejects those values and "Y" stays in force.
INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateCheckTest,
    testing::Values(
        CertificateCase{"GoodChecked", ServerCertificate::Good, "Y", true, ""},
        CertificateCase{"WrongNameChecked", ServerCertificate::WrongName, "Y", false,
                        "VerifyCertificateChain Failed (F) - Error = -2146762481 more: SSL Certificate Common Name "
                        "Does Not Match."},
        CertificateCase{"ExpiredChecked", ServerCertificate::Expired, "Y", false,
                        "VerifyCertificateChain Failed (F) - Error = -2146762495 more: SSL Certificate is Expired."},
        CertificateCase{"WrongNameLowerCaseY", ServerCertificate::WrongName, "y", false,
                        "VerifyCertificateChain Failed (F) - Error = -2146762481 more: SSL Certificate Common Name "
                        "Does Not Match."},
        CertificateCase{"ExpiredNotChecked", ServerCertificate::Expired, "N", true, ""},
        CertificateCase{"WrongNameEmpty", ServerCertificate::WrongName, "", false,
                        "VerifyCertificateChain Failed (F) - Error = -2146762481 more: SSL Certificate Common Name "
                        "Does Not Match."}),
    [](const testing::TestParamInfo<CertificateCase>& info) { return std::string(info.param.name); });

TEST_F(SslSoapClientTest, CertificateTextsFollowThePolicyErrorTable) {
    EXPECT_EQ(CSslSoapClient::GetCertErrorText(0x800B0101u), "SSL Certificate is Expired.");
    EXPECT_EQ(CSslSoapClient::GetCertErrorText(0x800B0109u), "SSL Certificate - Untrusted Root");
    EXPECT_EQ(CSslSoapClient::GetCertErrorText(0x800B010Cu), "SSL Certificate Has Been Revoked.");
    EXPECT_EQ(CSslSoapClient::GetCertErrorText(0x800B010Fu), "SSL Certificate Common Name Does Not Match.");
    EXPECT_EQ(CSslSoapClient::GetCertErrorText(0x800B0110u), "CERT_E_WRONG_USAGE");
    // The last two codes lie just outside the ones listed above, 0x800B0100 below and 0x800B0111
    // above, and fall through to the general text.
    EXPECT_EQ(CSslSoapClient::GetCertErrorText(0x800B0100u), "CERT_E_UNKNOWN");
    EXPECT_EQ(CSslSoapClient::GetCertErrorText(0x800B0111u), "CERT_E_UNKNOWN");
}

struct SessionCase {
    const char* name;
    // TLS1_2_VERSION caps the fake processor at TLS 1.2; 0 sets no cap, which the TLS 1.3 rows
    // rely on.
    int maxProtocolVersion;
    bool sessionTickets;
};

class SessionTest : public SslSoapClientTest, public testing::WithParamInterface<SessionCase> {};

TEST_P(SessionTest, RequestAndAnswerTravelWhole) {
    FakeProcessorOptions options;
    options.maxProtocolVersion = GetParam().maxProtocolVersion;
    options.sessionTickets = GetParam().sessionTickets;
    // A TLS record carries at most 16384 bytes of plain text, so 40000 bytes need at least three.
    const std::string answer = HttpAnswer("200 OK", std::string(40000, 'a'));  // several records
    StartFake(FakeAnswer::Text(answer), options);
    auto client = Ask();
    int decrypted = 0;
    // One call may return only some of the records, and m_strResponseText grows from call to call.
    // The loop therefore goes by its size, and the bound of 20 reads keeps a short answer from
    // looping without end.
    for (int reads = 0; reads < 20 && client->m_strResponseText.size() < answer.size(); ++reads) {
        ASSERT_EQ(client->ReceiveAndDecrypt(decrypted, 2000), RD_DATA) << client->GetLastErrorText();
    }
    EXPECT_EQ(client->m_strResponseText, answer);
    ASSERT_EQ(m_fake->RequestCount(), 1u);
    EXPECT_EQ(m_fake->Requests().front().text, kRequest);
}

INSTANTIATE_TEST_SUITE_P(Versions, SessionTest,
                         testing::Values(SessionCase{"Tls12", TLS1_2_VERSION, false},
                                         SessionCase{"Tls13", 0, false},
                                         SessionCase{"Tls13WithTickets", 0, true}),
                         [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

// ---- Session resumption ----

class ResumptionTest : public SslSoapClientTest {
protected:
    // The session cache is keyed by host and port, so a fake processor on port 5000 has the key
    // "localhost:5000". Two fakes never share sessions unless a test moves one across.
    static std::string PeerOf(const FakeProcessor& fake) { return "localhost:" + std::to_string(fake.Port()); }

    // One request and its whole answer: TLS 1.3 hands its session tickets over with the answer's records.
    bool Exchange(FakeProcessor& fake, bool& resumed) {
        // Generous bounds: a slow machine must not turn a late ticket into a full handshake.
        auto client = std::make_unique<CSslSoapClient>(m_credentials);
        client->SetTimeouts(CSslClientTimeouts{10000, 10000, 10000});
        if (!client->Connect("localhost", fake.Port())) {
            // The client ends with this function, so its error text is kept in the fixture for the
            // caller's message.
            m_lastError = client->GetLastErrorText();
            return false;
        }
        resumed = client->IsSessionResumed();
        EXPECT_TRUE(client->EncryptAndSend(kRequest, sizeof kRequest - 1));
        // A ticket record decrypts to nothing: read on until the whole answer is in.
        const std::string answer = HttpAnswer("200 OK", "x");
        int decrypted = 0;
        for (int reads = 0; reads < 10 && client->m_strResponseText.size() < answer.size(); ++reads) {
            EXPECT_EQ(client->ReceiveAndDecrypt(decrypted, 10000), RD_DATA) << client->GetLastErrorText();
        }
        EXPECT_EQ(client->m_strResponseText, answer);
        return true;
    }
    // Offers the session cached for one fake processor to another one, as if it had restarted there.
    void MoveSession(const FakeProcessor& from, const FakeProcessor& to) {
        // Take hands a session reference to the caller and Store takes it over, so nothing is
        // freed here. A test that takes a session without storing it has to free it itself.
        SSL_SESSION* session = m_credentials->Sessions().Take(PeerOf(from));
        ASSERT_NE(session, nullptr);
        m_credentials->Sessions().Store(PeerOf(to), session);
    }
    static FakeProcessorOptions WithTickets(int maxProtocolVersion, ServerCertificate certificate = ServerCertificate::Good) {
        FakeProcessorOptions options;
        options.maxProtocolVersion = maxProtocolVersion;
        options.sessionTickets = true;
        options.certificate = certificate;
        return options;
    }
    std::string m_lastError;
};

class ResumptionVersionTest : public ResumptionTest, public testing::WithParamInterface<SessionCase> {};

TEST_P(ResumptionVersionTest, SecondConnectionToTheSamePeerResumes) {
    SetVerify("Y");
    StartFake(FakeAnswer::Text(HttpAnswer("200 OK", "x")), WithTickets(GetParam().maxProtocolVersion));
    // Starts as true so that the false expected after the first exchange must have been written by
    // it.
    bool resumed = true;
    ASSERT_TRUE(Exchange(*m_fake, resumed)) << m_lastError;
    EXPECT_FALSE(resumed);
    // The first exchange had no session to offer and made a full handshake, but left one in the
    // cache. This one connects anew to the same host and port and resumes it.
    ASSERT_TRUE(Exchange(*m_fake, resumed)) << m_lastError;
    EXPECT_TRUE(resumed);
    EXPECT_EQ(m_fake->RequestCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Versions, ResumptionVersionTest,
                         testing::Values(SessionCase{"Tls12", TLS1_2_VERSION, true}, SessionCase{"Tls13", 0, true}),
                         [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

TEST_F(ResumptionTest, RefusedSessionFallsBackToAFullHandshake) {
    StartFake(FakeAnswer::Text(HttpAnswer("200 OK", "x")), WithTickets(0));
    bool resumed = true;
    ASSERT_TRUE(Exchange(*m_fake, resumed)) << m_lastError;
    FakeProcessor other(WithTickets(0));  // its own ticket keys: it cannot open the first one's session
    other.SetScript([](const FakeRequest&) { return FakeAnswer::Text(HttpAnswer("200 OK", "x")); });
    ASSERT_TRUE(other.Start());
    // The other fake has its own port and so its own cache key. Without the move no session would
    // be offered to it, and the refusal would not be tested.
    MoveSession(*m_fake, other);
    ASSERT_TRUE(Exchange(other, resumed)) << m_lastError;
    EXPECT_FALSE(resumed);
    EXPECT_EQ(other.RequestCount(), 1u);
}

TEST_F(ResumptionTest, ChangedCertificateIsCheckedOnTheFullHandshake) {
    SetVerify("Y");
    StartFake(FakeAnswer::Text(HttpAnswer("200 OK", "x")), WithTickets(0));
    bool resumed = true;
    ASSERT_TRUE(Exchange(*m_fake, resumed)) << m_lastError;
    FakeProcessor changed(WithTickets(0, ServerCertificate::WrongName));
    // No script is set, because the connection must fail on the certificate before a request is
    // sent.
    ASSERT_TRUE(changed.Start());
    MoveSession(*m_fake, changed);
    // The new processor cannot open the session it is offered, so a full handshake follows and
    // presents the certificate with the wrong name. The earlier good check does not carry over.
    EXPECT_FALSE(Exchange(changed, resumed));
    EXPECT_EQ(m_lastError, "VerifyCertificateChain Failed (F) - Error = -2146762481 more: SSL Certificate Common "
                           "Name Does Not Match.");
}

// A session made while the check was off is checked once the merchant turns it on, and a session whose
// check failed is not offered again.
TEST_F(ResumptionTest, ResumedSessionStillGetsTheCheckThatIsDue) {
    SetVerify("N");
    StartFake(FakeAnswer::Text(HttpAnswer("200 OK", "x")), WithTickets(0, ServerCertificate::WrongName));
    bool resumed = true;
    // The certificate has the wrong name, but with the check off the connection is accepted and
    // its session is cached.
    ASSERT_TRUE(Exchange(*m_fake, resumed)) << m_lastError;
    SSL_SESSION* offered = m_credentials->Sessions().Take(PeerOf(*m_fake));
    ASSERT_NE(offered, nullptr);  // the next connection resumes it
    // Gives back the reference that Take handed over.
    SSL_SESSION_free(offered);
    SetVerify("Y");
    EXPECT_FALSE(Exchange(*m_fake, resumed));
    EXPECT_NE(m_lastError.find("Common Name Does Not Match"), std::string::npos) << m_lastError;
    // The failed check has left no session for this peer in the cache, so a later connection has
    // none to offer.
    EXPECT_EQ(m_credentials->Sessions().Take(PeerOf(*m_fake)), nullptr);
}

// After an answer, what the processor has sent since, read without waiting, decides whether the
// connection may carry another request; when it may, the next round goes over it.
struct IdleConnectionCase {
    const char* name;
    bool closeNotifyWithIt;             // in the same send as the answer
    std::vector<FakeAnswerStep> after;  // sent later
    bool waitForIt;                     // until its bytes or the end of the stream are in the socket
    bool ready;
};

// GoogleTest finds this function through the type's namespace and prints the case name; otherwise
// it would dump the bytes of the struct in its messages.
void PrintTo(const IdleConnectionCase& c, std::ostream* os) { *os << c.name; }

class IdleConnectionTest : public SslSoapClientTest, public testing::WithParamInterface<IdleConnectionCase> {};

TEST_P(IdleConnectionTest, NothingButSilenceAfterTheAnswerLetsTheConnectionCarryAnother) {
    const IdleConnectionCase& c = GetParam();
    FakeAnswer answer = FakeAnswer::Text(HttpAnswer("200 OK", "x"));
    // The close notification is set on the answer's own step, while the steps appended below
    // follow it with their own delay. This separates an end that arrives together with the answer
    // from one that comes later.
    answer.steps.front().closeNotify = c.closeNotifyWithIt;
    answer.steps.insert(answer.steps.end(), c.after.begin(), c.after.end());
    StartFake(answer);
    CTransactionRecord sale;
    sale.m_strSoapMethod = "Transaction_Sale";
    sale.m_strSoapParams = "<Amount>1.00</Amount>";
    auto client = NewClient();
    ASSERT_TRUE(client->Connect("localhost", m_fake->Port())) << client->GetLastErrorText();
    ASSERT_TRUE(client->BuildSoapRequest(sale));
    ASSERT_TRUE(client->SendRequest()) << client->GetLastErrorText();
    // The later steps are sent 20 ms after the answer, and the readiness check does not wait.
    // Without this pause it could look before they arrive and see only silence.
    if (c.waitForIt) {
        ASSERT_TRUE(gwtest::WaitUntil([&] { return client->IsDataAvailable() || !client->IsConnected(); }));
    }
    EXPECT_EQ(client->IsReadyForAnotherRequest(), c.ready);
    if (!c.ready) return;
    // Two more rounds over the same client make three requests in all, and the connection count of
    // 1 shows that none of them reconnected.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(client->BuildSoapRequest(sale));
        ASSERT_TRUE(client->SendRequest()) << client->GetLastErrorText();
        EXPECT_EQ(client->m_response.m_strBody, "x");
        EXPECT_TRUE(client->IsReadyForAnotherRequest());
    }
    EXPECT_EQ(m_fake->ConnectionCount(), 1u);
    EXPECT_EQ(m_fake->RequestCount(), 3u);
}

// An empty text leaves a step with nothing but its ending: a close notification, or a plain end of
// stream without one. The delay keeps the step apart from the answer before it.
FakeAnswerStep LaterStep(const std::string& text, bool closeNotify, bool closeAfter) {
    FakeAnswerStep step{text};
    step.delay = 20ms;
    step.closeNotify = closeNotify;
    step.closeAfter = closeAfter;
    return step;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleConnectionTest,
    testing::Values(IdleConnectionCase{"Silence", false, {}, false, true},
                    IdleConnectionCase{"CloseNotifyWithTheAnswer", true, {}, false, false},
                    IdleConnectionCase{"CloseNotifyLater", false, {LaterStep("", true, false)}, true, false},
                    IdleConnectionCase{"EndOfStreamLater", false, {LaterStep("", false, true)}, true, false},
                    IdleConnectionCase{"StrayBytesLater", false, {LaterStep("HTTP/1.1 200 OK\r\n", false, false)}, true, false}),
    [](const testing::TestParamInfo<IdleConnectionCase>& info) { return std::string(info.param.name); });

TEST_F(SslSoapClientTest, SeveralRecordsInOneReceiveAreAllDecrypted) {
    FakeAnswer answer;
    answer.steps = {FakeAnswerStep{"first,"}, FakeAnswerStep{"second,"}, FakeAnswerStep{"third"}};
    answer.steps[0].holdBack = answer.steps[1].holdBack = true;  // the three records go out in one send
    StartFake(answer);
    auto client = Ask();
    int decrypted = 0;
    ASSERT_EQ(client->ReceiveAndDecrypt(decrypted, 2000), RD_DATA);
    // 6 bytes of "first,", 7 of "second," and 5 of "third" make 18. A client that stopped after
    // the first record would report 6.
    EXPECT_EQ(decrypted, 18);
    EXPECT_EQ(client->m_strResponseText, "first,second,third");
}

TEST_F(SslSoapClientTest, RecordSplitOverTwoReceivesIsDecryptedWhenWhole) {
    FakeAnswerStep step{std::string(3000, 's')};
    // Only the first 100 bytes of the record go out at once, the rest 100 ms later. A record can
    // be decrypted only when it is whole, so the one call below has to keep the first part and go
    // on receiving within its 2 s limit.
    step.wireSplit = 100;
    step.splitDelay = 100ms;
    StartFake(FakeAnswer{{step}});
    auto client = Ask();
    int decrypted = 0;
    ASSERT_EQ(client->ReceiveAndDecrypt(decrypted, 2000), RD_DATA);
    EXPECT_EQ(decrypted, 3000);
    EXPECT_EQ(client->m_strResponseText, std::string(3000, 's'));
}

// A host that keeps sending must not grow one read past the answer's cap: reading returns soon after it.
TEST_F(SslSoapClientTest, OneReadStopsSoonAfterTheAnswerCap) {
    constexpr std::size_t kStream = 8 * 1024 * 1024;
    StartFake(FakeAnswer{{FakeAnswerStep{std::string(kStream, 'x')}}});
    auto client = Ask();
    int decrypted = 0;
    ASSERT_EQ(client->ReceiveAndDecrypt(decrypted, 2000), RD_DATA);
    EXPECT_GT(client->m_strResponseText.size(), 0u);
    // Reading may pass the cap by what has already been received when the cap is noticed; 65536
    // bytes is the leeway granted for that.
    EXPECT_LE(client->m_strResponseText.size(), kMaxHttpResponseBytes + 65536);
    EXPECT_EQ(static_cast<std::size_t>(decrypted), client->m_strResponseText.size());
}

struct ReadFailureCase {
    const char* name;
    FakeAnswer answer;
    DecryptResult result;
    int code;
    std::string text;
    std::string received;  // decrypted before the failure
};

class ReadFailureTest : public SslSoapClientTest, public testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailureTest, ReadingEndsWithItsResultCodeAndText) {
    const ReadFailureCase& c = GetParam();
    StartFake(c.answer);
    auto client = Ask();
    int decrypted = 0;
    // The short limit matters for the silent host, which is ended by it. The other two rows end
    // through what the host does.
    DecryptResult result = client->ReceiveAndDecrypt(decrypted, 300);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(client->GetLastErrorCode(), c.code);
    EXPECT_EQ(client->GetLastErrorText(), c.text);
    EXPECT_EQ(client->m_strResponseText, c.received);
}

FakeAnswer CutInARecord() {
    FakeAnswerStep step{std::string(2000, 'c')};
    // The host sends 50 bytes of a record of more than 2000 and closes. The part cannot be
    // decrypted, so the case expects no received text at all.
    step.wireSplit = 50;
    step.closeAfter = true;
    return FakeAnswer{{step}};
}

FakeAnswer EndOfSession() {
    FakeAnswerStep step{"bye"};
    step.closeNotify = true;
    return FakeAnswer{{step}};
}

// A close notification is an orderly end: the result and the text report it, but the error code
// stays at its initial value and "bye" remains readable. A close inside a record is an error with
// code 3007.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailureTest,
    testing::Values(ReadFailureCase{"Silence", FakeAnswer::Silence(), RD_TIMED_OUT, 3010,
                                    "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)", ""},
                    ReadFailureCase{"CloseInARecord", CutInARecord(), RD_SOCKET_ERROR, 3007,
                                    "Host unexpectedly disconnected.(ReceiveAndDecrypt)", ""},
                    ReadFailureCase{"EndOfSession", EndOfSession(), RD_SESSION_ENDED, kSocketNoErrorYet,
                                    "Host Signaled End of Session. (ReceiveAndDecrypt)", "bye"}),
    [](const testing::TestParamInfo<ReadFailureCase>& info) { return std::string(info.param.name); });

TEST_F(SslSoapClientTest, MessageOverTheMaximumIsRefusedAndNothingIsSent) {
    StartFake(FakeAnswer::Text("ok"));
    auto client = NewClient();
    ASSERT_TRUE(client->Connect("localhost", m_fake->Port()));
    // One byte over the limit that the session reports, which is known only once the handshake is
    // done.
    const std::string tooLong(client->GetStreamSizes().cbMaximumMessage + 1, 'x');
    EXPECT_FALSE(client->EncryptAndSend(tooLong.data(), static_cast<int>(tooLong.size())));
    EXPECT_EQ(client->GetLastErrorCode(), 3107);
    EXPECT_EQ(client->GetLastErrorText(), "Message too large to Send!.");
    // The refusal leaves the connection usable. Had part of the long message gone out, the first
    // request the fake records would begin with it and not with kRequest.
    ASSERT_TRUE(client->EncryptAndSend(kRequest, sizeof kRequest - 1));
    int decrypted = 0;
    ASSERT_EQ(client->ReceiveAndDecrypt(decrypted, 2000), RD_DATA);
    ASSERT_EQ(m_fake->RequestCount(), 1u);
    EXPECT_EQ(m_fake->Requests().front().text, kRequest);  // nothing of the long message came first
}

TEST_F(SslSoapClientTest, ServerClosingDuringTheHandshakeGives3103) {
    FakeProcessorOptions options;
    options.handshake = FakeHandshake::CloseAtHello;
    StartFake(FakeAnswer::Silence(), options);
    auto client = NewClient();
    EXPECT_FALSE(client->Connect("localhost", m_fake->Port()));
    EXPECT_EQ(client->GetLastErrorCode(), 3103);
    EXPECT_EQ(client->GetLastErrorText(), "Server disconnected unexpectedly.");
    EXPECT_FALSE(client->IsConnected());
}

TEST_F(SslSoapClientTest, ShutdownEventEndsAHandshakeRead) {
    FakeProcessorOptions options;
    options.handshake = FakeHandshake::StallAtHello;
    StartFake(FakeAnswer::Silence(), options);
    // A handshake read may now take 20 s, far beyond the 5 s bound, so the normal read limit of 2
    // s cannot be what ends it. The shutdown yields 3103, the same code as a server that
    // disconnects.
    auto client = NewClient(20000);
    auto shutdown = ShutdownSoon();
    auto start = Clock::now();
    EXPECT_FALSE(client->Connect("localhost", m_fake->Port()));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(client->GetLastErrorCode(), 3103);
    shutdown.get();
}

TEST_F(SslSoapClientTest, ShutdownEventEndsAnAnswerWait) {
    StartFake(FakeAnswer::Silence());
    auto client = Ask();
    auto shutdown = ShutdownSoon();
    auto start = Clock::now();
    int decrypted = 0;
    // The caller gets the same result and code for a shutdown as for a real time-out; only the
    // elapsed time, well under the 20 s limit, tells them apart here.
    EXPECT_EQ(client->ReceiveAndDecrypt(decrypted, 20000), RD_TIMED_OUT);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(client->GetLastErrorCode(), 3010);
    shutdown.get();
}

TEST_F(SslSoapClientTest, ProviderCredentialsOutliveTheirRelease) {
    CSspiProvider provider;
    EXPECT_TRUE(provider.Release());  // never initialised: harmless
    provider.SetCaFile((m_folder.Path() / "missing.pem").string());
    // A CA file that cannot be loaded makes the whole initialisation fail: no credentials are
    // left, and the error text names the file. The same provider can be initialised later with a
    // good path.
    EXPECT_FALSE(provider.Initialize());
    EXPECT_EQ(provider.GetCredentials(), nullptr);
    EXPECT_NE(provider.GetLastErrorText().find("missing.pem"), std::string::npos);

    provider.SetCaFile(TestCertificates::Get().WriteCaFile(m_folder.Path()).string());
    ASSERT_TRUE(provider.Initialize()) << provider.GetLastErrorText();
    SetVerify("Y");
    StartFake(FakeAnswer::Text("ok"));
    // The client shares ownership of the credentials, so Release drops only the provider's
    // reference. With the check on, the connect below also proves that the CA certificates are
    // still there.
    CSslSoapClient client(provider.GetCredentials());
    EXPECT_TRUE(provider.Release());
    EXPECT_EQ(provider.GetCredentials(), nullptr);
    EXPECT_TRUE(client.Connect("localhost", m_fake->Port())) << client.GetLastErrorText();
}

TEST_F(SslSoapClientTest, ClientWithoutCredentialsFailsTheFirstHandshakeStep) {
    StartFake(FakeAnswer::Text("ok"));
    // Null credentials are accepted by the constructor and show up only in Connect, as code 3102.
    // The status -2146893042 is 0x8009030E as a signed number, the Windows code
    // SEC_E_NO_CREDENTIALS.
    CSslSoapClient client(nullptr);
    EXPECT_FALSE(client.Connect("localhost", m_fake->Port()));
    EXPECT_EQ(client.GetLastErrorCode(), 3102);
    EXPECT_EQ(client.GetLastErrorText(), "InitializeSecurityContext Failed (A) - Status = -2146893042");
}

// A host that spaces out its bytes never stretches a limit: each is one deadline over all its reads.
struct TrickleCase {
    const char* name;
    FakeAnswer answer;
    int code;
    std::string text;
};

FakeAnswer TrickledInOneRecord() {
    FakeAnswerStep step{HttpAnswer("200 OK", std::string(2000, 't'))};
    step.trickleBytes = 1;  // about 40 s for the whole record
    step.trickleDelay = 20ms;
    return FakeAnswer{{step}};
}

FakeAnswer TrickledRecordByRecord() {
    const std::string text = HttpAnswer("200 OK", std::string(400, 'r'));
    // Each byte travels as a record of its own, so every read makes progress. With over 400 bytes
    // at 20 ms each the answer would take more than 8 s; a limit that restarted with each record
    // would never run out.
    return FakeAnswer::Split(text, std::vector<std::size_t>(text.size(), 1), 20ms);
}

class TrickleTest : public SslSoapClientTest, public testing::WithParamInterface<TrickleCase> {};

TEST_P(TrickleTest, AnswerLimitHoldsAgainstATricklingHost) {
    const TrickleCase& c = GetParam();
    StartFake(c.answer);
    auto client = NewClient();
    // The last value, 500 ms, is the limit under test. The first two stay at 2 s so that
    // connecting and the handshake are not affected by it.
    client->SetTimeouts(CSslClientTimeouts{2000, 2000, 500});
    ASSERT_TRUE(client->Connect("localhost", m_fake->Port())) << client->GetLastErrorText();
    // Set directly in place of BuildSoapRequest; SendRequest sends the text it finds here and then
    // reads the answer under the limit.
    client->m_strRequest = kRequest;
    const auto start = Clock::now();
    EXPECT_FALSE(client->SendRequest());
    EXPECT_LT(Clock::now() - start, 5s);  // a bound against a hang, not a timing
    EXPECT_EQ(client->GetLastErrorCode(), c.code);
    EXPECT_EQ(client->GetLastErrorText(), c.text);
}

// The code depends on where the limit strikes. Inside an unfinished record it is 3007, as for a
// lost connection; between whole records it is the time-out 3010.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrickleTest,
    testing::Values(TrickleCase{"InOneRecord", TrickledInOneRecord(), 3007,
                                "Host unexpectedly disconnected.(ReceiveAndDecrypt)"},
                    TrickleCase{"RecordByRecord", TrickledRecordByRecord(), 3010,
                                "Timeout Waiting for Verifiable Packet from Host (ReceiveAndDecrypt)"}),
    [](const testing::TestParamInfo<TrickleCase>& info) { return std::string(info.param.name); });

TEST_F(SslSoapClientTest, HandshakeLimitHoldsAgainstATricklingHost) {
    FakeProcessorOptions options;
    options.handshakeTrickleDelay = 5ms;  // each byte well within the per-read limit
    StartFake(FakeAnswer::Text("unused"), options);
    auto client = NewClient();
    CSslClientTimeouts timeouts{2000, 2000, 2000};
    // At 5 ms a byte about 60 bytes arrive in 300 ms, far fewer than a server's handshake with its
    // certificate. No single read comes near its 2 s limit, so only the deadline over the whole
    // handshake can end this.
    timeouts.handshakeMs = 300;
    client->SetTimeouts(timeouts);
    const auto start = Clock::now();
    EXPECT_FALSE(client->Connect("localhost", m_fake->Port()));
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(client->GetLastErrorCode(), 3103);
    EXPECT_EQ(client->GetLastErrorText(), "Server disconnected unexpectedly.");
    EXPECT_FALSE(client->IsConnected());
}

}  // namespace
