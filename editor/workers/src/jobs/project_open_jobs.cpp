// The Filesystem lane's two jobs that bring a project in: opening a project
// or legacy document chosen in a dialog, and loading the audio a project
// file already holds (its voice stems and reference recordings) as audition
// tracks, with whether the stems still match the current voices, and the
// voice stems with their audio ids for the next bake.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jobs/kind_handlers.hpp"
#include "jobs/reference_clips.hpp"
#include "quorvantel/studio/stem_cache_keys.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/score/note.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/records.hpp"
#include "velmora/workers/dialog_pick.hpp"

namespace velmora::workers::jobs {

namespace {

// How often the sound cache lists the stems when the clips it listed went.
constexpr int kStemListings = 3;

// A stored clip as an audition track: its samples move into the shared
// array.
playback::TrackBuffer track_buffer(std::string id, store::AudioTrack clip,
                                   std::int64_t start_frame) {
    return {std::move(id), std::make_shared<const std::vector<float>>(std::move(clip.samples)),
            clip.channels, clip.sample_rate, start_frame};
}

// Whether the kept stems (track id to metadata text) are those of the keyed
// voices, each stored under its voice's current key; `keys` is absent when
// they could not be made.
bool stems_match(const std::vector<std::string>& keyed,
                 const std::map<std::string, std::string>& kept_metadata,
                 const std::optional<quorvantel::studio::StemCacheKeys>& keys) {
    if (keyed.empty()) {
        return true;
    }
    if (kept_metadata.size() != keyed.size() || !keys) {
        return false;
    }
    return std::all_of(kept_metadata.begin(), kept_metadata.end(), [&keys](const auto& stem) {
        const auto key = keys->find(stem.first);
        return key != keys->end() && key->second == stem.second;
    });
}

}  // namespace

IoResult open_project(const OpenProject& /*job*/, const JobRun& run) {
    WorkerHost* host = run.services().host.get();
    if (host == nullptr) {
        return Failed{"Open failed: no file dialogs in this process"};
    }
    const auto path = host->pick_file(DialogPick::fixed(FixedDialog::OpenProject));
    if (!path || run.cancel_requested()) {
        return Cancelled{};
    }
    // The file chosen may be gone by now (deleted, its drive removed): it is
    // not made again, empty, where it was.
    auto opened = project::open_existing(*path);
    if (!opened) {
        return Failed{project::open_failure_text(*path, opened.error())};
    }
    return ProjectOpened{std::move(opened->path),
                         std::make_shared<const score::ScoreDocument>(std::move(opened->document)),
                         std::move(opened->identity), opened->read_only};
}

IoResult load_sound_cache(const LoadSoundCache& job, const JobRun& /*run*/) {
    // Only read: a missing file is a project without audio, and neither it
    // nor its folder is made.
    auto opened = store::ProjectStore::open_existing(job.project_path);
    if (!opened && !opened.error().missing_file()) {
        return Failed{fmt::format("Open sound cache: {}", opened.error().display())};
    }
    // The recordings are the saved project's, when that is another file
    // than the stems'.
    std::optional<store::ProjectStore> saved;
    if (job.saved_project) {
        auto other = store::ProjectStore::open_existing(*job.saved_project);
        if (!other && !other.error().missing_file()) {
            return Failed{fmt::format("Open sound cache: {}", other.error().display())};
        }
        if (other) {
            saved.emplace(std::move(*other));
        }
    }
    const store::ProjectStore* recordings = nullptr;
    if (saved) {
        recordings = &*saved;
    } else if (opened && !job.saved_project) {
        recordings = &*opened;
    }
    std::vector<store::AudioEntry> stems;
    std::vector<store::AudioEntry> references;
    if (opened) {
        auto listed = opened->audio_entries_by_role(store::AudioRole::Stem);
        if (!listed) {
            return Failed{fmt::format("Read sound cache: {}", listed.error().display())};
        }
        stems = std::move(*listed);
    }
    if (recordings != nullptr) {
        auto listed = recordings->audio_entries_by_role(store::AudioRole::Reference);
        if (!listed) {
            return Failed{fmt::format("Read reference sound cache: {}", listed.error().display())};
        }
        references = std::move(*listed);
    }
    const std::set<std::string, std::less<>> wanted(job.track_ids.begin(), job.track_ids.end());

    // A voice cast as the reference-audio voice is sung by its recording,
    // never by a stem.
    std::set<std::string, std::less<>> voice_references;
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (job.reference_channels.test(c)) {
            voice_references.insert(score::voice_track_id(score::MidiChannel{c}));
        }
    }
    std::vector<std::string> keyed;
    for (const std::string& id : job.track_ids) {
        if (!voice_references.contains(id)) {
            keyed.push_back(id);
        }
    }
    std::optional<quorvantel::studio::StemCacheKeys> keys;
    if (opened && !keyed.empty()) {
        if (auto made = quorvantel::studio::current_stem_cache_keys(job.project_path, keyed)) {
            keys = std::move(*made);
        }
    }

