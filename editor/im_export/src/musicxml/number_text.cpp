/*
 * Turns the text of XML values into numbers, all or nothing: a character left over, an empty text
 * or a value out of range gives no number instead of a partial one.
 */
#include "velmora/im_export/musicxml/number_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace velmora::im_export::musicxml {

namespace {

// Drops one leading "+", which std::from_chars refuses.
std::string_view without_plus(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    return text;
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    text = without_plus(text);
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Unread characters refuse the whole text: "12.5" stops at the "." and gives nothing, as does
    // "4294967296", which overflows.
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_tempo(std::string_view text) {
    const std::string_view digits = without_plus(text);
    // "+-5" is no number; std::from_chars would read the "-".
    if (digits.size() != text.size() && digits.starts_with('-')) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    // std::from_chars also reads "inf" and "nan", so finiteness is tested apart; zero and negative
    // values are refused too.
    if (digits.empty() || error != std::errc{} || stop != end || !std::isfinite(value) ||
        !(value > 0.0)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace velmora::im_export::musicxml
