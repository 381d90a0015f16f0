#pragma once

// A document staged into an open project store as one complete, uncommitted
// manual snapshot: the score as the track "__score__", then one render
// definition "voice-{channel + 1}" per channel that has notes, each with its
// phone plan and engine score in the render cache.
//
// A save plans only what changed: each voice is taken from the process's
// planning memo (RenderSourceMemo::shared, render_source_memo.hpp) when the
// memo holds a voice planned from the same inputs, and planned and kept
// there otherwise. A voice taken from the memo is written exactly as a voice
// planned anew would be: the same definition text and hash, the same cache
// rows.
//
// The voices are prepared side by side, up to the render settings' thread
// count at once, each planned through its language module in a runtime of
// its own; they are written to the store in channel order on the calling
// thread, so the snapshot and the cache rows are those the voices prepared
// one after another would give.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "velmora/project/error.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/project/render_source_memo.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::project {

// The log target of staging's warnings.
inline constexpr std::string_view kLogTarget = "velmora::project";

// How a staging goes about its voices.
struct StagingOptions {
    // The memo voices are taken from and kept in; none: every voice is
    // planned.
    RenderSourceMemo* memo = &RenderSourceMemo::shared();
    // How many voices are prepared at once at most; 0: the render settings'
    // thread count. 1 prepares them one after another on the calling thread.
    std::size_t side_by_side = 0;
    // Told on the calling thread how far the voices are: with 0 of them
    // prepared before the first is, then after each voice but the last.
    // Not called for a document without notes.
    std::function<void(std::size_t prepared, std::size_t voices)> on_voices;
    // Told on the calling thread, in channel order, of each voice staged
    // without a render source, with its planning failure's text.
    std::function<void(score::MidiChannel channel, const std::string& error)> on_unplanned;
};

// Stages `doc` (read only) and returns the snapshot the store wrote:
//  1. the next revision: one past the larger of the project revision and the
//     pending autosave's edit revision (saturating);
//  2. per voiced channel, in ascending order, its render source
//     (vocal_render_source_with_settings of `doc`, from the memo when it
//     holds the voice's planning inputs; prepared side by side, see above,
//     and told to `on_voices`); a Planning failure skips
//     the voice with the WARN event "saving authored score without a render
//     source for this voice" (fields `channel`, counted from 1, and `error`)
//     and tells `on_unplanned`; any other failure ends the staging. The resolved model path, timing
//     edits, pitch influence and (when explicit or not empty) layers are
//     written back into the stored copy's cast;
//  3. each definition as its stored RON text; it keeps the revision of the
//     committed definition when that reads and differs at most in gain, pan,
//     mute and solo (influence amount and tone weight within the
//     single-precision epsilon; a committed definition whose digest is the
//     voice's own stands for the voice's own text, which is read once per
//     voice the memo keeps, and any other committed text is read whole),
//     else takes the next revision; its "phone_plan" and "engine_score" rows
//     go to the render cache, unless the cache holds the row exactly as it
//     would be written (every column, the payload by its artifact id, which
//     digests it, and its size: the payload itself is not read);
//  4. the copy's RON text as "__score__", always at the next revision, first;
//     the metadata "score_name".
// Failures: Store, Ron (a writer's text), and those of the render source.
// Cache rows already written stay when a later step fails.
[[nodiscard]] std::expected<store::ProjectSnapshot, ProjectError> stage_with_store(
    const store::ProjectStore& store, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings);

// The same with the planning memo given: voices are taken from and kept in
// `memo`, or, without one, all planned anew.
[[nodiscard]] std::expected<store::ProjectSnapshot, ProjectError> stage_with_store(
    const store::ProjectStore& store, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings, RenderSourceMemo* memo);

// The same with the options given.
[[nodiscard]] std::expected<store::ProjectSnapshot, ProjectError> stage_with_store(
    const store::ProjectStore& store, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings, const StagingOptions& options);

}  // namespace velmora::project
