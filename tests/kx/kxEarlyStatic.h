// What a static of another unit saw of the library's constants while it was being built.
#pragma once

#include <cstddef>
#include <string>

#include "kx/kxString.h"

struct EarlyReading {
    std::string trueText;
    std::string whitespace;
    std::string divideOp;
    std::size_t trueWords = 0;
    bool yesIsTrue = false;
};

const EarlyReading& ReadingAtLoad();
