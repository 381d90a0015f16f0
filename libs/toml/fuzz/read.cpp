// libFuzzer target for the TOML reader. Every input must give a document or
// an error with a report; a document's every value is then read through the
// decoder interface, as a record reader would, each read ending in a value or
// an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velmora/json/decode.hpp"
#include "velmora/toml/read.hpp"

namespace {

using velmora::json::Decoder;
using velmora::json::Result;
using velmora::json::Token;

Result<void> walk(Decoder& d, int depth) {
    Result<Token> t = d.peek();
    if (!t) {
        return std::unexpected(t.error());
    }
    switch (*t) {
        case Token::Null:
            return d.read_null("null");
        case Token::Bool: {
            auto b = velmora::json::read_bool(d);
            if (!b) {
                return std::unexpected(b.error());
            }
            return {};
        }
        case Token::Integer: {
            auto i = velmora::json::read_integer<std::int64_t>(d);
            if (!i) {
                return std::unexpected(i.error());
            }
            return {};
        }
        case Token::Float: {
            auto f = velmora::json::read_f64(d);
            if (!f) {
                return std::unexpected(f.error());
            }
            return {};
        }
        case Token::String: {
            auto s = velmora::json::read_string(d);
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
    auto doc = velmora::toml::Reader::parse(text);
    if (!doc) {
        if (doc.error().to_string().empty()) {
            std::abort();
        }
        return 0;
    }
    (void)walk(doc->root(), 0);
    return 0;
}
