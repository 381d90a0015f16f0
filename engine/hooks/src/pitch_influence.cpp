/*
 * Shifts voiced F0 frames by a mix of their distance to the score pitch and a contour chosen by
 * tone, with the strength shaped by an envelope. post_pitch first settles the score pitch per
 * frame, then groups neighbouring frames with the same owner and tone into runs and treats each
 * run on its own. Within a run, the frame offset drives both the envelope gain and the contour
 * position.
 */
#include "quorvantel/hooks/pitch_influence.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <optional>

#include "quorvantel/hooks/arithmetic.hpp"

namespace quorvantel::hooks {

namespace language = velmora::language;

namespace {

constexpr std::uint64_t kMaxFrames = std::numeric_limits<std::uint64_t>::max();

// The envelope of one call in frames.
struct Envelope {
    std::uint64_t attack = 0;          // A
    std::uint64_t release = 0;         // R
    std::uint64_t attack_plateau = 0;  // A + P, saturating
    std::uint64_t cut_release = 0;     // R1 = max(R, 1)
    float e1 = 0.0f;
    float e3 = 0.0f;

    // cut_release reads release, so release has to stay declared before it: members are
    // initialised in declaration order, not in the order of this list.
    explicit Envelope(const language::PitchInfluenceEnvelope& e)
        : attack(ms_to_frames(e.attack_ms)),
          release(ms_to_frames(e.release_ms)),
          cut_release(std::max<std::uint64_t>(release, 1)),
          e1(e.easing[1]),
          e3(e.easing[3]) {
        const std::uint64_t plateau = ms_to_frames(e.plateau_ms);
        // The test is arranged to avoid the overflow it looks for; a wrapped sum would make the
        // release start far too early.
        attack_plateau = attack > kMaxFrames - plateau ? kMaxFrames : attack + plateau;
    }

    // The y polynomial of the easing's Bézier, taken directly at progress y.
    float by(float y) const {
        // Progress 0 gives 0 and progress 1 gives 1 for finite e1 and e3. With e1 = 0 and e3 = 1,
        // y = 0.5 gives 3 * 0.5 * 0.25 + 0.125 = 0.5.
        const float u = 1.0f - y;
        return 3.0f * u * u * y * e1 + 3.0f * u * y * y * e3 + y * y * y;
    }

    // The denominator must not be 0, which gain ensures by testing attack and release, and the
    // constructor by keeping cut_release at 1 or more.
    float eased(std::uint64_t numerator, std::uint64_t denominator) const {
        return clamp01(
            by(std::min(1.0f, static_cast<float>(numerator) / static_cast<float>(denominator))));
    }

    // The gain of offset l in a run of `count` frames.
    float gain(std::uint64_t l, std::uint64_t count, bool cut) const {
        // Needs l < count, or the unsigned differences below wrap. With attack 2, release 2, no
        // plateau, count 6 and the easing e1 = 0, e3 = 1, the gains are 0.5, 1, 1, 1, 0.5, 0. The
        // release cannot start before attack plus plateau, so a short run may have none.
        const float ga = attack == 0 ? 1.0f : eased(l + 1, attack);
        const std::uint64_t release_start =
            std::max(count > release ? count - release : 0, attack_plateau);
        const float gr = release > 0 && l >= release_start ? eased(count - l - 1, release) : 1.0f;
        float g = gr < ga ? gr : ga;
        g = std::min(g, 1.0f);
        // A run cut off by another note gets an extra fade that reaches 0 on its last frame, even
        // when release is 0, because cut_release is at least 1.
        if (cut && count - l <= cut_release) {
            g *= eased(count - 1 - l, cut_release);
        }
        return g;
    }
};

// The contour's value at position `pos` of its run.
float contour_value(const language::PitchInfluenceContour& contour, float pos) {
    const std::vector<language::PitchInfluencePoint>& points = contour.points;
    if (points.empty()) {
        return 0.0f;
    }
    // Finds the first segment that ends at or after pos, so the points must be in rising order of
    // position. Before the first point t clamps to 0 and gives its value; past the last one, or
    // with a single point, the last value holds.
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].position >= pos) {
            const language::PitchInfluencePoint& a = points[i - 1];
            const language::PitchInfluencePoint& b = points[i];
            const float t = clamp01((pos - a.position) / std::max(b.position - a.position, kEps));
            return a.value + (b.value - a.value) * t;
        }
    }
    return points.back().value;
}

