// Requests cut from the received bytes at ETX, within the 32767-byte request buffer.
#include "server/RequestFramer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct FramingCase {
    const char* name;
    std::vector<std::string> receives;  // one entry per receive
    std::vector<std::string> requests;  // handled, in order
    std::size_t pending;                // bytes kept for the next request
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

std::string Chars(std::size_t n, char c = 'a') { return std::string(n, c); }

std::vector<FramingCase> Cases()
{
    const std::size_t max = CRequestFramer::kMaxRequest;
    return {
        {"TwoInOneReceive", {"first\x03second\x03"}, {"first", "second"}, 0},
        {"SplitOverReceives", {"fir", "st", "\x03"}, {"first"}, 0},
        {"EmptyRequest", {"\x03"}, {""}, 0},
        {"TailKeptForNext", {"one\x03tw"}, {"one"}, 2},
        {"ExactlyFullThenEtx", {Chars(max) + "\x03"}, {Chars(max)}, 0},
        {"FullThenOtherByteIsLost", {Chars(max) + "Zrest\x03"}, {Chars(max), "rest"}, 0},
        {"FullAcrossReceives", {Chars(max - 1), "bZc"}, {Chars(max - 1) + "b"}, 1},
        {"TextEndsAtNul", {std::string("ab\0cd\x03", 6)}, {"ab"}, 0},
    };
}

class RequestFramerTest : public testing::TestWithParam<FramingCase> {};

TEST_P(RequestFramerTest, CutsRequestsAtEtxWithinTheBuffer)
{
    const FramingCase& c = GetParam();
    CRequestFramer framer;
    std::vector<std::string> handled;
    for (const std::string& receive : c.receives) {
        framer.Feed(receive.data(), receive.size(), [&](const std::string& request) { handled.push_back(request); });
    }
    EXPECT_EQ(handled, c.requests);
    EXPECT_EQ(framer.PendingSize(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(Framing, RequestFramerTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

}  // namespace
