// kxException: the formatted and the copied message, copies that keep it, and a null format.
#include <gtest/gtest.h>

#include "kx/kxException.h"

// One test hands a null format over on purpose.
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

[[noreturn]] void ThrowMissing(const char* name, int index)
{
    throw kxException("File \"%s\" not found (index %d).", name, index);
}

TEST(kxException, FormatBecomesTheMessage)
{
    try {
        ThrowMissing("a.ini", 3);
        FAIL() << "nothing thrown";
    } catch (const kxException& e) {
        EXPECT_EQ(e.GetMessage().Str(), "File \"a.ini\" not found (index 3).");
    }
}

TEST(kxException, FormatWithoutPercentIsKeptUnchanged)
{
    EXPECT_EQ(kxException("Plain text, no conversions.").GetMessage().Str(), "Plain text, no conversions.");
}

TEST(kxException, MessageTextIsCopiedNeverReadAsAFormat)
{
    const kxString path("/tmp/100%s%n%d/x.ini");
    const kxException e(path);
    EXPECT_EQ(e.GetMessage().Str(), "/tmp/100%s%n%d/x.ini");
}

TEST(kxException, CopyOfCaughtExceptionHoldsTheSameMessage)
{
    kxException copy(kxString("unset"));
    try {
        try {
            throw kxException("step %d failed", 2);
        } catch (kxException& inner) {
            throw kxException(inner);  // a handler passing a copy on
        }
    } catch (kxException& outer) {
        copy = outer;
    }
    EXPECT_EQ(copy.GetMessage().Str(), "step 2 failed");
}

TEST(kxException, NullFormatCarriesAnEmptyMessage)
{
    const char* none = nullptr;
    EXPECT_THROW(throw kxException(none), kxException);
    EXPECT_TRUE(kxException(none).GetMessage().IsEmpty());
}

}  // namespace
