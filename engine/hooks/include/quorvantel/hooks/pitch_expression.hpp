#pragma once

// Authored pitch expression: per-note or per-label pitch curves in cents with
// optional vibrato, read from a voice's JSON text and applied to the
// predicted F0 by the last hook of the chain.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/hooks/plugin.hpp"
#include "velmora/json/value.hpp"

namespace quorvantel::hooks {

// One curve point: a position from 0 to 1 across the note or label, and its
// offset in cents.
struct PitchExpressionPoint {
    float position = 0.0f;
    float cents = 0.0f;

    bool operator==(const PitchExpressionPoint&) const = default;
};

// One pitch expression.
struct PitchExpressionLabel {
    std::vector<PitchExpressionPoint> points;  // in any order
    float start_cents = 0.0f;                  // offset at position 0 when there are no points
    float end_cents = 0.0f;                    // offset at position 1 when there are no points
    float vibrato_depth_cents = 0.0f;          // no vibrato when |depth| is at most kEps
    float vibrato_rate_hz = 5.5f;
    float vibrato_delay = 0.0f;          // seconds of vibrato time before the fade-in
    float vibrato_fade_in = 0.15f;       // seconds, taken as at least 0.001
    float vibrato_phase_start = 0.0f;    // fraction of the note's time reached at position 0
    float vibrato_phase_end = 1.0f;      // fraction of the note's time reached at position 1
    float note_duration_seconds = 0.0f;  // no vibrato unless above 0

    bool operator==(const PitchExpressionLabel&) const = default;
};

// The expression of one authored note, addressed by its id.
struct AuthoredPitchExpression {
    std::string note_id;
    PitchExpressionLabel expression;

    bool operator==(const AuthoredPitchExpression&) const = default;
};

// A voice's pitch expression: one expression per label of the score, in
// label order, or expressions of authored notes by id.
class PitchExpressionPlan {
  public:
    using Labels = std::vector<PitchExpressionLabel>;
    struct Authored {
        std::vector<AuthoredPitchExpression> notes;
        bool operator==(const Authored&) const = default;
    };
    using Form = std::variant<Labels, Authored>;

    PitchExpressionPlan(Labels labels) : form_(std::move(labels)) {}        // NOLINT
    PitchExpressionPlan(Authored authored) : form_(std::move(authored)) {}  // NOLINT

    // Reads the JSON text: an array is the label list, each element an
    // expression object or an array of its values in field order; an object
    // is the authored form, its member `notes` an array of note objects.
    // Numbers become the nearest 32-bit float of their text. Failures are
    // `InvalidTiming`: "pitch expression JSON: " and the reader's message for
    // text that is no JSON (nesting included) or has trailing characters, or
    // and the one fixed message when neither form fits; note ids that are
    // empty or repeated fail on their own.
    static std::expected<PitchExpressionPlan, error::Error> parse(std::string_view text);

    // The plan for the labels [start, end): an authored plan whole, a label
    // list the copy of those entries; nothing when the range does not lie in
    // the list.
    std::optional<PitchExpressionPlan> for_label_range(std::size_t start, std::size_t end) const;

    const Form& form() const { return form_; }
    const Labels* labels() const { return std::get_if<Labels>(&form_); }
    const Authored* authored() const { return std::get_if<Authored>(&form_); }
    // Notes or labels.
    std::size_t size() const;

    bool operator==(const PitchExpressionPlan&) const = default;

  private:
    Form form_;
};

// Applies one expression at `position` (0 to 1) to one F0 frame in Hz, in
// 32-bit arithmetic. Unvoiced frames stay as they are and answer false; a
// result that is not finite leaves the frame as it was and answers false;
// otherwise the frame becomes the result clamped to [40, 2000] Hz and the
// answer is true.
bool apply_pitch_expression_frame(const PitchExpressionLabel& expression, float position,
                                  float& frame);

// The hook of a pitch-expression plan (order 40, the chain's last).
class PitchExpressionPlugin final : public Plugin {
  public:
    static constexpr std::string_view kId = "pitch-expression";
    static constexpr std::int32_t kOrder = 40;

    explicit PitchExpressionPlugin(PitchExpressionPlan plan) : plan_(std::move(plan)) {}

    std::string_view id() const override { return kId; }
    std::int32_t order() const override { return kOrder; }
    // "authored-notes={n}" or "legacy-labels={n}".
    std::string configuration() const override;
    // {"plan": "authored:{n}"} or {"plan": "legacy:{n}"}: the form and the
    // size only, never the curves.
    velmora::json::Object cache_config() const override;
    // Authored: each run of frames with one note id sweeps that note's
    // expression from 0 to 1. Label list: the frames of each label, counted
    // in frame order, sweep the label's expression.
    std::expected<std::uint64_t, error::Error> post_pitch(const PostPitchContext& context,
                                                          std::span<float> f0) const override;

    const PitchExpressionPlan& plan() const { return plan_; }

  private:
    PitchExpressionPlan plan_;
};

}  // namespace quorvantel::hooks
