// libFuzzer target for the JSON parser and the text and value decoders.
// Every input must give a value or an error; what parses must write out and
// read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora/json/decode.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"

namespace {

using velmora::json::Decoder;
using velmora::json::Result;
using velmora::json::Token;

// Walks any value through the decoder interface, as a record reader would.
Result<void> walk(Decoder& d, int depth) {
    Result<Token> t = d.peek();
    if (!t) {
        return std::unexpected(t.error());
    }
    switch (*t) {
        case Token::Null:
            return d.read_null("null");
        case Token::Bool: {
            auto b = d.read_bool("a boolean");
            if (!b) {
                return std::unexpected(b.error());
            }
            return {};
        }
        case Token::Integer:
        case Token::Float: {
            auto f = velmora::json::read_f32(d);
            if (!f) {
                return std::unexpected(f.error());
            }
            return {};
        }
        case Token::String: {
            auto s = d.read_string("a string");
            if (!s) {
                return std::unexpected(s.error());
            }
            return {};
        }
        case Token::Array:
            return velmora::json::read_sequence(d, [&](Decoder& e) { return walk(e, depth + 1); });
        case Token::Object:
            if (depth % 2 == 1) {
                return d.skip();
            }
            return velmora::json::read_map(
                d, [&](std::string_view, Decoder& e) { return walk(e, depth + 1); });
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    namespace json = velmora::json;

    auto sorted = json::parse(text);
    auto source = json::parse_prefix(text, json::ParseOptions{json::Objects::Source});
    if (source) {
        (void)json::expect_end(text, source->end);
    }
    if (sorted) {
        const std::string compact = json::to_compact(*sorted);
        auto again = json::parse(compact);
        if (!again || json::to_compact(*again) != compact) {
            std::abort();
        }
        json::ValueDecoder vd(*sorted);
        (void)walk(vd, 0);
    }
    json::TextDecoder td(text);
    if (walk(td, 0)) {
        (void)td.finish();
    }
    return 0;
}
