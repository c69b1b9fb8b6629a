// kxWipingString: a kxString that overwrites its characters with zero bytes before its storage is
// released or its text replaced, for texts that must not linger in freed memory. A text that grows
// by appending may move to a larger buffer unwiped: reserve its room first (build it, then assign).
#pragma once

#include "kx/kxString.h"

class kxWipingString : public kxString {
public:
    using kxString::kxString;
    kxWipingString() = default;
    kxWipingString(const kxWipingString& other) = default;
    kxWipingString(const kxString& other) : kxString(other) {}
    // Each assignment wipes the old text before the new one takes its place.
    kxWipingString& operator=(const kxWipingString& other) { return Take(kxString(other)); }
    kxWipingString& operator=(const kxString& other) { return Take(kxString(other)); }
    kxWipingString& operator=(kxString&& other) { return Take(std::move(other)); }
    kxWipingString& operator=(const std::string& text) { return Take(kxString(text)); }
    kxWipingString& operator=(const char* text) { return Take(kxString(text)); }
    kxWipingString& operator=(const kxString* other) { return Take(kxString(other)); }
    ~kxWipingString() override;

private:
    kxWipingString& Take(kxString&& incoming);
};
