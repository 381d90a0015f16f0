#pragma once

#include <cstddef>

namespace velmora::test_support {

// The number of operator new calls this test program has made so far.
// Counted only in a program that links `velmora_allocation_count`, whose
// operator new and delete replace the standard library's.
[[nodiscard]] std::size_t allocation_count();

}  // namespace velmora::test_support
