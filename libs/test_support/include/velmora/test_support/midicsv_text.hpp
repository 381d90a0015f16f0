#pragma once

// The text of a meta event as midicsv lists it, back as its bytes: midicsv
// writes a byte it does not print as a backslash and three octal digits,
// and a backslash doubled.

#include <string>
#include <string_view>

namespace velmora::test_support {

inline std::string midicsv_unquoted(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
        } else if (text[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 3)), nullptr, 8));
            i += 3;
        }
    }
    return out;
}

}  // namespace velmora::test_support
