// kxException: the one exception type of the in-house utility library, thrown by value; its whole
// state is the message, formatted at the throw site.
#pragma once

#include <cstdarg>

#include "kx/kxString.h"

class kxException {
public:
    // The message is the printf-style result; empty when the format is null or formatting fails.
    explicit kxException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The message is a copy of the text as it is: a '%' in it is never read as a format.
    explicit kxException(const kxString& message);
    kxException(const kxException& other) = default;
    kxException& operator=(const kxException& other) = default;
    ~kxException() = default;

    const kxString& GetMessage() const { return m_message; }

private:
    kxString m_message;
};
