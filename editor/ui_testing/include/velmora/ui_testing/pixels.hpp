#pragma once

// The end-to-end tests' checks of captured pixels.

#include <gtest/gtest.h>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/image/png.hpp"

namespace velmora::ui_testing {

// The largest difference of one channel between two colours.
[[nodiscard]] int colour_distance(foundation::Rgba a, foundation::Rgba b);

// Whether `got` is within `tolerance` of `want` on each channel, naming both
// when not.
[[nodiscard]] ::testing::AssertionResult near(foundation::Rgba got, foundation::Rgba want,
                                              int tolerance = 3);

// How many pixels of `rect` (in whole pixels, clipped to the picture) lie
// within `tolerance` of `colour`.
[[nodiscard]] int matching_pixels(const image::RgbaImage& picture, const foundation::Rect& rect,
                                  foundation::Rgba colour, int tolerance);

}  // namespace velmora::ui_testing
