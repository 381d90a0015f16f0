#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>

#include "velmora/base/bulk_vector.hpp"

namespace {

using velmora::base::BulkAllocator;
using velmora::base::BulkVector;

constexpr std::size_t kHugeFloats = BulkAllocator<float>::kHugePage / sizeof(float);

// Growth and shrinking across the huge-page threshold hand every block back
// through the path it came from (the sanitizer build reports a mismatch),
// and the values survive each move.
TEST(BulkVector, KeepsValuesAcrossTheHugePageThreshold) {
    BulkVector<std::uint32_t> values(1000);
    std::iota(values.begin(), values.end(), 0u);
    for (const std::size_t size :
         {kHugeFloats - 1, kHugeFloats, 3 * kHugeFloats + 5, std::size_t{10}}) {
        SCOPED_TRACE(size);
        const std::size_t kept = std::min(values.size(), size);
        values.resize(size);
        values.shrink_to_fit();
        for (std::size_t i = 0; i < kept; i += 997) {
            ASSERT_EQ(values[i], i);
        }
        std::iota(values.begin(), values.end(), 0u);
    }
}

TEST(BulkVector, LargeBlocksAreHugePageAligned) {
    BulkVector<float> values;
    values.reserve(kHugeFloats);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % BulkAllocator<float>::kHugePage,
              0u);
}

}  // namespace
