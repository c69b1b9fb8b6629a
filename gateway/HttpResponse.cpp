// The processor's HTTP answer: completeness of a received text, de-chunking, status line and body.
// Read by searching lines, never by a general HTTP library: the answer is small and its form fixed.
#include "gateway/HttpResponse.h"

#include <cctype>
#include <climits>
#include <cstdint>

#include <openssl/crypto.h>

#include "core/TextHelpers.h"
#include "platform/WipingString.h"

namespace {

const std::string kContentLengthName = "CONTENT-LENGTH:";
const std::string kTransferEncodingName = "TRANSFER-ENCODING:";

bool StartsWithIgnoringCase(const std::string& line, const std::string& upperName)
{
    if (line.size() < upperName.size()) return false;
    for (std::size_t i = 0; i < upperName.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != upperName[i]) return false;
    }
    return true;
}

// Decimal digits from pos after blanks and tabs; saturates at INT_MAX, 0 when there are none.
int ReadDecimal(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    std::int64_t value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        value = value * 10 + (text[pos] - '0');
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

// The one line rule of the answer, for the completeness test and the parser alike: the line from
// pos to the next LF with every CR left out (so "\r\r\n" is an empty line); npos in next when no
// LF has arrived yet.
std::string TakeLine(const std::string& text, std::size_t pos, std::size_t& next)
{
    const std::size_t eol = text.find('\n', pos);
    next = eol == std::string::npos ? std::string::npos : eol + 1;
    std::string line;
    for (std::size_t i = pos; i < text.size() && i != eol; ++i) {
        if (text[i] != '\r') line += text[i];
    }
    return line;
}

// A chunk-size line: hex digits, then nothing but blanks or an extension after ';'.
HttpCompleteness ReadChunkSize(const std::string& line, std::size_t maxBytes, std::size_t& size)
{
    std::size_t pos = 0;
    size = 0;
    for (; pos < line.size() && std::isxdigit(static_cast<unsigned char>(line[pos])); ++pos) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[pos])));
        size = size * 16 + static_cast<std::size_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        if (size > maxBytes) return HttpCompleteness::TooLarge;
    }
    if (pos == 0) return HttpCompleteness::Malformed;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos < line.size() && line[pos] != ';') return HttpCompleteness::Malformed;
    return HttpCompleteness::Complete;
}

// The trailer after the last chunk ends at its empty line; end is set to the position after it.
HttpCompleteness ScanTrailer(const std::string& text, std::size_t pos, std::size_t* end)
{
    for (;;) {
        std::size_t next;
        const std::string line = TakeLine(text, pos, next);
        if (next == std::string::npos) return HttpCompleteness::Incomplete;
        if (line.empty()) {
            if (end) *end = next;
            return HttpCompleteness::Complete;
        }
        pos = next;
    }
}

// Walks a chunked body from pos; appends the chunks' data to data when it is given, and sets end
// (when given) to the position after the body's last line.
HttpCompleteness ScanChunked(const std::string& text, std::size_t pos, std::size_t maxBytes, std::string* data,
                             std::size_t* end = nullptr)
{
    for (;;) {
        std::size_t next;
        const std::string line = TakeLine(text, pos, next);
        if (next == std::string::npos) return HttpCompleteness::Incomplete;
        std::size_t size;
        const HttpCompleteness sizeRead = ReadChunkSize(line, maxBytes, size);
        if (sizeRead != HttpCompleteness::Complete) return sizeRead;
        if (size == 0) return ScanTrailer(text, next, end);
        const std::size_t dataEnd = next + size;  // the chunk's data is text[next, dataEnd)
        if (text.size() < dataEnd + 1) return HttpCompleteness::Incomplete;
        std::size_t after = dataEnd + 1;
        if (text[dataEnd] == '\r') {
            if (text.size() < dataEnd + 2) return HttpCompleteness::Incomplete;
            if (text[dataEnd + 1] != '\n') return HttpCompleteness::Malformed;
            after = dataEnd + 2;
        } else if (text[dataEnd] != '\n') {
            return HttpCompleteness::Malformed;
        }
        if (data) {
            if (data->size() + size > maxBytes) return HttpCompleteness::TooLarge;
            data->append(text, next, size);
        }
        pos = after;
    }
}

