// WipingString: every buffer it gives up is zeroed first (OPENSSL_cleanse, which the compiler
// cannot drop as a dead store).
#include "platform/WipingString.h"

#include <algorithm>

#include <openssl/crypto.h>

namespace platform {

void WipeString(std::string& text) noexcept
{
    // The spare room past the text belongs to the buffer too: it may hold an older, longer text.
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// A short text is copied out of the source's own bytes, not moved: they are wiped there too.
WipingString::WipingString(std::string&& text) noexcept : std::string(std::move(text)) { WipeString(text); }

void WipingString::Wipe() noexcept { WipeString(*this); }

WipingString& WipingString::Take(const std::string& text)
{
    if (static_cast<const std::string*>(this) == &text) return *this;
    Wipe();
    std::string::operator=(text);
    return *this;
}

WipingString& WipingString::operator=(WipingString&& other) noexcept
{
    if (this == &other) return *this;
    Wipe();
    std::string::operator=(std::move(other));
    other.Wipe();
    return *this;
}

WipingString& WipingString::operator=(std::string&& text) noexcept
{
    if (static_cast<std::string*>(this) == &text) return *this;
    Wipe();
    std::string::operator=(std::move(text));
    WipeString(text);
    return *this;
}

void AppendWiping(std::string& text, std::string_view more)
{
    if (text.size() + more.size() > text.capacity()) {
        std::string larger;
        larger.reserve(std::max(text.size() + more.size(), 2 * text.capacity()));
        larger = text;
        WipeString(text);
        text.swap(larger);
    }
    text.append(more);
}

}  // namespace platform
