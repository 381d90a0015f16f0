/*
 * Changes the casts and notes of a score document in place for the rail's menus, and compares
 * casts copied earlier with the document's present ones to tell what follow-up work an edit calls
 * for. The comparisons only read, pair casts by channel index, and depend on the caller having
 * taken the copy before the edit. Floats are compared so that NaN matches NaN; otherwise an
 * untouched NaN setting would look like a change at every comparison.
 */
#include "velmora/voice_rail/cast_edits.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "velmora/base/unicode.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/paths/plain_id.hpp"
#include "velmora/score/fresh_ids.hpp"
#include "velmora/score/voices.hpp"

namespace velmora::voice_rail {

namespace {

// The tolerance is absolute: the gap between 1 and the next float, whatever the size of the values
// compared.
constexpr float kFloatEpsilon = 1.1920929e-7f;

// A NaN on one side only is a change; NaN on both sides is none.
bool differs_beyond_epsilon(float a, float b) {
    // Comparisons with NaN are false, so without this branch a value turning into NaN would pass
    // as unchanged.
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) != std::isnan(b);
    }
    return std::fabs(a - b) > kFloatEpsilon;
}

bool same_float(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Exact comparison without tolerance; easing lists of different length differ too.
bool same_tone_shape(const track::VietnameseToneShape& a, const track::VietnameseToneShape& b) {
    return same_float(a.compression, b.compression) && same_float(a.attack_ms, b.attack_ms) &&
           same_float(a.release_ms, b.release_ms) && same_float(a.plateau_ms, b.plateau_ms) &&
           std::ranges::equal(a.easing, b.easing, same_float);
}

// A channel past the end falls back to the first cast; null only when the document has no casts.
const score::VocalCast* cast_or_first(const score::ScoreDocument& doc, std::size_t channel) {
    if (channel < doc.casts.size()) {
        return &doc.casts[channel];
    }
    return doc.casts.empty() ? nullptr : &doc.casts.front();
}

}  // namespace

// The id becomes the last part of the model path, so an id that is not plain leaves the cast
// untouched. The directory gets a "/" only when it lacks one: "voices" and "voices/" both give
// "voices/x" for the id "x", and an empty directory gives just "x". The selected artifact is
// cleared because it was chosen under the previous model.
void apply_model(score::VocalCast& cast, const models::ModelMetadata& model,
                 std::string_view models_dir, bool use_display) {
    if (!paths::is_plain_id(model.id)) {
        return;
    }
    cast.cast_id = score::voices::cast_id_from_model_id(model.id);
    cast.name = models::model_display_text(model, use_display ? settings::ModelNameMode::Localized
                                                              : settings::ModelNameMode::Romanized);
    cast.selected_f0_artifact.reset();
    std::string path(models_dir);
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    path += model.id;
    cast.model_path = base::lossy_utf8(path);
}

// A field missing from these two lists does not count as a change, so a rename alone gives false.
// A new cast field that affects synthesis has to be added here.
bool synthesis_differs(const score::VocalCast& a, const score::VocalCast& b) {
    if (a.cast_id != b.cast_id || a.model_path != b.model_path ||
        a.selected_f0_artifact != b.selected_f0_artifact ||
        differs_beyond_epsilon(a.vietnamese_tone_weight, b.vietnamese_tone_weight) ||
        !same_tone_shape(a.vietnamese_tone_shape, b.vietnamese_tone_shape) ||
        a.plugin_parameters != b.plugin_parameters || a.plugin_layers != b.plugin_layers ||
        a.plugin_layers_explicit != b.plugin_layers_explicit ||
        a.pitch_influence_enabled != b.pitch_influence_enabled ||
        differs_beyond_epsilon(a.pitch_influence_amount, b.pitch_influence_amount) ||
        !score::same_values(a.pitch_influence_policy, b.pitch_influence_policy)) {
        return true;
    }
    return a.pitch_seed != b.pitch_seed || a.language != b.language ||
           a.language_plugin_id != b.language_plugin_id ||
           a.language_fallbacks != b.language_fallbacks;
}

ChannelList replaced_reference_channels(std::span<const score::VocalCast> before,
                                        const score::ScoreDocument& doc) {
    ChannelList out;
    // Only channels present on both sides can be compared, so the shortest length bounds the loop.
    const std::size_t n = std::min({before.size(), doc.casts.size(), std::size_t{kChannels}});
    for (std::size_t i = 0; i < n; ++i) {
        if (before[i].is_reference_audio() && !doc.casts[i].is_reference_audio()) {
            out.push(static_cast<std::uint8_t>(i));
        }
    }
    return out;
}

// The channel is the one active now, looked up on both sides, so merely activating another voice
// is no change.
bool active_language_changed(std::span<const score::VocalCast> before,
                             const score::ScoreDocument& doc) {
    const std::size_t a = doc.active_channel.value;
    if (a >= before.size()) {
        return false;
    }
    const score::VocalCast* now = cast_or_first(doc, a);
    if (now == nullptr) {
        return false;
    }
    return before[a].language != now->language ||
           before[a].language_plugin_id != now->language_plugin_id;
}

// Ids are counted and checked before the first write, so a false answer leaves the document as it
// was.
bool duplicate_channel(score::ScoreDocument& doc, std::uint8_t source, std::uint8_t free) {
    const score::MidiChannel from{source};
    std::size_t copies = 0;
    for (const score::Note& n : doc.notes) {
        copies += n.channel == from ? 1 : 0;
    }
    if (!score::fresh_ids_left(doc.next_id, copies)) {
        return false;
    }
    score::VocalCast cast = doc.cast_mut(from);
    const std::string_view trimmed = base::trim(cast.name);
    // Channel 0 with a blank name gives "Voice 1 copy". The new string is complete before it is
    // assigned, so the view into the old name is still valid while it is read.
    cast.name = trimmed.empty() ? fmt::format("Voice {} copy", source + 1)
                                : fmt::format("{} copy", trimmed);
    // Clones are gathered apart, since appending to the notes while looping over them could
    // invalidate the loop's iterators.
    std::vector<score::Note> clones;
    clones.reserve(copies);
    for (const score::Note& n : doc.notes) {
        if (n.channel == from) {
            score::Note clone = n;
            clone.channel = score::MidiChannel{free};
            clone.id = score::NoteId{doc.next_id};
            // At the largest id the counter stays put instead of wrapping to 0.
            if (doc.next_id < std::numeric_limits<std::uint64_t>::max()) {
                ++doc.next_id;
            }
            clones.push_back(std::move(clone));
        }
    }
    doc.cast_mut(score::MidiChannel{free}) = std::move(cast);
    doc.notes.insert(doc.notes.end(), clones.begin(), clones.end());
    doc.sort_notes();
    doc.active_channel = score::MidiChannel{free};
    return true;
}

void delete_reference_voice(score::ScoreDocument& doc, std::uint8_t channel) {
    const score::MidiChannel ch{channel};
    std::erase_if(doc.notes, [&](const score::Note& n) { return n.channel == ch; });
    // The index is capped at the last default cast.
    doc.cast_mut(ch) = score::default_casts()[std::min<std::size_t>(channel, kChannels - 1)];
    if (doc.active_channel == ch) {
        doc.active_channel = score::MidiChannel{0};
    }
}

}  // namespace velmora::voice_rail