const std::string kConnectionName = "CONNECTION:";

// The comma-separated options of a header line's value, in lower case, blanks dropped.
bool HasHeaderOption(const std::string& line, std::size_t nameLength, const std::string& option)
{
    std::string item;
    for (std::size_t i = nameLength; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ',') {
            if (item == option) return true;
            item.clear();
        } else if (line[i] != ' ' && line[i] != '\t') {
            item += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
        }
    }
    return false;
}

// What the header lines announce about the body and the connection.
struct BodyFraming {
    bool chunked = false;
    bool hasLength = false;
    int length = 0;  // the last Content-Length line counts
    bool connectionClose = false;      // "Connection: close"
    bool connectionKeepAlive = false;  // "Connection: keep-alive" (what an HTTP/1.0 answer needs)
};

void NoteHeaderLine(const std::string& line, BodyFraming& framing)
{
    if (IsContentLengthLine(line)) {
        framing.hasLength = true;
        framing.length = GetContentLength(line);
    }
    if (IsChunkedEncodingLine(line)) framing.chunked = true;
    if (StartsWithIgnoringCase(line, kConnectionName)) {
        framing.connectionClose |= HasHeaderOption(line, kConnectionName.size(), "close");
        framing.connectionKeepAlive |= HasHeaderOption(line, kConnectionName.size(), "keep-alive");
    }
}

// Whether the connection may carry another request after this whole answer: HTTP/1.1 keeps it
// unless told "close", HTTP/1.0 only when told "keep-alive"; and the answer's end must be known from
// its framing and be the end of the text, or bytes of something else would be read as the next answer.
bool LeavesConnectionReusable(const std::string& text, const std::string& statusLine, std::size_t bodyStart,
                              const BodyFraming& framing)
{
    const bool http11 = statusLine.rfind("HTTP/1.1 ", 0) == 0;
    const bool http10 = statusLine.rfind("HTTP/1.0 ", 0) == 0;
    if (framing.connectionClose || !(http11 || (http10 && framing.connectionKeepAlive))) return false;
    std::size_t end = std::string::npos;
    if (framing.chunked) {
        ScanChunked(text, bodyStart, kMaxHttpResponseBytes, nullptr, &end);
    } else if (framing.hasLength) {
        end = bodyStart + static_cast<std::size_t>(framing.length);
    }
    return end == text.size();
}

// The header lines up to the first empty line; the position after its LF, or npos.
std::size_t ScanHeaders(const std::string& text, std::list<std::string>* headers, BodyFraming& framing)
{
    std::size_t pos = 0;
    for (;;) {
        std::size_t next;
        std::string line = TakeLine(text, pos, next);
        if (next == std::string::npos) {
            // A line without its LF is listed too, but the headers have not ended.
            if (headers && !line.empty()) headers->push_back(std::move(line));
            return std::string::npos;
        }
        pos = next;
        if (line.empty()) return pos;
        NoteHeaderLine(line, framing);
        if (headers) headers->push_back(std::move(line));
    }
}

// Where the answer stands, given where its headers end and what they announce.
HttpCompleteness CheckBody(const std::string& text, std::size_t bodyStart, const BodyFraming& framing,
                           std::size_t maxBytes)
{
    if (text.size() > maxBytes) return HttpCompleteness::TooLarge;
    if (bodyStart == std::string::npos) return HttpCompleteness::Incomplete;
    // Chunked coding wins over a Content-Length, as HTTP/1.1 requires.
    if (framing.chunked) return ScanChunked(text, bodyStart, maxBytes, nullptr);
    const std::size_t expected = static_cast<std::size_t>(framing.length);
    if (expected > maxBytes || bodyStart + expected > maxBytes) return HttpCompleteness::TooLarge;
    return text.size() - bodyStart >= expected ? HttpCompleteness::Complete : HttpCompleteness::Incomplete;
}

