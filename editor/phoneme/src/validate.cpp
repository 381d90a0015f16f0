/*
 * Builds the phone lookup set from language::kEnginePhonemes and filters a list of phones down to
 * those the set lacks.
 */
#include "velmora/phoneme/validate.hpp"

#include "velmora/language/validation.hpp"

namespace velmora::phoneme {

const std::unordered_set<std::string_view>& SINSY_PHONE_SET() {
    // The set stores views, not copies, so the characters of the phone names must outlive it.
    static const std::unordered_set<std::string_view> set(language::kEnginePhonemes.begin(),
                                                          language::kEnginePhonemes.end());
    return set;
}

std::vector<std::string> validate_sinsy_phones(std::span<const std::string> phones) {
    const auto& set = SINSY_PHONE_SET();
    std::vector<std::string> unsupported;
    for (const std::string& phone : phones) {
        if (!set.contains(phone)) {
            unsupported.push_back(phone);
        }
    }
    return unsupported;
}

}  // namespace velmora::phoneme
