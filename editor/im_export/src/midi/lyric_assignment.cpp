#include "velmora/im_export/midi/lyric_assignment.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace velmora::im_export::midi {

namespace {

// The unassigned positions of the match order: the next unassigned position
// at or after a position (skip links, halved as they are followed), and the
// first unassigned position before a bound whose note ends after a tick (a
// tree of the latest end below each node, 0 once assigned). Most tokens
// find a note starting at or after them: the tree is built only when one
// does not, and kept up to date from then on.
class Unassigned {
  public:
    explicit Unassigned(std::span<const std::uint32_t> ends) : ends_(ends), next_(ends.size() + 1) {
        for (std::size_t i = 0; i < next_.size(); ++i) {
            next_[i] = i;
        }
    }

    // The first unassigned position ≥ `from`; the size when there is none.
    std::size_t first_from(std::size_t from) {
        std::size_t root = from;
        while (next_[root] != root) {
            root = next_[root];
        }
        while (next_[from] != root) {
            from = std::exchange(next_[from], root);
        }
        return root;
    }

    // The first unassigned position below `bound` whose end is after `tick`;
    // the size when there is none.
    std::size_t first_ending_after(std::size_t bound, std::uint32_t tick) {
        if (latest_end_.empty()) {
            build();
        }
        return descend(1, 0, leaves_, bound, tick);
    }

    void assign(std::size_t position) {
        next_[position] = position + 1;
        if (latest_end_.empty()) {
            return;
        }
        std::size_t node = leaves_ + position;
        latest_end_[node] = 0;
        for (node /= 2; node > 0; node /= 2) {
            latest_end_[node] = std::max(latest_end_[2 * node], latest_end_[2 * node + 1]);
        }
    }

  private:
    void build() {
        while (leaves_ < ends_.size()) {
            leaves_ *= 2;
        }
        latest_end_.assign(2 * leaves_, 0);
        for (std::size_t i = 0; i < ends_.size(); ++i) {
            latest_end_[leaves_ + i] = next_[i] == i ? ends_[i] : 0;
        }
        for (std::size_t node = leaves_ - 1; node > 0; --node) {
            latest_end_[node] = std::max(latest_end_[2 * node], latest_end_[2 * node + 1]);
        }
    }

    std::size_t descend(std::size_t node, std::size_t low, std::size_t high, std::size_t bound,
                        std::uint32_t tick) const {
        if (low >= bound || latest_end_[node] <= tick) {
            return none();
        }
        if (high - low == 1) {
            return low;
        }
        const std::size_t middle = low + (high - low) / 2;
        const std::size_t left = descend(2 * node, low, middle, bound, tick);
        return left != none() ? left : descend(2 * node + 1, middle, high, bound, tick);
    }
    std::size_t none() const { return next_.size() - 1; }

    std::span<const std::uint32_t> ends_;
    std::vector<std::size_t> next_;
    std::size_t leaves_ = 1;
    std::vector<std::uint32_t> latest_end_;
};

}  // namespace

std::vector<std::size_t> assign_lyrics_to_notes(std::vector<score::Note>& notes,
                                                std::span<const LyricEvent> tokens) {
    std::vector<std::size_t> dropped;
    if (notes.empty()) {
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            dropped.push_back(k);
        }
        return dropped;
    }
    if (tokens.empty()) {
        return dropped;
    }
    const std::vector<MatchSpan> order = note_match_spans(notes);
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> ends;
    starts.reserve(order.size());
    ends.reserve(order.size());
    for (const MatchSpan& span : order) {
        starts.push_back(span.start);
        ends.push_back(span.end);
    }
    Unassigned free(ends);
    // The token each position takes, applied in one pass over the notes.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    // The tokens are read in place through their positions in tick order.
    const std::vector<std::size_t> ordered = lyric_positions(tokens);
    std::vector<std::size_t> token_of(notes.size(), kNone);
    // The ticks some token stands at: a note starting at one waits for its
    // own token, and no earlier token takes it for want of another.
    std::vector<std::uint32_t> token_ticks;
    token_ticks.reserve(ordered.size());
    for (const std::size_t k : ordered) {
        token_ticks.push_back(tokens[k].tick);
    }
    const auto holds_a_token = [&token_ticks](std::uint32_t tick) {
        return std::ranges::binary_search(token_ticks, tick);
    };
    std::size_t at = 0;
    for (const std::size_t k : ordered) {
        const LyricEvent& token = tokens[k];
        // The notes starting at the tick come first in match order, then
        // those starting after it: the first note starting at or after the
        // tick answers both, and it only moves on as the ticks grow.
        while (at < starts.size() && starts[at] < token.tick) {
            ++at;
        }
        std::size_t target = free.first_from(at);
        if (target != order.size() && starts[target] > token.tick &&
            holds_a_token(starts[target])) {
            target = order.size();
        }
        if (target == order.size()) {
            target = free.first_ending_after(at, token.tick);
        }
        if (target == order.size()) {
            dropped.push_back(k);
            continue;
        }
        token_of[order[target].position] = k;
        free.assign(target);
    }
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (token_of[i] != kNone) {
            notes[i].lyric = tokens[token_of[i]].text;
        }
    }
    std::ranges::sort(dropped);
    return dropped;
}

std::vector<LyricEvent> last_text_token_per_note(std::span<const score::Note> notes,
                                                 std::span<const LyricEvent> tokens) {
    std::vector<std::uint32_t> starts;
    starts.reserve(notes.size());
    for (const score::Note& note : notes) {
        starts.push_back(note.start_tick);
    }
    std::ranges::sort(starts);
    // The token's note, as the index of the first start at or after its
    // tick; the size when none starts there.
    const auto note_of = [&starts](const LyricEvent& token) {
        return static_cast<std::size_t>(std::ranges::lower_bound(starts, token.tick) -
                                        starts.begin());
    };
    const std::vector<std::size_t> ordered = lyric_positions(tokens);
    std::vector<LyricEvent> kept;
    kept.reserve(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const std::size_t note = note_of(tokens[ordered[i]]);
        // In tick order a note's tokens follow one another.
        if (note == starts.size() || i + 1 == ordered.size() ||
            note_of(tokens[ordered[i + 1]]) != note) {
            kept.push_back(tokens[ordered[i]]);
        }
    }
    return kept;
}

}  // namespace velmora::im_export::midi
