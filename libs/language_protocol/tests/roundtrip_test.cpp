/*
 * Checks that records survive being written and read again, in three RON layouts and in compact
 * JSON. A seeded generator builds tracks, plans, scores and timing edits from awkward texts and
 * extreme numbers; two helper templates write each record, read it back, compare the records, and
 * write it once more to compare the texts. Fixture records go through the same RON helper. The
 * last tests pin exact output for tempo maps, timing edits and optional records, which a round
 * trip alone would not notice changing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/language/ron_form.hpp"

namespace velmora::language {
namespace {

// Generated records: empty lists, absent optionals, and texts that need
// escaping in both forms (quotes, backslashes, line breaks, control and
// format characters, combining marks).
class Generator {
  public:
    // The seed fixes the engine's sequence, so a failing round can be repeated. The exact records
    // may still differ between standard libraries, because the way uniform_int_distribution maps
    // engine output to a range is left to the implementation.
    explicit Generator(std::uint64_t seed) : rng_(seed) {}

    std::string text() {
        // The entries become strings through a plain char pointer, so none may contain a zero
        // byte: the text would end there.
        static const char* const pool[] = {
            "",         "a",         "cân",         "\"quoted\"",    "back\\slash", "line\nbreak",
            "cr\r\nlf", "tab\there", "nul\x01\x1f", "\x7f",          "e\u0301",     "\u200b\u00a0",
            "'single'", "}{)(][",    "\U0001F3B5",  "a\u0300\u0301", "/E:x@y",
        };
        return pool[pick(std::size(pool))];
    }
    // Gives zero, one or two entries, as pick(3) returns 0 to 2. Repeated entries are possible and
    // must be kept.
    std::vector<std::string> texts() {
        std::vector<std::string> out(pick(3));
        for (auto& t : out) {
            t = text();
        }
        return out;
    }
    // The text drawn may itself be empty, so both "absent" and "present but empty" occur, and the
    // forms must keep them apart.
    std::optional<std::string> maybe_text() {
        if (coin()) {
            return std::nullopt;
        }
        return text();
    }
    // Finite floats, so that a record equals its copy; JSON cannot carry
    // the infinities, RON can (see `real_or_infinite`).
    double real() {
        // Zero with either sign, the smallest subnormal and the largest finite double test number
        // formatting. Since -0.0 equals 0.0, comparing records cannot notice a lost sign;
        // comparing the rewritten texts can.
        static const double pool[] = {0.0,    -0.0,   1.0,        120.0,
                                      0.1,    2.5e-7, 1e21,       1e300,
                                      5e-324, -3.75,  123456.789, 1.7976931348623157e308};
        return pool[pick(std::size(pool))];
    }
    // About one draw in six is infinite. NaN is never produced, because it differs from itself and
    // would fail the comparison of equal records.
    double real_or_infinite() {
        if (pick(6) == 0) {
            return coin() ? std::numeric_limits<double>::infinity()
                          : -std::numeric_limits<double>::infinity();
        }
        return real();
    }
    template <class T>
    T integer() {
        // Limits come up far more often than plain random numbers would give them. For an unsigned
        // type the minimum is also zero, so about half the draws are 0; for uint8_t the others are
        // 255 or the low eight bits of a random number.
        switch (pick(4)) {
            case 0:
                return std::numeric_limits<T>::min();
            case 1:
                return std::numeric_limits<T>::max();
            case 2:
                return T{0};
            default:
                return static_cast<T>(rng_());
        }
    }
    json::Value value(int depth = 0) {
        // From depth 3 on, only the six scalar cases can be drawn, which ends the recursion. A
        // value started at depth 0 therefore holds at most three containers inside one another, at
        // depths 0, 1 and 2.
        switch (pick(depth >= 3 ? 6 : 8)) {
            case 0:
                return json::Value();
            case 1:
                return json::Value(coin());
            case 2:
                // Signed and unsigned integers are drawn separately so that both
                // -9223372036854775808 and 18446744073709551615 occur; no single 64-bit type holds
                // both.
                return json::Value(integer<std::int64_t>());
            case 3:
                return json::Value(integer<std::uint64_t>());
            case 4:
                return json::Value(real());
            case 5:
                return json::Value(text());
            case 6: {
                json::Array a(pick(3));
                for (auto& e : a) {
                    e = value(depth + 1);
                }
                return json::Value(std::move(a));
            }
            default:
                return json::Value(object(depth + 1));
        }
    }
    json::Object object(int depth = 0) {
        json::Object o;
        for (std::size_t n = pick(3); n > 0; --n) {
            // A key drawn twice replaces the earlier value, so the object may end up smaller than
            // the number drawn.
            o.insert_or_assign(text(), value(depth));
        }
        return o;
    }
    bool coin() { return pick(2) == 0; }
    // The distribution includes both bounds, hence n - 1. The argument must be at least 1, because
    // 0 would wrap round to the largest size_t.
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
    }

    // Fields are drawn independently, so an extent or note may end before it starts; a round trip
    // depends on form, not on musical sense. With finite set, tempo values stay clear of the
    // infinities.
    AuthoredTrack track(bool finite) {
        AuthoredTrack t;
        t.schema = text();
        t.track_id = text();
        t.ppq = integer<std::uint32_t>();
        for (std::size_t n = pick(3); n > 0; --n) {
            t.tempo_map.push_back({integer<std::uint32_t>(), finite ? real() : real_or_infinite()});
        }
        for (std::size_t n = pick(3); n > 0; --n) {
            t.meter_map.push_back(
                {integer<std::uint32_t>(), integer<std::uint32_t>(), integer<std::uint32_t>()});
        }
        t.extent = {integer<std::uint32_t>(), integer<std::uint32_t>()};
        t.language_route = texts();
        for (std::size_t n = pick(4); n > 0; --n) {
            AuthoredNote note;
            note.id = text();
            note.start_tick = integer<std::uint32_t>();
            note.end_tick = integer<std::uint32_t>();
            note.pitch = integer<std::uint8_t>();
            note.lyric = maybe_text();
            note.language = maybe_text();
            note.ties = texts();
            note.slurs = texts();
            note.flags = {coin(), coin(), coin()};
            note.dynamic = maybe_text();
            // Left unset, the override is absent; set, it may still be an empty list. The two are
            // different records and must read back as such.
            if (coin()) {
                note.phone_override = texts();
            }
            // The value drawn may be null, so a present null has to stay distinct from an absent
            // field; RON writes the former as Some(()).
            if (coin()) {
                note.pitch_expression = value();
            }
            if (coin()) {
                note.vibrato = value();
            }
            note.extensions = object();
            t.notes.push_back(std::move(note));
        }
        for (std::size_t n = pick(3); n > 0; --n) {
            // The cast relies on the kinds being numbered 0 to 2, so a further kind would not be
            // drawn until this bound is raised.
            t.gaps.push_back({text(), integer<std::uint32_t>(), integer<std::uint32_t>(),
                              static_cast<GapKind>(pick(3)), object()});
        }
        t.extensions = object();
        return t;
    }

    std::vector<Diagnostic> diagnostics() {
        std::vector<Diagnostic> out(pick(3));
        for (auto& d : out) {
            d = {static_cast<DiagnosticSeverity>(pick(3)), text(), text(), maybe_text(),
                 maybe_text()};
        }
        return out;
    }
    ModuleProvenance provenance() { return {text(), text(), text(), text(), text(), texts()}; }

    PhonePlan plan(bool finite) {
        // Members in a braced list are evaluated from left to right, so diagnostics and provenance
        // are drawn before any phone. Moving these draws changes every later record for the same
        // seed.
        PhonePlan p{text(), text(), text(), {}, diagnostics(), provenance()};
        for (std::size_t n = pick(4); n > 0; --n) {
            PlannedPhone ph;
            ph.id = text();
            ph.owner_id = text();
            ph.source_note_ids = texts();
            ph.owner_kind = static_cast<PhoneOwnerKind>(pick(2));
            ph.phone = text();
            ph.role = static_cast<PhoneRole>(pick(4));
            ph.weight = finite ? real() : real_or_infinite();
            ph.ghost = coin();
            ph.vacuum = coin();
            if (coin()) {
                ph.velocity = finite ? real() : real_or_infinite();
            }
            ph.start_100ns = integer<std::int64_t>();
            ph.end_100ns = integer<std::int64_t>();
            ph.source_index = integer<std::uint32_t>();
            // The count covers 0 and the maximum as well as ordinary values, so one that differs
            // from the reader's default of 1 must be written and read faithfully.
            ph.source_count = integer<std::uint32_t>();
            ph.tone = integer<std::int32_t>();
            ph.vowel_sign = integer<std::int32_t>();
            ph.metadata = value();
            ph.note = value();
            ph.extra = object();  // the text pool holds no declared key
            p.phones.push_back(std::move(ph));
        }
        return p;
    }

    // No field of a score is a floating-point number, so unlike tracks and plans it needs no
    // finite switch and suits both RON and JSON.
    EngineScore score() {
        EngineScore s{text(), text(), text(), {}, diagnostics(), provenance()};
        for (std::size_t n = pick(4); n > 0; --n) {
            EngineRow r;
            r.row_id = text();
            r.source_phone_id = text();
            r.segment_index = integer<std::uint32_t>();
            r.start_100ns = integer<std::int64_t>();
            r.end_100ns = integer<std::int64_t>();
            r.phoneme = text();
            r.note_id = maybe_text();
            r.gap_id = maybe_text();
            r.score_start_tick = integer<std::uint32_t>();
            r.score_end_tick = integer<std::uint32_t>();
            if (coin()) {
                r.midi = integer<std::uint8_t>();
            }
            // Only four of the groups are filled, and even these may draw an empty list; the
            // others stay empty, so filled and empty groups appear side by side.
            for (auto* g : {&r.contexts.p, &r.contexts.a, &r.contexts.e, &r.contexts.j}) {
                *g = texts();
            }
            s.rows.push_back(std::move(r));
        }
        return s;
    }
    std::vector<TimingEdit> edits() {
        std::vector<TimingEdit> out(pick(4));
        for (auto& e : out) {
            e = {text(), integer<std::int64_t>()};
        }
        return out;
    }

  private:
    std::mt19937_64 rng_;
};

// Comparing the records shows that nothing was lost, and comparing the second text with the first
// shows that writing is stable. A failed ASSERT leaves only this helper, not the calling test, so
// callers check HasFailure themselves.
template <class T>
void expect_ron_round_trip(const T& record, const ron::WriterConfig& config, const char* what) {
    auto text = to_ron_text(record, config);
    ASSERT_TRUE(text) << what << ": " << text.error().to_string();
    auto back = from_ron_text<T>(*text);
    ASSERT_TRUE(back) << what << ": " << back.error().to_string() << "\n" << *text;
    EXPECT_EQ(*back, record) << what << "\n" << *text;
    auto again = to_ron_text(*back, config);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *text) << what;
}

// The JSON writer returns its text directly, so only the read can fail here; the caller must pass
// records without infinities.
template <class T>
void expect_json_round_trip(const T& record, const char* what) {
    const std::string text = to_compact_json(record);
    auto back = from_json_text<T>(text);
    ASSERT_TRUE(back) << what << ": " << back.error().to_string() << "\n" << text;
    EXPECT_EQ(*back, record) << what << "\n" << text;
    EXPECT_EQ(to_compact_json(*back), text) << what;
}

TEST(LanguageRecordsRoundTrip, GeneratedRecordsInEveryRonLayout) {
    Generator gen(20261216);
    const ron::WriterConfig configs[] = {ron::WriterConfig::stored(), ron::WriterConfig::score(),
                                         ron::WriterConfig::compact()};
    std::size_t total = 0;
    // Each of the 60 rounds makes eight round trips in each of three layouts, 1440 in all. The
    // same records go through every layout, so a failure in just one of them points to that
    // layout.
    for (int round = 0; round < 60; ++round) {
        const AuthoredTrack track = gen.track(false);
        const PhonePlan plan = gen.plan(false);
        const EngineScore score = gen.score();
        const std::vector<TimingEdit> edits = gen.edits();
        total += to_compact_json(score).size() + plan.phones.size() + track.notes.size();
        for (const ron::WriterConfig& config : configs) {
            expect_ron_round_trip(track, config, "track");
            expect_ron_round_trip(std::optional<AuthoredTrack>(track), config, "Some(track)");
            expect_ron_round_trip(plan, config, "plan");
            expect_ron_round_trip(std::optional<PhonePlan>(plan), config, "Some(plan)");
            expect_ron_round_trip(score, config, "score");
            expect_ron_round_trip(std::optional<EngineScore>(), config, "None");
            expect_ron_round_trip(edits, config, "edits");
            expect_ron_round_trip(track.tempo_map, config, "tempo map");
        }
        // Stops after the first round with a failure, which would otherwise be buried under
        // similar reports from later rounds.
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(total, 10000u);  // the generator is not stuck on empty records
}

TEST(LanguageRecordsRoundTrip, GeneratedPlansAndScoresInCompactJson) {
    Generator gen(7);
    for (int round = 0; round < 60; ++round) {
        // Passing true keeps weight and velocity finite; the free-form values inside a phone draw
        // only finite numbers anyway.
        expect_json_round_trip(gen.plan(true), "plan");
        expect_json_round_trip(gen.score(), "score");
        expect_json_round_trip(gen.edits(), "edits");
        if (HasFailure()) {
            return;
        }
    }
}

TEST(LanguageRecordsRoundTrip, FixtureAcrossForms) {
    const PhonePlan plan = testing::fixture_plan();
    const EngineScore score = testing::fixture_score();
    for (const auto& config : {ron::WriterConfig::stored(), ron::WriterConfig::score()}) {
        expect_ron_round_trip(plan, config, "fixture plan");
        expect_ron_round_trip(score, config, "fixture score");
    }
    // Names on and off read alike.
    auto named = from_ron_text<PhonePlan>(*to_ron_text(plan, ron::WriterConfig::score()));
    auto bare = from_ron_text<PhonePlan>(*to_ron_text(plan, ron::WriterConfig::stored()));
    ASSERT_TRUE(named && bare);
    EXPECT_EQ(*named, *bare);
}

TEST(LanguageRecordsRonWrite, TempoMapUnderTheHoldersFieldName) {
    const std::vector<TempoPoint> map{{0, 120.0}, {480, 90.5}};
    // The field name comes from the caller and is written as given, so both spellings must appear
    // unchanged while the elements stay the same.
    for (const char* field : {"tempoMap", "tempo_map"}) {
        ron::Writer w(ron::WriterConfig::score());
        w.begin_struct("Holder");
        write_tempo_map(w, field, map);
        w.end_struct();
        auto text = w.finish();
        ASSERT_TRUE(text);
        // Pins the named layout: CRLF line ends, two spaces for each level, and a comma after
        // every field and element but none after the outermost parenthesis.
        EXPECT_EQ(*text, std::string("Holder(\r\n  ") + field +
                             ": [\r\n    TempoPoint(\r\n      tick: 0,\r\n      bpm: 120.0,\r\n"
                             "    ),\r\n    TempoPoint(\r\n      tick: 480,\r\n      bpm: 90.5,\r\n"
                             "    ),\r\n  ],\r\n)");
    }
    // Without names, in a definition's stored layout; an empty list is [].
    EXPECT_EQ(*to_ron_text(std::vector<TempoPoint>{}, ron::WriterConfig::stored()), "[]");
    EXPECT_EQ(*to_ron_text(map, ron::WriterConfig::compact()),
              "[(tick:0,bpm:120.0),(tick:480,bpm:90.5)]");
}

TEST(LanguageRecordsRonWrite, OptionalRecordsAlwaysWrapped) {
    EXPECT_EQ(*to_ron_text(std::optional<EngineScore>(), ron::WriterConfig::stored()), "None");
    TimingEdit edit{"p1", -5};
    EXPECT_EQ(*to_ron_text(std::vector<TimingEdit>{edit}, ron::WriterConfig::compact()),
              R"([(phoneId:"p1",boundaryOffset100ns:-5)])");
    // The same edit as above in the named layout shows that the name TimingEdit and the line
    // breaks come from the configuration, not from the record.
    EXPECT_EQ(
        *to_ron_text(std::vector<TimingEdit>{edit}, ron::WriterConfig::score()),
        "[\r\n  TimingEdit(\r\n    phoneId: \"p1\",\r\n    boundaryOffset100ns: -5,\r\n  ),\r\n]");
    AuthoredTrack track;
    // One parenthesis belongs to Some and the other to the unnamed struct. The empty schema is
    // written too, because it is a required field.
    EXPECT_TRUE(to_ron_text(std::optional<AuthoredTrack>(track), ron::WriterConfig::compact())
                    ->starts_with("Some((schema:\"\""));
}

}  // namespace
}  // namespace velmora::language
