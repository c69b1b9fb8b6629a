// The TLS client context without sockets: a server session over memory BIOs trades bytes with it,
// so record boundaries (several per input, one split over two inputs), extra bytes after the
// handshake, close-notify, renegotiation and the certificate check are exercised exactly.
#include "platform/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/gateway/ProcessorTestHelpers.h"
#include "tools/common/TestCertificates.h"

using namespace platform;

namespace {

// The server end: bytes in, bytes out.
class MemoryServer {
public:
    // maxVersion is the ceiling for the negotiation, so a test picks TLS 1.2 or 1.3 by it. Tickets
    // are off unless asked for: a TLS 1.3 server sends them as extra records after the handshake,
    // which would upset the tests that count records.
    MemoryServer(ServerCertificate certificate, int maxVersion, bool tickets = false) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        const TestCertificates& certificates = TestCertificates::Get();
        SSL_CTX_use_certificate(m_ctx, certificates.Certificate(certificate));
        SSL_CTX_use_PrivateKey(m_ctx, certificates.Key(certificate));
        SSL_CTX_add1_chain_cert(m_ctx, certificates.CaCertificate());
        SSL_CTX_set_max_proto_version(m_ctx, maxVersion);
        SSL_CTX_set_num_tickets(m_ctx, tickets ? 2 : 0);
        m_ssl = SSL_new(m_ctx);
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        // An empty input has to mean "nothing yet" and not end of file, since the server often
        // runs dry between two flights and must be able to go on with the next one.
        BIO_set_mem_eof_return(m_in, -1);
        // From here on m_ssl owns both BIOs. The two pointers are kept only to feed and drain them
        // and must not be freed on their own.
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_accept_state(m_ssl);
    }
    ~MemoryServer() {
        // Frees m_in and m_out as well.
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
    }

