#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// A note's own phone plan: the phones a user typed in place of the planned
// ones, each with its part in the mora.
namespace velmora::phoneme::mora_plan {

// A phone's part in its mora. A type of its own: the language protocol's
// phone roles map onto it one to one.
enum class PhoneRole : std::uint8_t {
    Pre,     // before the vowel
    Anchor,  // the vowel
    Tail,    // after the vowel, or in a mora without one
    Breath,
};

// "Pre", "Anchor", "Tail" or "Breath".
std::string_view debug_name(PhoneRole role);

// One phone of a note's plan; a plan lists them in sung order.
struct TimedPhonePlan {
    std::string phone;
    double weight = 1.0;
    bool ghost = false;
    bool vacuum = false;
    PhoneRole role = PhoneRole::Tail;

    bool operator==(const TimedPhonePlan&) const = default;
};

// Reads a phone override: phones separated by ",", "|" or Unicode white
// space (U+0085 included, U+FEFF not), empty pieces dropped. The first
// single vowel (a, e, i, o, u) anchors the mora: phones before it are `Pre`,
// from it on single vowels are `Anchor` and everything else `Tail`; without
// a vowel every phone is `Tail`. Every phone weighs 1.0, neither ghost nor
// vacuum. Fails with "empty phoneme override" when no phone is left, or
// "unsupported phones: " and the phones outside the Sinsy set joined by
// ", ", in input order.
[[nodiscard]] std::expected<std::vector<TimedPhonePlan>, std::string> parse_phone_override(
    std::string_view text);

}  // namespace velmora::phoneme::mora_plan
