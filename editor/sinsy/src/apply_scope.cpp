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
    std::vector<score::NoteId> fallback{focused};
    if (options.scope != ApplyScope::Same) {
        return fallback;
    }
    const score::Note* focus = document.note(focused);
    if (focus == nullptr) {
        return fallback;
    }
    const std::optional<std::string_view> lyric = lyric_of(*focus);
    if (!lyric) {
        return fallback;
    }
    const std::vector<const score::Note*> order = channel_order(document.notes, focus->channel);
    // By identity: a second note with the same id is another note.
    const std::size_t j = static_cast<std::size_t>(std::ranges::find(order, focus) - order.begin());
    // Each lyric trimmed once: the options compare every note's neighbours.
    std::vector<std::optional<std::string_view>> lyrics;
    lyrics.reserve(order.size());
    for (const score::Note* n : order) {
        lyrics.push_back(lyric_of(*n));
    }
    const auto lyric_at = [&](std::size_t i) -> std::optional<std::string_view> {
        return i < lyrics.size() ? lyrics[i] : std::nullopt;
    };
    const std::optional<std::string_view> left = j == 0 ? std::nullopt : lyric_at(j - 1);
    const std::optional<std::string_view> right = lyric_at(j + 1);

    std::vector<score::NoteId> targets;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const score::Note& c = *order[i];
        if (lyrics[i] != lyric) {
            continue;
        }
        if (options.duration && length_of(c) != length_of(*focus)) {
            continue;
        }
        if (options.left_phrase && (i == 0 ? std::nullopt : lyric_at(i - 1)) != left) {
            continue;
        }
        if (options.right_phrase && lyric_at(i + 1) != right) {
            continue;
        }
        targets.push_back(c.id);
    }
    return targets.empty() ? fallback : targets;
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