    // Takes the client's bytes, moves the handshake on, gives the bytes for the client.
    std::string Exchange(const std::string& fromClient) {
        BIO_write(m_in, fromClient.data(), static_cast<int>(fromClient.size()));
        // While the handshake runs, each call moves it as far as the bytes allow. Once it is
        // finished, SSL_read handles whatever comes later, such as handshake messages of a
        // renegotiation; application data read here is thrown away, so a test that wants the text
        // uses ReadPlain.
        if (!SSL_is_init_finished(m_ssl)) {
            SSL_do_handshake(m_ssl);
        } else {
            char sink[4096];
            while (SSL_read(m_ssl, sink, sizeof sink) > 0) {
            }
        }
        // OpenSSL's error queue belongs to the thread, and the client under test runs on the same
        // one. An entry left here could make SSL_get_error misjudge the client's next call.
        ERR_clear_error();
        return Output();
    }
    // Up to 16384 bytes of text make one record. Records must reach the client in the order they
    // were made, because the sequence number enters into their protection.
    std::string Record(const std::string& text) {
        SSL_write(m_ssl, text.data(), static_cast<int>(text.size()));
        return Output();
    }
    // The first SSL_shutdown only writes the alert and does not wait for the client's answer, so
    // the bytes are ready at once.
    std::string CloseNotify() {
        SSL_shutdown(m_ssl);
        return Output();
    }
    // SSL_renegotiate merely notes the wish; SSL_do_handshake then writes the HelloRequest. This
    // needs a TLS 1.2 session, as TLS 1.3 has no renegotiation.
    std::string Renegotiate() {
        SSL_renegotiate(m_ssl);
        SSL_do_handshake(m_ssl);
        ERR_clear_error();
        return Output();
    }
    // Feeds the server like Exchange but keeps the decrypted text. The loop ends when no whole
    // record is left or the client has closed, so an alert alone gives an empty string.
    std::string ReadPlain(const std::string& fromClient) {
        BIO_write(m_in, fromClient.data(), static_cast<int>(fromClient.size()));
        std::string text;
        char plain[16384];
        int got;
        while ((got = SSL_read(m_ssl, plain, sizeof plain)) > 0) {
            text.append(plain, static_cast<std::size_t>(got));
        }
        ERR_clear_error();
        return text;
    }
    SSL* Handle() { return m_ssl; }

private:
    // Empties m_out completely, so bytes of one step never turn up in the result of the next. A
    // full record is larger than the chunk and takes several reads.
    std::string Output() {
        std::string bytes;
        char chunk[4096];
        int got;
        while ((got = BIO_read(m_out, chunk, sizeof chunk)) > 0) {
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    SSL_CTX* m_ctx;
    SSL* m_ssl;
    BIO* m_in;
    BIO* m_out;
};

class TlsContextTest : public testing::Test {
protected:
    void SetUp() override { MakeClient(true); }

    // Replaces the credentials and the client, so a test can call it again for a fresh context.
    // Without the CA file the options keep their defaults, and the test CA is not among the
    // trusted roots.
    void MakeClient(bool withCaFile) {
        TlsCredentialOptions options;
        if (withCaFile) {
            options.caFile = TestCertificates::Get().WriteCaFile(m_folder.Path()).string();
        }
        std::string error;
        m_credentials = TlsCredentials::Create(options, error);
        ASSERT_TRUE(m_credentials) << error;
        m_client = std::make_unique<TlsClientContext>(m_credentials);
    }

    // Runs the handshake to its end; a record of `appended` follows the server's last flight, and
    // what the client left over is returned in extra. The server's bytes after it go to afterwards.
    SecStatus Handshake(MemoryServer& server, const std::string& appended, std::size_t& extra,
                        std::string* afterwards = nullptr) {
        TlsHandshakeOutput out;
        EXPECT_EQ(m_client->Initialize("localhost", out), SEC_I_CONTINUE_NEEDED);
        SecStatus status = SEC_I_CONTINUE_NEEDED;
        // In TLS 1.2 the ClientHello brings the server's first flight, the client's answer brings
        // the server's Finished, and the second Continue ends the loop. The limit of 10 rounds
        // keeps a handshake that never settles from hanging the test.
        for (int round = 0; round < 10 && status == SEC_I_CONTINUE_NEEDED; ++round) {
            std::string reply = server.Exchange(out.token);
            // The server can add application data only once its own side is finished. In TLS 1.2
            // that is the case while the client still waits for the last flight; in TLS 1.3 the
            // loop is over before the server gets there.
            if (SSL_is_init_finished(server.Handle()) && !appended.empty()) {
                reply += server.Record(appended);
            }
            status = m_client->Continue(reply, out);
        }
        // In TLS 1.3 the client is done first and its Finished is still in out.token. Without this
        // delivery the server would stay in the handshake; its reply is also where session tickets
        // appear.
        std::string last = server.Exchange(out.token);
        if (afterwards != nullptr) {
            *afterwards = last;
        }
        extra = out.extraBytes;
        return status;
    }

    // Decrypts input record by record (at most 10 calls, each must succeed): the joined text.
    std::string DecryptAll(std::string input, int& calls) {
        std::string text;
        // The step in the loop head is skipped by the break, so calls counts only the calls that
        // succeeded.
        for (calls = 0; !input.empty() && calls < 10; ++calls) {
            TlsDecryptOutput out;
            SecStatus status = m_client->Decrypt(input, out);
            EXPECT_EQ(status, SEC_E_OK);
            if (status != SEC_E_OK) {
                break;
            }
            text += out.data;
            // The unread bytes are the tail of the input: with 90 bytes given and 60 reported as
            // extra, the first 30 are dropped and the next call starts at the second record.
            input.erase(0, input.size() - out.extraBytes);
        }
        return text;
    }

    gwtest::TempFolder m_folder;
    std::shared_ptr<TlsCredentials> m_credentials;
    std::unique_ptr<TlsClientContext> m_client;
};

// The parameter is the highest protocol version the server accepts, so each test runs once per
// version.
class TlsVersionTest : public TlsContextTest, public testing::WithParamInterface<int> {};

TEST_F(TlsContextTest, HandshakeReportsTheRecordAfterItAsExtra) {
    MemoryServer server(ServerCertificate::Good, TLS1_2_VERSION);  // the server finishes last in 1.2
    std::size_t extra = 0;
    ASSERT_EQ(Handshake(server, "early answer", extra), SEC_E_OK);
    EXPECT_GT(extra, std::string("early answer").size());  // one whole record, header and tag included
}

// The server learns which host the client wants (server name indication); an address is never named.
TEST_F(TlsContextTest, TargetHostNameIsSentAsServerName) {
    struct Case {
        std::string target;
        const char* sent;  // null: no server name
    };
    for (const Case& c : {Case{"localhost", "localhost"}, Case{"127.0.0.1", nullptr}, Case{"", nullptr}}) {
        SCOPED_TRACE(c.target);
        MemoryServer server(ServerCertificate::Good, TLS1_3_VERSION);
        TlsClientContext client(m_credentials);
        TlsHandshakeOutput out;
        ASSERT_EQ(client.Initialize(c.target, out), SEC_I_CONTINUE_NEEDED);
        // The server knows the name only after it has parsed the ClientHello, so the exchange has
        // to come before the query.
        EXPECT_FALSE(server.Exchange(out.token).empty());
        const char* name = SSL_get_servername(server.Handle(), TLSEXT_NAMETYPE_host_name);
        if (c.sent == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.sent);
        }
    }
}

TEST_F(TlsContextTest, SessionTicketsAfterTheHandshakeGiveNoData) {
    MemoryServer server(ServerCertificate::Good, TLS1_3_VERSION, true);
    std::size_t extra = 0;
    std::string tickets;
    ASSERT_EQ(Handshake(server, "", extra, &tickets), SEC_E_OK);
    ASSERT_FALSE(tickets.empty());
    int calls = 0;
    // The tickets go through Decrypt like any other record: each must succeed and add no text. The
    // number of calls is not checked, since only the joined text matters here.
    EXPECT_EQ(DecryptAll(tickets + server.Record("answer"), calls), "answer");
}

TEST_P(TlsVersionTest, StreamSizesAreThoseOfTlsRecords) {
    MemoryServer server(ServerCertificate::Good, GetParam());
    std::size_t extra = 0;
    ASSERT_EQ(Handshake(server, "", extra), SEC_E_OK);
    TlsStreamSizes sizes;
    ASSERT_EQ(m_client->QueryStreamSizes(sizes), SEC_E_OK);
    // 16384 bytes, 2 to the power of 14, is the most plaintext one TLS record may carry.
    EXPECT_EQ(sizes.cbMaximumMessage, 16384u);
    // A lower bound only, because some TLS 1.2 ciphers send an explicit nonce behind the five
    // header bytes, which may be counted as header.
    EXPECT_GE(sizes.cbHeader, kTlsRecordHeaderBytes);
    EXPECT_GT(sizes.cbTrailer, 0u);
    std::string record;
    ASSERT_EQ(m_client->Encrypt(reinterpret_cast<const unsigned char*>("12345"), 5, record), SEC_E_OK);
    // A caller may reserve header, message and trailer from these sizes, so a real record must
    // never come out longer than their sum.
    EXPECT_LE(record.size(), sizes.cbHeader + 5 + sizes.cbTrailer);
}

TEST_P(TlsVersionTest, SeveralRecordsInOneInputAreDecryptedOneByOne) {
    MemoryServer server(ServerCertificate::Good, GetParam());
    std::size_t extra = 0;
    ASSERT_EQ(Handshake(server, "", extra), SEC_E_OK);
    std::string input = server.Record("first,");  // one after the other: records carry sequence numbers
    input += server.Record("second,");
    input += server.Record("third");
    int calls = 0;
    EXPECT_EQ(DecryptAll(input, calls), "first,second,third");
    // Three records take exactly three calls, which shows that Decrypt stops after one record and
    // hands back the rest as extra.
    EXPECT_EQ(calls, 3);
}

TEST_P(TlsVersionTest, RecordSplitOverTwoInputsWaitsForItsSecondPart) {
    MemoryServer server(ServerCertificate::Good, GetParam());
    std::size_t extra = 0;
    ASSERT_EQ(Handshake(server, "", extra), SEC_E_OK);
    const std::string record = server.Record(std::string(3000, 'x'));
    // Cuts of 1 and 4 bytes end inside the record header, 5 is the header alone, and the others
    // end in the body, the last one byte short. No attempt may use up the record: the whole of it
    // is given again below and must still decrypt.
    for (std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{5}, record.size() / 2, record.size() - 1}) {
        TlsDecryptOutput out;
        EXPECT_EQ(m_client->Decrypt(record.substr(0, cut), out), SEC_E_INCOMPLETE_MESSAGE) << cut;
    }
    TlsDecryptOutput out;
    ASSERT_EQ(m_client->Decrypt(record, out), SEC_E_OK);
    EXPECT_EQ(out.data, std::string(3000, 'x'));
    EXPECT_EQ(out.extraBytes, 0u);
}

