#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/plugin.hpp"
#include "quorvantel/score/label.hpp"
#include "velmora/json/value.hpp"
#include "velmora/track/records.hpp"

// The Vietnamese tone hook: a Vietnamese language module writes a tone mark
// (tone number, position in the syllable, pitch value in cents) into each
// full-context label; consecutive marked labels of one syllable form a group
// whose F0 follows an eased curve through the labels' values, re-centred,
// limited to ±120 cents, faded by the envelope and weighted by the voice.
namespace quorvantel::hooks::vietnamese_tone {

// What the hook is built with: the voice's tone shape and tone weight.
struct ToneSettings {
    std::array<float, 4> easing{0.0f, 0.0f, 0.58f, 1.0f};  // x1, y1, x2, y2
    float compression = 1.0f;
    float attack_ms = 80.0f;
    float release_ms = 120.0f;
    float plateau_ms = 80.0f;
    float weight = 0.0f;

    bool operator==(const ToneSettings&) const = default;
};

// The tone data of one label.
struct ToneMark {
    std::uint8_t tone = 0;      // 0 to 5
    std::uint8_t position = 0;  // 1 to 255, the phone's place in its syllable
    float value = 0.0f;         // cents, finite, at most 120 in magnitude

    bool operator==(const ToneMark&) const = default;
};

// The mark in a label's context text: the tone after "@VIE|" (or, when the
// text has none, after "@VIE&"), the position between the "-" and "!" before
// the first "[", the value between the "!" and "^" before the first "/F:".
// Nothing when any part is missing or out of range.
std::optional<ToneMark> read_tone_mark(std::string_view context);

// The cubic Bézier easing through (x1, y1) and (x2, y2) at t, by sixteen
// bisection steps on x; the result is clamped to [0, 1].
float ease(const std::array<float, 4>& easing, float t);

// The envelope of a group of `span` frames: gain rises over `attack` frames,
// falls over `release` frames from `release_start`, and is 0 on the plateau
// from `rem` to the end.
struct ToneEnvelope {
    std::uint64_t rem = 0;
    std::uint64_t attack = 0;
    std::uint64_t release = 0;
    std::uint64_t release_start = 0;

    // The gain of the frame `o` frames into the group. The first attack
    // frame has ease(0) and the last ease(1).
    float gain(const std::array<float, 4>& easing, std::uint64_t o) const;

    bool operator==(const ToneEnvelope&) const = default;
};

ToneEnvelope tone_envelope(const ToneSettings& settings, std::uint64_t span);

// "weight=50.00% compression=100.00% attack=80ms release=120ms plateau=80ms
// cubic-bezier(0.00,0.00,0.58,1.00)" for the defaults at weight 0.5.
std::string configuration(const ToneSettings& settings);

// {"attackMs","compression","easing","plateauMs","releaseMs","weight"}, each
// number the exact widening of its 32-bit value.
velmora::json::Object cache_config(const ToneSettings& settings);

// Shapes the F0 frames (one per 10 ms) of a phrase whose frames belong to the
// 1-based labels in `alignment`; answers the number of frames changed. Every
// check runs before the first write.
std::expected<std::uint64_t, error::Error> shape(const ToneSettings& settings,
                                                 std::span<const score::Label> labels,
                                                 std::span<const float> score_f0,
                                                 std::span<const std::int64_t> alignment,
                                                 std::span<float> f0);

}  // namespace quorvantel::hooks::vietnamese_tone

namespace quorvantel::hooks {

// The hook "vietnamese-tonal", run after pitch influence (order 30). Built by
// the chain only for a weight above EPS and a valid shape.
class VietnameseTonePlugin final : public Plugin {
  public:
    static constexpr std::string_view kId = "vietnamese-tonal";
    static constexpr std::int32_t kOrder = 30;

    VietnameseTonePlugin(const velmora::track::VietnameseToneShape& shape, float weight);

    std::string_view id() const override { return kId; }
    std::int32_t order() const override { return kOrder; }
    std::string configuration() const override;
    velmora::json::Object cache_config() const override;
    std::expected<std::uint64_t, error::Error> post_pitch(const PostPitchContext& context,
                                                          std::span<float> f0) const override;

    const vietnamese_tone::ToneSettings& settings() const { return settings_; }

  private:
    vietnamese_tone::ToneSettings settings_;
};

}  // namespace quorvantel::hooks
