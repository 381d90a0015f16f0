/*
 * Deletes stored stem clips that are no longer needed and counts them. Clips of silent voices go
 * at once, the rest are grouped by voice, and voices with a single clip drop out. Each voice left
 * gets its current key from a clip in use or, failing that, from the engine, and a last pass
 * deletes older clips that neither match the key nor are in use. The first store error ends the
 * run with its text.
 */
#include "jobs/stem_pruning.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "jobs/voice_by_voice.hpp"
#include "quorvantel/studio/stem_cache_keys.hpp"
#include "velmora/store/audio.hpp"

namespace velmora::workers::jobs {

namespace {

using Clips = std::vector<store::AudioEntry>;

// The current stem keys of `voices`, and the voices whose key could not be
// worked out. A voice whose timing is not cached is in neither.
VoiceAnswers<quorvantel::studio::StemCacheKeys> current_keys(
    const store::ProjectStore& store, const std::vector<std::string>& voices) {
    return ask_all_then_each<quorvantel::studio::StemCacheKeys>(
        voices,
        [&](std::span<const std::string> some) {
            return quorvantel::studio::current_stem_cache_keys(store.path(), some);
        },
        [](quorvantel::studio::StemCacheKeys& keys, quorvantel::studio::StemCacheKeys& more) {
            keys.merge(more);
        });
}

}  // namespace

std::expected<std::uint64_t, std::string> prune_superseded_stems(
    const store::ProjectStore& store, std::span<const std::string> in_use,
    std::span<const std::string> silent) {
    auto listed = store.audio_entries_by_role(store::AudioRole::Stem);
    if (!listed) {
        return std::unexpected(listed.error().display());
    }
    std::uint64_t removed = 0;
    std::map<std::string, Clips, std::less<>> by_voice;
    for (store::AudioEntry& entry : *listed) {
        if (std::ranges::find(silent, entry.track_id) != silent.end()) {
            auto gone = store.remove_audio(entry.audio_id);
            if (!gone) {
                return std::unexpected(gone.error().display());
            }
            removed += *gone;
            continue;
        }
        // Clips keep the order of the store's list within their voice. The last pass takes the
        // final one as the newest, so the list has to come oldest first.
        by_voice[entry.track_id].push_back(std::move(entry));
    }
    std::erase_if(by_voice, [](const auto& voice) { return voice.second.size() < 2; });
    // Returning here also spares the queries for definitions and keys.
    if (by_voice.empty()) {
        return removed;
    }

    auto defined = store.track_definition_hashes();
    if (!defined) {
        return std::unexpected(defined.error().display());
    }
    std::set<std::string, std::less<>> has_definition;
    for (const store::TrackDefinitionHash& row : *defined) {
        has_definition.insert(row.track_id);
    }
    // A voice the engine just answered with a clip is keyed by that clip;
    // the others by the keys worked out now.
    std::map<std::string, std::string, std::less<>> answered;
    std::vector<std::string> keyed;
    for (const auto& [voice, clips] : by_voice) {
        const auto clip = std::ranges::find_if(clips, [&](const store::AudioEntry& entry) {
            return std::ranges::find(in_use, entry.audio_id) != in_use.end();
        });
        if (clip != clips.end()) {
            // A voice with neither a clip in use nor a definition gets no key at all, so in the
            // last pass nothing but its position protects a clip.
            answered.emplace(voice, clip->metadata_ron);
        } else if (has_definition.contains(voice)) {
            keyed.push_back(voice);
        }
    }
    VoiceAnswers<quorvantel::studio::StemCacheKeys> keys = current_keys(store, keyed);
    // A voice is put either in answered or among those asked about, not in both, so the two sets
    // of keys do not compete.
    keys.answer.merge(answered);

    for (const auto& [voice, clips] : by_voice) {
        // Without its key, a current clip could not be told from a superseded one, so the whole
        // voice is left alone.
        if (keys.failed.contains(voice)) {
            continue;
        }
        const auto key = keys.answer.find(voice);
        // Stops short of the newest clip. With clips a, b and c, where b matches the key and none
        // is in use, only a is deleted. Each voice has at least two clips by now.
        for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
            const store::AudioEntry& clip = clips[i];
            const bool current = key != keys.answer.end() && clip.metadata_ron == key->second;
            if (current || std::ranges::find(in_use, clip.audio_id) != in_use.end()) {
                continue;
            }
            auto gone = store.remove_audio(clip.audio_id);
            if (!gone) {
                return std::unexpected(gone.error().display());
            }
            removed += *gone;
        }
    }
    return removed;
}

}  // namespace velmora::workers::jobs