TEST_P(TlsVersionTest, CloseNotifyEndsTheContextBothWays) {
    MemoryServer server(ServerCertificate::Good, GetParam());
    std::size_t extra = 0;
    ASSERT_EQ(Handshake(server, "", extra), SEC_E_OK);
    TlsDecryptOutput out;
    EXPECT_EQ(m_client->Decrypt(server.CloseNotify(), out), SEC_I_CONTEXT_EXPIRED);

    // The first context has ended with the server's alert, so the client's own closing needs a new
    // pair.
    MemoryServer second(ServerCertificate::Good, GetParam());
    MakeClient(true);
    ASSERT_EQ(Handshake(second, "", extra), SEC_E_OK);
    std::string token;
    ASSERT_EQ(m_client->CloseNotify(token), SEC_E_OK);
    EXPECT_FALSE(token.empty());
    // Called for its effect only: reading makes the server process the alert and set the flag
    // tested next.
    second.ReadPlain(token);
    EXPECT_NE(SSL_get_shutdown(second.Handle()) & SSL_RECEIVED_SHUTDOWN, 0);
}

TEST_P(TlsVersionTest, EncryptedMessageReachesTheServerWhole) {
    MemoryServer server(ServerCertificate::Good, GetParam());
    std::size_t extra = 0;
    ASSERT_EQ(Handshake(server, "", extra), SEC_E_OK);
    // The largest message that still fits one record, so an off-by-one in the limit would show as
    // a second record.
    const std::string message(16384, 'm');
    std::string record;
    ASSERT_EQ(m_client->Encrypt(reinterpret_cast<const unsigned char*>(message.data()), message.size(), record),
              SEC_E_OK);
    EXPECT_EQ(TlsFirstRecordLength(record.data(), record.size()), record.size());  // exactly one record
    EXPECT_EQ(server.ReadPlain(record), message);
}

