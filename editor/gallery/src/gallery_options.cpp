/*
 * Reads a gallery program's command line into GalleryOptions. The capture options are parsed
 * first, by their own parser over the same arguments; then one pass picks out the scene, the probe
 * file and the window size by prefix. A later duplicate replaces an earlier one, and a window size
 * that does not parse ends the pass with an empty result.
 */
#include "velmora/gallery/gallery_options.hpp"

#include <charconv>

namespace velmora::gallery {

namespace {

constexpr int kMaxSide = 16384;

std::optional<int> side(std::string_view digits) {
    int v = 0;
    // The empty test has to come first, as front() needs a character.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') {
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // from_chars stops at the first non-digit, so "80a" fails on end, and a number too large for
    // int fails on ec.
    if (ec != std::errc() || end != digits.data() + digits.size() || v < 1 || v > kMaxSide) {
        return std::nullopt;
    }
    return v;
}

}  // namespace

std::optional<ImVec2> parse_window_size(std::string_view text) {
    // Splits at the first x: "800x600" gives 800 and 600, while "8x6x4" fails because "6x4" is no
    // whole number.
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<int> w = side(text.substr(0, x));
    const std::optional<int> h = side(text.substr(x + 1));
    if (!w || !h) {
        return std::nullopt;
    }
    return ImVec2(static_cast<float>(*w), static_cast<float>(*h));
}

std::optional<GalleryOptions> parse_gallery_options(std::span<const std::string> args,
                                                    std::ostream& report) {
    GalleryOptions out;
    out.capture = capture::parse_capture_options(args, report);
    for (const std::string& a : args) {
        if (a.starts_with(kSceneOption)) {
            out.scene = a.substr(kSceneOption.size());
        } else if (a.starts_with(kProbeOutOption)) {
            out.probe_out = std::filesystem::path(a.substr(kProbeOutOption.size()));
        } else if (a.starts_with(kWindowSizeOption)) {
            out.window_size =
                parse_window_size(std::string_view(a).substr(kWindowSizeOption.size()));
            if (!out.window_size) {
                report << "velmora gallery: bad " << a << "; use WxH\n";
                return std::nullopt;
            }
        }
    }
    return out;
}

}  // namespace velmora::gallery