    // The last stem stored for each wanted track, in track-id order. A bake
    // deletes the stems it superseded but never a voice's newest, so a clip
    // gone since the listing has a newer one: the stems are listed again.
    SoundCacheLoaded loaded;
    std::map<std::string, std::string> kept_metadata;
    for (int listing = 1;; ++listing) {
        std::map<std::string, std::string> kept;
        // A voice sung by its recording plays no stem, kept from before it
        // was cast so.
        for (const store::AudioEntry& entry : stems) {
            if (wanted.contains(entry.track_id) && !voice_references.contains(entry.track_id)) {
                kept.insert_or_assign(entry.track_id, entry.audio_id);
            }
        }
        loaded.tracks.clear();
        loaded.held.clear();
        kept_metadata.clear();
        bool gone = false;
        for (const auto& [track_id, audio_id] : kept) {
            auto clip = opened->audio(audio_id);
            if (!clip && clip.error().is<store::StoreError::NotFound>() &&
                listing < kStemListings) {
                gone = true;
                break;
            }
            if (!clip) {
                return Failed{fmt::format("Read sound cache: {}", clip.error().display())};
            }
            kept_metadata.emplace(track_id, std::move(clip->metadata_ron));
            loaded.tracks.push_back(track_buffer(track_id, std::move(*clip), 0));
            loaded.held.push_back(HeldStem{audio_id, loaded.tracks.back(), {}, nullptr});
        }
        if (!gone) {
            break;
        }
        auto listed = opened->audio_entries_by_role(store::AudioRole::Stem);
        if (!listed) {
            return Failed{fmt::format("Read sound cache: {}", listed.error().display())};
        }
        stems = std::move(*listed);
    }
    loaded.stems_current = stems_match(keyed, kept_metadata, keys);

    std::size_t next_reference = 0;
    for (const store::AudioEntry& entry : references) {
        // A voice channel's clip only while the channel is cast as its
        // recording: a voice sung on a freed channel is never the old take.
        const bool voice = on_voice_track(entry.track_id);
        if (voice && (!wanted.contains(entry.track_id) ||
                      !sung_reference(entry.track_id, job.reference_channels))) {
            continue;
        }
        std::string id = voice ? entry.track_id : fmt::format("reference-{}", next_reference++);
        auto clip = recordings->audio(entry.audio_id);
        if (!clip) {
            return Failed{fmt::format("Read reference sound cache: {}", clip.error().display())};
        }
        // Settings that do not read are the defaults: no offset, gain 1,
        // centred, not muted.
        const track::ReferenceSettings settings =
            track::ReferenceSettings::from_ron_str(clip->metadata_ron)
                .value_or(track::ReferenceSettings{});
        if (!voice) {
            const auto [left, right] = store::pan_gains(settings.gain, settings.pan);
            loaded.mixes.push_back({id, left, right, settings.mute, false});
        }
        loaded.tracks.push_back(
            track_buffer(std::move(id), std::move(*clip), settings.offset_frames));
    }
    return loaded;
}

}  // namespace velmora::workers::jobs
