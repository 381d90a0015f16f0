#pragma once

#include <string>
#include <string_view>

namespace velmora::score {

// A language tag such as "vi". Compared byte for byte (letter case counts)
// and shown as its text; written in RON and JSON as a plain string.
struct LanguageId {
    std::string text = "vi";

    // The text unchanged: no trimming, no case change, the empty text allowed.
    static LanguageId from(std::string_view text) { return LanguageId{std::string(text)}; }

    bool operator==(const LanguageId&) const = default;
};

}  // namespace velmora::score
