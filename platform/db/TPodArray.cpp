/*
 * Hands out an array's memory and takes it back, keeping small blocks on the heap and, on Linux,
 * large ones in anonymous mappings. No block records its kind: Reallocate and Free infer it from
 * the byte count, so callers must pass the current capacity. When memory runs out, Reallocate
 * throws before releasing the old block, which stays valid.
 */
#include "platform/db/TPodArray.h"

#include <algorithm>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace TPodBlock {

#if defined(__linux__)
namespace {

size_t PageBytes() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

size_t MappedLength(size_t bytes) {
    const size_t page = PageBytes();
    return (bytes + page - 1) / page * page;
}

// Judged by the length in pages: an array's capacity in bytes may fall a
// few bytes short of the pages it was given.
bool Mapped(size_t bytes) {
    return MappedLength(bytes) >= MappedBytes;
}

}  // namespace

void* Reallocate(void* block, size_t oldBytes, size_t& bytes) {
    if (bytes == 0) {
        Free(block, oldBytes);
        return nullptr;
    }
    const bool wasMapped = block && Mapped(oldBytes);
    if (!Mapped(bytes)) {
        if (!wasMapped) {
            void* p = std::realloc(block, bytes);
            if (!p)
                throw std::bad_alloc();
            return p;
        }
        void* p = std::malloc(bytes);
        if (!p)
            throw std::bad_alloc();
        // Only a shrinking mapped block gets here, so the new length lies within the old pages.
        std::memcpy(p, block, bytes);
        Free(block, oldBytes);
        return p;
    }
    // The caller learns the rounded length and can use the whole last page: with 4096-byte pages,
    // 1,050,000 becomes 1,052,672.
    bytes = MappedLength(bytes);
    if (wasMapped) {
        void* p = mremap(block, MappedLength(oldBytes), bytes, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return p;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    if (block)
        std::memcpy(p, block, std::min(oldBytes, bytes));
    std::free(block);
    return p;
}

void Free(void* block, size_t bytes) {
    if (!block)
        return;
    if (Mapped(bytes))
        munmap(block, MappedLength(bytes));
    else
        std::free(block);
}

#else

// Everything is on the heap here, so sizes don't matter for freeing and `bytes` stays as
// requested.
void* Reallocate(void* block, size_t, size_t& bytes) {
    if (bytes == 0) {
        std::free(block);
        return nullptr;
    }
    void* p = std::realloc(block, bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void Free(void* block, size_t) {
    std::free(block);
}

#endif

}  // namespace TPodBlock
