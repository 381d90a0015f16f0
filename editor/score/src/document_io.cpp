// The stored RON text of a document, the loader of score files and the
// repairs every reader of a stored score applies.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tables.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/ron/writer.hpp"
#include "velmora/score/document.hpp"

namespace velmora::score {

namespace {

constexpr std::string_view kLogTarget = "velmora::score";
constexpr std::uint64_t kLargestId = std::numeric_limits<std::uint64_t>::max();
// A tone weight at or below this (2^-23) counts as none.
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr std::size_t kMaxParameterDepth = 32;

// Whether the last component of `path` has the extension "json" in any ASCII
// case: the text after its last dot, when that dot is not the component's
// first character (and "..", which has none).
bool has_json_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") {
        return false;
    }
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    return base::is_valid_utf8(extension) && base::equals_ignore_ascii_case(extension, "json");
}

// Counts down `budget` for each array or object entered; false once more
// than it are nested.
bool depth_within(const json::Value& value, std::size_t budget) {
    const auto members_within = [&](const auto& members) {
        return budget > 0 && std::all_of(members.begin(), members.end(), [&](const auto& m) {
                   return depth_within(m.second, budget - 1);
               });
    };
    if (const json::Array* a = value.as_array()) {
        return budget > 0 && std::all_of(a->begin(), a->end(), [&](const json::Value& v) {
                   return depth_within(v, budget - 1);
               });
    }
    if (const json::Object* o = value.as_object()) {
        return members_within(*o);
    }
    if (const json::OrderedObject* o = value.get_if<json::OrderedObject>()) {
        return members_within(*o);
    }
    return true;
}

// The ids that later notes repeat get fresh ones, counting up from one past
// the largest id, and once the top of the range is reached from the lowest
// id (from 1) that no note holds. Answers how many notes were renumbered.
std::size_t renumber_duplicate_ids(std::vector<Note>& notes) {
    std::vector<std::uint64_t> ids;
    ids.reserve(notes.size());
    for (const Note& n : notes) {
        ids.push_back(n.id.value);
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) == ids.end()) {
        return 0;
    }
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

    bool counting_up = ids.back() < kLargestId;
    std::uint64_t next_up = counting_up ? ids.back() + 1 : 0;
    std::uint64_t next_gap = 1;
    std::size_t cursor = 0;  // into the sorted ids, for the gaps
    const auto fresh = [&]() -> std::uint64_t {
        if (counting_up) {
            const std::uint64_t id = next_up;
            if (next_up == kLargestId) {
                counting_up = false;
            } else {
                ++next_up;
            }
            return id;
        }
        // Below the largest id there is a gap for every duplicate: there are
        // fewer distinct ids than notes.
        while (cursor < ids.size() && ids[cursor] < next_gap) {
            ++cursor;
        }
        while (cursor < ids.size() && ids[cursor] == next_gap) {
            ++next_gap;
            ++cursor;
        }
        return next_gap++;
    };

    std::unordered_set<std::uint64_t> seen;
    seen.reserve(notes.size());
    std::size_t renumbered = 0;
    for (Note& n : notes) {
        if (!seen.insert(n.id.value).second) {
            n.id = NoteId{fresh()};
            ++renumbered;
        }
    }
    return renumbered;
}

}  // namespace

bool plugin_parameter_depth_ok(const json::Value& value) {
    return depth_within(value, kMaxParameterDepth);
}

ron::Result<std::string> ScoreDocument::to_ron_string() const {
    ron::Writer w(ron::WriterConfig::score());
    detail::Codec<ScoreDocument>::write_ron(w, *this);
    return w.finish();
}

std::expected<ScoreDocument, LoadError> ScoreDocument::load(const std::filesystem::path& path) {
    std::expected<std::string, std::error_code> text =
        base::read_utf8_file(path, kMaxScoreFileBytes);
    if (!text) {
        return std::unexpected(load_error::Read{text.error()});
    }
    std::optional<ScoreDocument> doc;
    if (!has_json_extension(path)) {
        ron::Result<ScoreDocument> ron_doc = deserialize(*text);
        if (ron_doc) {
            doc = std::move(*ron_doc);
        } else if (base::log_enabled(base::LogLevel::Debug, kLogTarget)) {
            base::log_event(base::LogLevel::Debug, kLogTarget, "score RON read failed; trying JSON",
                            {{"error", ron_doc.error().to_string()}});
        }
    }
    if (!doc) {
        json::Result<ScoreDocument> json_doc = from_json_str(*text);
        if (!json_doc) {
            return std::unexpected(load_error::Json{std::move(json_doc).error()});
        }
        doc = std::move(*json_doc);
    }
    doc->normalize_loaded();
    return std::move(*doc);
}

void ScoreDocument::normalize_loaded() {
    if (casts.size() < 16) {
        std::vector<VocalCast> full = default_casts();
        std::move(casts.begin(), casts.end(), full.begin());
        casts = std::move(full);
    }

    if (const std::size_t renumbered = renumber_duplicate_ids(notes); renumbered > 0) {
        base::log_event(base::LogLevel::Warn, kLogTarget, "duplicate note ids renumbered",
                        {{"count", renumbered}});
    }

    if (notes.empty()) {
        next_id = 1;
    } else {
        std::uint64_t largest = 0;
        for (const Note& n : notes) {
            largest = std::max(largest, n.id.value);
        }
        next_id = largest == kLargestId ? kLargestId : largest + 1;
    }

    for (Note& n : notes) {
        n.channel = MidiChannel::make(n.channel.value);
    }
    active_channel = MidiChannel::make(active_channel.value);

    // Older documents kept pitch influence in the tone weight.
    for (VocalCast& cast : casts) {
        const float weight = cast.vietnamese_tone_weight;
        if (!cast.pitch_influence_policy && std::fabs(weight) > kEpsilon) {
            cast.pitch_influence_enabled = true;
            cast.pitch_influence_amount = std::clamp(weight, 0.0f, 1.0f);
        }
    }

    resolve_all_overlaps();
    sort_notes();
}

}  // namespace velmora::score
