// The test program's own operator new and delete, on malloc and free, with the watch's search in
// every delete. Aligned forms are left to the library: nothing watched is over-aligned.
#include "tests/core/FreedMemoryWatch.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Counts the heap blocks that still hold a chosen text when they are deleted. An open watch
// publishes a pointer to its own string here, and the operator delete forms below go through
// Release, which searches before freeing. While the pointer is null, blocks are freed unsearched.
std::atomic<const std::string*> g_watched{nullptr};
std::atomic<int> g_blocksHoldingText{0};

void* Allocate(std::size_t size)
{
    // malloc(0) may return null, which would look like a failure, so an empty request takes one
    // byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void Release(void* block, std::size_t size) noexcept
{
    if (block == nullptr) return;
    if (const std::string* text = g_watched.load(); text != nullptr) {
        const char* bytes = static_cast<const char*>(block);
        // Adds one per block, however often the text occurs in it.
        if (std::search(bytes, bytes + size, text->begin(), text->end()) != bytes + size) ++g_blocksHoldingText;
    }
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
// No size arrives here, so the whole usable block is searched, which can exceed the bytes
// requested.
void operator delete(void* block) noexcept { Release(block, block ? malloc_usable_size(block) : 0); }
void operator delete[](void* block) noexcept { Release(block, block ? malloc_usable_size(block) : 0); }
void operator delete(void* block, std::size_t size) noexcept { Release(block, size); }
void operator delete[](void* block, std::size_t size) noexcept { Release(block, size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block, block ? malloc_usable_size(block) : 0); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block, block ? malloc_usable_size(block) : 0); }

namespace core_test {

FreedMemoryWatch::FreedMemoryWatch(std::string text) : m_text(std::move(text))
{
    g_blocksHoldingText = 0;
    g_watched = &m_text;
}

// Runs before m_text is destroyed, so the string's own buffer is not counted and no dangling
// pointer stays published.
FreedMemoryWatch::~FreedMemoryWatch() { g_watched = nullptr; }

int FreedMemoryWatch::BlocksHoldingText() const { return g_blocksHoldingText.load(); }

}  // namespace core_test
