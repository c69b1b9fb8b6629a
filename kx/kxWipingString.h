// kxWipingString: a kxString that overwrites its characters with zero bytes before its storage is
// released, for texts that must not linger in freed memory.
#pragma once

#include "kx/kxString.h"

class kxWipingString : public kxString {
public:
    using kxString::kxString;
    kxWipingString() = default;
    kxWipingString(const kxWipingString& other) = default;
    kxWipingString(const kxString& other) : kxString(other) {}
    kxWipingString& operator=(const kxWipingString& other) = default;
    using kxString::operator=;
    ~kxWipingString() override;
};
