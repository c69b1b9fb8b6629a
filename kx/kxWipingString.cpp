// kxWipingString: zeroes the whole buffer (length and spare capacity) before it is released.
#include "kx/kxWipingString.h"

kxWipingString::~kxWipingString()
{
    WipeCapacity();
}

kxWipingString& kxWipingString::Take(kxString&& incoming)
{
    kxString text(std::move(incoming));  // a copy first: the source may be this text
    WipeCapacity();
    kxString::operator=(std::move(text));  // hands the zeroed buffer to the temporary
    return *this;
}
