/*
 * Checks the lang.vi.test language module from its manifest digest to the pitch curve the engine
 * makes of its output. Tests build a track, either as raw JSON text or as a typed authored track,
 * send it to the module through a shared nozzle as a plan request, and compare the phones, times,
 * tones and diagnostic codes as short strings. Many then pass the plan back in a finalize request
 * and check the resulting rows. The later tests feed plan, rows and track to the engine's own
 * score reader. One nozzle serves the whole suite, so a test that changes it must put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "quorvantel/hooks/vietnamese_tone.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/score.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"
#include "velmora/language/authored.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::surface {
namespace {

// A note for the JSON-text builder `track`. Start and end are ticks, and the tests give the notes
// in the order they want them written.
struct TestNote {
    std::string id;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Without a value the "lyric" key is left out altogether, which differs from an empty lyric.
    std::optional<std::string> lyric;
    std::string extra = {};  // further keys, each with a leading comma
};

// A rest for `track`. Gaps are written exactly as given and are never derived from the notes, so a
// test that wants a rest phone must list one.
struct TestGap {
    std::string id;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string kind = "pau";
};

// An authored track at 120 bpm, 480 ticks per quarter: 480 ticks are
// 5,000,000 units of 100 ns.
json::Value track(const std::vector<TestNote>& notes, const std::vector<TestGap>& gaps = {},
                  std::string_view route = "[\"vi\"]", std::string_view bpm = "120") {
    // The track is put together as text, so a test can give values the typed form has no room for,
    // such as the bpm `null` or extra note keys. The extent stays at 0 to 9600 ticks whatever the
    // notes cover.
    std::string text =
        "{\"schema\":\"velmora.track/v2\",\"trackId\":\"voice-1\",\"ppq\":480,"
        "\"tempoMap\":[{\"tick\":0,\"bpm\":" +
        std::string(bpm) +
        "}],\"meterMap\":[{\"tick\":0,\"beats\":4,\"beatType\":4}],"
        "\"extent\":{\"startTick\":0,\"endTick\":9600},\"languageRoute\":" +
        std::string(route) + ",\"notes\":[";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const TestNote& n = notes[i];
        text += (i == 0 ? "" : ",") + fmt::format(
                                          "{{\"id\":\"{}\",\"startTick\":{},\"endTick\":{},"
                                          "\"pitch\":60",
                                          n.id, n.start, n.end);
        if (n.lyric) {
            // The lyric goes through the JSON writer because it may hold quotes or other
            // characters that need escaping; ids and extra keys are pasted in as they stand.
            text += ",\"lyric\":" + json::to_compact(json::Value(*n.lyric));
        }
        text += n.extra + "}";
    }
    text += "],\"gaps\":[";
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        text += (i == 0 ? "" : ",") +
                fmt::format("{{\"id\":\"{}\",\"startTick\":{},\"endTick\":{},\"kind\":\"{}\"}}",
                            gaps[i].id, gaps[i].start, gaps[i].end, gaps[i].kind);
    }
    text += "]}";
    auto value = json::parse(text);
    // A text that doesn't parse fails the test here and shows the text, and the caller goes on
    // with a default JSON value.
    EXPECT_TRUE(value) << text;
    return value ? *value : json::Value();
}

// Fixture that holds one discovered nozzle for the suite and wraps its two requests, plan and
// finalize, so that tests deal in typed plans and scores instead of JSON.
class lang_vi_test : public ::testing::Test {
  protected:
    // Discovery runs once, before the first test, and the nozzle it finds by the language "vi" in
    // the committed plugins folder is shared by all tests of the suite.
    static void SetUpTestSuite() {
        auto discovered = SorvaneNozzle::discover_for_language(velmora::testlang::plugins_dir(),
                                                               score::LanguageId::from("vi"));
        ASSERT_TRUE(discovered) << discovered.error().display();
        nozzle_ = new SorvaneNozzle(std::move(*discovered));
    }
    static void TearDownTestSuite() {
        delete nozzle_;
        nozzle_ = nullptr;
    }

    // The answer to a plan request, or the failure it makes.
    static std::expected<plugin::LanguageResult, PlanError> ask(
        const plugin::PluginRequest& request, std::string_view operation) {
        // Two kinds of failure end up as a PlanError: the call itself failing, and an answer that
        // isn't a language result. Both `plan` and `finalize` go through here.
        auto answer = nozzle_->invoke_plugin(request);
        if (!answer) {
            return std::unexpected(answer.error());
        }
        if (const plugin::LanguageResult* result = answer->language()) {
            return *result;
        }
        return std::unexpected(unexpected_plugin_response(operation, *answer));
    }

    // Sends the track as JSON and reads the answer's phone plan back into its typed form. The
    // config holds the control values by key; left empty, the module works with its defaults.
    static std::expected<language::PhonePlan, PlanError> plan(json::Value authored,
                                                              plugin::PluginConfig config = {}) {
        plugin::PluginRequest::Plan request;
        request.config = std::move(config);
        request.track = std::move(authored);
        auto result = ask(plugin::PluginRequest(std::move(request)), "plan");
        if (!result) {
            return std::unexpected(result.error());
        }
        // A language result may lack a plan, so that case becomes an error of its own and isn't
        // read as an empty plan.
        if (!result->phone_plan) {
            return std::unexpected(PlanError::other("no phonePlan"));
        }
        auto read = language::from_json_value<language::PhonePlan>(*result->phone_plan);
        if (!read) {
            return std::unexpected(PlanError::other(read.error().to_string()));
        }
        return *read;
    }

    // Turns the typed plan back into JSON for the request, so a test can alter a plan between the
    // two calls and see how the module takes it. Each edit pairs a phone id with an offset in 100
    // ns units.
    static std::expected<language::EngineScore, PlanError> finalize(
        const language::PhonePlan& phone_plan, std::vector<plugin::TimingEditWire> edits = {}) {
        plugin::PluginRequest::Finalize request;
        request.plan = language::to_json_value(phone_plan);
        request.timing_edits = std::move(edits);
        auto result = ask(plugin::PluginRequest(std::move(request)), "finalize");
        if (!result) {
            return std::unexpected(result.error());
        }
        auto read = language::from_json_value<language::EngineScore>(*result->engine_score);
        if (!read) {
            return std::unexpected(PlanError::other(read.error().to_string()));
        }
        return *read;
    }

    // Changes to this object are seen by the tests that run later in the same process.
    static SorvaneNozzle* nozzle_;
};

SorvaneNozzle* lang_vi_test::nozzle_ = nullptr;

// "phone role" of each phone, joined by spaces.
std::string phones_of(const language::PhonePlan& plan, bool with_role = true) {
    // The role's numeric value is the index, so these names must stay in the order of the enum. An
    // item reads "v:pre" or, without the role, "v".
    constexpr std::string_view roles[] = {"pre", "anchor", "tail", "breath"};
    std::string out;
    for (const language::PlannedPhone& phone : plan.phones) {
        out += (out.empty() ? "" : " ") + phone.phone;
        if (with_role) {
            out += ":" + std::string(roles[static_cast<std::size_t>(phone.role)]);
        }
    }
    return out;
}

// Joins the codes in the order the module reported them. Having no diagnostics gives an empty
// string, which is how the tables below state that a row must raise none.
std::string codes_of(const language::PhonePlan& plan) {
    std::string out;
    for (const language::Diagnostic& d : plan.diagnostics) {
        out += (out.empty() ? "" : " ") + d.code;
    }
    return out;
}

// One note of pitch 60 per lyric or continuation, at 120 bpm and ppq 480 in
// 4/4, with the rests between them and the tail rest of one beat, as the
// editor builds an authored track.
struct Sung {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::optional<std::string> lyric;
    bool breath = false;
};

// Walks the notes with a cursor at the furthest tick sung so far and adds a gap wherever a note
// starts beyond it. Notes at 0-480 and 960-1440 give "gap-1" at 480-960, "tail-rest" at 1440-1920
// and the extent 0-1920.
language::AuthoredTrack authored(const std::vector<Sung>& notes) {
    language::AuthoredTrack track;
    track.schema = "velmora.track/v2";
    track.track_id = "voice-1";
    track.ppq = 480;
    track.tempo_map = {{0, 120.0}};
    track.meter_map = {{0, 4, 4}};
    track.language_route = {"vi"};
    std::uint32_t cursor = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Sung& sung = notes[i];
        if (sung.start > cursor) {
            language::AuthoredGap gap;
            gap.id = fmt::format("gap-{}", i);
            gap.start_tick = cursor;
            gap.end_tick = sung.start;
            track.gaps.push_back(gap);
        }
        // Taking the larger value matters for overlaps: a note that ends inside an earlier one
        // must not pull the cursor back, or the next gap would cover ticks already sung.
        cursor = std::max(cursor, sung.end);
        language::AuthoredNote note;
        // Note ids count from 1, while the number in a gap id is the zero-based index of the note
        // after it.
        note.id = fmt::format("n{}", i + 1);
        note.start_tick = sung.start;
        note.end_tick = sung.end;
        note.pitch = 60;
        note.lyric = sung.lyric;
        note.flags.breath = sung.breath;
        note.pitch_expression = json::parse(R"({"points":[],"vibrato":null})").value();
        track.notes.push_back(note);
    }
    language::AuthoredGap tail;
    tail.id = "tail-rest";
    tail.start_tick = cursor;
    tail.end_tick = cursor + 480;
    track.gaps.push_back(tail);
    track.extent = {0, cursor + 480};
    return track;
}

// The note phones as "phone·role", syllables apart by " / ".
std::string syllables_of(const language::PhonePlan& plan) {
    // Indexed by the role's numeric value, as in phones_of, with one letter per role.
    constexpr std::string_view roles[] = {"P", "A", "T", "B"};
    std::string out;
    const json::Value* last = nullptr;
    for (const language::PlannedPhone& phone : plan.phones) {
        const auto vi = phone.extra.find("vi");
        // Phones without "vi" data, such as rests, belong to no syllable and are left out.
        if (vi == phone.extra.end()) {
            continue;
        }
        // Points into the plan's own JSON, which outlives the loop, so the previous syllable
        // number can be compared by value without a copy.
        const json::Value* syl =
            vi->second.as_object() ? &vi->second.as_object()->at("syl") : nullptr;
        if (!out.empty()) {
            // Equal syllable numbers join with a space, different ones with a slash: "Hà Nội"
            // gives two phones, a slash, then three phones. A missing number counts as a new
            // syllable.
            out += last != nullptr && syl != nullptr && *last == *syl ? " " : " / ";
        }
        last = syl;
        out += phone.phone + "\u00b7" + std::string(roles[static_cast<std::size_t>(phone.role)]);
    }
    return out;
}

// The tone of each syllable, apart by " / ".
std::string tones_of(const language::PhonePlan& plan) {
    std::string out;
    std::string last_syllable;
    for (const language::PlannedPhone& phone : plan.phones) {
        const auto vi = phone.extra.find("vi");
        if (vi == phone.extra.end()) {
            continue;
        }
        // The number is compared as JSON text. That text is never empty, so the first syllable
        // always differs from the initial value and gets its tone written.
        const std::string syllable = json::to_compact(vi->second.as_object()->at("syl"));
        if (syllable != last_syllable) {
            // Takes the tone from the first phone of each syllable; differing tones within one
            // syllable would not show here.
            out += (out.empty() ? "" : " / ") + std::to_string(phone.tone);
            last_syllable = syllable;
        }
    }
    return out;
}

// Hashes the committed script and looks for the result in the manifest, so a changed script fails
// here until the manifest follows.
TEST_F(lang_vi_test, TheManifestDigestIsCurrent) {
    const std::filesystem::path package = velmora::testlang::package_dir();
    auto entry = base::read_file(package / "plugin.iife.js");
    ASSERT_TRUE(entry);
    auto manifest = base::read_file(package / "plugin.toml");
    ASSERT_TRUE(manifest);
    // The search is for the exact text, so the spacing around the equals sign and the form of the
    // hex digits count as well.
    const std::string line = "sha256 = \"" + plugins::store::hex_sha256(*entry) + "\"";
    EXPECT_NE(manifest->find(line), std::string::npos)
        << "plugin.toml sha256 is stale: run tools/testlang/update-digest";
}

// Pins what the module tells about itself. The manifest's version is checked on the nozzle, and
// the rest comes from the answer to a describe call. "describe" counts as an op but not as a
// capability.
TEST_F(lang_vi_test, DescribesItselfWithItsControls) {
    EXPECT_EQ(nozzle_->plugin_id, "lang.vi.test");
    EXPECT_EQ(nozzle_->manifest.module_version, "0.1.0");
    auto described = nozzle_->describe();
    ASSERT_TRUE(described) << described.error().display();
    EXPECT_EQ(described->name, "Test Vietnamese");
    EXPECT_EQ(described->ops, (std::vector<std::string>{"describe", "plan", "finalize"}));
    EXPECT_EQ(described->capabilities, (std::vector<std::string>{"plan", "finalize"}));
    ASSERT_EQ(described->controls.size(), 3u);
    // The order is part of the check, since controls are compared by position. All three share one
    // group and the group index 0.
    const std::string keys[] = {"consonantMs", "codaMs", "showPhoneSplits"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(described->controls[i].key, keys[i]);
        EXPECT_EQ(described->controls[i].group, "Test Vietnamese");
        EXPECT_EQ(described->controls[i].group_index, 0u);
    }
    // The lower bound of 20 is what makes the value 10 a refused one in
    // ReadsItsParametersAndTheTempo.
    EXPECT_EQ(described->controls[0].min, 20.0);
    EXPECT_EQ(described->controls[1].max, 300.0);
    auto options = nozzle_->timing_ux_options();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->phone_splits,
              (TimingUxToggle{"Show tone splits",
                              "Show the two or three segments of a toned vowel as separate phones.",
                              true}));
}

// Checks every part of the smallest useful plan: one syllable and one rest. The consonant takes
// 600,000 units, the vowel the rest of the note up to 5,000,000, and the 480 ticks of rest bring
// the end to 10,000,000.
TEST_F(lang_vi_test, PlansOneSyllableAndTheRestAfterIt) {
    auto planned = plan(track({{"n1", 0, 480, "la"}}, {{"tail-rest", 480, 960}}));
    ASSERT_TRUE(planned) << planned.error().display();
    // The streamed message is evaluated only when the check fails, so error() isn't called on a
    // valid plan.
    EXPECT_TRUE(planned->validate()) << planned->validate().error().display();
    // Must be an ASSERT, because the loop and the checks below index the phones.
    ASSERT_EQ(planned->phones.size(), 3u);
    const struct {
        std::string id;
        std::string phone;
        std::int64_t start, end;
    } expected[] = {{"n1.0", "r", 0, 600'000},
                    {"n1.1", "a", 600'000, 5'000'000},
                    {"tail-rest.0", "pau", 5'000'000, 10'000'000}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(planned->phones[i].id, expected[i].id);
        EXPECT_EQ(planned->phones[i].phone, expected[i].phone);
        EXPECT_EQ(planned->phones[i].start_100ns, expected[i].start);
        EXPECT_EQ(planned->phones[i].end_100ns, expected[i].end);
    }
    const language::PlannedPhone& a = planned->phones[1];
    // The source index counts from zero within the note: "a" is the second of the two phones that
    // n1 makes.
    EXPECT_EQ(a.source_index, 1u);
    EXPECT_EQ(a.source_count, 2u);
    EXPECT_EQ(a.source_note_ids, std::vector<std::string>{"n1"});
    EXPECT_EQ(json::to_compact(a.note), R"({"endTick":480,"name":"C4","pitch":60,"startTick":0})");
    EXPECT_EQ(json::to_compact(json::Value(a.extra)), R"({"vi":{"part":"nucleus","syl":0}})");
    EXPECT_EQ(json::to_compact(planned->phones[2].metadata),
              R"({"endTick":960,"kind":"pau","startTick":480})");
    // A rest phone comes from a gap, so it names no source note.
    EXPECT_TRUE(planned->phones[2].source_note_ids.empty());
    EXPECT_EQ(planned->provenance,
              (language::ModuleProvenance{
                  "velmora.language/v2", "lang.vi.test", "0.1.0", "", "vi", {"vi"}}));
    EXPECT_TRUE(planned->diagnostics.empty());
}

// One 480-tick note per lyric; P pre, A anchor, T tail.
TEST_F(lang_vi_test, TheLyricTable) {
    struct Case {
        std::string lyric;
        std::string phones;
        std::string tones;
        std::string codes = {};
    };
    // The tones run 0 for none, then 1 to 5 as in "lá", "nhà", "thả", "xã" and "Việt". The second
    // and third rows are the same word, once with a single accented character and once with a
    // combining accent, and must read alike. A final stop becomes "cl", and a lyric that can't be
    // read is still sung, as a plain "a" with a diagnostic.
    const Case cases[] = {
        {"la", "r\u00b7P a\u00b7A", "0"},
        {"l\u00e1", "r\u00b7P a\u00b7A", "1"},
        {"la\u0301", "r\u00b7P a\u00b7A", "1"},
        {"ti\u1ebfng", "t\u00b7P i\u00b7A e\u00b7A N\u00b7T", "1"},
        {"Vi\u1ec7t", "v\u00b7P i\u00b7A e\u00b7A cl\u00b7T", "5"},
        {"ng\u01b0\u1eddi", "g\u00b7P u\u00b7A o\u00b7A i\u00b7T", "2"},
        {"qu\u1ed1c", "k\u00b7P w\u00b7P o\u00b7A cl\u00b7T", "1"},
        {"g\u00ecn", "z\u00b7P i\u00b7A N\u00b7T", "2"},
        {"gi\u1eefa", "z\u00b7P u\u00b7A a\u00b7A", "4"},
        {"khuya", "h\u00b7P w\u00b7P i\u00b7A a\u00b7A", "0"},
        {"nh\u00e0", "ny\u00b7P a\u00b7A", "2"},
        {"tr\u01b0\u1eddng", "ch\u00b7P u\u00b7A o\u00b7A N\u00b7T", "2"},
        {"\u0111\u1eb9p", "d\u00b7P e\u00b7A cl\u00b7T", "5"},
        {"H\u00e0 N\u1ed9i", "h\u00b7P a\u00b7A / n\u00b7P o\u00b7A i\u00b7T", "2 / 5"},
        {"karaoke", "k\u00b7P a\u00b7A / r\u00b7P a\u00b7A / o\u00b7A / k\u00b7P e\u00b7A",
         "0 / 0 / 0 / 0"},
        {"xyz", "a\u00b7A", "0", "vi.unreadable"},
    };
    for (const Case& c : cases) {
        // The song built here ends in a rest, which doesn't show in the expected strings because
        // syllables_of and tones_of skip phones without syllable data.
        auto planned = plan(language::to_json_value(authored({{0, 480, c.lyric}})));
        ASSERT_TRUE(planned) << c.lyric << ": " << planned.error().display();
        EXPECT_EQ(syllables_of(*planned), c.phones) << c.lyric;
        EXPECT_EQ(tones_of(*planned), c.tones) << c.lyric;
        EXPECT_EQ(codes_of(*planned), c.codes) << c.lyric;
        EXPECT_TRUE(planned->validate()) << c.lyric;
    }
}

// Where the phones of a few songs lie, in 100 ns units.
TEST_F(lang_vi_test, TheLayoutRows) {
    struct Case {
        std::string name;
        std::vector<Sung> notes;
        std::string phones;  // "phone start-end" of every phone
        std::string codes = {};
    };
    // By default a first consonant takes 600,000 units and a coda the last 800,000. In "tiếng"
    // that leaves 600,000 to 4,200,000 for the vowels, and "i" gets two thirds of it, up to
    // 3,000,000. In a held run the coda waits for the last note: 15,000,000 - 800,000 =
    // 14,200,000. A breath takes the last 1,500,000 of the rest before it.
    const Case cases[] = {
        {"ti\u1ebfng",
         {{0, 480, "ti\u1ebfng"}},
         "t 0-600000, i 600000-3000000, e 3000000-4200000, N 4200000-5000000, "
         "pau 5000000-10000000"},
        {"a run of a syllable and two continuations",
         {{0, 480, "lan"}, {480, 960, "+"}, {960, 1440, "-"}},
         "r 0-600000, a 600000-5000000, a 5000000-10000000, a 10000000-14200000, "
         "N 14200000-15000000, pau 15000000-20000000"},
        {"a syllable without a vowel", {{0, 480, "hmm"}}, "N 0-5000000, pau 5000000-10000000"},
        {"a syllable without a vowel, held",
         {{0, 480, "hmm"}, {480, 960, "+"}},
         "N 0-5000000, N 5000000-10000000, pau 10000000-15000000"},
        {"a breath after a rest",
         {{0, 480, "la"}, {960, 1440, "la", true}},
         "r 0-600000, a 600000-5000000, pau 5000000-8500000, br 8500000-10000000, "
         "r 10000000-10600000, a 10600000-15000000, pau 15000000-20000000"},
        {"an overlap",
         {{0, 480, "la"}, {240, 720, "la"}},
         "r 0-600000, a 600000-5000000, r 5000000-5600000, a 5600000-7500000, "
         "pau 7500000-12500000",
         "vi.overlap"},
    };
    for (const Case& c : cases) {
        auto planned = plan(language::to_json_value(authored(c.notes)));
        ASSERT_TRUE(planned) << c.name << ": " << planned.error().display();
        std::string phones;
        for (const language::PlannedPhone& p : planned->phones) {
            // Lists the rests too, so the expected strings show that each phone starts where the
            // one before it ends.
            phones += fmt::format("{}{} {}-{}", phones.empty() ? "" : ", ", p.phone, p.start_100ns,
                                  p.end_100ns);
        }
        EXPECT_EQ(phones, c.phones) << c.name;
        EXPECT_EQ(codes_of(*planned), c.codes) << c.name;
    }

    // The toned vowel of "tiếng" is cut in three, the cents following its tone.
    auto planned = plan(language::to_json_value(authored({{0, 480, "ti\u1ebfng"}})));
    ASSERT_TRUE(planned);
    auto score = finalize(*planned);
    ASSERT_TRUE(score) << score.error().display();
    // The "i" covers 600,000 to 3,000,000, so each third is 800,000 long. The cents go -30, 10, 60
    // over the thirds; the consonant before takes the first value, and the phones after keep the
    // last. b1 is 6 because the syllable now has six rows: t, three for i, e and N.
    std::string rows;
    for (const language::EngineRow& row : score->rows) {
        // The context arrays count from zero, so e[58] is field e59 and b[0] is b1.
        rows += fmt::format("{}{} {}-{} {} b1={}", rows.empty() ? "" : ", ", row.phoneme,
                            row.start_100ns, row.end_100ns, row.contexts.e[58], row.contexts.b[0]);
    }
    EXPECT_EQ(rows,
              "t 0-600000 -30 b1=6, i 600000-1400000 -30 b1=6, i 1400000-2200000 10 b1=6, "
              "i 2200000-3000000 60 b1=6, e 3000000-4200000 60 b1=6, N 4200000-5000000 60 b1=6, "
              "pau 5000000-10000000 xx b1=xx");

    // An edit of -700,000 on the "a" of "la" stops 50,000 after the start of "r".
    auto la = plan(language::to_json_value(authored({{0, 480, "la"}})));
    ASSERT_TRUE(la);
    // The edit names the phone whose start it moves. The start of "a" would go to 600,000 -
    // 700,000 = -100,000, which is before the start of "r".
    auto clamped = finalize(*la, {{"n1.1", -700'000}});
    ASSERT_TRUE(clamped) << clamped.error().display();
    // The two phones share one boundary, so the end of "r" moves together with the start of "a"
    // and no hole opens between them.
    EXPECT_EQ(clamped->rows[0].end_100ns, 50'000);
    EXPECT_EQ(clamped->rows[1].start_100ns, 50'000);
    ASSERT_EQ(clamped->diagnostics.size(), 1u);
    EXPECT_EQ(clamped->diagnostics[0].code, "vi.edit-clamped");
}

// More lyrics, on one two-second note each.
TEST_F(lang_vi_test, ReadsLyrics) {
    struct Case {
        std::string lyric;
        std::string phones;
        std::int32_t tone;
        std::string codes;
    };
    // Spaces around a lyric, including the wide U+3000, and capitals make no difference. "ok" gets
    // its two syllables from the package's lexicon. With two tone marks the first one counts, so
    // the acute wins over the grave. A "+" with nothing before it to hold, and a lyric of mere
    // punctuation, both fall back to the vowel "a".
    const Case cases[] = {
        {"Việt", "v:pre i:anchor e:anchor cl:tail", 5, ""},
        {"  NAM\u3000", "n:pre a:anchor N:tail", 0, ""},
        {"gì", "z:pre i:anchor", 2, ""},
        {"gìn", "z:pre i:anchor N:tail", 2, ""},
        {"gia", "z:pre a:anchor", 0, ""},
        {"quốc", "k:pre w:pre o:anchor cl:tail", 1, ""},
        {"nghiêng", "g:pre i:anchor e:anchor N:tail", 0, ""},
        {"khuya", "h:pre w:pre i:anchor a:anchor", 0, ""},
        {"đười", "d:pre u:anchor o:anchor i:tail", 2, ""},
        {"thả", "t:pre a:anchor", 3, ""},
        {"xã", "s:pre a:anchor", 4, ""},
        {"hmm", "N:tail", 0, ""},
        {"ok", "o:anchor k:pre e:anchor", 0, ""},
        {"Yeah!", "y:pre e:anchor", 0, ""},
        {"a\u0301\u0300", "a:anchor", 1, "vi.two-tones"},
        {"xyz", "a:anchor", 0, "vi.unreadable"},
        {"tax", "a:anchor", 0, "vi.unreadable"},
        {"+", "a:anchor", 0, "vi.default-vowel"},
        {"?!", "a:anchor", 0, "vi.default-vowel"},
    };
    for (const Case& c : cases) {
        // No gaps are given, so the plan holds no rest phone and phones_of lists the syllables
        // alone.
        auto planned = plan(track({{"n1", 0, 1920, c.lyric}}));
        ASSERT_TRUE(planned) << c.lyric << ": " << planned.error().display();
        EXPECT_EQ(phones_of(*planned), c.phones) << c.lyric;
        // The first phone is often a consonant, so this also checks that consonants carry the tone
        // of their syllable: the "v" of "Việt" has tone 5.
        EXPECT_EQ(planned->phones.front().tone, c.tone) << c.lyric;
        EXPECT_EQ(codes_of(*planned), c.codes) << c.lyric;
        EXPECT_TRUE(planned->validate()) << c.lyric;
    }
}

TEST_F(lang_vi_test, LaysRunsOverTheirNotes) {
    struct Case {
        std::string name;
        std::vector<TestNote> notes;
        std::vector<TestGap> gaps;
        std::string phones;  // "id phone start-end", one per phone
        std::string codes;
    };
    // Two words on one note get half of it each, 2,500,000 units. Eight ticks are 83,333 units,
    // too short for "n" and "N", so the vowel alone remains. In the overlap row n2 starts where n1
    // ends, at 5,000,000, and n3 ends at tick 480, before the 720 already taken, so it gets no
    // phone. A second note with the id "n1" makes phones under "n1~2", which keeps phone ids
    // unique.
    const Case cases[] = {
        {"a continuation holds the vowel and takes the coda",
         {{"n1", 0, 480, "nam"}, {"n2", 480, 960, "+"}},
         {},
         "n1.0 n 0-600000, n1.1 a 600000-5000000, n2.0 a 5000000-9200000, n2.1 N "
         "9200000-10000000",
         ""},
        {"two words share the note",
         {{"n1", 0, 480, "la la"}},
         {},
         "n1.0 r 0-600000, n1.1 a 600000-2500000, n1.2 r 2500000-3100000, n1.3 a "
         "3100000-5000000",
         ""},
        {"after a rest a continuation sings again",
         {{"n1", 0, 480, "la"}, {"n2", 960, 1440, "-"}},
         {{"gap-1", 480, 960}},
         "n1.0 r 0-600000, n1.1 a 600000-5000000, gap-1.0 pau 5000000-10000000, n2.0 a "
         "10000000-15000000",
         "vi.rest-continuation"},
        {"a short note keeps its vowel",
         {{"n1", 0, 8, "nam"}},
         {},
         "n1.0 a 0-83333",
         "vi.too-short"},
        {"an overlap shortens, nothing left skips",
         {{"n1", 0, 480, "la"}, {"n2", 240, 720, "la"}, {"n3", 240, 480, "la"}},
         {},
         "n1.0 r 0-600000, n1.1 a 600000-5000000, n2.0 r 5000000-5600000, n2.1 a "
         "5600000-7500000",
         "vi.overlap vi.overlap vi.no-time"},
        {"a repeated id",
         {{"n1", 0, 480, "a"}, {"n1", 480, 960, "a"}},
         {},
         "n1.0 a 0-5000000, n1~2.0 a 5000000-10000000",
         ""},
        {"a breath after a rest splits it",
         {{"n1", 960, 1440, "a",
           ",\"flags\":{\"breath\":true,\"accent\":false,\"staccato\":false}"}},
         {{"gap-0", 0, 960}},
         "gap-0.0 pau 0-8500000, gap-0.1 br 8500000-10000000, n1.0 a 10000000-15000000",
         ""},
        {"a breath without a rest",
         {{"n1", 0, 480, "a", ",\"flags\":{\"breath\":true,\"accent\":false,\"staccato\":false}"}},
         {},
         "n1.0 a 0-5000000",
         "vi.breath-without-rest"},
        {"a foreign note",
         {{"n1", 0, 480, "a", ",\"language\":\"en\""}},
         {},
         "n1.0 a 0-5000000",
         "vi.foreign-note"},
    };
    for (const Case& c : cases) {
        // Uses the text builder because some rows need things `authored` doesn't offer: repeated
        // note ids, a language key, or a breath on the first note after a listed gap.
        auto planned = plan(track(c.notes, c.gaps));
        ASSERT_TRUE(planned) << c.name << ": " << planned.error().display();
        std::string phones;
        for (const language::PlannedPhone& p : planned->phones) {
            // The phone id is shown as well, because it tells which note or gap a phone came from:
            // "n2.0" is the first phone of n2.
            phones += fmt::format("{}{} {} {}-{}", phones.empty() ? "" : ", ", p.id, p.phone,
                                  p.start_100ns, p.end_100ns);
        }
        EXPECT_EQ(phones, c.phones) << c.name;
        EXPECT_EQ(codes_of(*planned), c.codes) << c.name;
        EXPECT_TRUE(planned->validate()) << c.name << ": " << planned->validate().error().display();
    }
}

// Control values are in milliseconds and phone times in units of 100 ns, so a consonantMs of 100
// makes the consonant 1,000,000 long.
TEST_F(lang_vi_test, ReadsItsParametersAndTheTempo) {
    auto longer = plan(track({{"n1", 0, 480, "la"}}), {{"consonantMs", json::Value(100)}});
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->phones[0].end_100ns, 1'000'000);
    EXPECT_EQ(codes_of(*longer), "");

    // One value lies below the control's minimum of 20, the other is a text instead of a number.
    // Neither stops the plan: each is reported once, and the consonant keeps its default of
    // 600,000.
    auto refused = plan(track({{"n1", 0, 480, "la"}}),
                        {{"consonantMs", json::Value(10)}, {"codaMs", json::Value("80")}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->phones[0].end_100ns, 600'000);
    EXPECT_EQ(codes_of(*refused), "vi.parameter vi.parameter");

    // A tempo that isn't a number falls back to 120 bpm, where 480 ticks end at 5,000,000, and is
    // reported.
    auto tempo = plan(track({{"n1", 0, 480, "la"}}, {}, "[\"vi\"]", "null"));
    ASSERT_TRUE(tempo);
    EXPECT_EQ(tempo->phones.back().end_100ns, 5'000'000);
    EXPECT_EQ(codes_of(*tempo), "vi.tempo");
}

TEST_F(lang_vi_test, ConvertsTicksAsTheEngineDoes) {
    // The map sorted by tick; 90 bpm makes one tick 13,888.9 units.
    json::Value map = track({{"n1", 0, 1, "a"}, {"n2", 480, 960, "a"}});
    (*map.as_object())["tempoMap"] = *json::parse(R"([{"tick":480,"bpm":60},{"tick":0,"bpm":90}])");
    auto planned = plan(map);
    ASSERT_TRUE(planned) << planned.error().display();
    // Both lyrics are bare vowels, so each phone's start and end are plain tick times with no
    // consonant or coda length mixed in.
    ASSERT_EQ(planned->phones.size(), 2u);
    EXPECT_EQ(planned->phones[0].end_100ns, 13'889);
    // 480 ticks at 90 bpm are 6,666,666.7 units, rounded to 6,666,667. The next 480 ticks run at
    // 60 bpm and add 10,000,000, which gives the end below. Using the map in its given order would
    // put tick 0 at the wrong tempo.
    EXPECT_EQ(planned->phones[1].start_100ns, 6'666'667);
    EXPECT_EQ(planned->phones[1].end_100ns, 16'666'667);
}

// The lexicon comes from the package's guest file.
TEST_F(lang_vi_test, ReadsItsLexiconFromItsGuestFile) {
    // Guest files are kept as shared byte vectors, so the lexicon text is copied into one.
    const auto bytes = [](std::string_view text) {
        return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
    };
    // This test edits the nozzle that the whole suite shares. The copy is moved back after the
    // loop, which therefore uses EXPECT checks only: a failed ASSERT would return before the
    // restore.
    SorvaneNozzle kept = *nozzle_;
    struct Case {
        std::string name;
        std::optional<std::string> lexicon;
        std::string result;
    };
    // Each expected result is a prefix, since the text after "lexicon.json: " in the "not JSON"
    // row is the parser's own message. A broken lexicon makes the plan fail, while an absent one
    // merely leaves "ok" to the syllable reader.
    const Case cases[] = {
        {"absent: ok is read as a syllable", std::nullopt, "a:anchor"},
        {"another word list", R"({"words":{"ok":[["o","k"]]}})", "o:anchor k:tail"},
        {"not JSON", "{", "language plugin plan: runtime \u2014 lexicon.json: "},
        {"an unknown phone", R"({"words":{"ok":[["x"]]}})",
         "language plugin plan: runtime \u2014 lexicon.json: `ok` names unknown phone `x`"},
    };
    for (const Case& c : cases) {
        // Removes all guest files, not just the lexicon, so a row without a lexicon really runs
        // with none.
        nozzle_->files.clear();
        if (c.lexicon) {
            nozzle_->files["lexicon.json"] = bytes(*c.lexicon);
        }
        auto planned = plan(track({{"n1", 0, 1920, "ok"}}));
        // Puts success and failure into one string: the phones when there is a plan, the displayed
        // error otherwise.
        const std::string result = planned ? phones_of(*planned) : planned.error().display();
        EXPECT_TRUE(result.starts_with(c.result)) << c.name << ": " << result;
    }
    *nozzle_ = std::move(kept);
}

// Unlike an unreadable lyric, which is reported and still sung, these inputs fail the whole
// request. The error kind is checked, not the wording.
TEST_F(lang_vi_test, RefusesWhatItCannotPlan) {
    // The route does contain "vi", yet it is refused because "en" comes along with it.
    auto english = plan(track({{"n1", 0, 480, "la"}}, {}, "[\"en\",\"vi\"]"));
    ASSERT_FALSE(english);
    EXPECT_EQ(english.error().kind, PlanError::Kind::UnsupportedRoute);

    // Takes a track that would otherwise plan well and changes its schema name alone, so the
    // refusal can have no other cause.
    json::Value old = track({{"n1", 0, 480, "la"}});
    (*old.as_object())["schema"] = json::Value("velmora.track/v1");
    auto schema = plan(old);
    ASSERT_FALSE(schema);
    EXPECT_EQ(schema.error().kind, PlanError::Kind::IncompatibleSchema);
}

// Follows one toned syllable, its held note and a rest through both requests, then looks at row
// times, phoneme contexts, pitch and the link back to the gap.
TEST_F(lang_vi_test, FinalizesAPlanIntoValidRows) {
    auto planned =
        plan(track({{"n1", 0, 480, "má"}, {"n2", 480, 960, "+"}}, {{"tail-rest", 960, 1440}}));
    ASSERT_TRUE(planned) << planned.error().display();
    auto score = finalize(*planned);
    ASSERT_TRUE(score) << score.error().display();
    // Checks the rows against the plan they were made from, so both must come from the same pair
    // of calls.
    EXPECT_TRUE(score->validate_against(*planned))
        << score->validate_against(*planned).error().display();
    std::string rows;
    // A row id is the phone id, a slash and the number of the cut. The "a" of n1 lasts 4,400,000
    // units, so the cuts fall at 600,000 plus one and two thirds of that, rounded down: 2,066,666
    // and 3,533,333.
    for (const language::EngineRow& row : score->rows) {
        rows += fmt::format("{}{} {} {}-{}", rows.empty() ? "" : ", ", row.row_id, row.phoneme,
                            row.start_100ns, row.end_100ns);
    }
    // The toned vowel of the first note is cut in three; the held one is not.
    EXPECT_EQ(rows,
              "n1.0/0 m 0-600000, n1.1/0 a 600000-2066666, n1.1/1 a 2066666-3533333, n1.1/2 a "
              "3533333-5000000, n2.0/0 a 5000000-10000000, tail-rest.0/0 pau 10000000-15000000");
    const language::EngineRow& first = score->rows.front();
    // p2 to p6 are the phonemes two rows before to two rows after.
    EXPECT_EQ(first.contexts.p[2], "xx");
    // With arrays counting from zero, p[3] is p4, the row's own phoneme. The first row has nothing
    // before it, so p[2] is "xx".
    EXPECT_EQ(first.contexts.p[3], "m");
    EXPECT_EQ(first.contexts.p[4], "a");
    EXPECT_EQ(first.contexts.p[5], "a");
    // Row 2 is the second third of the vowel, so two rows before it stands the "m". Neighbours are
    // counted in rows, after the cutting, not in planned phones.
    EXPECT_EQ(score->rows[2].contexts.p[1], "m");
    // The serialised label starts with p1 to p6, each followed by its own separator; these are its
    // first 15 characters.
    EXPECT_EQ(first.contexts.serialize().substr(0, 15), "xx@xx^xx-m+a=a_");
    EXPECT_EQ(first.contexts.e[0], "C4");
    EXPECT_EQ(first.midi, 60);
    // A rest row names its gap and keeps the gap's start tick, which ties it back to the authored
    // track.
    EXPECT_EQ(score->rows.back().gap_id, "tail-rest");
    EXPECT_EQ(score->rows.back().score_start_tick, 960u);
}

// "{phoneme} {p12}/{p13} {b1}.{b2} {e38} {e59} {d1}<{f1}" of each row.
std::string row_contexts(const language::EngineScore& score) {
    std::string out;
    for (const language::EngineRow& row : score.rows) {
        const auto& c = row.contexts;
        // Each index is one less than the field number, so p[11] prints p12 and e[37] prints e38.
        out += fmt::format("{}{} {}/{} {}.{} {} {} {}<{}", out.empty() ? "" : ", ", row.phoneme,
                           c.p[11], c.p[12], c.b[0], c.b[1], c.e[37], c.e[58], c.d[0], c.f[0]);
    }
    return out;
}

TEST_F(lang_vi_test, FinalizedRowsCarryTheirSyllableToneAndCents) {
    struct Case {
        std::vector<TestNote> notes;
        std::string rows;
    };
    // p12 and p13 count a row's place in its syllable from the front and from the back, so they
    // add up to b1 + 1: in "tiếng", 1/6 to 6/1 with b1 = 6. b2 is the tone, shown again after
    // "@VIE|". d1 and f1 give the pitch of the notes before and after, or "xx" where there is a
    // rest or nothing.
    const Case cases[] = {
        {{{"n1", 0, 480, "ti\u1ebfng"}},
         "t 1/6 6.1 @VIE|1 -30 xx<xx, i 2/5 6.1 @VIE|1 -30 xx<xx, i 3/4 6.1 @VIE|1 10 xx<xx, "
         "i 4/3 6.1 @VIE|1 60 xx<xx, e 5/2 6.1 @VIE|1 60 xx<xx, N 6/1 6.1 @VIE|1 60 xx<xx, "
         "pau xx/xx xx.xx xx xx C4<xx"},
        {{{"n1", 0, 480, "H\u00e0"}, {"n2", 480, 960, "N\u1ed9i"}},
         "h 1/4 4.2 @VIE|2 0 xx<C4, a 2/3 4.2 @VIE|2 0 xx<C4, a 3/2 4.2 @VIE|2 -40 xx<C4, "
         "a 4/1 4.2 @VIE|2 -80 xx<C4, n 1/5 5.5 @VIE|5 -20 C4<xx, o 2/4 5.5 @VIE|5 -20 C4<xx, "
         "o 3/3 5.5 @VIE|5 -80 C4<xx, o 4/2 5.5 @VIE|5 -120 C4<xx, i 5/1 5.5 @VIE|5 -120 C4<xx, "
         "pau xx/xx xx.xx xx xx C4<xx"},
        // A held note's row belongs to the syllable it holds.
        {{{"n1", 0, 480, "gi\u1eefa"}, {"n2", 480, 960, "+"}},
         "z 1/6 6.4 @VIE|4 -10 xx<C4, u 2/5 6.4 @VIE|4 -10 xx<C4, u 3/4 6.4 @VIE|4 -50 xx<C4, "
         "u 4/3 6.4 @VIE|4 100 xx<C4, a 5/2 6.4 @VIE|4 100 xx<C4, a 6/1 6.4 @VIE|4 100 C4<xx, "
         "pau xx/xx xx.xx xx xx C4<xx"},
    };
    for (const Case& c : cases) {
        const std::uint32_t end = c.notes.back().end;
        // The rest starts at the end of the last note, whatever the row's length, and supplies the
        // final "pau" in every expected string.
        auto planned = plan(track(c.notes, {{"tail-rest", end, end + 480}}));
        ASSERT_TRUE(planned) << planned.error().display();
        auto score = finalize(*planned);
        ASSERT_TRUE(score) << score.error().display();
        EXPECT_EQ(row_contexts(*score), c.rows) << c.notes.front().lyric.value_or("");
    }
}

// Compares the whole label, so a change in any field or separator shows up, including those the
// other tests don't read. "la" has no tone, so its vowel isn't cut: the syllable has two rows,
// giving "B:2_0", and "pau" comes right after "a".
TEST_F(lang_vi_test, TheFirstRowOfASyllableSerialisesInFull) {
    auto planned = plan(track({{"n1", 0, 480, "la"}}, {{"tail-rest", 480, 960}}));
    ASSERT_TRUE(planned) << planned.error().display();
    auto score = finalize(*planned);
    ASSERT_TRUE(score) << score.error().display();
    EXPECT_EQ(score->rows.front().contexts.serialize(),
              "xx@xx^xx-r+a=pau_xx%xx^xx_xx~xx-1!2[xx$xx]xx/A:xx-xx-xx@xx~xx/B:2_0_xx@xx|xx/"
              "C:xx+xx+xx@xx&xx/D:xx!xx#xx$xx%xx|xx&xx;xx-xx/"
              "E:C4]xx^xx=xx~xx!xx@xx#xx+xx]xx$xx|xx[xx&xx]xx=xx^xx~xx#xx_xx;xx$xx&xx%xx[xx|xx]"
              "xx-xx^xx+xx~xx=xx@xx$xx!xx%xx#xx|@VIE|0|xx-xx&xx&xx+xx[xx;xx]xx;xx~xx~xx^xx^xx@"
              "xx[xx#xx=xx!xx~xx+xx!0^xx/F:xx#xx#xx-xx$xx$xx+xx%xx;xx/G:xx_xx/H:xx_xx/I:xx_xx/"
              "J:xx~xx@xx");
}

// Goes one step further than the module's own checks: the engine must be able to build its score
// from the output. The song has a held note, a rest, and one note with two words.
TEST_F(lang_vi_test, TheEngineAcceptsWhatItPlansAndFinalizes) {
    language::AuthoredTrack authored;
    authored.schema = "velmora.track/v2";
    authored.track_id = "voice-1";
    authored.ppq = 480;
    authored.tempo_map = {{0, 120.0}};
    authored.meter_map = {{0, 4, 4}};
    authored.extent = {0, 4320};
    authored.language_route = {"vi"};
    const auto note = [](std::string id, std::uint32_t start, std::uint32_t end,
                         std::string lyric) {
        language::AuthoredNote n;
        n.id = std::move(id);
        n.start_tick = start;
        n.end_tick = end;
        n.pitch = 62;
        n.lyric = std::move(lyric);
        return n;
    };
    authored.notes = {note("n1", 0, 480, "la"), note("n2", 480, 960, "+"),
                      note("n3", 1440, 2400, "Vi\u1ec7t Nam")};
    const auto gap = [](std::string id, std::uint32_t start, std::uint32_t end) {
        language::AuthoredGap g;
        g.id = std::move(id);
        g.start_tick = start;
        g.end_tick = end;
        return g;
    };
    // Together with the notes these gaps cover the whole extent from 0 to 4320, with no tick left
    // out.
    authored.gaps = {gap("gap-2", 960, 1440), gap("tail-rest", 2400, 4320)};

    auto planned = plan(language::to_json_value(authored));
    ASSERT_TRUE(planned) << planned.error().display();
    auto score = finalize(*planned);
    ASSERT_TRUE(score) << score.error().display();
    // Takes the finalized score, the plan and the authored track together, so all three must
    // describe the same song.
    auto engine = quorvantel::score::Score::from_structured(*score, *planned, authored);
    EXPECT_TRUE(engine) << engine.error().display();
}

TEST_F(lang_vi_test, FinalizeEditsAreClampedAndUnknownOnesReported) {
    auto planned = plan(track({{"n1", 0, 480, "la"}}));
    ASSERT_TRUE(planned);
    // Two edits of the same phone add up: 600,000 + 400,000 + 100,000 = 1,100,000. The edit for
    // "n9.0", a phone the plan doesn't have, is reported and doesn't make the request fail.
    auto score = finalize(*planned, {{"n1.1", 400'000}, {"n1.1", 100'000}, {"n9.0", 1}});
    ASSERT_TRUE(score) << score.error().display();
    EXPECT_EQ(score->rows[1].start_100ns, 1'100'000);
    // However large the negative offset, the boundary stops 50,000 units after the start of the
    // phone before it, here at 0 + 50,000.
    auto clamped = finalize(*planned, {{"n1.1", -10'000'000}});
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->rows[1].start_100ns, 50'000);
    std::vector<std::string> codes;
    for (const auto& d : score->diagnostics) {
        codes.push_back(d.code);
    }
    EXPECT_EQ(codes, std::vector<std::string>{"vi.unknown-edit"});
    EXPECT_EQ(clamped->diagnostics.at(0).code, "vi.edit-clamped");

    // The plan's own diagnostics come first, then finalize's.
    auto unreadable = plan(track({{"n1", 0, 480, "xyz"}}));
    // The lyric "xyz" gives the plan a diagnostic of its own, so the order of the two sources can
    // be seen in one list.
    ASSERT_TRUE(unreadable);
    auto answered = finalize(*unreadable, {{"n9.0", 1}});
    ASSERT_TRUE(answered) << answered.error().display();
    codes.clear();
    for (const auto& d : answered->diagnostics) {
        codes.push_back(d.code);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"vi.unreadable", "vi.unknown-edit"}));
    EXPECT_EQ(answered->kind, "vudazide_sinsy_v1");
    // The score must carry over the plan's track id and provenance unchanged.
    EXPECT_EQ(answered->track_id, unreadable->track_id);
    EXPECT_EQ(answered->provenance, unreadable->provenance);

    // Finalize depends on the "vi" data that plan left on the phones. Taking it from a copy of the
    // plan must give an error naming the phone, not rows with a guessed syllable.
    language::PhonePlan bare = *planned;
    bare.phones[0].extra.clear();
    auto lost = finalize(bare);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().display(),
              "language plugin finalize: malformed \u2014 phone `n1.0` lost its vi data");
}

// Seeded random songs through the editor's own compilation: every plan and
// score it makes passes the checks the editor and the engine apply.
TEST_F(lang_vi_test, RandomSongsPlanFinalizeAndRender) {
    // Mixes toned, accented, unreadable, empty and blank lyrics with the two continuation marks,
    // so that fallbacks also meet rests, overlaps and odd tempos.
    const std::vector<std::string> lyrics = {"la",
                                             "l\u00e1",
                                             "la\u0301",
                                             "ti\u1ebfng",
                                             "Vi\u1ec7t",
                                             "ng\u01b0\u1eddi",
                                             "qu\u1ed1c",
                                             "g\u00ecn",
                                             "gi\u1eefa",
                                             "khuya",
                                             "nh\u00e0",
                                             "tr\u01b0\u1eddng",
                                             "\u0111\u1eb9p",
                                             "H\u00e0 N\u1ed9i",
                                             "karaoke",
                                             "xyz",
                                             "lan",
                                             "hmm",
                                             "ok",
                                             "",
                                             "  ",
                                             "+",
                                             "-",
                                             "a\u0301\u0300",
                                             "Vi\u1ec7t Nam ti\u1ebfng"};
    // The fixed seed makes a failing song come back on the next run. Each draw advances the same
    // generator, so adding or removing one changes the songs after it.
    std::mt19937 random(20261217);
    // Both ends are included: pick(0, 2) gives 0, 1 or 2.
    const auto pick = [&](std::uint32_t from, std::uint32_t to) {
        return std::uniform_int_distribution<std::uint32_t>(from, to)(random);
    };
    for (int song = 0; song < 24; ++song) {
        score::ScoreDocument doc;
        const std::uint32_t ppqs[] = {96, 480, 960};
        doc.ppq = ppqs[pick(0, 2)];
        doc.tempo_map.clear();
        const std::uint32_t points = pick(1, 3);
        for (std::uint32_t i = 0; i < points; ++i) {
            // The first tempo point lies at tick 0, and the others fall anywhere in eight
            // quarters. They aren't sorted and may share a tick, so the compilation has to cope
            // with both.
            const std::uint32_t tick = i == 0 ? 0 : pick(1, 8 * doc.ppq);
            // Tempos run from 30.0 to 300.0 in steps of a tenth.
            doc.tempo_map.push_back({tick, 30.0 + pick(0, 2700) / 10.0});
        }
        std::uint32_t cursor = pick(0, 1) == 0 ? 0 : pick(1, doc.ppq);
        const std::uint32_t count = pick(1, 7);
        for (std::uint32_t i = 0; i < count; ++i) {
            score::Note n;
            n.id = score::NoteId{i + 1};
            // Six equal chances: 0 puts a rest before the note, 1 makes it overlap what came
            // before, and the others start it right at the cursor.
            const std::uint32_t kind = pick(0, 5);
            std::uint32_t start = cursor;
            if (kind == 0) {
                start = cursor + pick(1, 2 * doc.ppq);  // a rest
            } else if (kind == 1 && cursor > 0) {
                // The step back is at most the cursor itself, so the unsigned start can't wrap
                // below zero. For the same reason an overlap needs a cursor above 0.
                start = cursor - pick(1, std::min(cursor, doc.ppq));  // an overlap
            }
            n.start_tick = start;
            // A note lasts at least one tick, so none is empty, and at most two quarters.
            n.end_tick = start + pick(1, 2 * doc.ppq);
            n.midi = static_cast<std::uint8_t>(pick(40, 80));
            n.lyric = lyrics[pick(0, static_cast<std::uint32_t>(lyrics.size() - 1))];
            n.breath = pick(0, 3) == 0;
            if (pick(0, 3) == 0) {
                // Slur edges are drawn for each note by itself, so a start without a stop, or the
                // other way round, does occur.
                n.slur = pick(0, 1) == 0 ? score::SlurEdge::Start : score::SlurEdge::Stop;
            }
            if (pick(0, 2) == 0) {
                // Draws are unsigned, so the shift to -100 to 100 happens after the cast to a
                // signed type.
                n.timing_boundary_offsets = {static_cast<std::int32_t>(pick(0, 200)) - 100,
                                             static_cast<std::int32_t>(pick(0, 200)) - 100};
            }
            if (pick(0, 3) == 0) {
                n.timing_nudge_ticks = static_cast<std::int32_t>(pick(0, 60)) - 30;
            }
            // An overlapping note may end before the cursor, which must not move back.
            cursor = std::max(cursor, n.end_tick);
            doc.notes.push_back(n);
        }
        const std::string name = fmt::format("song {}", song);
        // Runs the score through the nozzle's own route and gives back the track, the plan and the
        // finalized score together, where the other tests call plan and finalize one by one.
        auto compiled = nozzle_->compile_score(doc, {});
        ASSERT_TRUE(compiled) << name << ": " << compiled.error().display();
        EXPECT_TRUE(compiled->plan.validate()) << name;
        EXPECT_TRUE(compiled->engine_score.validate_against(compiled->plan)) << name;
        // Adds up the row lengths for each phone id, because a toned vowel is spread over several
        // rows.
        std::map<std::string, std::int64_t, std::less<>> sung;
        for (const language::EngineRow& row : compiled->engine_score.rows) {
            sung[row.source_phone_id] += row.end_100ns - row.start_100ns;
        }
        for (const language::PlannedPhone& phone : compiled->plan.phones) {
            const std::int64_t planned = phone.end_100ns - phone.start_100ns;
            // After timing edits a phone must keep at least 50,000 units, or its planned length if
            // that was shorter. A phone without rows reads as 0 from the map and so fails when its
            // planned length is above 0.
            EXPECT_GE(sung[phone.id], std::min<std::int64_t>(50'000, planned))
                << name << ": " << phone.id;
        }
        auto engine = quorvantel::score::Score::from_structured(compiled->engine_score,
                                                                compiled->plan, compiled->track);
        EXPECT_TRUE(engine) << name << ": " << engine.error().display();
    }
}

// The engine's Vietnamese tone hook over "lá" and "la", F0 flat at the
// score pitch: the sắc vowel dips in its first third and rises in its second.
TEST_F(lang_vi_test, TheEnginesToneHookShapesTheTonedVowel) {
    namespace qs = quorvantel::score;
    namespace tone = quorvantel::hooks::vietnamese_tone;
    // The second syllable has no tone and serves as the control: the hook must change the first
    // and leave this one alone.
    const language::AuthoredTrack track = authored({{0, 480, "l\u00e1"}, {480, 960, "la"}});
    auto planned = plan(language::to_json_value(track));
    ASSERT_TRUE(planned) << planned.error().display();
    auto finalized = finalize(*planned);
    ASSERT_TRUE(finalized) << finalized.error().display();
    auto score = qs::Score::from_structured(*finalized, *planned, track);
    ASSERT_TRUE(score) << score.error().display();
    // Turns labels into frames: label i covers the frames from boundaries[i] up to, but not
    // including, boundaries[i + 1].
    const auto geometry = qs::frame_geometry(score->acoustic_labels);
    ASSERT_TRUE(geometry);

    // Flat at each label's note, then shaped phrase by phrase.
    std::vector<float> f0(geometry->frame_count, 0.0f);
    for (std::size_t label = 0; label < score->acoustic_labels.size(); ++label) {
        const float hz = score->acoustic_labels[label].note_hz(36, 96);
        std::fill(f0.begin() + static_cast<std::ptrdiff_t>(geometry->boundaries[label]),
                  f0.begin() + static_cast<std::ptrdiff_t>(geometry->boundaries[label + 1]), hz);
    }
    // Must be copied before the loop, since the hook writes its changes into f0 itself.
    const std::vector<float> flat = f0;
    tone::ToneSettings settings;
    settings.weight = 1.0f;
    const std::span<const qs::Label> labels = score->acoustic_labels;
    for (const qs::InferencePhrase& phrase : score->acoustic_phrases) {
        // Phrases without voice are passed over, so their frames stay flat.
        if (!phrase.voiced) {
            continue;
        }
        // A phrase's start and end are label numbers; the boundaries turn them into frame numbers.
        // The same pair cuts out the phrase's labels just below.
        const std::size_t start = geometry->boundaries[phrase.start];
        const std::size_t end = geometry->boundaries[phrase.end];
        const auto phrase_labels = labels.subspan(phrase.start, phrase.end - phrase.start);
        std::vector<float> score_f0;
        for (const qs::Label& l : phrase_labels) {
            // One pitch for each label of the phrase, taken with the same arguments as the flat
            // curve, so that both agree on the score pitch.
            score_f0.push_back(l.note_hz(36, 96));
        }
        const auto durations = qs::label_durations(phrase_labels);
        ASSERT_TRUE(durations);
        // Spreads the phrase's labels over exactly the frames it has, so the alignment fits the
        // slice of f0 passed below.
        const auto alignment = qs::frame_alignment(*durations, end - start);
        ASSERT_TRUE(alignment);
        // The span is a view into f0, so shaping a phrase changes the full curve in place.
        auto shaped = tone::shape(settings, phrase_labels, score_f0, *alignment,
                                  std::span(f0).subspan(start, end - start));
        ASSERT_TRUE(shaped) << shaped.error().display();
    }

    // The mean change of the frames of each label, by the row's phone.
    std::vector<std::string> phones;
    std::vector<double> changes;
    const std::vector<qs::AcousticRow>& rows = score->structured->acoustic_rows;
    // Rows and labels are walked by the same index, so row i must belong to label i.
    for (std::size_t label = 0; label < rows.size(); ++label) {
        double sum = 0.0;
        const std::uint64_t from = geometry->boundaries[label];
        const std::uint64_t to = geometry->boundaries[label + 1];
        for (std::uint64_t f = from; f < to; ++f) {
            sum += f0[f] - flat[f];
        }
        phones.push_back(rows[label].source_phone_id);
        // A label may be too short to get a frame; the test avoids a division by zero and counts
        // it as no change.
        changes.push_back(to > from ? sum / static_cast<double>(to - from) : 0.0);
    }
    // Seven labels: "r" and three cuts of "a" for the toned syllable, "r" and one "a" for the
    // plain one, and the rest. The indexes used below depend on this order.
    EXPECT_EQ(phones, (std::vector<std::string>{"n1.0", "n1.1", "n1.1", "n1.1", "n2.0", "n2.1",
                                                "tail-rest.0"}));
    ASSERT_EQ(changes.size(), 7u);
    // The signs follow the cents of the sắc tone seen in TheLayoutRows, -30 in the first third and
    // 10 in the second. The mean is checked for its sign alone, which leaves the hook free in how
    // it smooths the curve.
    EXPECT_LT(changes[1], 0.0) << "the first third of the sắc vowel";
    EXPECT_GT(changes[2], 0.0) << "the second third of the sắc vowel";
    for (std::size_t label : {4u, 5u, 6u}) {
        const std::uint64_t from = geometry->boundaries[label];
        const std::uint64_t to = geometry->boundaries[label + 1];
        for (std::uint64_t f = from; f < to; ++f) {
            // Exact equality is meant here: the frames of the toneless syllable and of the rest
            // must keep the very values they had, not just close ones.
            EXPECT_EQ(f0[f], flat[f]) << phones[label] << " frame " << f;
        }
    }
}

}  // namespace
}  // namespace velmora::surface
