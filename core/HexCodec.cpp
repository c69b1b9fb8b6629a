// Hex text of the point-of-sale protocol (upper case only; any other character reads as 0), the
// selection of login-key material by its mask, and texts for the provider's error numbers.
#include "core/CryptoService.h"

namespace {

std::uint8_t HexDigitValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return static_cast<std::uint8_t>(digit - '0');
    if (digit >= 'A' && digit <= 'F')
        return static_cast<std::uint8_t>(digit - 'A' + 10);
    return 0;
}

}  // namespace

std::uint8_t CHexCodec::HexPairToByte(char high, char low) {
    return static_cast<std::uint8_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
}

std::string CHexCodec::BytesToHex(std::uint32_t length, const std::uint8_t* bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    if (bytes == nullptr)
        return text;
    text.reserve(static_cast<std::size_t>(length) * 2);
    for (std::uint32_t i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

void CHexCodec::DecodePairs(const std::string& text, std::size_t count, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = HexPairToByte(text[2 * i], text[2 * i + 1]);
}

std::string SelectMaskedChars(const std::string& text, const std::uint8_t* mask) {
    std::string selected;
    selected.reserve(text.size());  // no reallocation leaves a stray copy of the material behind
    for (std::size_t i = 0; i < text.size(); ++i)
        if (mask[i] != 1)
            selected.push_back(text[i]);
    return selected;
}

std::string GetSystemErrorText(std::uint32_t code) { return platform::CryptoErrorText(code); }
