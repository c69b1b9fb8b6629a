// Named values for kxString::Evaluate: each occurrence of a name in the statement is replaced by
// its value before the statement is worked.
#pragma once

#include "kx/kxString.h"

struct kxMathVariable {
    kxString name;
    double value = 0;
};
