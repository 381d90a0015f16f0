#include "velmora/sinsy/apply_scope.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>
#include <unordered_set>

#include "channel_order.hpp"
#include "velmora/base/unicode.hpp"

namespace velmora::sinsy::apply_scope {
namespace {

// A note's lyric for matching: trimmed, none when missing or blank.
std::optional<std::string_view> lyric_of(const score::Note& note) {
    if (!note.lyric) {
        return std::nullopt;
    }
    const std::string_view trimmed = base::trim(*note.lyric);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Whether the note's lyric, trimmed, is `lyric` (trimmed and not empty).
// Trimming only shortens a text, so a lyric no longer than `lyric` matches
// only as it is, untrimmed: most notes are told apart that way.
bool sings(const score::Note& note, std::string_view lyric) {
    if (!note.lyric) {
        return false;
    }
    const std::string_view raw = *note.lyric;
    return raw.size() <= lyric.size() ? raw == lyric : base::trim(raw) == lyric;
}

// Whether `lyric_of(note)` is `lyric`, none matching none.
bool has_lyric(const score::Note& note, const std::optional<std::string_view>& lyric) {
    return lyric ? sings(note, *lyric) : !lyric_of(note);
}

std::uint32_t length_of(const score::Note& note) {
    return note.end_tick > note.start_tick ? note.end_tick - note.start_tick : 0;
}

}  // namespace

std::string_view label(ApplyScope scope) {
    return scope == ApplyScope::Same ? "Same" : "Focused";
}

std::optional<score::NoteId> parse_note_id(std::string_view owner) {
    if (!owner.starts_with('n')) {
        return std::nullopt;
    }
    std::string_view digits = owner.substr(1);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    // from_chars takes no sign for an unsigned number, so only digits pass.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return score::NoteId{value};
}

std::vector<score::NoteId> note_apply_targets(const score::ScoreDocument& document,
                                              score::NoteId focused, ApplyOptions options) {
    if (options.scope != ApplyScope::Same) {
        return {focused};
    }
    const score::Note* focus = document.note(focused);
    if (focus == nullptr) {
        return {focused};
    }
    const std::optional<std::string_view> lyric = lyric_of(*focus);
    if (!lyric) {
        return {focused};
    }
    const std::vector<const score::Note*> order = channel_order(document.notes, focus->channel);
    // By identity: a second note with the same id is another note.
    const std::size_t j = static_cast<std::size_t>(std::ranges::find(order, focus) - order.begin());
    const std::optional<std::string_view> left =
        options.left_phrase && j > 0 ? lyric_of(*order[j - 1]) : std::nullopt;
    const std::optional<std::string_view> right =
        options.right_phrase && j + 1 < order.size() ? lyric_of(*order[j + 1]) : std::nullopt;

    // The phoneme editor asks for these every frame: a neighbour's lyric is
    // only looked at for a note that sings the focused lyric.
    std::vector<score::NoteId> targets;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const score::Note& c = *order[i];
        if (!sings(c, *lyric)) {
            continue;
        }
        if (options.duration && length_of(c) != length_of(*focus)) {
            continue;
        }
        if (options.left_phrase && (i == 0 ? left.has_value() : !has_lyric(*order[i - 1], left))) {
            continue;
        }
        if (options.right_phrase &&
            (i + 1 == order.size() ? right.has_value() : !has_lyric(*order[i + 1], right))) {
            continue;
        }
        targets.push_back(c.id);
    }
    if (targets.empty()) {
        targets.push_back(focused);
    }
    return targets;
}

std::vector<PhoneTarget> phone_apply_targets(const score::ScoreDocument& document,
                                             std::span<const PhoneEvent> events,
                                             score::NoteId note_id, std::uint64_t source_index,
                                             ApplyOptions options) {
    std::vector<PhoneTarget> fallback{{note_id, source_index}};
    if (options.scope != ApplyScope::Same || events.empty()) {
        return fallback;
    }
    const auto focus = std::ranges::find_if(events, [&](const PhoneEvent& e) {
        return e.source_index == source_index && parse_note_id(e.owner_id) == note_id;
    });
    if (focus == events.end()) {
        return fallback;
    }
    std::unordered_set<std::uint64_t> notes;
    for (const score::NoteId id : note_apply_targets(document, note_id, options)) {
        notes.insert(id.value);
    }
    std::vector<PhoneTarget> targets;
    for (const PhoneEvent& e : events) {
        if (e.source_index != focus->source_index || e.phone != focus->phone ||
            e.role != focus->role) {
            continue;
        }
        if (const std::optional<score::NoteId> owner = parse_note_id(e.owner_id);
            owner && notes.contains(owner->value)) {
            targets.push_back({*owner, e.source_index});
        }
    }
    return targets.empty() ? fallback : targets;
}

}  // namespace velmora::sinsy::apply_scope
