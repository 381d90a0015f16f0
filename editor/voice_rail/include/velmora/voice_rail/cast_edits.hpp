#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "velmora/models/model_catalog.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/document.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/voice_rail/channel_use.hpp"

namespace velmora::voice_rail {

// Puts `model` on `cast`: the cast id from its id
// (voices::cast_id_from_model_id), the name its display name when
// `use_display` and it has one, else its name (a name the user gave is
// replaced), no selected F0 artifact, and the model path models_dir joined
// with the id, as text (invalid UTF-8 replaced). Everything else stays. An id
// that is not a plain folder name (paths::is_plain_id) changes nothing.
void apply_model(score::VocalCast& cast, const models::ModelMetadata& model,
                 std::string_view models_dir, bool use_display);

// Whether two casts differ in what their audio is rendered from: cast id,
// model path, selected F0 artifact, tone weight and pitch-influence amount
// (by more than 1.1920929e-7), the tone shape's eight floats (exactly),
// plugin parameters and layers and the layers' flag, pitch-influence flag
// and policy, pitch seed, language, language module and fallbacks. A float
// that is NaN on both sides is no difference, NaN on one side is one. Name,
// gain, pan, mute, solo and timing edits do not count.
[[nodiscard]] bool synthesis_differs(const score::VocalCast& a, const score::VocalCast& b);

// The channels, ascending over the shorter list, whose cast was the reference
// audio in `before` and no longer is in `doc`.
[[nodiscard]] ChannelList replaced_reference_channels(std::span<const score::VocalCast> before,
                                                      const score::ScoreDocument& doc);

// Whether the active channel's language or language module differs between
// `before` and `doc` (the document's first cast when its list is shorter); no
// change when the active channel lies beyond `before`.
[[nodiscard]] bool active_language_changed(std::span<const score::VocalCast> before,
                                           const score::ScoreDocument& doc);

// Duplicates channel `source` into channel `free`: its cast named "{name}
// copy" (the name trimmed) or, for a blank name, "Voice {source + 1} copy",
// and its notes, in document order, each with a fresh id from next_id; the
// notes are then put in order and `free` becomes active. With fewer unused
// ids left than notes to copy nothing changes (the saturating next_id would
// give several clones one id). Answers whether it changed the document.
bool duplicate_channel(score::ScoreDocument& doc, std::uint8_t source, std::uint8_t free);

// Deletes a reference voice's channel: its notes go (the others keep their
// order), its cast becomes the default "Cast {channel + 1}", and channel 0
// becomes active when it was.
void delete_reference_voice(score::ScoreDocument& doc, std::uint8_t channel);

}  // namespace velmora::voice_rail
