// A default-priority static of another unit that reads the library's constants while it is built,
// as an application's global service objects do at load.
#include "kxEarlyStatic.h"

namespace {

EarlyReading ReadNow()
{
    EarlyReading reading;
    reading.trueText = kxString::TrueText.Str();
    reading.whitespace = kxString::Whitespace.Str();
    reading.divideOp = kxString::DivideOp.Str();
    reading.trueWords = kxString::TrueWords.size();
    reading.yesIsTrue = kxString("yes").IsTrue();
    return reading;
}

const EarlyReading g_reading = ReadNow();

}  // namespace

const EarlyReading& ReadingAtLoad() { return g_reading; }
