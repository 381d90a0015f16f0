/*
 * Checks that the RON writer and reader agree, using random value trees in place of fixed samples.
 * A seeded generator builds either shallow bushy trees or one deep chain; the tests write each,
 * read the text back, and compare the second text with the first or the refusals of both sides. A
 * last test covers newtypes and options through the streaming calls, where a writing and a reading
 * helper must alternate the two wrappers in the same order. A value nested too deep surfaces as an
 * error from finish().
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>

#include "velmora/ron/reader.hpp"
#include "velmora/ron/value.hpp"
#include "velmora/ron/writer.hpp"

namespace {

using namespace velmora::ron;

// The reader fills v through the reference, so v counts only after a successful read. A failed
// read leaves through the macro with its error, which the depth test below inspects.
Result<Value> read_any(std::string_view text) {
    Value v;
    VELMORA_RON_TRY(read_document(text, [&](Reader& r) { return r.read_value(v); }));
    return v;
}

// Takes the config by value because it is moved into the Writer; a caller's loop variable stays
// usable for its next write.
Result<std::string> write(const Value& v, WriterConfig config) {
    Writer w(std::move(config));
    w.value(v);
    return w.finish();
}

class Generator {
  public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // Both bounds are inclusive, so pick(6) yields 0 to 5. n must not be 0: n - 1 would wrap to
    // the largest size_t and the result would be useless as an index.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    // Joins 0 to 5 fragments that strain quoting: delimiters, control characters, a combining
    // mark, comment and raw string openers. Each multi-byte sequence is a single fragment, so the
    // joined text stays valid UTF-8 wherever fragments meet.
    std::string text() {
        static const char* const kPieces[] = {
            "a",
            "Z",
            " ",
            "\"",
            "'",
            "\\",
            "\n",
            "\r",
            "\t",
            "" /* NUL, below */,
            "\x7f",
            "\xcc\x81" /* U+0301 */,
            "\xe1\xbb\x85" /* U+1EC5 */,
            "\xe2\x80\x8b" /* U+200B */,
            "\xc2\x85" /* U+0085 */,
            "\xf0\x9f\x8e\xb5",
            "{",
            "}",
            "//",
            "/*",
            "r#\"",
        };
        std::string s;
        const std::size_t n = pick(6);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t k = pick(std::size(kPieces));
            // Appending a C string stops at its terminator, so NUL has to go in with push_back.
            // The 9 is the position of the placeholder in kPieces; inserting a fragment before it
            // means changing this number too.
            if (k == 9)
                s.push_back('\0');
            else
                s += kPieces[k];
        }
        return s;
    }

    // Written bare, names such as None, true and inf would read back as something other than an
    // identifier, so they exercise the raw r# form.
    std::string identifier() {
        static const char* const kNames[] = {"a",   "Start", "x_1",  "None",    "Some",
                                             "inf", "NaN",   "true", "_hidden", "Level"};
        return kNames[pick(std::size(kNames))];
    }

    Value scalar() {
        switch (pick(10)) {
            case 0:
                return Value();
            case 1:
                return Value::boolean(pick(2) == 1);
            case 2: {
                static const std::int64_t kInts[] = {0, -1, 7, INT64_MIN, INT64_MAX};
                return Value::integer(kInts[pick(std::size(kInts))]);
            }
            case 3:
                // Gives one of the three largest 64-bit values. None fits in int64_t, so the
                // reader must return to the unsigned form.
                return Value::unsigned_integer(UINT64_MAX - pick(3));
            case 4: {
                // Random bits can produce NaNs with odd payloads, infinities and subnormals, which
                // drawing from a numeric range would hardly reach.
                const std::uint64_t bits = std::uniform_int_distribution<std::uint64_t>()(rng_);
                return Value::floating(std::bit_cast<double>(bits));
            }
            case 5: {
                static const double kFloats[] = {0.0, -0.0, 1.0, 0.1, 1e21, 5e-324, 120.5};
                return Value::floating(kFloats[pick(std::size(kFloats))]);
            }
            case 6: {
                static const char32_t kChars[] = {U'a',  U'\'',     U'"',      U'\\',
                                                  U'\n', U'\u0301', U'\u1EC5', U'\0'};
                return Value::character(kChars[pick(std::size(kChars))]);
            }
            case 7:
                return Value(Value::Data(Bytes{text()}));
            case 8:
                return Value(Value::Data(Identifier{identifier()}));
            default:
                return Value::string(text());
        }
    }

    // Recursion ends in a scalar when depth runs out or on one draw in three, so value(6) nests at
    // most six containers or options. Widths run from 0 to 3, which brings in empty containers.
    Value value(int depth) {
        if (depth <= 0 || pick(3) == 0)
            return scalar();
        const std::size_t n = pick(4);
        switch (pick(5)) {
            case 0: {
                List l;
                for (std::size_t i = 0; i < n; ++i)
                    l.items.push_back(value(depth - 1));
                return Value(Value::Data(std::move(l)));
            }
            case 1: {
                Map m;
                for (std::size_t i = 0; i < n; ++i)
                    m.entries.emplace_back(pick(4) == 0 ? scalar() : Value::string(text()),
                                           value(depth - 1));
                return Value(Value::Data(std::move(m)));
            }
            case 2: {
                Struct s{pick(2) == 0 ? "" : "Level", {}};
                for (std::size_t i = 0; i < n; ++i)
                    s.fields.emplace_back(identifier(), value(depth - 1));
                return Value(Value::Data(std::move(s)));
            }
            case 3: {
                Tuple t{pick(2) == 0 ? "" : "T", {}};
                for (std::size_t i = 0; i < n; ++i)
                    t.items.push_back(value(depth - 1));
                return Value(Value::Data(std::move(t)));
            }
            default:
                return pick(4) == 0 ? Value::none() : Value::some(value(depth - 1));
        }
    }

    // One chain of `containers` nested containers of random kinds, with
    // siblings beside each, around a random innermost value.
    Value chain(int containers) {
        // value(1) can add one level of its own, so a chain of 129 containers may nest 130 deep.
        Value v = pick(2) == 0 ? scalar() : value(1);
        // Wraps from the inside out: v moves into a new container, which then becomes v. The list
        // puts its sibling before the chain and the tuple after it, so nesting passes through last
        // and first items alike.
        for (int i = 0; i < containers; ++i) {
            switch (pick(5)) {
                case 0: {
                    List l;
                    l.items.push_back(scalar());
                    l.items.push_back(std::move(v));
                    v = Value(Value::Data(std::move(l)));
                    break;
                }
                case 1: {
                    Map m;
                    m.entries.emplace_back(Value::string(text()), std::move(v));
                    v = Value(Value::Data(std::move(m)));
                    break;
                }
                case 2: {
                    Struct s{"S", {}};
                    s.fields.emplace_back("k", std::move(v));
                    v = Value(Value::Data(std::move(s)));
                    break;
                }
                case 3: {
                    Tuple t{"", {}};
                    t.items.push_back(std::move(v));
                    t.items.push_back(scalar());
                    v = Value(Value::Data(std::move(t)));
                    break;
                }
                default:
                    v = Value::some(std::move(v));
                    break;
            }
        }
        return v;
    }

  private:
    std::mt19937 rng_;
};

