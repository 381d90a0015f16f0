#pragma once

// The reference clips of a project file as its voices sing them: a clip on a
// voice channel's track ("voice-{n}") belongs to that channel and is sung
// only while the channel is cast as the reference-audio voice; a clip on
// any other track is a recording of its own, bound to no channel.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmora/store/project_store.hpp"
#include "velmora/workers/types/job_data.hpp"

namespace velmora::workers::jobs {

// Whether the clip's track is a voice channel's track or begins like one
// ("voice-"): such a clip is never mixed on its own.
[[nodiscard]] bool on_voice_track(std::string_view track_id);

// The channel of a voice channel's track, "voice-1" to "voice-16" exactly.
[[nodiscard]] std::optional<std::uint8_t> voice_track_channel(std::string_view track_id);

// Whether a reference clip on this track is sung while `cast` are the
// channels cast as the reference-audio voice: a clip bound to no channel
// always, a voice track's only while its channel is cast so.
[[nodiscard]] bool sung_reference(std::string_view track_id, ChannelSet cast);

// Deletes the reference clips of the voice channels outside `kept`; clips
// of other tracks stay. Returns how many went.
[[nodiscard]] store::StoreResult<std::uint64_t> remove_uncast_references(
    const store::ProjectStore& store, ChannelSet kept);

// The channels of `cast` whose track holds no reference clip, ascending.
[[nodiscard]] store::StoreResult<std::vector<std::uint8_t>> channels_without_recording(
    const store::ProjectStore& store, ChannelSet cast);

}  // namespace velmora::workers::jobs
