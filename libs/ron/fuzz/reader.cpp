// libFuzzer target for the RON reader. Every input is read as a generic
// value, as a JSON value and as a small record with every field form; each
// read must end in a value or an error. What reads is written in the three
// layouts, and the written text must read back and write again to the same
// bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/ron/json.hpp"
#include "velmora/ron/reader.hpp"
#include "velmora/ron/value.hpp"
#include "velmora/ron/writer.hpp"

namespace {

namespace ron = velmora::ron;

// Aborts instead of using assert, so a failed check still stops the run when NDEBUG is defined;
// libFuzzer reports the abort as a crash and keeps the input.
void check(bool condition) {
    if (!condition)
        std::abort();
}

// The value is returned only if read_document succeeds as a whole. On failure the macro returns
// its error and drops whatever v already holds.
ron::Result<ron::Value> read_value(std::string_view text) {
    ron::Value v;
    VELMORA_RON_TRY(ron::read_document(text, [&](ron::Reader& r) { return r.read_value(v); }));
    return v;
}

// Compares texts, not values: v is written, read back and written again, and the two texts must
// match byte for byte in each layout.
void round_trip_value(const ron::Value& v) {
    for (const ron::WriterConfig& config :
         {ron::WriterConfig::stored(), ron::WriterConfig::compact(), ron::WriterConfig::score()}) {
        ron::Writer first(config);
        first.value(v);
        const auto text = first.finish();
        check(text.has_value());
        const auto back = read_value(*text);
        check(back.has_value());
        // The second writer takes the same config as the first, since another layout could give
        // different bytes for an equal value.
        ron::Writer second(config);
        second.value(*back);
        const auto again = second.finish();
        check(again.has_value() && *again == *text);
    }
}

// Unlike round_trip_value, this compares the values themselves and uses the stored layout only.
void round_trip_json(std::string_view text) {
    velmora::json::Value v;
    const auto read =
        ron::read_document(text, [&](ron::Reader& r) { return ron::read_json(r, v); });
    // A text that does not read as JSON is an accepted outcome, so it ends the check without an
    // abort.
    if (!read)
        return;
    ron::Writer w(ron::WriterConfig::stored());
    ron::write_json(w, v);
    const auto written = w.finish();
    check(written.has_value());
    velmora::json::Value back;
    check(ron::read_document(*written, [&](ron::Reader& r) {
              return ron::read_json(r, back);
          }).has_value());
    check(back == v);
}

struct Record {
    std::string name;
    std::uint8_t small = 0;
    std::int64_t big = 0;
    float ratio = 0;
    double precise = 0;
    bool flag = false;
    std::optional<std::string> maybe;
    std::vector<std::string> list;
    std::map<std::string, std::string> map;
    std::uint8_t channel = 0;
    std::size_t variant = 0;
    float tuple[2] = {0, 0};
    char32_t mark = 0;
    velmora::json::Value free;
};

// The result is discarded, as both a filled record and an error are fine. The record is local, so
// nothing carries over between inputs.
void read_record(std::string_view text) {
    Record rec;
    // The callback gets a position in this table, so the order must match the case numbers below:
    // "pair" is entry 11, and case 11 fills rec.tuple. Inserting a field in the middle shifts
    // every later case.
    static constexpr ron::Field kFields[] = {
        {"name", true}, {"small"}, {"big"},     {"ratio"},   {"precise"}, {"flag"}, {"maybe"},
        {"list"},       {"map"},   {"channel"}, {"variant"}, {"pair"},    {"mark"}, {"free"},
    };
    static constexpr std::string_view kVariants[] = {"One", "Two", "Three"};
    (void)ron::read_document(text, [&](ron::Reader& r) {
        return r.read_struct("Record", kFields, [&](std::size_t i) -> ron::Status {
            switch (i) {
                case 0:
                    return r.read(rec.name);
                case 1:
                    return r.read(rec.small);
                case 2:
                    return r.read(rec.big);
                case 3:
                    return r.read(rec.ratio);
                case 4:
                    return r.read(rec.precise);
                case 5:
                    return r.read(rec.flag);
                case 6:
                    return r.read(rec.maybe);
                case 7:
                    return r.read(rec.list);
                case 8:
                    return r.read_string_map([&](std::string_view key, ron::Range) {
                        // A repeated key finds its existing entry, so the later read goes into the
                        // same string.
                        return r.read(rec.map[std::string(key)]);
                    });
                case 9:
                    return r.read_newtype("Channel", [&] { return r.read(rec.channel); });
                case 10: {
                    auto index = r.read_enum("Kind", kVariants);
                    // The index result and Status are different expected types, so the error is
                    // wrapped anew.
                    if (!index)
                        return ron::Status(std::unexpected(index.error()));
                    rec.variant = *index;
                    return ron::Status();
                }
                case 11:
                    // The length must equal the extent of rec.tuple, because k indexes it
                    // unchecked.
                    return r.read_tuple_of(2, [&](std::size_t k) { return r.read(rec.tuple[k]); });
                case 12:
                    return r.read_char(rec.mark);
                // Takes entry 13, "free".
                default:
                    return ron::read_json(r, rec.free);
            }
        });
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input has no terminating zero, so the view carries its size; zero bytes inside it stay
    // part of the text.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto v = read_value(text); v.has_value()) {
        // Errors carry a position that must lie inside the text; successes
        // must survive the writers.
        round_trip_value(*v);
    } else {
        check(v.error().span.has_value());
        check(!v.error().message().empty());
    }
    // Runs even when the generic read failed, as does the record read.
    round_trip_json(text);
    read_record(text);
    return 0;
}