// The reason a text that is not complete cannot be parsed.
const char* NotCompleteText(HttpCompleteness state)
{
    switch (state) {
    case HttpCompleteness::TooLarge: return kTextResponseTooLarge;
    case HttpCompleteness::Malformed: return kTextInvalidChunked;
    default: return kTextIncompleteResponse;
    }
}

}  // namespace

bool IsContentLengthLine(const std::string& line)
{
    if (line.empty() || (line[0] != 'c' && line[0] != 'C')) return false;
    return StartsWithIgnoringCase(line, kContentLengthName);
}

int GetContentLength(const std::string& line)
{
    return ReadDecimal(line, kContentLengthName.size());
}

bool IsChunkedEncodingLine(const std::string& line)
{
    if (!StartsWithIgnoringCase(line, kTransferEncodingName)) return false;
    std::string value = line.substr(kTransferEncodingName.size());
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value.find("chunked") != std::string::npos;
}

std::size_t FindHeaderEnd(const std::string& text)
{
    BodyFraming framing;
    return ScanHeaders(text, nullptr, framing);
}

HttpCompleteness CheckHttpResponse(const std::string& text, std::size_t maxBytes)
{
    if (text.size() > maxBytes) return HttpCompleteness::TooLarge;
    BodyFraming framing;
    const std::size_t bodyStart = ScanHeaders(text, nullptr, framing);
    return CheckBody(text, bodyStart, framing, maxBytes);
}

bool DechunkBody(const std::string& chunked, std::string& data, std::size_t maxBytes)
{
    data.clear();
    return ScanChunked(chunked, 0, maxBytes, &data) == HttpCompleteness::Complete;
}

CHttpResponse::~CHttpResponse()
{
    platform::WipeString(m_strBody);
}

void CHttpResponse::Reset()
{
    m_nStatusCode = 0;
    m_bConnectionReusable = false;
    platform::WipeString(m_strBody);
    m_strParseError.clear();
}

int CHttpResponse::SplitHeaders(const std::string& text, std::list<std::string>& headers, std::string& body)
{
    headers.clear();
    body.clear();
    BodyFraming framing;
    const std::size_t bodyStart = ScanHeaders(text, &headers, framing);
    if (bodyStart != std::string::npos) body = MidFrom(text, static_cast<int>(bodyStart));
    return static_cast<int>(headers.size());
}

bool CHttpResponse::Parse(const std::string& text)
{
    m_bConnectionReusable = false;
    std::list<std::string> headers;
    BodyFraming framing;
    const std::size_t bodyStart = ScanHeaders(text, &headers, framing);
    if (headers.empty() || headers.front().rfind("HTTP/", 0) != 0) {
        m_strParseError = kTextInvalidResponse;
        return false;
    }
    m_nStatusCode = ReadDecimal(MidCount(headers.front(), 9, 3), 0);
    // Only what the reader takes for a whole answer is accepted: both go by the same scan.
    const HttpCompleteness state = CheckBody(text, bodyStart, framing, kMaxHttpResponseBytes);
    if (state != HttpCompleteness::Complete) {
        m_strParseError = NotCompleteText(state);
        return false;
    }
    m_bConnectionReusable = LeavesConnectionReusable(text, headers.front(), bodyStart, framing);
    std::string body = MidFrom(text, static_cast<int>(bodyStart));
    if (framing.chunked) {
        std::string data;
        const bool dechunked = DechunkBody(body, data);
        body.swap(data);
        platform::WipeString(data);
        if (!dechunked) {
            platform::WipeString(body);
            m_strParseError = kTextInvalidChunked;
            return false;
        }
    } else if (framing.hasLength && body.size() > static_cast<std::size_t>(framing.length)) {
        const std::size_t length = static_cast<std::size_t>(framing.length);
        OPENSSL_cleanse(body.data() + length, body.size() - length);
        body.resize(length);
    }
    if (body.empty()) {
        // A status other than 200 says more to the lane than the missing body does.
        m_strParseError = m_nStatusCode == 200 ? kTextEmptyBody : "HTTP:" + IntToText(m_nStatusCode);
        return false;
    }
    m_strBody.swap(body);
    return true;
}
