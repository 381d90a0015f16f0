/*
 * Checks how the state of the import dialog becomes an ImportScore job, along with the text shown
 * for the chosen cast. Each test starts from midi_state, changes a few fields and reads the job
 * that build_import_request returns. The model catalog supplies the cast's name, and the name mode
 * decides which of a model's names is used; an id without a model still goes into the job, but
 * without a name.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/main_window/import_request.hpp"
#include "velmora/score/voices.hpp"

namespace velmora::main_window {
namespace {

using score::MidiChannel;
using settings::ModelNameMode;

// Only the second model has a display name, and it differs from the plain one by its accent, so
// the localized and the romanized mode give different texts.
models::ModelCatalog two_models() {
    models::ModelCatalog catalog;
    catalog.models.push_back(models::ModelMetadata{.id = "aria", .name = "Aria", .version = "1.0"});
    catalog.models.push_back(
        models::ModelMetadata{.id = "Mai", .name = "Mai", .display_name = "Mài", .version = "2.1"});
    return catalog;
}

// The slur, unvoiced and unroll flags keep their defaults here; the MusicXML test relies on that
// when it expects auto slur to be on.
app_state::ImportDialogState midi_state() {
    return app_state::ImportDialogState{
        .path = "/songs/song.mid",
        .bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2}),
        .format = im_export::FormatHint::Midi{},
        .pitched_channels = {MidiChannel{0}, MidiChannel{2}},
        .source_channel = std::nullopt,
        .destination_channel = MidiChannel{3},
        .cast_id = "",
    };
}

// The destination only matters when a single source is chosen: source 2 with destination 0 targets
// channel 0. With all channels imported the target stays unset, although the state still names
// destination 3.
TEST(ImportRequest, ChannelsAndFlags) {
    struct Case {
        const char* what;
        std::optional<MidiChannel> source;
        MidiChannel destination;
        std::optional<MidiChannel> target;
    };
    const Case cases[] = {
        {"all channels, destination 3", std::nullopt, MidiChannel{3}, std::nullopt},
        {"source 2, destination 0", MidiChannel{2}, MidiChannel{0}, MidiChannel{0}},
    };
    const models::ModelCatalog catalog = two_models();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app_state::ImportDialogState state = midi_state();
        state.source_channel = c.source;
        state.destination_channel = c.destination;
        // Auto slur is set to false and unroll to true, while the unvoiced filter is left
        // untouched, so a mix-up between the flags on the way into the job would show.
        state.auto_slur = false;
        state.unroll_lyrics = true;
        const workers::ImportScore job =
            build_import_request(state, catalog, ModelNameMode::Romanized);
        EXPECT_EQ(job.path, state.path);
        EXPECT_EQ(job.bytes.get(), state.bytes.get());  // the same buffer, not a copy
        EXPECT_TRUE(job.formats.empty());
        EXPECT_EQ(job.options.source_channel, c.source);
        EXPECT_EQ(job.options.target_channel, c.target);
        EXPECT_FALSE(job.options.language.has_value());
        EXPECT_TRUE(std::holds_alternative<im_export::FormatHint::Midi>(job.options.hint));
        EXPECT_FALSE(job.options.auto_slur_melisma);
        EXPECT_FALSE(job.options.filter_unvoiced_notes);
        EXPECT_TRUE(job.options.unroll_lyrics);
    }
}

// White space reads as "(unassigned)" but still goes into the job as it stands; only the first
// case leaves the id unset. An id that matches no model is also passed on untrimmed, and its text
// is marked as custom.
TEST(ImportRequest, CastIdNameAndClosedText) {
    struct Case {
        const char* what;
        std::string cast_id;
        ModelNameMode mode;
        std::optional<std::string> cast_id_out;
        std::optional<std::string> cast_name;
        std::string closed;
    };
    // The id is computed with the score library's own function, so the test does not depend on how
    // such an id is spelled.
    const std::string mai = score::voices::cast_id_from_model_id("Mai");
    const Case cases[] = {
        {"empty", "", ModelNameMode::Localized, std::nullopt, std::nullopt, "(unassigned)"},
        {"white space", "   ", ModelNameMode::Localized, "   ", std::nullopt, "(unassigned)"},
        {"no such model", "zz", ModelNameMode::Localized, "zz", std::nullopt, "zz (custom)"},
        {"custom kept untrimmed", " zz", ModelNameMode::Romanized, " zz", std::nullopt,
         " zz (custom)"},
        {"localized", mai, ModelNameMode::Localized, mai, "Mài", "Mài"},
        {"romanized", mai, ModelNameMode::Romanized, mai, "Mai", "Mai"},
    };
    const models::ModelCatalog catalog = two_models();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app_state::ImportDialogState state = midi_state();
        state.cast_id = c.cast_id;
        const workers::ImportScore job = build_import_request(state, catalog, c.mode);
        EXPECT_EQ(job.options.cast_id, c.cast_id_out);
        EXPECT_EQ(job.options.cast_name, c.cast_name);
        EXPECT_EQ(cast_closed_text(c.cast_id, catalog, c.mode), c.closed);
    }
    // The result is the address of the catalog's own entry and not a copy, so it is good only
    // while the catalog lives and its list does not change.
    EXPECT_EQ(model_of_cast(mai, catalog), &catalog.models[1]);
    EXPECT_EQ(model_of_cast("zz", catalog), nullptr);
}

// Here the filter and unroll flags are both on, and the format hint follows the state. An empty
// catalog is enough to build a job, since no cast is chosen.
TEST(ImportRequest, MusicXmlFlagsPassThrough) {
    app_state::ImportDialogState state = midi_state();
    state.format = im_export::FormatHint::MusicXml{};
    state.filter_unvoiced = true;
    state.unroll_lyrics = true;
    const workers::ImportScore job =
        build_import_request(state, models::ModelCatalog{}, ModelNameMode::Romanized);
    EXPECT_TRUE(std::holds_alternative<im_export::FormatHint::MusicXml>(job.options.hint));
    EXPECT_TRUE(job.options.filter_unvoiced_notes);
    EXPECT_TRUE(job.options.unroll_lyrics);
    EXPECT_TRUE(job.options.auto_slur_melisma);
}

}  // namespace
}  // namespace velmora::main_window
