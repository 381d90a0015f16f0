/*
 * Turns a typed phone override into a note's plan: the text is split into phones, the whole list
 * is checked against the Sinsy set, and then each phone gets its role from its position relative
 * to the first single vowel. An error at either of the first two steps ends the parse without a
 * partial plan.
 */
#include "velmora/phoneme/mora_plan.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "velmora/base/text.hpp"
#include "velmora/phoneme/validate.hpp"

namespace velmora::phoneme::mora_plan {
namespace {

// Compares the whole phone, so a longer name that merely contains a vowel does not match.
bool is_single_vowel(std::string_view phone) {
    constexpr std::array<std::string_view, 5> kVowels{"a", "e", "i", "o", "u"};
    return std::ranges::find(kVowels, phone) != kVowels.end();
}

// The pieces between ",", "|" and white space, empty ones dropped.
std::vector<std::string> split_phones(std::string_view text) {
    std::vector<std::string> phones;
    std::size_t from = 0;
    // `from` may equal the size after a trailing separator; substr then gives an empty piece that
    // adds nothing. The last piece sets `from` to size + 1, which ends the loop.
    while (from <= text.size()) {
        const std::size_t cut = text.find_first_of(",|", from);
        const std::size_t end = cut == std::string_view::npos ? text.size() : cut;
        for (std::string_view word : base::split_white_space(text.substr(from, end - from))) {
            phones.emplace_back(word);
        }
        from = end + 1;
    }
    return phones;
}

}  // namespace

std::string_view debug_name(PhoneRole role) {
    switch (role) {
        case PhoneRole::Pre:
            return "Pre";
        case PhoneRole::Anchor:
            return "Anchor";
        case PhoneRole::Tail:
            return "Tail";
        case PhoneRole::Breath:
            return "Breath";
    }
    return "Tail";
}

std::expected<std::vector<TimedPhonePlan>, std::string> parse_phone_override(
    std::string_view text) {
    std::vector<std::string> phones = split_phones(text);
    if (phones.empty()) {
        return std::unexpected(std::string("empty phoneme override"));
    }
    if (const std::vector<std::string> unsupported = validate_sinsy_phones(phones);
        !unsupported.empty()) {
        std::string message = "unsupported phones: ";
        for (std::size_t i = 0; i < unsupported.size(); ++i) {
            message += (i == 0 ? "" : ", ") + unsupported[i];
        }
        return std::unexpected(std::move(message));
    }
    // The roles below compare positions with this iterator, so `phones` must not grow or shrink
    // until the loop ends.
    const auto anchor = std::ranges::find_if(phones, is_single_vowel);
    std::vector<TimedPhonePlan> plan;
    plan.reserve(phones.size());
    for (auto it = phones.begin(); it != phones.end(); ++it) {
        PhoneRole role = PhoneRole::Tail;
        if (anchor != phones.end()) {
            role = it < anchor            ? PhoneRole::Pre
                   : is_single_vowel(*it) ? PhoneRole::Anchor
                                          : PhoneRole::Tail;
        }
        // The role is settled before the string is moved out, and later rounds read only their own
        // phone.
        plan.push_back(TimedPhonePlan{.phone = std::move(*it), .role = role});
    }
    return plan;
}

}  // namespace velmora::phoneme::mora_plan
