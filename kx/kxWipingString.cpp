// kxWipingString: zeroes the whole buffer (length and spare capacity) before it is released.
#include "kx/kxWipingString.h"

kxWipingString::~kxWipingString()
{
    WipeCapacity();
}