// The generator's strings become part of the test names, where googletest allows only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Versions, TlsVersionTest, testing::Values(TLS1_2_VERSION, TLS1_3_VERSION),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == TLS1_2_VERSION ? std::string("Tls12") : std::string("Tls13");
                         });

TEST_F(TlsContextTest, ServerRenegotiationIsAskedForAndCompleted) {
    MemoryServer server(ServerCertificate::Good, TLS1_2_VERSION);
    std::size_t extra = 0;
    ASSERT_EQ(Handshake(server, "", extra), SEC_E_OK);
    TlsDecryptOutput decrypted;
    // The HelloRequest arrives as an ordinary record but holds no data, so Decrypt reports it by
    // status and leaves the new handshake to the caller.
    ASSERT_EQ(m_client->Decrypt(server.Renegotiate(), decrypted), SEC_I_RENEGOTIATE);
    TlsHandshakeOutput out;
    // The empty input starts the renegotiation from the client's side; the token it gives is fed
    // to the server in the first round.
    SecStatus status = m_client->Continue("", out);
    for (int round = 0; round < 10 && status == SEC_I_CONTINUE_NEEDED; ++round) {
        status = m_client->Continue(server.Exchange(out.token), out);
    }
    ASSERT_EQ(status, SEC_E_OK);
    // The server must have the client's last token, if there is one, before it writes application
    // data under the new keys.
    server.Exchange(out.token);
    ASSERT_EQ(m_client->Decrypt(server.Record("after"), decrypted), SEC_E_OK);
    EXPECT_EQ(decrypted.data, "after");
}

TEST_F(TlsContextTest, BytesThatAreNoTlsRecordFailAtOnce) {
    TlsHandshakeOutput out;
    ASSERT_EQ(m_client->Initialize("localhost", out), SEC_I_CONTINUE_NEEDED);
    SecStatus status = m_client->Continue("HTTP/1.1 400 Bad Request\r\n\r\n", out);
    // Failure codes are negative, but so is SEC_E_INCOMPLETE_MESSAGE, which would leave a caller
    // waiting for more bytes. The first byte, 'H', is no TLS record type, so the error must be a
    // final one.
    EXPECT_LT(status, 0);
    EXPECT_NE(status, SEC_E_INCOMPLETE_MESSAGE);
}