// Compares texts, not values, because a value may rightly change on the first trip. Stored and
// compact layouts drop record names, an unnamed empty record is written as `()` and reads back as
// the unit value, and NaN is unequal to itself.
TEST(RonRoundTrip, WriteReadWriteIsByteStable) {
    Generator gen(20240611);
    for (int i = 0; i < 400; ++i) {
        const Value v = gen.value(6);
        for (const WriterConfig& config :
             {WriterConfig::stored(), WriterConfig::compact(), WriterConfig::score()}) {
            const auto first = write(v, config);
            ASSERT_TRUE(first.has_value());
            const auto back = read_any(*first);
            ASSERT_TRUE(back.has_value()) << back.error().to_string() << "\n" << *first;
            const auto second = write(*back, config);
            ASSERT_TRUE(second.has_value());
            EXPECT_EQ(*first, *second);
        }
    }
}

// Each chain is written twice: under the layout's own limit, and under a raised one to get a text
// the reader can judge. With 50 to 129 containers the chains fall on both sides of the limit.
TEST(RonRoundTrip, WriterRefusesExactlyWhatTheReaderRefuses) {
    Generator gen(7);
    WriterConfig unlimited = WriterConfig::compact();
    unlimited.recursion_limit = 1000;
    int accepted = 0;
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        const Value v = gen.chain(50 + static_cast<int>(gen.pick(80)));
        for (const WriterConfig& config :
             {WriterConfig::stored(), WriterConfig::compact(), WriterConfig::score()}) {
            const auto limited = write(v, config);
            WriterConfig big = config;
            // 1000 leaves ample room: even at two levels for each of 130 containers a chain would
            // reach only 260.
            big.recursion_limit = 1000;
            const auto text = write(v, big);
            ASSERT_TRUE(text.has_value());
            const auto back = read_any(*text);
            // Stopping here on a mismatch also protects the else branch, where both results must
            // hold an error for error() to be valid.
            ASSERT_EQ(limited.has_value(), back.has_value())
                << (back ? std::string() : back.error().to_string()) << "\n"
                << *text;
            if (limited.has_value()) {
                EXPECT_EQ(*limited, *text);
                ++accepted;
            } else {
                EXPECT_EQ(limited.error().code, ErrorCode::ExceededRecursionLimit);
                EXPECT_EQ(limited.error().to_string(), "Exceeded recursion limit");
                EXPECT_EQ(back.error().code, ErrorCode::ExceededRecursionLimit);
                ++refused;
            }
        }
    }
    // Agreement would prove little if the chains all fell on one side, so each outcome must occur
    // often among the 900 writes.
    EXPECT_GT(accepted, 50);
    EXPECT_GT(refused, 50);
}

