// A watch over the memory this test program gives back: while a watch is open, every block
// released through operator delete is searched for the watched text just before it goes back to
// the heap (it is still allocated then, so the search is sound under the sanitizers too).
#pragma once

#include <string>

namespace core_test {

class FreedMemoryWatch {
public:
    explicit FreedMemoryWatch(std::string text);  // one watch at a time
    ~FreedMemoryWatch();
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

    int BlocksHoldingText() const;  // released blocks that still held the text, so far

private:
    std::string m_text;
};

}  // namespace core_test
