#include "velmora/test_support/allocation_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// The program's operator new and delete, counting every allocation. Kept in a
// file of their own, so that no caller inlines them, and outside the unit's
// library, so that only the programs asking for the count replace them.
namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

std::size_t velmora::test_support::allocation_count() {
    return allocations.load();
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