const language::PitchInfluenceContour* contour_for(const language::PitchInfluencePolicy& policy,
                                                   std::int32_t tone) {
    for (const language::PitchInfluenceContour& c : policy.contours) {
        if (static_cast<std::int32_t>(c.tone) == tone) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace

// Alignment counts score rows from 1: 1, 1, 2 with scores 200 and 220 gives 200, 200, 220. One
// entry outside the rows fails the whole call.
std::expected<std::vector<float>, error::Error> frame_score_f0(
    std::span<const std::int64_t> alignment, std::span<const float> score_f0) {
    std::vector<float> out;
    out.reserve(alignment.size());
    for (const std::int64_t a : alignment) {
        if (a <= 0) {
            return std::unexpected(
                hook_error(fmt::format("pitch influence alignment contains {}", a)));
        }
        if (static_cast<std::uint64_t>(a) - 1 >= score_f0.size()) {
            return std::unexpected(hook_error(fmt::format(
                "pitch influence alignment {} exceeds {} score rows", a, score_f0.size())));
        }
        out.push_back(score_f0[static_cast<std::size_t>(a - 1)]);
    }
    return out;
}

std::string PitchInfluencePlugin::configuration() const {
    return fmt::format("policy={}@{} amount={:.3f}", policy_.id, policy_.version, amount_);
}

velmora::json::Object PitchInfluencePlugin::cache_config() const {
    return {
        {"amount", cache_number(amount_)},
        {"policyId", policy_.id},
        {"policyVersion", policy_.version},
    };
}

std::expected<std::uint64_t, error::Error> PitchInfluencePlugin::post_pitch(
    const PostPitchContext& context, std::span<float> f0) const {
    // Absent metadata means there is nothing to do and is no error, whereas metadata of the wrong
    // size is.
    if (!context.rows || !context.frame_notes) {
        return 0;
    }
    const std::span<const score::AcousticRow> rows = *context.rows;
    const std::span<const std::string* const> notes = *context.frame_notes;
    const std::size_t n = f0.size();
    const std::size_t label_count = context.labels.size();
    if (notes.size() != n || rows.size() != label_count) {
        return std::unexpected(
            hook_error("pitch influence metadata does not match the inference geometry"));
    }
    // computed owns the values that score may point to, so it has to live as long as score does.
    std::vector<float> computed;
    std::span<const float> score;
    if (context.frame_score_f0) {
        if (context.frame_score_f0->size() != n) {
            return std::unexpected(
                hook_error("pitch influence score F0 does not match the inference geometry"));
        }
        score = *context.frame_score_f0;
    } else {
        // The result is as long as the alignment, which may be shorter than f0. Reading score[k +
        // l] later stays in range because row_of turns down frames beyond the alignment.
        std::expected<std::vector<float>, error::Error> s =
            frame_score_f0(context.alignment, context.score_f0);
        if (!s) {
            return std::unexpected(std::move(s.error()));
        }
        computed = std::move(*s);
        score = computed;
    }
    if (n == 0) {
        return 0;
    }

    // The row of frame k when the frame qualifies for a run.
    const auto row_of = [&](std::size_t k) -> const score::AcousticRow* {
        if (k >= context.alignment.size() || !is_voiced(f0[k])) {
            return nullptr;
        }
        const std::int64_t a = context.alignment[k];
        if (a < 1 || static_cast<std::uint64_t>(a) > label_count) {
            return nullptr;
        }
        const score::AcousticRow& row = rows[static_cast<std::size_t>(a - 1)];
        // The unsigned cast turns a negative tone into a large number, so one comparison enforces
        // 0 to 255.
        if (row.role != language::PhoneRole::Anchor || static_cast<std::uint32_t>(row.tone) > 255) {
            return nullptr;
        }
        return &row;
    };

    const Envelope envelope(policy_.envelope);
    std::uint64_t changed = 0;
    std::size_t k = 0;
    while (k < n) {
        const score::AcousticRow* first = row_of(k);
        if (first == nullptr) {
            ++k;
            continue;
        }
        const std::string& owner = first->owner_id;
        const std::int32_t tone = first->tone;
        std::size_t last = k;
        while (last + 1 < n) {
            const score::AcousticRow* next = row_of(last + 1);
            if (next == nullptr || next->owner_id != owner || next->tone != tone) {
                break;
            }
            ++last;
        }
        std::size_t end = last + 1;
        // A frame without a note does not end the run; only a note other than the owner does. For
        // a run over frames 10 to 19 with a foreign note at 16, count is 6, and frames 16 to 19
        // stay unchanged because k moves on past last.
        for (std::size_t j = k; j <= last; ++j) {
            if (notes[j] != nullptr && *notes[j] != owner) {
                end = j;
                break;
            }
        }
        const bool cut = end <= last;
        const std::uint64_t count = end - k;
        const language::PitchInfluenceContour* contour = contour_for(policy_, tone);
        if (count > 0 && contour != nullptr) {
            const float span = static_cast<float>(std::max<std::uint64_t>(count - 1, 1));
            for (std::uint64_t l = 0; l < count; ++l) {
                float& frame = f0[k + l];
                const float f = frame;
                const float s = score[k + l];
                // A skipped frame still uses up its offset l, so the envelope and contour keep
                // their timing.
                if (!is_voiced(s) || !is_voiced(f)) {
                    continue;
                }
                const float g = envelope.gain(l, count, cut);
                const float value = contour_value(*contour, static_cast<float>(l) / span);
                // With a distance of 100 cents, compression 0.5, amount 0.8, contour value 0.25
                // and gain 0.5, this is (40 + 24) * 0.5 = 32. The limit applies after the gain.
                const float cents =
                    std::clamp((cents_between(s, f) * policy_.compression * amount_ +
                                120.0f * value * amount_) *
                                   g,
                               -120.0f, 120.0f);
                const float moved = clamp_hz(shift_cents(f, cents));
                // Comparing bits counts only frames whose stored value really differs.
                if (std::bit_cast<std::uint32_t>(moved) != std::bit_cast<std::uint32_t>(f)) {
                    frame = moved;
                    ++changed;
                }
            }
        }
        k = last + 1;
    }
    return changed;
}

}  // namespace quorvantel::hooks
