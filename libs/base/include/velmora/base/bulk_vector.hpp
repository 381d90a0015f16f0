#pragma once

// A vector for large buffers that a read fills at once. Its resize leaves new
// elements uninitialised, and a block of 2 MiB or more is aligned to 2 MiB
// and offered to the kernel for transparent huge pages: faulting in and first
// touching a large buffer 4 KiB at a time costs far more than the read.

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmora::base {

template <class T>
class BulkAllocator {
  public:
    using value_type = T;

    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    BulkAllocator() noexcept = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) noexcept {}  // NOLINT: rebinding conversion

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePage) {
            return std::allocator<T>().allocate(n);
        }
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        if (rounded < bytes) {
            throw std::bad_array_new_length();
        }
        void* block = std::aligned_alloc(kHugePage, rounded);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        // Advice only: without huge pages the block works as it is.
        (void)::madvise(block, rounded, MADV_HUGEPAGE);
        return static_cast<T*>(block);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kHugePage) {
            std::allocator<T>().deallocate(p, n);
        } else {
            std::free(p);
        }
    }

    // Construction without arguments default-initialises, so resize leaves
    // the new elements as they are; everything else is forwarded.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        std::construct_at(p, std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const BulkAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

}  // namespace velmora::base
