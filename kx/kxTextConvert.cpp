// Byte text to 16-bit text and back, one heap buffer each; any failure leaves the object empty.
#include "kx/kxString.h"

#include <cstring>
#include <new>

kxWideText::kxWideText(const char* bytes, unsigned length) noexcept
{
    if (bytes == nullptr)
        return;
    const std::size_t n = length == kxString::npos ? std::strlen(bytes) : length;
    if (n >= kxString::npos)
        return;
    m_buffer = new (std::nothrow) char16_t[n + 1];
    if (m_buffer == nullptr)
        return;
    for (std::size_t i = 0; i < n; ++i)
        m_buffer[i] = static_cast<unsigned char>(bytes[i]);
    m_buffer[n] = u'\0';
    m_length = static_cast<unsigned>(n);
}

kxWideText::~kxWideText() { delete[] m_buffer; }

namespace {

// Units up to the first 16-bit NUL, or npos when there are more than a 32-bit length can count.
std::size_t WideLength(const char16_t* text)
{
    std::size_t n = 0;
    while (text[n] != u'\0') {
        if (++n >= kxString::npos)
            return kxString::npos;
    }
    return n;
}

}  // namespace

kxNarrowText::kxNarrowText(const char16_t* text, unsigned length) noexcept
{
    if (text == nullptr)
        return;
    const std::size_t n = length == kxString::npos ? WideLength(text) : length;
    if (n >= kxString::npos)
        return;
    m_buffer = new (std::nothrow) char[n + 1];
    if (m_buffer == nullptr)
        return;
    for (std::size_t i = 0; i < n; ++i)
        m_buffer[i] = static_cast<char>(text[i] & 0xFF);
    m_buffer[n] = '\0';
    m_length = static_cast<unsigned>(n);
}

kxNarrowText::~kxNarrowText() { delete[] m_buffer; }
