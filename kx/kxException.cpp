// kxException: message by printf-style formatting, or a message text copied as it is.
#include "kx/kxException.h"

kxException::kxException(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_message.FormatV(format, args);  // never throws; a failure leaves the message empty
    va_end(args);
}

kxException::kxException(const kxString& message) : m_message(message) {}
