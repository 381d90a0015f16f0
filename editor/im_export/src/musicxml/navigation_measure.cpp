/*
 * Gathers what the tags of one measure say about playing order. The `apply_` methods may run
 * several times for a measure: marks with a value keep the first one found, flags once set stay
 * set, endings add up, and a later backward repeat replaces the count of an earlier one.
 */
#include "velmora/im_export/musicxml/navigation_measure.hpp"

#include <utility>

#include "velmora/base/unicode.hpp"
#include "velmora/im_export/musicxml/number_text.hpp"

namespace velmora::im_export::musicxml {

// Pieces that `parse_u32` refuses are skipped without failing the list. "1, 2" gives the piece
// "1", then " 2" trimmed to "2". The last piece has no comma, and `substr` with `npos` takes all
// that is left.
std::vector<std::uint32_t> parse_ending_numbers(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = base::trim(text.substr(0, comma));
        if (std::optional<std::uint32_t> number = parse_u32(piece)) {
            numbers.push_back(*number);
        }
        if (comma == std::string_view::npos) {
            return numbers;
        }
        text.remove_prefix(comma + 1);
    }
}

void NavigationMeasure::apply_sound(std::span<const RawAttribute> attributes) {
    const auto keep_first = [&](std::optional<std::string>& field, std::string_view name) {
        if (!field) {
            field = attribute(attributes, name);
        }
    };
    keep_first(segno, "segno");
    keep_first(coda, "coda");
    keep_first(dal_segno, "dalsegno");
    keep_first(to_coda, "tocoda");
    if (attribute(attributes, "dacapo") == "yes") {
        da_capo = true;
    }
    // The presence of `fine` is enough, whatever its value, while `dacapo` has to be "yes".
    if (attribute(attributes, "fine")) {
        fine = true;
    }
}

void NavigationMeasure::apply_ending(std::span<const RawAttribute> attributes) {
    std::vector<std::uint32_t> numbers =
        parse_ending_numbers(attribute(attributes, "number").value_or(""));
    // An ending without a usable number can't be tied to a pass, so it is left out.
    if (numbers.empty()) {
        return;
    }
    endings.push_back(Ending{attribute(attributes, "type") == "start", std::move(numbers)});
}

void NavigationMeasure::apply_repeat(std::span<const RawAttribute> attributes) {
    const std::optional<std::string> direction = attribute(attributes, "direction");
    if (direction == "forward") {
        forward_repeat = true;
    } else if (direction == "backward") {
        const std::optional<std::string> times = attribute(attributes, "times");
        const std::optional<std::uint32_t> parsed = times ? parse_u32(*times) : std::nullopt;
        // A missing or unreadable count means the usual two times through, and 0 is raised to 1.
        backward_times = !parsed ? 2 : *parsed == 0 ? 1 : *parsed;
    }
}

}  // namespace velmora::im_export::musicxml
