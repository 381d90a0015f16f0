/*
 * Covers the path from phone timings, score rows and labels to a pitch curve altered by guest
 * plugins. Labels are parsed from timing text, combined with times and rows into a context with
 * one entry per 10 ms frame, and handed to the installed layers, which rewrite the curve in place.
 * When no context can be built or no layer exists, the curve stays as it was and the call still
 * succeeds; a failing layer gives an error and also leaves it. The cache keys are checked apart
 * from this, since they depend on layers and base key alone.
 */
#include "velmora/workers/jobs/guest_post_pitch.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "velmora/base/log.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/test_support/process_log.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::workers::jobs {
namespace {

namespace fs = std::filesystem;
using plugins::host::GuestLayer;
using velmora::test_support::ScratchFolder;

// A pause passes neither a MIDI number nor a note id; the context then reports 0 Hz and no note
// for its frames.
language::EngineRow row(std::string phoneme, std::optional<std::uint8_t> midi,
                        std::optional<std::string> note_id) {
    language::EngineRow r;
    r.phoneme = std::move(phoneme);
    r.midi = midi;
    r.note_id = std::move(note_id);
    return r;
}

// Three phones of 30, 50 and 20 ms: a pause, "a" on A4 and "i" on A5.
const std::vector<PhoneTime> kTimes = {{0, 300'000}, {300'000, 800'000}, {800'000, 1'000'000}};
// MIDI 69 is 440 Hz and 81, twelve semitones higher, is 880 Hz, so the expected values below are
// exact floats.
const std::vector<language::EngineRow> kRows = {row("pau", std::nullopt, std::nullopt),
                                                row("a", 69, "n1"), row("i", 81, "n2")};
const std::vector<std::string> kLabels = {"", "x^a", "a^i"};

// The first two fields of a line are dropped and the rest joined with single spaces, so "p  q"
// becomes "p q". A line with times but no text gives an empty label, whereas a blank line gives
// none. The difference matters because labels are matched to phones by position.
TEST(GuestFx, LabelsOfATimingText) {
    struct Case {
        std::string text;
        std::vector<std::string> labels;
    };
    const std::vector<Case> cases = {
        {"0 10 a b\n\n10 20\r\n20 30 x y z", {"a b", "", "x y z"}},
        {"0 10 ctx\n \t\r\n10 20 p  q\n", {"ctx", "p q"}},
        {"", {}},
        {"\r\n\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guest_labels(c.text), c.labels) << c.text;
    }
    // An empty label is absent in the context.
    const auto context =
        build_guest_context(kTimes, kRows, guest_labels("0 3 \n3 8 x\n8 10 y z"), 10);
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->phones[0].full_context, std::nullopt);
    EXPECT_EQ(context->phones[1].full_context, "x");
    EXPECT_EQ(context->phones[2].full_context, "y z");
}

// Times are in units of 100 ns, so a 10 ms frame spans 100,000 of them. The phone ending at
// 300,000 fills frames 0 to 2, the next frames 3 to 7. The alignment counts phones from 1, while
// the phones vector starts at 0.
TEST(GuestFx, ContextOfThreePhones) {
    const auto context = build_guest_context(kTimes, kRows, kLabels, 12);
    ASSERT_TRUE(context.has_value());
    ASSERT_EQ(context->phones.size(), 3u);
    EXPECT_EQ(context->phones[1].phone, "a");
    EXPECT_EQ(context->phones[1].note_hz, 440.0F);
    EXPECT_EQ(context->phones[2].note_hz, 880.0F);
    EXPECT_EQ(context->phones[0].note_hz, 0.0F);
    EXPECT_EQ(context->phones[2].start_100ns, 800'000);
    EXPECT_EQ(context->phones[2].end_100ns, 1'000'000);
    // Frames 10 and 11 lie past the last phone's end and take the last phone.
    EXPECT_EQ(context->alignment, (std::vector<std::int64_t>{1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3}));
    EXPECT_EQ(context->score_f0[0], 0.0F);
    EXPECT_EQ(context->score_f0[5], 440.0F);
    EXPECT_EQ(context->score_f0[11], 880.0F);
    EXPECT_EQ(context->note_ids[0], std::nullopt);
    EXPECT_EQ(context->note_ids[3], "n1");
    EXPECT_EQ(context->note_ids[11], "n2");

    const plugins::host::PostPitchView view = context->view();
    EXPECT_EQ(view.frame_ms, 10u);
    EXPECT_TRUE(view.preserves_unvoiced);
    EXPECT_EQ(view.alignment.size(), 12u);
    EXPECT_EQ(view.labels.size(), 3u);

    // The value is computed in double and narrowed once, which is why an exact comparison holds
    // for about 261.63 Hz, nine semitones below A4.
    EXPECT_EQ(note_hz(60), static_cast<float>(440.0 * std::pow(2.0, -9.0 / 12.0)));
}

// Times, rows and labels must have the same length, each phone must last longer than zero, and
// there has to be at least one phone and one frame. The cases hold spans, so the vectors they
// refer to must outlive the table.
TEST(GuestFx, NoContext) {
    const std::vector<PhoneTime> zero_length = {
        {0, 300'000}, {300'000, 300'000}, {300'000, 1'000'000}};
    const std::vector<std::string> two_labels = {"", ""};
    struct Case {
        const char* what;
        std::span<const PhoneTime> times;
        std::span<const language::EngineRow> rows;
        std::span<const std::string> labels;
        std::uint64_t frames;
    };
    const std::vector<Case> cases = {
        {"no frames", kTimes, kRows, kLabels, 0},
        {"no phones", {}, {}, {}, 10},
        {"fewer labels", kTimes, kRows, two_labels, 10},
        {"fewer rows", kTimes, std::span(kRows).first(2), kLabels, 10},
        {"a zero-length phone", zero_length, kRows, kLabels, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_guest_context(c.times, c.rows, c.labels, c.frames), std::nullopt) << c.what;
    }
}

// Files are held as shared read-only bytes, converted from the text so that binary content can be
// written as string literals.
GuestLayer layer(std::string id, std::string source,
                 const std::vector<std::pair<std::string, std::string>>& files = {},
                 json::Object parameters = {}) {
    GuestLayer made{std::move(id), std::move(source), {}, std::move(parameters)};
    for (const auto& [name, bytes] : files) {
        made.files.emplace(
            name, std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
    }
    return made;
}

// A layer contributes its id, the key of its source, its files as name and key, and its parameters
// as JSON. The files and parameters are inserted in reverse order here, yet the expected text has
// them sorted, so insertion order cannot change the key.
TEST(GuestFx, ChainKey) {
    using store::content_cache_key;
    const GuestLayer bare = layer("fx.a", "A();");
    const std::string bare_text = "fx.a" + content_cache_key("guest_entry", "A();") + "{}";
    EXPECT_EQ(guest_fx_cache_key({&bare, 1}), content_cache_key("guest_fx_chain", bare_text));

    json::Object parameters;
    parameters.emplace("zeta", json::Value(std::uint64_t{2}));
    parameters.emplace("alpha", json::Value("x"));
    const GuestLayer full =
        layer("fx.b", "B();", {{"tab.bin", "\x01\x02"}, {"a.txt", "hi"}}, std::move(parameters));
    const std::string full_text = "fx.b" + content_cache_key("guest_entry", "B();") +
                                  "a.txt:" + content_cache_key("guest_file", "hi") +
                                  ",tab.bin:" + content_cache_key("guest_file", "\x01\x02") +
                                  "{\"alpha\":\"x\",\"zeta\":2}";
    const std::vector<GuestLayer> both = {bare, full};
    EXPECT_EQ(guest_fx_cache_key(both),
              content_cache_key("guest_fx_chain", bare_text + "|" + full_text));
    // The order of the layers does count: they run one after another, and swapping them can give
    // another curve.
    const std::vector<GuestLayer> swapped = {full, bare};
    EXPECT_NE(guest_fx_cache_key(swapped), guest_fx_cache_key(both));
    EXPECT_EQ(guest_fx_cache_key({}), content_cache_key("guest_fx_chain", ""));
}

TEST(GuestFx, GuestF0KeyAndProvenance) {
    EXPECT_EQ(guest_f0_cache_key("base-1", "chain-2"),
              store::content_cache_key("guest_fx", "base-1|chain-2"));
    // The comparison above uses content_cache_key on both sides and would still hold if the hash
    // itself changed. The literal digest catches that case.
    EXPECT_EQ(guest_f0_cache_key("base-1", "chain-2"),
              "3daad9b787b4760b59c3c15f7e5a28d98638f28a5956f47cfd9556114b45c92c");
    EXPECT_EQ(guest_f0_provenance("base-1"), "(base_selected:\"base-1\",)");
}

// A plugins folder under a portable data folder, named by the environment
// for the life of the fixture.
class GuestRun : public ::testing::Test {
  protected:
    // The variable must be set before layers are resolved, since the lookup of the plugins folder
    // depends on it. TearDown removes it so that later tests in the process do not see a deleted
    // folder.
    void SetUp() override {
        ASSERT_EQ(setenv("VELMORA_PORTABLE_DIR", scratch_.path().c_str(), 1), 0);
    }
    void TearDown() override { unsetenv("VELMORA_PORTABLE_DIR"); }

    // A post-pitch package that multiplies voiced frames by `factor_js`.
    void install(std::string_view id, std::string_view factor_js) {
        const fs::path folder = fs::path("plugins") / id;
        scratch_.file(folder / "plugin.toml",
                      fmt::format("id = \"{0}\"\nversion = \"1.0.0\"\nname = \"{0}\"\nrole = "
                                  "\"hook\"\nstage = \"post_pitch\"\nenabled_by_default = true\n",
                                  id));
        scratch_.file(folder / "plugin.iife.js",
                      fmt::format("plugin({{id: \"{0}\", version: \"1.0.0\", name: \"{0}\", "
                                  "postPitch(ctx, params) {{ return {{f0: ctx.f0.map((hz) => "
                                  "(hz >= 40 ? hz * {1} : hz))}}; }}}});\n",
                                  id, factor_js));
    }

    ScratchFolder scratch_;
    track::VocalTrackDefinition definition_;
};

TEST_F(GuestRun, GuestFxSemitoneOverThreePhones) {
    install("fx.semitone", "Math.pow(2, 1 / 12)");
    const std::vector<GuestLayer> layers = resolve_guest_layers(definition_);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].package_id, "fx.semitone");

    // Ten frames match the 100 ms of the phones. The three zeros belong to the pause and must stay
    // zero, while 440 becomes about 466.16.
    const std::vector<float> input = {0, 0, 0, 440, 441, 442, 443, 444, 880, 881};
    std::vector<float> f0 = input;
    ASSERT_TRUE(apply_guest_post_pitch(definition_, kTimes, kLabels, kRows, f0).has_value());
    for (std::size_t i = 0; i < f0.size(); ++i) {
        const float expected =
            input[i] >= 40 ? static_cast<float>(input[i] * std::pow(2.0, 1.0 / 12.0)) : input[i];
        EXPECT_FLOAT_EQ(f0[i], expected) << i;
    }
}

TEST_F(GuestRun, GuestFxZeroLengthPhoneLeavesTheBufferQuietly) {
    install("fx.semitone", "Math.pow(2, 1 / 12)");
    const std::vector<PhoneTime> zero_length = {
        {0, 300'000}, {300'000, 300'000}, {300'000, 1'000'000}};
    const base::LogFilter filter(base::LevelFilter::Off, {{"velmora", base::LevelFilter::Warn}});
    // Lines logged by earlier tests are taken out first, so the check for an empty log below
    // speaks for this call alone. The filter lets warnings of the project's own targets through.
    base::LogCapture& log = test_support::process_log(filter);
    (void)test_support::take_json_lines(log);
    const std::vector<float> input = {0, 0, 0, 440, 441, 442, 443, 444, 880, 881};
    std::vector<float> f0 = input;
    ASSERT_TRUE(apply_guest_post_pitch(definition_, zero_length, kLabels, kRows, f0).has_value());
    EXPECT_EQ(f0, input);
    EXPECT_TRUE(test_support::take_json_lines(log).empty());
}

// The first call runs before any package is installed and is a plain success. In the second the
// script meets an undefined name at the 440 Hz frame, so the curve needs a voiced value for the
// failure to happen at all.
TEST_F(GuestRun, GuestFxWithoutLayersOrWithAFailingOne) {
    std::vector<float> f0 = {0, 440, 441};
    ASSERT_TRUE(resolve_guest_layers(definition_).empty());
    ASSERT_TRUE(apply_guest_post_pitch(definition_, kTimes, kLabels, kRows, f0).has_value());
    EXPECT_EQ(f0, (std::vector<float>{0, 440, 441}));

    install("fx.broken", "undefinedName");
    const auto failed = apply_guest_post_pitch(definition_, kTimes, kLabels, kRows, f0);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().find("fx.broken"), std::string::npos) << failed.error();
    // Nothing of a failed run may reach the buffer, so the caller can go on with the pitch it had.
    EXPECT_EQ(f0, (std::vector<float>{0, 440, 441}));
}

}  // namespace
}  // namespace velmora::workers::jobs
