#pragma once

// The pitch-influence hook: within each run of anchor frames of one owner
// and one tone, pulls the predicted F0 toward the score pitch by the
// language module's compression and adds the module's contour for the tone,
// scaled by the voice's amount and faded in and out by the module's
// envelope. Structured scores only; a plain score is left alone.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/plugin.hpp"
#include "velmora/json/value.hpp"
#include "velmora/language/policy.hpp"

namespace quorvantel::hooks {

// The score F0 of each frame: the note frequency of the label its alignment
// entry names. An entry at or below 0 or beyond `score_f0` fails
// (`InvalidTiming`); the first failing entry ends it.
std::expected<std::vector<float>, error::Error> frame_score_f0(
    std::span<const std::int64_t> alignment, std::span<const float> score_f0);

class PitchInfluencePlugin final : public Plugin {
  public:
    static constexpr std::string_view kId = "vendor-pitch-influence";
    static constexpr std::int32_t kOrder = 20;

    // A validated policy and an amount above kEps and at most 1 (the chain's
    // resolution checks both).
    PitchInfluencePlugin(velmora::language::PitchInfluencePolicy policy, float amount)
        : policy_(std::move(policy)), amount_(amount) {}

    std::string_view id() const override { return kId; }
    std::int32_t order() const override { return kOrder; }
    // "policy={id}@{version} amount={amount, three decimals}".
    std::string configuration() const override;
    // {"amount": the amount widened exactly, "policyId": id, "policyVersion": version}.
    velmora::json::Object cache_config() const override;
    // Answers 0 without looking further when the context has no rows or no
    // frame notes. Checks the geometry and the whole alignment before any
    // frame changes; answers the number of frames whose bits changed.
    std::expected<std::uint64_t, error::Error> post_pitch(const PostPitchContext& context,
                                                          std::span<float> f0) const override;

    const velmora::language::PitchInfluencePolicy& policy() const { return policy_; }
    float amount() const { return amount_; }

  private:
    velmora::language::PitchInfluencePolicy policy_;
    float amount_;
};

}  // namespace quorvantel::hooks
