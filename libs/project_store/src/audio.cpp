/*
 * Stores audio clips as FLAC rows of the `audio_track` table and turns them back into float
 * samples. A clip going in is validated, encoded, given an id hashed from its track, role,
 * metadata and FLAC bytes, and inserted; storing the same clip again finds its id taken and leaves
 * the row alone. Coming out, a row is read, decoded and compared with its own columns before its
 * samples are handed over. Rows copied from elsewhere skip the codec, since their id can be
 * recomputed from the stored bytes. Imported reference files are decoded first and then take the
 * same path as other new audio.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "store_internal.hpp"
#include "velmora/base/checked.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::store {

namespace {

constexpr std::string_view kFlacKind = "FLAC";

// Reinterprets the text in place, so the span is valid only while the text it came from lives.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Feeds the four parts to the hasher in a fixed order. Stored rows carry the result as their id,
// and `replace_clips_of_role` recomputes it, so a change to the order, the parts or the role texts
// would make it refuse clips stored earlier.
std::string audio_id_of(std::string_view track_id, AudioRole role, std::string_view metadata_ron,
                        std::span<const std::uint8_t> flac) {
    base::Blake3Hasher hasher;
    hasher.update(track_id);
    hasher.update(role.text());
    hasher.update(metadata_ron);
    hasher.update(std::as_bytes(flac));
    return hasher.finish_hex();
}

// One clip's row, as `put_audio` and a copy from another file insert it.
struct ClipRow {
    // The texts and bytes are views into the caller's data, which must stay alive until
    // `insert_clip` returns.
    std::string_view audio_id;
    std::string_view track_id;
    AudioRole role;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t frames = 0;
    std::string_view metadata_ron;
    std::span<const std::uint8_t> flac;
};

// Inserts the row unless one with its id is there.
StoreResult<void> insert_clip(const detail::Connection& connection, const ClipRow& row) {
    // OR IGNORE makes a repeated id a success: the earlier row stays and keeps its rowid, which
    // the listing and lookup queries order by.
    VELMORA_TRY(auto insert,
                connection.prepare("INSERT OR IGNORE INTO audio_track (audio_id, track_id, role, "
                                   "sample_rate, channels, frames, metadata_ron, flac) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
    VELMORA_TRY_VOID(insert.bind_text(1, row.audio_id));
    VELMORA_TRY_VOID(insert.bind_text(2, row.track_id));
    VELMORA_TRY_VOID(insert.bind_text(3, row.role.text()));
    VELMORA_TRY_VOID(insert.bind_i64(4, row.sample_rate));
    VELMORA_TRY_VOID(insert.bind_i64(5, row.channels));
    VELMORA_TRY_VOID(insert.bind_u64(6, row.frames));
    VELMORA_TRY_VOID(insert.bind_text(7, row.metadata_ron));
    VELMORA_TRY_VOID(insert.bind_blob_in_place(8, row.flac));
    return insert.run();
}

// `None` covers a missing extension as well as an unknown one; `import_reference` refuses both
// with the same message.
enum class ReferenceFormat { Wav, Flac, None };

// The format named by the final component's extension, ASCII letters
// compared without case.
ReferenceFormat reference_format(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return ReferenceFormat::None;
    }
    // The last dot decides, so `take.1.FLAC` is a FLAC file. A dot at index 0 starts a hidden
    // file's name rather than an extension, so `.wav` gives `None`.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return ReferenceFormat::None;
    }
    std::string extension = name.substr(dot + 1);
    // A name ending in a dot, such as `mix.`, leaves an empty extension.
    if (extension.empty() || !base::is_valid_utf8(extension)) {
        return ReferenceFormat::None;
    }
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (extension == "wav") {
        return ReferenceFormat::Wav;
    }
    if (extension == "flac") {
        return ReferenceFormat::Flac;
    }
    return ReferenceFormat::None;
}

}  // namespace

// Matches exactly and with case, as the inverse of `text()`. `stored_clip` also runs the role
// column through it, so a row with another text there fails to load.
std::expected<AudioRole, StoreError> AudioRole::parse(std::string_view text) {
    if (text == "stem") {
        return AudioRole::Stem;
    }
    if (text == "mix") {
        return AudioRole::Mix;
    }
    if (text == "reference") {
        return AudioRole::Reference;
    }
    return std::unexpected(StoreError::invalid(fmt::format("unknown audio role `{}`", text)));
}

// These texts are stored in the role column, bound in the queries and hashed into audio ids.
// Changing one would hide existing rows from the role queries and give the same clip a new id.
std::string_view AudioRole::text() const {
    switch (value_) {
        case Stem:
            return "stem";
        case Mix:
            return "mix";
        case Reference:
            return "reference";
    }
    return "stem";
}

// The channel check must come first: it rules out zero before the modulo below divides by the
// channel count. Five samples in two channels are refused as not frame-aligned, while an empty
// span has size 0 and passes that test.
std::expected<void, StoreError> validate_audio(std::uint32_t sample_rate, std::uint16_t channels,
                                               std::span<const float> samples) {
    if (sample_rate == 0 || (channels != 1 && channels != 2)) {
        return std::unexpected(StoreError::invalid(
            fmt::format("unsupported audio format {} Hz, {} channels", sample_rate, channels)));
    }
    if (samples.size() % channels != 0) {
        return std::unexpected(StoreError::invalid("audio sample count is not frame-aligned"));
    }
    // FLAC holds integer samples, so a NaN or an infinity could not be represented in the stream.
    if (!detail::all_finite(samples)) {
        return std::unexpected(StoreError::invalid("audio contains non-finite sample"));
    }
    return {};
}

// Constant-power panning: the squares of the two gains add up to `gain` squared at every pan
// position. A pan outside -1 to 1 is clamped, and a NaN pan yields two NaN gains.
std::pair<float, float> pan_gains(float gain, float pan) {
    // std::clamp would keep a NaN only by accident of its comparisons.
    const float p = std::isnan(pan) ? pan : std::min(1.0f, std::max(-1.0f, pan));
    // Maps -1..1 to an angle from 0 to a quarter turn. Pan -1 gives angle 0 and the gains (gain,
    // 0); pan 0 gives about 0.785 and 0.707 times `gain` on both sides.
    const float theta = (p + 1.0f) * 0.7853982f;
    return {gain * std::cos(theta), gain * std::sin(theta)};
}

// Returns the id whether the row was inserted or already there, so callers cannot tell the two
// apart from the result.
StoreResult<std::string> ProjectStore::put_audio(std::string_view track_id, AudioRole role,
                                                 std::uint32_t sample_rate, std::uint16_t channels,
                                                 std::string_view metadata_ron,
                                                 std::span<const float> samples) const {
    VELMORA_TRY_VOID(validate_audio(sample_rate, channels, samples));
    // Validation has ensured one or two channels and whole frames, so this division is exact: 9600
    // stereo samples are 4800 frames.
    const std::uint64_t frames = samples.size() / channels;
    VELMORA_TRY(const FlacBytes flac, encode_flac(samples, sample_rate, channels));
    // Hashing the encoded bytes rather than the floats lets the id be checked later from the row
    // alone, without decoding.
    std::string audio_id = audio_id_of(track_id, role, metadata_ron, flac);

    VELMORA_TRY_VOID(insert_clip(connection_, {audio_id, track_id, role, sample_rate, channels,
                                               frames, metadata_ron, flac}));
    return audio_id;
}

StoreResult<AudioTrack> ProjectStore::audio(std::string_view audio_id) const {
    VELMORA_TRY(StoredClip stored, stored_clip(audio_id));
    AudioTrack track;
    track.audio_id = std::move(stored.audio_id);
    track.track_id = std::move(stored.track_id);
    track.role = stored.role;
    track.sample_rate = stored.sample_rate;
    track.channels = stored.channels;
    track.frames = stored.frames;
    track.metadata_ron = std::move(stored.metadata_ron);
    // Only other members of `stored` were moved from above, so its FLAC bytes are still intact
    // here.
    const std::vector<std::uint8_t>& flac = stored.flac;

    // Only as many frames as the row claims are kept; the rest of the stream
    // is still decoded and checked.
    auto decoded = decode_flac(flac, track.frames);
    if (!decoded) {
        return std::unexpected(
            StoreError::corrupt(std::string(kFlacKind), track.audio_id, decoded.error()));
    }
    // The number of interleaved samples to return: 48000 frames in two channels make 96000. An
    // overflowing product is reported as a corrupt row instead of wrapping to a small size.
    const auto wanted =
        base::checked_mul(track.frames, std::uint64_t{decoded->channels}, "audio frame count");
    if (!wanted) {
        return std::unexpected(
            StoreError::corrupt(std::string(kFlacKind), track.audio_id, wanted.error().display()));
    }
    // The stream may hold more frames than the row claims, but not fewer; otherwise the resize
    // below would pad the clip with zeros.
    if (decoded->sample_rate != track.sample_rate || decoded->channels != track.channels ||
        decoded->frames < track.frames) {
        return std::unexpected(StoreError::corrupt(std::string(kFlacKind), track.audio_id,
                                                   "database metadata does not match FLAC stream"));
    }
    track.samples = std::move(decoded->samples);
    track.samples.resize(static_cast<std::size_t>(*wanted));
    return track;
}

// Reads the row with its FLAC bytes still encoded. The column indexes below follow the order of
// the SELECT list, so the two must change together.
StoreResult<StoredClip> ProjectStore::stored_clip(std::string_view audio_id) const {
    VELMORA_TRY(auto query,
                connection_.prepare("SELECT track_id, role, sample_rate, channels, frames, "
                                    "metadata_ron, flac FROM audio_track WHERE audio_id = ?1"));
    VELMORA_TRY_VOID(query.bind_text(1, audio_id));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::unexpected(StoreError::not_found(fmt::format("audio `{}`", audio_id)));
    }
    StoredClip clip;
    clip.audio_id = std::string(audio_id);
    VELMORA_TRY(clip.track_id, query.column_text(0));
    VELMORA_TRY(const std::string role_text, query.column_text(1));
    VELMORA_TRY(clip.role, AudioRole::parse(role_text));
    VELMORA_TRY(clip.sample_rate, query.column_u32(2));
    VELMORA_TRY(clip.channels, query.column_u16(3));
    VELMORA_TRY(clip.frames, query.column_u64(4));
    VELMORA_TRY(clip.metadata_ron, query.column_text(5));
    VELMORA_TRY(clip.flac, query.column_blob(6));
    return clip;
}

// Returns the number of rows deleted, not inserted. An empty span simply clears the role.
StoreResult<std::uint64_t> ProjectStore::replace_clips_of_role(
    AudioRole role, std::span<const StoredClip> clips) const {
    // Every clip is checked before the transaction begins, so a refused batch leaves the table
    // untouched. Recomputing the id shows that track, role, metadata and bytes belong together;
    // rate, channels and frames are not hashed, and `audio` compares those with the stream on
    // reading.
    for (const StoredClip& clip : clips) {
        if (clip.role != role ||
            audio_id_of(clip.track_id, clip.role, clip.metadata_ron, clip.flac) != clip.audio_id) {
            return std::unexpected(StoreError::invalid(
                fmt::format("audio `{}` is not a {} clip as stored", clip.audio_id, role.text())));
        }
    }
    // The delete and the inserts share one transaction, and the commit is reached only once all of
    // them have succeeded.
    VELMORA_TRY(detail::Transaction transaction, detail::Transaction::begin(connection_));
    VELMORA_TRY(auto remove, connection_.prepare("DELETE FROM audio_track WHERE role = ?1"));
    VELMORA_TRY_VOID(remove.bind_text(1, role.text()));
    VELMORA_TRY_VOID(remove.run());
    // Read before the inserts run, because the change count reflects the latest statement.
    const auto removed = static_cast<std::uint64_t>(connection_.changes());
    // Inserting in span order lets `audio_entries_by_role`, which sorts by rowid, list the clips
    // in that same order.
    for (const StoredClip& clip : clips) {
        VELMORA_TRY_VOID(
            insert_clip(connection_, {clip.audio_id, clip.track_id, clip.role, clip.sample_rate,
                                      clip.channels, clip.frames, clip.metadata_ron, clip.flac}));
    }
    VELMORA_TRY_VOID(transaction.commit());
    return removed;
}

// Leaves the FLAC column unread, so listing a role stays cheap however long its clips are.
StoreResult<std::vector<AudioEntry>> ProjectStore::audio_entries_by_role(AudioRole role) const {
    VELMORA_TRY(auto query,
                connection_.prepare(
                    "SELECT audio_id, track_id, metadata_ron FROM audio_track WHERE role = ?1 "
                    "ORDER BY rowid"));
    VELMORA_TRY_VOID(query.bind_text(1, role.text()));
    std::vector<AudioEntry> entries;
    while (true) {
        VELMORA_TRY(const bool row, query.step());
        if (!row) {
            break;
        }
        AudioEntry entry;
        VELMORA_TRY(entry.audio_id, query.column_text(0));
        VELMORA_TRY(entry.track_id, query.column_text(1));
        VELMORA_TRY(entry.metadata_ron, query.column_text(2));
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Lists the ids first, then loads and decodes each clip by its own query. One clip that fails to
// load fails the whole call, and the decoded samples of the entire role are in memory at once.
StoreResult<std::vector<AudioTrack>> ProjectStore::audio_by_role(AudioRole role) const {
    VELMORA_TRY(const std::vector<AudioEntry> entries, audio_entries_by_role(role));
    std::vector<AudioTrack> tracks;
    tracks.reserve(entries.size());
    for (const AudioEntry& entry : entries) {
        VELMORA_TRY(AudioTrack track, audio(entry.audio_id));
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// Removing nothing is a success with a count of 0.
StoreResult<std::uint64_t> ProjectStore::remove_audio_for_track(std::string_view track_id,
                                                                AudioRole role) const {
    VELMORA_TRY(auto remove,
                connection_.prepare("DELETE FROM audio_track WHERE track_id = ?1 AND role = ?2"));
    VELMORA_TRY_VOID(remove.bind_text(1, track_id));
    VELMORA_TRY_VOID(remove.bind_text(2, role.text()));
    VELMORA_TRY_VOID(remove.run());
    return static_cast<std::uint64_t>(connection_.changes());
}

// An unknown id gives 0 here, whereas `audio` and `stored_clip` answer it with a not-found error.
StoreResult<std::uint64_t> ProjectStore::remove_audio(std::string_view audio_id) const {
    VELMORA_TRY(auto remove, connection_.prepare("DELETE FROM audio_track WHERE audio_id = ?1"));
    VELMORA_TRY_VOID(remove.bind_text(1, audio_id));
    VELMORA_TRY_VOID(remove.run());
    return static_cast<std::uint64_t>(connection_.changes());
}

// The metadata must match as text, character for character. Several rows can share track, role and
// metadata when their FLAC bytes differ; the one with the highest rowid wins, and no match is an
// empty optional, not an error.
StoreResult<std::optional<std::string>> ProjectStore::find_audio(
    std::string_view track_id, AudioRole role, std::string_view metadata_ron) const {
    VELMORA_TRY(auto query,
                connection_.prepare("SELECT audio_id FROM audio_track\n"
                                    "                 WHERE track_id = ?1 AND role = ?2 AND "
                                    "metadata_ron = ?3\n"
                                    "                 ORDER BY rowid DESC LIMIT 1"));
    VELMORA_TRY_VOID(query.bind_text(1, track_id));
    VELMORA_TRY_VOID(query.bind_text(2, role.text()));
    VELMORA_TRY_VOID(query.bind_text(3, metadata_ron));
    VELMORA_TRY(const bool found, query.step());
    if (!found) {
        return std::optional<std::string>{};
    }
    VELMORA_TRY(std::string id, query.column_text(0));
    return std::optional<std::string>(std::move(id));
}

// Both formats are decoded to floats and encoded anew by `put_audio`, so the row holds that
// encoding and not the file's own bytes.
StoreResult<std::string> ProjectStore::import_reference(std::string_view track_id,
                                                        const std::filesystem::path& path,
                                                        std::string_view metadata_ron) const {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    switch (reference_format(path)) {
        case ReferenceFormat::None:
            return std::unexpected(StoreError::invalid(
                fmt::format("reference `{}` must be WAV or FLAC", base::path_text(path))));
        case ReferenceFormat::Flac: {
            auto bytes = base::read_file(path, kMaxAudioFileBytes);
            if (!bytes) {
                return std::unexpected(
                    StoreError::io(bytes.error().cause, bytes.error().display()));
            }
            auto decoded = decode_flac(as_bytes(*bytes));
            if (!decoded) {
                // A decoding fault is invalid input here, since the file comes from the caller;
                // `audio` reports the same kind of fault in a stored row as corrupt.
                return std::unexpected(StoreError::invalid(std::move(decoded.error())));
            }
            samples = std::move(decoded->samples);
            sample_rate = decoded->sample_rate;
            channels = decoded->channels;
            break;
        }
        case ReferenceFormat::Wav: {
            VELMORA_TRY(DecodedWav decoded, decode_wav(path));
            VELMORA_TRY_VOID(
                validate_audio(decoded.sample_rate, decoded.channels, decoded.samples));
            samples = std::move(decoded.samples);
            sample_rate = decoded.sample_rate;
            channels = decoded.channels;
            break;
        }
    }
    return put_audio(track_id, AudioRole::Reference, sample_rate, channels, metadata_ron, samples);
}

}  // namespace velmora::store