TEST_F(TlsContextTest, CredentialsRefuseAnUnreadableCaFile) {
    std::string error;
    TlsCredentialOptions options;
    options.caFile = (m_folder.Path() / "missing.pem").string();
    EXPECT_EQ(TlsCredentials::Create(options, error), nullptr);
    // The message must name the file, so that a wrong path in the settings can be found from it.
    EXPECT_NE(error.find("missing.pem"), std::string::npos);
}

// The processor's answers carry card data: the library wipes its own copies of what it decrypted.
TEST_F(TlsContextTest, CredentialsHaveTheLibraryWipeDecryptedData) {
    std::string error;
    // Default options are enough here, as the flag must not depend on a CA file. Sessions made
    // from the context inherit its options.
    const auto credentials = TlsCredentials::Create(TlsCredentialOptions{}, error);
    ASSERT_NE(credentials, nullptr) << error;
    EXPECT_NE(SSL_CTX_get_options(credentials->Handle()) & SSL_OP_CLEANSE_PLAINTEXT, 0u);
}

TEST_F(TlsContextTest, NoCredentialsFailTheFirstStep) {
    // Building a client without credentials is allowed; the lack is reported as a status by the
    // first step.
    TlsClientContext client(nullptr);
    TlsHandshakeOutput out;
    EXPECT_EQ(client.Initialize("localhost", out), SEC_E_NO_CREDENTIALS);
}

struct CertificateCase {
    const char* name;
    ServerCertificate certificate;
    bool withCaFile;
    // The name passed to VerifyServer. The handshake itself uses "localhost" in each case, so the
    // name check is tested apart from the server name sent.
    const char* host;
    TlsCertificateCheck::Step step;
    // The Windows-style policy code that goes with Step::Policy; 0 where the certificate is
    // accepted.
    std::uint32_t policyError;
};

class TlsCertificateTest : public TlsContextTest, public testing::WithParamInterface<CertificateCase> {};

TEST_P(TlsCertificateTest, ServerCertificateIsJudgedByChainAndName) {
    const CertificateCase& c = GetParam();
    // Replaces the client from SetUp, which trusts the test CA, before any byte has been
    // exchanged.
    MakeClient(c.withCaFile);
    MemoryServer server(c.certificate, TLS1_3_VERSION);
    std::size_t extra = 0;
    ASSERT_EQ(Handshake(server, "", extra), SEC_E_OK);  // nothing is judged during the handshake
    TlsCertificateCheck check = m_client->VerifyServer(c.host);
    EXPECT_EQ(check.step, c.step);
    EXPECT_EQ(check.policyError, c.policyError);
}

// Each refused case departs from "Good" in one respect, so the code reported points to one cause.
// The name mismatch is tried from both sides: another host asked for, and another name in the
// certificate. "UnknownCa" presents the good certificate to a client without the CA file.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsCertificateTest,
    testing::Values(
        CertificateCase{"Good", ServerCertificate::Good, true, "localhost", TlsCertificateCheck::Step::Accepted, 0},
        CertificateCase{"GoodByAddress", ServerCertificate::Good, true, "127.0.0.1", TlsCertificateCheck::Step::Accepted, 0},
        CertificateCase{"OtherHost", ServerCertificate::Good, true, "other.example.test",
                        TlsCertificateCheck::Step::Policy, CERT_E_CN_NO_MATCH},
        CertificateCase{"WrongName", ServerCertificate::WrongName, true, "localhost",
                        TlsCertificateCheck::Step::Policy, CERT_E_CN_NO_MATCH},
        CertificateCase{"Expired", ServerCertificate::Expired, true, "localhost", TlsCertificateCheck::Step::Policy,
                        CERT_E_EXPIRED},
        CertificateCase{"UnknownCa", ServerCertificate::Good, false, "localhost", TlsCertificateCheck::Step::Policy,
                        CERT_E_UNTRUSTEDROOT}),
    [](const testing::TestParamInfo<CertificateCase>& info) { return std::string(info.param.name); });

}  // namespace
