// The load driver's CPU lists (its --server-cpus, --fake-cpus and --lane-cpus): what a taskset-style
// list reads as, what it refuses and why, and the short form written back.
#include <gtest/gtest.h>

#include "bench/CpuList.h"

namespace {

struct ListCase {
    const char* text;
    std::vector<int> cpus;
    const char* formatted;  // nullptr: the text itself
};

TEST(CpuList, ReadsTasksetListsAndWritesTheShortForm)
{
    const ListCase cases[] = {
        {"0", {0}, nullptr},
        {"0-5", {0, 1, 2, 3, 4, 5}, nullptr},
        {"0-2,8,10-11", {0, 1, 2, 8, 10, 11}, nullptr},
        {"0-6:2", {0, 2, 4, 6}, "0,2,4,6"},
        {"9,3,3,4", {3, 4, 9}, "3-4,9"},    // sorted, each once
        {"5-5", {5}, "5"},
        {"2-3,3-4", {2, 3, 4}, "2-4"},  // overlapping ranges merge
        {"1023", {1023}, nullptr},
    };
    for (const ListCase& c : cases) {
        std::vector<int> cpus;
        std::string error;
        ASSERT_TRUE(cpulist::Parse(c.text, cpus, error)) << c.text << ": " << error;
        EXPECT_EQ(cpus, c.cpus) << c.text;
        EXPECT_EQ(cpulist::Format(cpus), c.formatted ? c.formatted : c.text);
        EXPECT_EQ(cpulist::FromSet(cpulist::ToSet(cpus)), cpus) << c.text;
    }
}

TEST(CpuList, RefusesMalformedListsWithTheReason)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "\"\" is not a CPU or a range"},
        {"1,", "\"\" is not a CPU or a range"},
        {"1,,2", "\"\" is not a CPU or a range"},
        {"a", "\"a\" is not a CPU or a range"},
        {"-3", "\"-3\" is not a CPU or a range"},
        {"1-", "\"1-\" is not a CPU or a range"},
        {"1 - 3", "\"1 - 3\" is not a CPU or a range"},
        {"0-3:", "\"0-3:\" is not a CPU or a range"},
        {"2:1", "\"2:1\" is not a CPU or a range"},  // a stride needs a range
        {"5-2", "the range 5-2 runs backwards"},
        {"0-4:0", "the range 0-4:0 has a stride of 0"},
        {"1024", "CPU 1024 is past the last one (1023)"},
        {"0-99999999999999999999", "CPU 99999999999999999999 is past the last one (1023)"},
    };
    for (const auto& [text, reason] : cases) {
        std::vector<int> cpus;
        std::string error;
        EXPECT_FALSE(cpulist::Parse(text, cpus, error)) << text;
        EXPECT_EQ(error, reason) << text;
    }
}

}  // namespace
