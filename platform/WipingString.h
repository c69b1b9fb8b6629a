// WipingString: a std::string that overwrites its whole buffer (text and spare room) with zero
// bytes before the buffer is released or its text replaced by an assignment, for texts that held
// a request's clear text, card data or a secret. Growing it through std::string's own operations
// (append, insert) may still move the text to a larger buffer unwiped: build such a text in a
// local WipingString with its room reserved first, or assign it whole.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace platform {

class WipingString : public std::string {
public:
    WipingString() = default;
    WipingString(const std::string& text) : std::string(text) {}
    WipingString(std::string&& text) noexcept;
    WipingString(const char* text) : std::string(text) {}
    WipingString(const char* text, size_type length) : std::string(text, length) {}
    WipingString(const WipingString& other) = default;
    WipingString(WipingString&& other) noexcept : std::string(std::move(other)) { other.Wipe(); }
    ~WipingString() { Wipe(); }

    WipingString& operator=(const WipingString& other) { return Take(other); }
    WipingString& operator=(WipingString&& other) noexcept;
    WipingString& operator=(const std::string& text) { return Take(text); }
    WipingString& operator=(std::string&& text) noexcept;
    WipingString& operator=(const char* text) { return Take(std::string(text)); }

    // Zeroes the whole buffer and leaves the text empty; the buffer stays.
    void Wipe() noexcept;

private:
    WipingString& Take(const std::string& text);
};

// Zeroes a plain string's whole buffer and leaves it empty (for locals that cannot be a WipingString).
void WipeString(std::string& text) noexcept;
// Appends; when the text must move to a larger buffer, the buffer it leaves is wiped.
void AppendWiping(std::string& text, std::string_view more);

}  // namespace platform
