/*
 * Exercises record decoding by running one sample record through the decoder from two sources:
 * JSON text read as a stream and a value that was parsed first. Both routes end in the same record
 * reader, and the result is flattened to a single line, so a table row is just an input and the
 * expected line. Errors go through that same line with a leading mark. Further tests check that
 * map keys stay usable during nested reads, that unknown keys can be refused, and how the message
 * builders phrase their texts.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "velmora/json/decode.hpp"
#include "velmora/json/write.hpp"

namespace velmora::json {
namespace {

enum class Slur { Start, Stop };

// The member initialisers are what a row shows when a key is absent: `{"id":5}` gives gain 1.0, no
// offsets and null params.
struct Sample {
    std::uint64_t id = 0;
    std::optional<std::string> name;
    float gain = 1.0f;
    std::vector<std::int32_t> offsets;
    std::optional<Slur> slur;
    Value params;  // free-form, skipped by the record unless asked for
};

// Row order matters twice: a row's position is the index handed to the switch in `read_sample`,
// and it is also the element's position in the array form. Moving a row without moving its case
// would store values in the wrong member.
constexpr std::array<Field, 6> sample_fields{{
    {"id", Presence::Required},
    {"name", Presence::Optional},
    {"gain", Presence::Defaulted},
    {"offsets", Presence::Defaulted},
    {"slur", Presence::Optional},
    {"params", Presence::Defaulted},
}};

// Must stay in the order of the `Slur` enumerators, because the index found here is cast straight
// to the enum: "Stop" is at 1, which is `Slur::Stop`.
constexpr std::array<std::string_view, 2> slur_names{"Start", "Stop"};

// Fills a local `Sample` through a callback that is given a field index and the decoder standing
// at that field's value. Each case has to consume that one value and return either success or the
// error it met, which ends the read and is passed on unchanged.
Result<Sample> read_sample(Decoder& d, UnknownKeys unknown = UnknownKeys::Skip) {
    Sample s;
    RecordShape shape{"Sample", sample_fields, unknown};
    Result<void> r = read_record(d, shape, [&](std::size_t i, Decoder& dec) -> Result<void> {
        switch (i) {
            case 0: {
                auto v = read_integer<std::uint64_t>(dec);
                if (!v) {
                    return std::unexpected(v.error());
                }
                s.id = *v;
                return {};
            }
            case 1: {
                // A null leaves the inner optional empty instead of failing, so `"name":null` and
                // a missing name both show as "-".
                auto v = read_optional(dec, [](Decoder& x) { return read_string(x); });
                if (!v) {
                    return std::unexpected(v.error());
                }
                s.name = *v;
                return {};
            }
            case 2: {
                auto v = read_f32(dec);
                if (!v) {
                    return std::unexpected(v.error());
                }
                s.gain = *v;
                return {};
            }
            case 3:
                // The inner callback runs once per element and appends to the record directly, so
                // an error in a later element leaves earlier ones in `s`. That does no harm, since
                // `s` is dropped when the read fails.
                return read_sequence(dec, [&](Decoder& x) -> Result<void> {
                    auto v = read_integer<std::int32_t>(x);
                    if (!v) {
                        return std::unexpected(v.error());
                    }
                    s.offsets.push_back(*v);
                    return {};
                });
            case 4: {
                auto v = read_optional(
                    dec, [](Decoder& x) { return read_variant(x, slur_names, "enum Slur"); });
                if (!v) {
                    return std::unexpected(v.error());
                }
                // Two layers are unwrapped here: `*v` is the optional, empty for null, and `**v`
                // is the index into `slur_names`.
                if (*v) {
                    s.slur = static_cast<Slur>(**v);
                }
                return {};
            }
            // Takes index 5, `params`. The value may have any shape, so it is read whole into a
            // `Value` tree.
            default: {
                auto v = dec.read_value();
                if (!v) {
                    return std::unexpected(v.error());
                }
                s.params = std::move(*v);
                return {};
            }
        }
    });
    if (!r) {
        return std::unexpected(r.error());
    }
    return s;
}

// Failures start with "!" so that they cannot pass for a decoded record, whose line starts with
// the id's digits.
std::string show(const Result<Sample>& r) {
    if (!r) {
        return "!" + r.error().to_string();
    }
    std::string out = std::to_string(r->id);
    out += " name=" + (r->name ? *r->name : std::string("-"));
    std::string gain;
    // The float is written as a float, not widened to double first, so the text has the shortest
    // digits of the f32, such as 1.0000001. An infinite gain, as 1e39 becomes, is written as null.
    CompactWriter(gain).number(r->gain);
    out += " gain=" + gain;
    out += " offsets=" + std::to_string(r->offsets.size());
    out += " slur=" + std::string(!r->slur ? "-" : *r->slur == Slur::Start ? "Start" : "Stop");
    out += " params=" + to_compact(r->params);
    return out;
}

std::string from_text(std::string_view text, UnknownKeys unknown = UnknownKeys::Skip) {
    return show(decode_text(text, [&](Decoder& d) { return read_sample(d, unknown); }));
}

// Parses the whole text first and then decodes the resulting value. A parse failure gets its own
// prefix, which keeps it apart from an error of the record reader. `objects` decides whether
// repeated keys survive the parse and can reach the record at all.
std::string from_value(std::string_view text, Objects objects = Objects::Sorted) {
    auto v = parse(text, ParseOptions{objects});
    if (!v) {
        return "!parse: " + v.error().to_string();
    }
    return show(decode_value(*v, [](Decoder& d) { return read_sample(d); }));
}

// The text is an owning string because the deep-nesting rows are joined together at run time.
struct Case {
    std::string text;
    std::string expected;
};

// Columns point at the last character of a refused scalar: in `{"id":-1}` the number fills columns
// 7 and 8, and 8 is reported. A refused key is reported at its colon, so the second `id` in
// `{"id":1,"id":1}` gives 13, and a missing field at the closing brace.
TEST(JsonRecordDecoding, FromText) {
    // In the array form only defaulted fields may be left off the end. `[5,null]` passes over gain
    // and offsets, then stops at slur, which is optional but not defaulted, hence length 4.
    // Nesting inside skipped values counts too: the outer object plus 126 arrays makes 127 levels
    // and passes, while one more array fails at column 12 + 127 = 139.
    const Case cases[] = {
        {R"({"id":5})", "5 name=- gain=1.0 offsets=0 slur=- params=null"},
        {R"({"slur":"Stop","x":{"deep":[1,[2]]},"id":5,"name":"a\"b","gain":0.5,"offsets":[-1,2]})",
         "5 name=a\"b gain=0.5 offsets=2 slur=Stop params=null"},
        {R"({"id":1,"slur":{"Start":null}})", "1 name=- gain=1.0 offsets=0 slur=Start params=null"},
        {R"({"id":1,"name":null})", "1 name=- gain=1.0 offsets=0 slur=- params=null"},
        // Free-form values read mid-stream: sorted, the later key winning.
        {R"({"id":1,"params":{"b":1,"a":[2.0],"b":3}})",
         R"(1 name=- gain=1.0 offsets=0 slur=- params={"a":[2.0],"b":3})"},
        {R"({"id":1,"gain":120})", "1 name=- gain=120.0 offsets=0 slur=- params=null"},
        {R"({"id":1,"gain":1e39})", "1 name=- gain=null offsets=0 slur=- params=null"},
        {R"({"id":1,"gain":-1e-50})", "1 name=- gain=-0.0 offsets=0 slur=- params=null"},
        // The f32 nearest to the literal, not to its double.
        {R"({"id":1,"gain":1.000000178813934326171874999})",
         "1 name=- gain=1.0000001 offsets=0 slur=- params=null"},
        {R"({"name":"x"})", "!missing field `id` at line 1 column 12"},
        {R"({"id":1,"id":1})", "!duplicate field `id` at line 1 column 13"},
        {R"({"id":-1})", "!invalid value: integer `-1`, expected u64 at line 1 column 8"},
        {R"({"id":1.5})", "!invalid type: floating point `1.5`, expected u64 at line 1 column 9"},
        {R"({"id":1e2})", "!invalid type: floating point `100.0`, expected u64 at line 1 column 9"},
        {R"({"id":"5"})", "!invalid type: string \"5\", expected u64 at line 1 column 9"},
        {R"({"id":[5]})", "!invalid type: sequence, expected u64 at line 1 column 7"},
        {R"({"id":null})", "!invalid type: null, expected u64 at line 1 column 10"},
        {R"({"id":1,"offsets":[1,2147483648]})",
         "!invalid value: integer `2147483648`, expected i32 at line 1 column 31"},
        {R"({"id":1,"offsets":{}})", "!invalid type: map, expected a sequence at line 1 column 19"},
        {"5", "!invalid type: integer `5`, expected struct Sample at line 1 column 1"},
        {R"({"id":1,"slur":"start"})",
         "!unknown variant `start`, expected `Start` or `Stop` at line 1 column 22"},
        {R"({"id":1,"slur":5})",
         "!invalid type: integer `5`, expected enum Slur at line 1 column 16"},
        {R"({"id":1,"slur":{"Stop":1}})",
         "!invalid type: integer `1`, expected unit variant at line 1 column 24"},
        // Array form.
        {R"([5,"n",0.25,[3],"Start",{}])", "5 name=n gain=0.25 offsets=1 slur=Start params={}"},
        {R"([5,null,0.5,[],"Stop"])", "5 name=- gain=0.5 offsets=0 slur=Stop params=null"},
        {"[5]", "!invalid length 1, expected struct Sample with 6 elements at line 1 column 3"},
        {"[5,null]",
         "!invalid length 4, expected struct Sample with 6 elements at line 1 column 8"},
        {R"([5,null,1,[],null,null,7])", "!trailing characters at line 1 column 24"},
        {R"([5,null,1,[],null,null,])", "!trailing comma at line 1 column 24"},
        {R"([5,null,1,[],null,null)", "!EOF while parsing a list at line 1 column 23"},
        {R"({"id":1} x)", "!trailing characters at line 1 column 10"},
        {"\xef\xbb\xbf{\"id\":1}", "!expected value at line 1 column 1"},
        {R"({"id":1,"x":)" + std::string(126, '[') + std::string(126, ']') + "}",
         "1 name=- gain=1.0 offsets=0 slur=- params=null"},
        {R"({"id":1,"x":)" + std::string(127, '[') + std::string(127, ']') + "}",
         "!recursion limit exceeded at line 1 column 139"},
        {R"({"id":1,"x":)" + std::string(100000, '['),
         "!recursion limit exceeded at line 1 column 139"},
    };
    for (const Case& c : cases) {
        // Only the first 80 characters label a failure, since one input holds 100000 brackets.
        EXPECT_EQ(from_text(c.text), c.expected) << c.text.substr(0, 80);
    }
}

// A parsed value no longer knows its place in the text, so these errors carry no line or column.
// The element count is known up front, so a seventh element is reported as a wrong length and not
// as trailing characters.
TEST(JsonRecordDecoding, FromValue) {
    // The last row rounds twice. The literal lies just under the midpoint between two floats, but
    // its nearest double is exactly that midpoint, and the tie goes to the even neighbour,
    // 1.0000002. Reading the literal directly as f32 gives 1.0000001.
    const Case cases[] = {
        {R"({"id":5,"gain":0.5,"zz":[1]})", "5 name=- gain=0.5 offsets=0 slur=- params=null"},
        {R"({"name":"x"})", "!missing field `id`"},
        {R"({"id":"5"})", "!invalid type: string \"5\", expected u64"},
        {R"({"id":1,"slur":"Stop","offsets":[1.0]})",
         "!invalid type: floating point `1.0`, expected i32"},
        {"[5,null]", "!invalid length 4, expected struct Sample with 6 elements"},
        {R"([5,null,1,[],null,null,7])", "!invalid length 7, expected fewer elements in array"},
        {R"([5,null,1,[],null,null])", "5 name=- gain=1.0 offsets=0 slur=- params=null"},
        {R"({"id":1,"slur":{"Stop":null,"Start":null}})",
         "!invalid value: map, expected map with a single key"},
        // Sorted values hold one member per key: the later one.
        {R"({"id":1,"id":2})", "2 name=- gain=1.0 offsets=0 slur=- params=null"},
        // The f32 nearest to the double.
        {R"({"id":1,"gain":1.000000178813934326171874999})",
         "1 name=- gain=1.0000002 offsets=0 slur=- params=null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(from_value(c.text), c.expected) << c.text;
    }
    // Source-order values show repeated keys to the record.
    EXPECT_EQ(from_value(R"({"id":1,"id":2})", Objects::Source), "!duplicate field `id`");
    // Only keys the record knows are checked for repeats; a skipped key may occur twice.
    EXPECT_EQ(from_value(R"({"id":1,"zz":1,"zz":2})", Objects::Source),
              "1 name=- gain=1.0 offsets=0 slur=- params=null");
}

// A key stays valid while its value is read, however deep the value nests
// and whatever escapes its own keys hold.
TEST(JsonRecordDecoding, KeyOutlivesItsValue) {
    // Each key is used only after its whole value has been read.
    auto keys = [](auto& self, Decoder& d) -> Result<std::string> {
        // Peeking leaves the value unread, so either `skip` or `read_map` below can still consume
        // it from its start.
        Result<Token> t = d.peek();
        if (!t) {
            return std::unexpected(t.error());
        }
        if (*t != Token::Object) {
            // The value must be consumed even though its content is unused, or the enclosing map
            // could not go on to its next member.
            if (auto r = d.skip(); !r) {
                return std::unexpected(r.error());
            }
            return std::string();
        }
        std::string out;
        auto r = read_map(d, [&](std::string_view key, Decoder& x) -> Result<void> {
            // The recursion comes before `key` is used. If reading inner keys overwrote the
            // storage behind the view, the text appended below would be wrong.
            auto inner = self(self, x);
            if (!inner) {
                return std::unexpected(inner.error());
            }
            out += "(" + *inner + ")" + std::string(key);
            return {};
        });
        if (!r) {
            return std::unexpected(r.error());
        }
        return out;
    };
    auto r = decode_text(R"({"a\u0041":{"b\u0042":1,"c\u0043":{"d\u0044":{"e\u0045":2}}}})",
                         [&](Decoder& d) { return keys(keys, d); });
    ASSERT_TRUE(r) << r.error().to_string();
    // Built from the inside out: `e` gives `()eE`, `d` wraps it as `(()eE)dD`, and `c` wraps that
    // again. The `b` member comes first within `a`, and `aA` closes the text.
    EXPECT_EQ(*r, "(()bB((()eE)dD)cC)aA");
}

// The refusal lists the known fields in table order and points at the colon after `zz`.
TEST(JsonRecordDecoding, UnknownFieldsRefused) {
    EXPECT_EQ(from_text(R"({"id":1,"zz":2})", UnknownKeys::Refuse),
              "!unknown field `zz`, expected one of `id`, `name`, `gain`, `offsets`, `slur`, "
              "`params` at line 1 column 13");
}

// The wording depends on how many names are allowed: none, one, or a list. The form for exactly
// two, joined by "or", is covered by the `slur` rows above.
TEST(JsonRecordDecoding, MessageForms) {
    EXPECT_EQ(messages::unknown_variant("x", {}), "unknown variant `x`, there are no variants");
    EXPECT_EQ(messages::unknown_variant("x", {"a"}), "unknown variant `x`, expected `a`");
    EXPECT_EQ(messages::unknown_variant("Hook", {"language", "hook", "importer", "exporter"}),
              "unknown variant `Hook`, expected one of `language`, `hook`, `importer`, `exporter`");
    EXPECT_EQ(messages::unknown_field("f", {}), "unknown field `f`, there are no fields");
    EXPECT_EQ(messages::invalid_length(9, messages::record_elements("ScoreDocument", 11)),
              "invalid length 9, expected struct ScoreDocument with 11 elements");
    // The found string is quoted with its escapes, so a newline in the input does not break the
    // message across lines.
    EXPECT_EQ(messages::found_string("a\"\n"), "string \"a\\\"\\n\"");
    EXPECT_EQ(messages::found_float(std::numeric_limits<double>::infinity()),
              "floating point `inf`");
    EXPECT_EQ(messages::found_bool(false), "boolean `false`");
}

}  // namespace
}  // namespace velmora::json
