/*
 * Renders a parameter object as one line of key=value pairs, cutting long values so that one big
 * parameter cannot swamp a log line.
 */
#include "quorvantel/hooks/chain.hpp"

#include "velmora/json/write.hpp"

namespace quorvantel::hooks {
namespace {

constexpr std::size_t kLongestValue = 48;
constexpr std::size_t kCut = 45;
constexpr std::string_view kEllipsis = "\u2026";

// The first `kCut` bytes of `text`, moved back to the start of a character
// when the cut would fall inside one.
std::string_view head(std::string_view text) {
    // text must be longer than kCut bytes because text[cut] is read; both callers pass more than
    // 48. A three-byte character at bytes 44 to 46 moves the cut from 45 to 44.
    std::size_t cut = kCut;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

void append_value(std::string& out, const velmora::json::Value& value) {
    if (const auto* text = value.as_string(); text != nullptr && text->size() > kLongestValue) {
        out += '"';
        out += head(*text);
        out += kEllipsis;
        out += '"';
        return;
    }
    const std::string json = velmora::json::to_compact(value);
    // Quotes and escapes count here: a plain 47-byte string becomes 49 bytes of JSON and is cut.
    if (json.size() > kLongestValue) {
        out += head(json);
        out += kEllipsis;
        return;
    }
    out += json;
}

}  // namespace

std::string compact_params(const velmora::json::Object& params) {
    if (params.empty()) {
        return "{}";
    }
    std::string out;
    for (const auto& [key, value] : params) {
        if (!out.empty()) {
            out += ", ";
        }
        out += key;
        out += '=';
        append_value(out, value);
    }
    return out;
}

}  // namespace quorvantel::hooks
