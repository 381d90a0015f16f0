#pragma once

#include <cstddef>

// The number of operator new calls this test program has made so far.
std::size_t allocation_count();
