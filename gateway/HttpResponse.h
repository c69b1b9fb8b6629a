// Reading the processor's HTTP answer without a socket: when a received text is complete (by
// Content-Length, chunked coding or the empty line), de-chunking, and the status code and body.
// Every answer is capped so that a misbehaving host cannot make a worker grow without bound.
#pragma once

#include <cstddef>
#include <list>
#include <string>

// The largest answer text accepted from the processor, headers included.
inline constexpr std::size_t kMaxHttpResponseBytes = 1024 * 1024;

// Where a received answer text stands.
enum class HttpCompleteness {
    Incomplete,  // more bytes are needed
    Complete,    // the whole answer is there
    TooLarge,    // the text, its Content-Length or a chunk size passes the cap
    Malformed,   // a chunked body that cannot be read; more bytes would not help
};

class CHttpResponse {
public:
    CHttpResponse() = default;
    virtual ~CHttpResponse();  // wipes the body: the processor's answer carries card data
    CHttpResponse(const CHttpResponse&) = default;
    CHttpResponse& operator=(const CHttpResponse&) = default;

    void Reset();  // status 0, no body (wiped), no parse failure
    // Header lines (CR dropped, empty lines never listed) and the text after the first empty line.
    int SplitHeaders(const std::string& text, std::list<std::string>& headers, std::string& body);
    // Status and body of a complete answer (CheckHttpResponse says Complete: the same rule); a
    // chunked body is de-chunked, a body longer than its Content-Length is cut.
    bool Parse(const std::string& text);
    // Why the last Parse failed, as the text for the lane's reply ("" after success).
    std::string GetParseError() const { return m_strParseError; }
    // After a Parse that found a whole answer: the connection may carry another request (the
    // answer keeps it open, and its end, known from its framing, is the end of the text).
    bool IsConnectionReusable() const { return m_bConnectionReusable; }

    int m_nStatusCode = 0;
    std::string m_strBody;

private:
    std::string m_strParseError;
    bool m_bConnectionReusable = false;
};

bool IsContentLengthLine(const std::string& line);
// The announced length; a value past the int range is read as the int maximum (always too large).
int GetContentLength(const std::string& line);
// True for a "Transfer-Encoding:" header line (any case) whose value names the chunked coding.
bool IsChunkedEncodingLine(const std::string& line);

// Where the headers end: the position after the LF of the first empty line (CR never counts, so
// "\r\r\n" ends them), npos when they have not ended. The completeness rule and Parse both use it.
std::size_t FindHeaderEnd(const std::string& text);
// The completeness rule over a received text, bounded by maxBytes.
HttpCompleteness CheckHttpResponse(const std::string& text, std::size_t maxBytes = kMaxHttpResponseBytes);
// The data of a chunked body (chunks joined, trailer dropped); false when it is cut short or malformed.
bool DechunkBody(const std::string& chunked, std::string& data, std::size_t maxBytes = kMaxHttpResponseBytes);

// Failure texts of the answer reading.
inline constexpr const char* kTextResponseTooLarge = "Response from Host too large.";
inline constexpr const char* kTextInvalidResponse = "Invalid HTTP response from Host.";
inline constexpr const char* kTextEmptyBody = "Empty response body from Host.";
inline constexpr const char* kTextInvalidChunked = "Invalid chunked body from Host.";
inline constexpr const char* kTextIncompleteResponse = "Incomplete response from Host.";
inline constexpr int kCodeResponseTooLarge = 3007;
