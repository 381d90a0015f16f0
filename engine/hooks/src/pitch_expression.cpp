/*
 * Reads a pitch expression plan from JSON and bends voiced F0 frames by its curve and vibrato. A
 * plan has one of two forms: an array of labels matched to the context's labels by position, or an
 * object whose notes are matched to frames by note ID. parse decides the form and checks the IDs;
 * post_pitch then works out where a frame lies within its note or label, as a position from 0 to
 * 1, and passes it to apply_pitch_expression_frame. Both forms share that last step and the same
 * expression fields.
 */
#include "quorvantel/hooks/pitch_expression.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quorvantel/hooks/arithmetic.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/json/parse.hpp"

namespace quorvantel::hooks {

namespace json = velmora::json;

namespace {

constexpr std::string_view kJsonPrefix = "pitch expression JSON: ";
constexpr std::string_view kNoVariant =
    "data did not match any variant of untagged enum PitchExpressionPlan";

// ---- reading ------------------------------------------------------------------

constexpr std::array<json::Field, 2> kPointFields{{
    {"position", json::Presence::Required},
    {"cents", json::Presence::Required},
}};

json::Result<PitchExpressionPoint> read_point(json::Decoder& d) {
    PitchExpressionPoint point;
    const json::RecordShape shape{"PitchExpressionPoint", kPointFields};
    // The callback gets the index of the field in kPointFields, so 0 is position and 1 is cents;
    // reordering that table would swap the two values.
    json::Result<void> r = json::read_record(d, shape, [&](std::size_t i, json::Decoder& dec) {
        json::Result<float> v = json::read_f32(dec);
        if (!v) {
            return json::Result<void>(std::unexpected(std::move(v.error())));
        }
        (i == 0 ? point.position : point.cents) = *v;
        return json::Result<void>();
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return point;
}

// The fields of an expression in declared order; an authored note has
// `note_id` before them.
constexpr std::array<std::string_view, 10> kExpressionKeys{
    "points",
    "start_cents",
    "end_cents",
    "vibrato_depth_cents",
    "vibrato_rate_hz",
    "vibrato_delay",
    "vibrato_fade_in",
    "vibrato_phase_start",
    "vibrato_phase_end",
    "note_duration_seconds",
};

// Built from kExpressionKeys so that a field's index here is the index read_expression_field
// expects.
constexpr std::array<json::Field, 10> kLabelFields = [] {
    std::array<json::Field, 10> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = {kExpressionKeys[i], json::Presence::Defaulted};
    }
    return fields;
}();

// Same keys as kLabelFields but moved up by one to make room for note_id at 0: "points" is 0 there
// and 1 here. read_authored_note subtracts that 1 again.
constexpr std::array<json::Field, 11> kAuthoredFields = [] {
    std::array<json::Field, 11> fields{};
    fields[0] = {"note_id", json::Presence::Required};
    for (std::size_t i = 0; i < kExpressionKeys.size(); ++i) {
        fields[i + 1] = {kExpressionKeys[i], json::Presence::Defaulted};
    }
    return fields;
}();

// Field `index` of kExpressionKeys into `out`.
json::Result<void> read_expression_field(std::size_t index, json::Decoder& d,
                                         PitchExpressionLabel& out) {
    // points is the one field that holds a sequence; the other nine are plain numbers and go
    // through the table below.
    if (index == 0) {
        return json::read_sequence(d, [&](json::Decoder& dec) -> json::Result<void> {
            json::Result<PitchExpressionPoint> p = read_point(dec);
            if (!p) {
                return std::unexpected(std::move(p.error()));
            }
            out.points.push_back(*p);
            return {};
        });
    }
    // Must list the members in the order of kExpressionKeys without "points", hence the index - 1
    // on the store. Index 4, "vibrato_rate_hz", lands in numbers[3], which is vibrato_rate_hz. A
    // key added to one list and not the other would send values to the wrong member or past the
    // end.
    float* const numbers[] = {
        &out.start_cents,         &out.end_cents,         &out.vibrato_depth_cents,
        &out.vibrato_rate_hz,     &out.vibrato_delay,     &out.vibrato_fade_in,
        &out.vibrato_phase_start, &out.vibrato_phase_end, &out.note_duration_seconds,
    };
    json::Result<float> v = json::read_f32(d);
    if (!v) {
        return std::unexpected(std::move(v.error()));
    }
    *numbers[index - 1] = *v;
    return {};
}

// Fields for which the callback is not called keep the initial values of PitchExpressionLabel.
json::Result<PitchExpressionLabel> read_label(json::Decoder& d) {
    PitchExpressionLabel label;
    const json::RecordShape shape{"PitchExpressionLabel", kLabelFields};
    json::Result<void> r = json::read_record(d, shape, [&](std::size_t i, json::Decoder& dec) {
        return read_expression_field(i, dec, label);
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return label;
}

json::Result<AuthoredPitchExpression> read_authored_note(json::Decoder& d) {
    AuthoredPitchExpression note;
    const json::RecordShape shape{"AuthoredPitchExpression", kAuthoredFields,
                                  json::UnknownKeys::Skip, false};
    json::Result<void> r =
        json::read_record(d, shape, [&](std::size_t i, json::Decoder& dec) -> json::Result<void> {
            // Index 0 is note_id; higher ones are shifted down by one so that labels and authored
            // notes can share read_expression_field.
            if (i == 0) {
                json::Result<std::string> id = json::read_string(dec);
                if (!id) {
                    return std::unexpected(std::move(id.error()));
                }
                note.note_id = std::move(*id);
                return {};
            }
            return read_expression_field(i - 1, dec, note.expression);
        });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return note;
}

constexpr std::array<json::Field, 1> kPlanFields{{{"notes", json::Presence::Required}}};

json::Result<PitchExpressionPlan::Authored> read_authored(json::Decoder& d) {
    PitchExpressionPlan::Authored plan;
    const json::RecordShape shape{"Authored", kPlanFields, json::UnknownKeys::Skip, false};
    // The shape has a single field, so the index is ignored and the callback goes straight to the
    // notes, which are kept in text order.
    json::Result<void> r = json::read_record(d, shape, [&](std::size_t, json::Decoder& dec) {
        return json::read_sequence(dec, [&](json::Decoder& e) -> json::Result<void> {
            json::Result<AuthoredPitchExpression> note = read_authored_note(e);
            if (!note) {
                return std::unexpected(std::move(note.error()));
            }
            plan.notes.push_back(std::move(*note));
            return {};
        });
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return plan;
}

json::Result<PitchExpressionPlan::Labels> read_labels(json::Decoder& d) {
    PitchExpressionPlan::Labels labels;
    json::Result<void> r = json::read_sequence(d, [&](json::Decoder& dec) -> json::Result<void> {
        json::Result<PitchExpressionLabel> label = read_label(dec);
        if (!label) {
            return std::unexpected(std::move(label.error()));
        }
        labels.push_back(std::move(*label));
        return {};
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return labels;
}

// One of the two forms of a text known to hold exactly one JSON value;
// nothing when neither fits.
std::optional<PitchExpressionPlan> read_form(std::string_view value_text) {
    json::TextDecoder d(value_text);
    // The first token alone picks the form, so there is no second attempt with the other one.
    // Details of a failed read are dropped here, and parse reports one general message in their
    // place.
    json::Result<json::Token> token = d.peek();
    if (!token) {
        return std::nullopt;
    }
    if (*token == json::Token::Array) {
        if (json::Result<PitchExpressionPlan::Labels> labels = read_labels(d)) {
            return PitchExpressionPlan(std::move(*labels));
        }
    } else if (*token == json::Token::Object) {
        if (json::Result<PitchExpressionPlan::Authored> authored = read_authored(d)) {
            return PitchExpressionPlan(std::move(*authored));
        }
    }
    return std::nullopt;
}

error::Error json_error(const json::Error& e) {
    return hook_error(std::string(kJsonPrefix) + e.to_string());
}

// ---- applying -----------------------------------------------------------------

// The curve offset at a clamped position p.
float curve_cents(const PitchExpressionLabel& e, float p) {
    // Without points the curve is a straight line: from 0 to 100 cents, p = 0.25 gives 25.
    if (e.points.empty()) {
        return e.start_cents + p * (e.end_cents - e.start_cents);
    }
    const PitchExpressionPoint* floor = nullptr;    // greatest position <= p, last listed
    const PitchExpressionPoint* ceiling = nullptr;  // smallest position >= p, first listed
    // One pass finds the neighbours of p, so the points need not be sorted. Where two points share
    // a position, the curve jumps: approaching from below it heads for the first listed, and from
    // that position on it starts from the last listed.
    for (const PitchExpressionPoint& point : e.points) {
        if (point.position <= p && (floor == nullptr || point.position >= floor->position)) {
            floor = &point;
        }
        if (point.position >= p && (ceiling == nullptr || point.position < ceiling->position)) {
            ceiling = &point;
        }
    }
    if (floor != nullptr && ceiling != nullptr) {
        const float span = ceiling->position - floor->position;
        // With points (0, 0) and (0.5, 100), p = 0.25 gives 0 + 100 * 0.25 / 0.5 = 50. When p sits
        // on a point, floor and ceiling share a position, and dividing by that zero span has to be
        // avoided.
        if (span > kEps) {
            return floor->cents + (ceiling->cents - floor->cents) * (p - floor->position) / span;
        }
        return floor->cents;
    }
    // p lies before the first point or after the last one, so the nearest point's value is held
    // and not extrapolated.
    if (ceiling != nullptr) {
        return ceiling->cents;
    }
    if (floor != nullptr) {
        return floor->cents;
    }
    return 0.0f;
}

// 2π as the nearest 32-bit float.
constexpr float kTwoPi = 6.2831855f;

float vibrato_cents(const PitchExpressionLabel& e, float position) {
    // Written as negated comparisons so that a NaN depth or duration also returns 0; the plain
    // opposites would let NaN through.
    if (!(std::abs(e.vibrato_depth_cents) > kEps) || !(e.note_duration_seconds > 0.0f)) {
        return 0.0f;
    }
    // Time in seconds, with position mapped onto the phase range: for a 2 s note with phases 0.25
    // to 0.75, position 0.5 gives 2 * (0.25 + 0.5 * 0.5) = 1 s. An expression that covers only
    // part of a note can so continue the vibrato where another part stopped.
    const float t =
        e.note_duration_seconds *
        (e.vibrato_phase_start + position * (e.vibrato_phase_end - e.vibrato_phase_start));
    // Depth is 0 until the delay has passed and then grows linearly: with delay 0.2 and fade-in
    // 0.2, t = 0.3 gives 0.5. The lower bound of 0.001 keeps a zero fade-in from dividing by zero.
    const float fade = clamp01((t - e.vibrato_delay) / std::max(e.vibrato_fade_in, 0.001f));
    return std::sin(e.vibrato_rate_hz * kTwoPi * t) * (e.vibrato_depth_cents * fade);
}

}  // namespace

std::expected<PitchExpressionPlan, error::Error> PitchExpressionPlan::parse(std::string_view text) {
    // The whole value first, so that syntax errors (and nesting beyond the
    // reader's depth limit) are reported as such, before the forms are tried.
    json::Result<json::Parsed> value = json::parse_prefix(text);
    if (!value) {
        return std::unexpected(json_error(value.error()));
    }
    // Only the text of the value itself is passed on. Anything after it is checked once the form
    // is known, so a value of the wrong form is reported ahead of trailing text.
    std::optional<PitchExpressionPlan> plan = read_form(text.substr(0, value->end));
    if (!plan) {
        return std::unexpected(hook_error(std::string(kJsonPrefix) + std::string(kNoVariant)));
    }
    if (json::Result<void> end = json::expect_end(text, value->end); !end) {
        return std::unexpected(json_error(end.error()));
    }
    // Labels have no IDs, so only authored notes are checked. The set holds views into the strings
    // of plan, which must not change or move while the set is in use; the move in the return comes
    // after the set is gone.
    if (const Authored* authored = plan->authored()) {
        std::unordered_set<std::string_view> ids;
        for (const AuthoredPitchExpression& note : authored->notes) {
            if (note.note_id.empty() || !ids.insert(note.note_id).second) {
                return std::unexpected(
                    hook_error("pitch expression contains an empty or duplicate authored note ID"));
            }
        }
    }
    return std::move(*plan);
}

// The range is half-open: 1 to 3 of five labels yields the second and third. Equal bounds give a
// plan with no labels, while reversed or too large bounds give nothing. An authored plan is
// returned whole, since its notes are found by ID and not by label index.
std::optional<PitchExpressionPlan> PitchExpressionPlan::for_label_range(std::size_t start,
                                                                        std::size_t end) const {
    const Labels* list = labels();
    if (list == nullptr) {
        return *this;
    }
    // Together the two tests ensure start <= end <= size, without which the iterators below would
    // leave the list.
    if (start > end || end > list->size()) {
        return std::nullopt;
    }
    return PitchExpressionPlan(Labels(list->begin() + static_cast<std::ptrdiff_t>(start),
                                      list->begin() + static_cast<std::ptrdiff_t>(end)));
}

std::size_t PitchExpressionPlan::size() const {
    if (const Authored* a = authored()) {
        return a->notes.size();
    }
    return labels()->size();
}

// Returns true when the frame was written, even if the offset was 0 and the value stayed the same,
// so callers count processed frames. Unvoiced frames are left as they are.
bool apply_pitch_expression_frame(const PitchExpressionLabel& expression, float position,
                                  float& frame) {
    if (!is_voiced(frame)) {
        return false;
    }
    // The curve sees the clamped position, but vibrato gets the raw one, so a position outside 0
    // to 1 still moves the vibrato in time.
    const float cents =
        curve_cents(expression, clamp01(position)) + vibrato_cents(expression, position);
    const float shifted = shift_cents(frame, cents);
    // Offsets beyond the float range give 0, inf or NaN: the frame is kept.
    if (!std::isfinite(shifted)) {
        return false;
    }
    frame = clamp_hz(shifted);
    return true;
}

std::string PitchExpressionPlugin::configuration() const {
    return fmt::format("{}={}", plan_.authored() ? "authored-notes" : "legacy-labels",
                       plan_.size());
}

velmora::json::Object PitchExpressionPlugin::cache_config() const {
    return {{"plan", fmt::format("{}:{}", plan_.authored() ? "authored" : "legacy", plan_.size())}};
}

std::expected<std::uint64_t, error::Error> PitchExpressionPlugin::post_pitch(
    const PostPitchContext& context, std::span<float> f0) const {
    std::uint64_t changed = 0;
    if (const PitchExpressionPlan::Authored* authored = plan_.authored()) {
        if (!context.frame_notes) {
            return std::unexpected(
                hook_error("authored pitch expression requires structured note-frame metadata"));
        }
        const std::span<const std::string* const> notes = *context.frame_notes;
        if (notes.size() != f0.size()) {
            return std::unexpected(
                hook_error("authored pitch expression note frames do not match F0 geometry"));
        }
        // Views and pointers in the index refer to plan_, which this const method leaves alone, so
        // they hold for the whole loop.
        std::unordered_map<std::string_view, const PitchExpressionLabel*> index;
        for (const AuthoredPitchExpression& note : authored->notes) {
            index.insert_or_assign(note.note_id, &note.expression);
        }
        std::size_t k = 0;
        while (k < notes.size()) {
            const std::string* id = notes[k];
            if (id == nullptr) {
                ++k;
                continue;
            }
            std::size_t end = k + 1;
            // A run is a stretch of neighbouring frames with the same ID, compared by text and not
            // by pointer. If the ID comes back after another note or a gap, a new run starts again
            // at position 0.
            while (end < notes.size() && notes[end] != nullptr && *notes[end] == *id) {
                ++end;
            }
            if (const auto found = index.find(*id); found != index.end()) {
                // Five frames give last = 4 and positions 0, 0.25, 0.5, 0.75 and 1. A single frame
                // would give 0, so 1 is used and its position is 0. Unvoiced frames inside the run
                // still take up a position.
                const float last = static_cast<float>(std::max<std::size_t>(end - k - 1, 1));
                for (std::size_t i = k; i < end; ++i) {
                    const float position = static_cast<float>(i - k) / last;
                    changed += apply_pitch_expression_frame(*found->second, position, f0[i]);
                }
            }
            k = end;
        }
        return changed;
    }

    const PitchExpressionPlan::Labels& labels = *plan_.labels();
    const std::size_t label_count = context.labels.size();
    if (labels.size() != label_count) {
        return std::unexpected(hook_error(fmt::format("pitch expression has {} labels; expected {}",
                                                      labels.size(), label_count)));
    }
    const auto label_of = [&](std::int64_t value) -> std::optional<std::size_t> {
        // Alignment values count from 1. Testing for values below 1 first makes the unsigned cast
        // harmless, since a negative number would otherwise turn into a huge one.
        if (value < 1 || static_cast<std::uint64_t>(value) > label_count) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(value - 1);
    };
    // Frame totals are needed before the first position can be computed, hence two passes.
    // Alignment 1, 1, 1, 2 gives totals 3 and 1, and so positions 0, 0.5, 1 and then 0.
    std::vector<std::uint64_t> frames(label_count, 0);
    for (const std::int64_t value : context.alignment) {
        if (const std::optional<std::size_t> label = label_of(value)) {
            ++frames[*label];
        }
    }
    std::vector<std::uint64_t> seen(label_count, 0);
    // Totals come from the whole alignment, but only frames present in both sequences are changed;
    // with a shorter f0 the last label may stop before position 1.
    const std::size_t n = std::min(f0.size(), context.alignment.size());
    for (std::size_t k = 0; k < n; ++k) {
        const std::optional<std::size_t> label = label_of(context.alignment[k]);
        if (!label) {
            continue;
        }
        // Counted before the voicing check, so unvoiced frames advance the position too. Unlike in
        // the authored branch, the count goes on when a label returns after a gap.
        const std::uint64_t i = seen[*label]++;
        const std::uint64_t h = frames[*label];
        const float position = h < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(h - 1);
        changed += apply_pitch_expression_frame(labels[*label], position, f0[k]);
    }
    return changed;
}

}  // namespace quorvantel::hooks
