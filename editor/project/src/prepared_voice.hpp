#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "render_source_with_registry.hpp"
#include "velmora/project/error.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/project/render_source_memo.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::project {

// One voice as staging writes it: the render source and the texts made from
// its definition. Never changed once made, so saves on several threads may
// share it.
struct PreparedVoice {
    VocalRenderSource source;
    std::string ron;  // the definition's stored text (to_ron_pretty)
    std::string definition_hash;
    std::string phone_plan_key;    // phone_plan_cache_key
    std::string engine_score_key;  // engine_score_cache_key
    std::string phone_plan;        // compact JSON of the phone plan
    std::string engine_score;      // compact JSON of the engine score
    // The cache_artifact_id of each of stage_rows, in their order.
    std::array<std::string, 2> stage_row_ids;

    // The render-cache rows staging puts for the voice: "phone_plan" and
    // "engine_score", each of origin "velmora", codec "json", unpinned, with
    // the given provenance; the views point into this voice and `provenance`.
    [[nodiscard]] std::array<store::NewCacheArtifact, 2> stage_rows(
        std::string_view provenance) const;

    // Whether a committed definition renders as this voice does: every
    // field equals the voice's definition but the mixer's gain, pan, mute
    // and solo, with the influence amount and tone weight equal within the
    // single-precision epsilon. Floats compare as IEEE numbers, so a NaN
    // anywhere makes the definitions differ.
    [[nodiscard]] bool renders_like(const track::VocalTrackDefinition& committed) const;
    // The same for a committed text of project `project` and digest
    // `committed_hash` (the store's `definition_hash` of it), which must
    // read: its reading is taken from the process's definition memo, which
    // parses it when it holds none. The answer for the voice's own text is
    // worked out once.
    [[nodiscard]] bool renders_like(const std::filesystem::path& project,
                                    std::string_view committed_hash,
                                    std::string_view committed_ron) const;

  private:
    mutable std::once_flag own_text_once_;
    mutable bool own_text_renders_like_ = false;
};

// The voice of one channel from its inputs (voice_inputs): the voice `memo`
// holds for the digest of those inputs and the settings (planning_digest),
// else plan_voice and the texts, kept in `memo`. Without a memo every voice
// is planned. Safe to call on several threads at once (the memo locks).
// Failures: those of plan_voice; Ron (the definition's text cannot be
// written).
[[nodiscard]] std::expected<std::shared_ptr<const PreparedVoice>, ProjectError> prepare_voice(
    const VoiceInputs& inputs, const VocalRenderSettings& settings, RenderSourceMemo* memo);

}  // namespace velmora::project
