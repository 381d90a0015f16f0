#pragma once

// One voice channel prepared for rendering: its render definition, built
// from the channel's notes and cast through the channel's language module,
// and the planned phones as timed events for the editor's own previews.
// Saving, previews and renders all build voices this way.
//
// Everything is read anew on every call: the folder layout (AppPaths::discover),
// the plugin registry, the language module's files and the model folder's
// metadata; the module plans in a fresh guest runtime. Only what a module's
// describe call answers is kept for the process, by the bytes it was made
// from (a registry's describe answers, and the module made from a resolved
// package), so a package that changed is described anew. Staging keeps the
// voices it planned in its planning memo (render_source_memo.hpp).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/project/error.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"
#include "velmora/sinsy/phone_event.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::project {

struct VocalRenderSource {
    std::string track_id;                         // "voice-{channel + 1}"
    track::VocalTrackDefinition definition;       // validated
    std::vector<sinsy::PhoneEvent> phone_events;  // plan order, then a trailing rest

    bool operator==(const VocalRenderSource&) const = default;
};

// The model folder a cast's model path names: the last component of the
// trimmed text (Windows path rules on every host, so "D:\other\VOICE1" names
// VOICE1) joined to the models folder; whatever came before it is ignored.
// When that folder does not exist, the first entry of the models folder (in
// byte order of the names) equal to the component ignoring ASCII case stands
// in. The result is canonical when it can be made so, else as joined. A blank
// text, and a path without a last component (a root, or one ending in ".."),
// give the empty path: no model.
std::filesystem::path canonical_model_path(std::string_view model_path);

// The model folder a cast sings with: that of its model path, else that of
// the model its cast id names (a model id of one path component only, in the
// models folder); the empty path for none.
std::filesystem::path cast_model_folder(const score::VocalCast& cast);

// Why a render of the voice tracks `track_ids` ("voice-1" …) of `doc` must
// not reach the engine: "{voice} has no voice model: choose one in the Casts
// dialog (View › Casts…)" for the first track with notes whose cast (as the
// render takes it) has no model folder, the voice named as its card shows
// it; nothing when each has one. Other track ids are not looked at.
[[nodiscard]] std::optional<std::string> voice_without_model(
    const score::ScoreDocument& doc, std::span<const std::string> track_ids);

// vocal_render_source_with_settings with VocalRenderSettings::cpu(threads).
[[nodiscard]] std::expected<VocalRenderSource, ProjectError> vocal_render_source(
    const score::ScoreDocument& doc, score::MidiChannel channel, std::size_t threads);

// The render source of one channel (0 to 15), from the channel's notes and
// its cast (the first cast when the document holds fewer):
//  - the language module found by the cast's language module id when that is
//    not blank, else by its language, given the cast's parameters for that
//    package; the channel compiled through it; the cast's timing edits
//    replace the compiled ones (with the score finalised again) only when no
//    note of the channel carries a timing edit of its own;
//  - the model folder of the cast's model path, else of the model its cast id
//    names (one path component only), with the model id and version read
//    from the folder's "velmora-model.toml" and "info.toml";
//  - the resolved pitch influence, the notes' pitch-expression payload (compact
//    JSON, absent when no note has points or vibrato), and the post-pitch
//    layers against the installed plugin registry.
// Failures: Planning (no module, or planning or finalising failed, with the
// planning error's text); Store (the definition fails its checks).
[[nodiscard]] std::expected<VocalRenderSource, ProjectError> vocal_render_source_with_settings(
    const score::ScoreDocument& doc, score::MidiChannel channel,
    const VocalRenderSettings& settings);

}  // namespace velmora::project
