#pragma once

// F0 selection: the post-pitch hooks run phrase by phrase over a copy of the
// predicted F0, each chain logged step by step.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "quorvantel/hooks/plugin.hpp"
#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/hooks/settings.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/acoustic_inputs.hpp"

namespace quorvantel::synthesis {

// The part of an expression plan that the chain of one phrase (labels
// [phrase.start, phrase.end)) gets; none without a plan.
std::optional<hooks::PitchExpressionPlan> phrase_plan(const hooks::PitchExpressionPlan* plan,
                                                      const score::InferencePhrase& phrase);

// The hook context of one sung acoustic phrase of the timed score whose F0
// covers the frames [start, start + frames): the phrase's timed labels, the
// note frequencies and frame alignment of its inputs and, for a structured
// score, its acoustic rows and the authored notes of those frames. Every
// span borrows from `timed`, `inputs` and `frame_notes`.
hooks::PostPitchContext phrase_pitch_context(
    const score::Score& timed, const score::InferencePhrase& phrase, const AcousticInputs& inputs,
    const std::optional<std::vector<const std::string*>>& frame_notes, std::uint64_t start,
    std::uint64_t frames);

// The post-pitch chain of one phrase: resolved from the settings (which
// carry the phrase's plan slice), run over the phrase's F0 frames in place,
// then summarised. A failing hook's error is returned before the summary;
// what the earlier hooks wrote stays.
std::expected<void, error::Error> run_post_pitch_plugins_and_log(
    const hooks::PostPitchContext& context, std::span<float> f0,
    const hooks::PostPitchSettings& settings);

// The same on a chain resolved already.
std::expected<void, error::Error> run_post_pitch_chain_and_log(
    const hooks::PluginRuntime& chain, const hooks::PostPitchContext& context, std::span<float> f0);

// The selected F0: a copy of the predicted F0 (one value per frame of the
// timed acoustic labels) with the chain run over every sung acoustic phrase
// by the pitch loop, the plan of `settings` cut to each phrase's labels.
// Frames outside sung phrases keep their predicted values.
std::expected<std::vector<float>, error::Error> select_f0_with_hooks(
    const score::Score& score, const score::Score& timed, std::span<const float> predicted,
    std::uint8_t bottom_key, std::uint8_t top_key, const hooks::PostPitchSettings& settings);

// select_f0_with_hooks with the singer range of the voice-model folder and
// the settings of `config`, its expression text parsed (the parse error is
// returned after the singer range's).
std::expected<std::vector<float>, error::Error> apply_pitch_hooks(
    const std::filesystem::path& folder, const hooks::PostPitchConfig& config,
    const score::Score& score, const score::Score& timed, std::span<const float> predicted);

}  // namespace quorvantel::synthesis