// Newtypes and options inside a record: the record and its field use two
// levels, each wrapper one more.
std::string write_wrapped(int wrappers) {
    Writer w(WriterConfig::score());
    w.begin_struct("R");
    w.key("v");
    for (int i = 0; i < wrappers; ++i) {
        if (i % 2 == 0)
            w.begin_newtype("N");
        else
            w.begin_some();
    }
    w.value(1);
    // Closes in reverse order, so the parity of i picks the end call that matches the begin call
    // for the same wrapper.
    for (int i = wrappers - 1; i >= 0; --i) {
        if (i % 2 == 0)
            w.end_newtype();
        else
            w.end_some();
    }
    w.end_struct();
    const auto text = w.finish();
    // An empty result stands for a refused write; the caller tests for it with empty().
    return text ? *text : std::string();
}

// The number is the base case. Until then even levels expect a newtype and odd levels an option,
// the same parity write_wrapped uses, so both must change together.
Status read_wrapped(Reader& r, int level) {
    if (r.peek().is(TokenKind::Number)) {
        int v = 0;
        return r.read(v);
    }
    if (level % 2 == 0)
        return r.read_newtype("N", [&] { return read_wrapped(r, level + 1); });
    Result<bool> present = r.read_option([&] { return read_wrapped(r, level + 1); });
    // Tests whether the Result holds an error, not whether the option was present.
    if (!present)
        return std::unexpected(present.error());
    return {};
}

TEST(RonRoundTrip, NewtypesAndOptionsCountAlikeInWriterAndReader) {
    // Static storage lets the lambdas below use the table without capturing it.
    static constexpr Field kFields[] = {{"v", true}};
    const auto read = [](std::string_view text) {
        return read_document(text, [](Reader& r) {
            return r.read_struct("R", kFields, [&](std::size_t) { return read_wrapped(r, 0); });
        });
    };
    // 126 wrappers plus the two levels of record and field make 128, which both sides accept; 127
    // wrappers make 129, which both refuse.
    const std::string ok = write_wrapped(126);
    ASSERT_FALSE(ok.empty());
    EXPECT_TRUE(read(ok).has_value());
    EXPECT_TRUE(write_wrapped(127).empty());
    std::string deeper = ok;
    // The number is the only `1` in the text. Index 125 was an option, so the wrapper added here
    // sits at even level 126, where read_wrapped expects a newtype; the failure is therefore about
    // depth, not form.
    deeper.replace(deeper.find('1'), 1, "N(1)");
    EXPECT_EQ(read(deeper).error().code, ErrorCode::ExceededRecursionLimit);
}

}  // namespace
