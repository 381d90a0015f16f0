/*
 * Shortens a text that is too wide by a binary search over its UTF-8 character boundaries.
 */
#include "velmora/foundation/ellipsize.hpp"

#include <cstddef>
#include <vector>

namespace velmora::foundation {

std::string ellipsize(std::string_view text, float width,
                      const std::function<float(std::string_view)>& measure) {
    if (measure(text) <= width) {
        return std::string(text);
    }
    // The character boundaries, then the longest prefix that fits with "…".
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 1; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character: "aé" (61 C3 A9) gives the cuts 0 and 1.
        if ((static_cast<unsigned char>(text[i]) & 0xC0U) != 0x80U) {
            cuts.push_back(i);
        }
    }
    std::size_t lo = 0;
    std::size_t hi = cuts.size() - 1;
    while (lo < hi) {
        // Rounds up so that lo = 0, hi = 1 tries 1; rounding down would repeat 0 forever. Cut 0 is
        // never measured, so a lone "…" may exceed the width.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (measure(std::string(text.substr(0, cuts[mid])) + "…") <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return std::string(text.substr(0, cuts[lo])) + "…";
}

}  // namespace velmora::foundation
