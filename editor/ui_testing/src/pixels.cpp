/*
 * Compares colours and counts matching pixels in a picture, with a tolerance that applies to each
 * channel.
 */
#include "velmora/ui_testing/pixels.hpp"

#include <algorithm>
#include <cstdlib>

#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::ui_testing {

// The largest difference of the three channels, not their sum: (10,20,30) and (12,25,29) are 5
// apart. Alpha is ignored.
int colour_distance(foundation::Rgba a, foundation::Rgba b) {
    return std::max({std::abs(int{a.r} - int{b.r}), std::abs(int{a.g} - int{b.g}),
                     std::abs(int{a.b} - int{b.b})});
}

::testing::AssertionResult near(foundation::Rgba got, foundation::Rgba want, int tolerance) {
    if (colour_distance(got, want) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << int{got.r} << "," << int{got.g} << "," << int{got.b} << ") is not ("
           << int{want.r} << "," << int{want.g} << "," << int{want.b} << ") within " << tolerance;
}

int matching_pixels(const image::RgbaImage& picture, const foundation::Rect& rect,
                    foundation::Rgba colour, int tolerance) {
    // The rectangle is cut to the picture, so no pixel outside is read. Fractions are dropped and
    // the far edge is left out: x from 2.7 to 5.9 covers columns 2 to 4. An empty rectangle
    // matches nothing.
    const int x0 = std::max(0, static_cast<int>(rect.min.x));
    const int y0 = std::max(0, static_cast<int>(rect.min.y));
    const int x1 = std::min(static_cast<int>(picture.width), static_cast<int>(rect.max.x));
    const int y1 = std::min(static_cast<int>(picture.height), static_cast<int>(rect.max.y));
    int matching = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            matching += colour_distance(pixel_at(picture, x, y), colour) <= tolerance ? 1 : 0;
        }
    }
    return matching;
}

}  // namespace velmora::ui_testing
