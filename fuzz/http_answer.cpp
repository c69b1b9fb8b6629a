// The processor's HTTP answer, as a differential check of the reader and its parser: both find
// the headers' end at the same place, and an answer with a status line and a body is complete for
// the reader exactly when the parser accepts it.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "gateway/HttpResponse.h"

namespace {

// The only reasons for refusing an answer that the reader takes for whole.
bool ParserMayRefuse(const CHttpResponse& response)
{
    const std::string error = response.GetParseError();
    return error == kTextInvalidResponse || error == kTextEmptyBody || error.rfind("HTTP:", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const HttpCompleteness state = CheckHttpResponse(text);

    CHttpResponse splitter;
    std::list<std::string> headers;
    std::string body;
    splitter.SplitHeaders(text, headers, body);
    const std::size_t end = FindHeaderEnd(text);
    FUZZ_CHECK(end == std::string::npos ? body.empty() : body == text.substr(end));
    FUZZ_CHECK(end != std::string::npos || state == HttpCompleteness::Incomplete ||
               state == HttpCompleteness::TooLarge);

    CHttpResponse response;
    const bool accepted = response.Parse(text);
    if (accepted) {
        FUZZ_CHECK(state == HttpCompleteness::Complete);
        FUZZ_CHECK(!response.m_strBody.empty());
        FUZZ_CHECK(response.m_strBody.size() <= text.size());
    } else if (state == HttpCompleteness::Complete) {
        // A whole answer is refused only for its status line or for having no body.
        FUZZ_CHECK(ParserMayRefuse(response));
    }
    // Once complete, an answer stays complete as more bytes come (unless they pass the cap).
    if (size > 0 && CheckHttpResponse(text.substr(0, size - 1)) == HttpCompleteness::Complete) {
        FUZZ_CHECK(state == HttpCompleteness::Complete || state == HttpCompleteness::TooLarge);
    }
    return 0;
}
