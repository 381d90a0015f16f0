/*
 * Edits the comma-separated phone text as a plain string: one function splits it into pieces and
 * rebuilds it without the last, the other adds a phone at the end and leaves what was typed before
 * as it stands.
 */
#include "velmora/phoneme_palette/phone_text.hpp"

#include <vector>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace velmora::phoneme_palette {

std::string pop_last_phone(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = text.find(',', from);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        for (const std::string_view word : base::split_white_space(text.substr(from, end - from))) {
            if (const std::string_view piece = base::trim(word); !piece.empty()) {
                pieces.push_back(piece);
            }
        }
        from = end + 1;
    }
    std::string out;
    // Stopping one short drops the last piece, and `i + 1` avoids the wrap that `size() - 1` has
    // with no pieces. "k, a N" becomes "k,a".
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += pieces[i];
    }
    return out;
}

std::string append_phone(std::string_view text, std::string_view phone) {
    const std::string_view kept = base::trim(text);
    if (kept.empty()) {
        return std::string(phone);
    }
    std::string out(text);
    // A comma is one byte that no longer UTF-8 sequence contains.
    if (kept.back() != ',') {
        out += ',';
    }
    out += phone;
    return out;
}

}  // namespace velmora::phoneme_palette
