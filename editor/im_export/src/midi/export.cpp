/*
 * Turns a score document into the bytes of a Standard MIDI File. A document finer than the
 * header's largest division is first copied with its ticks rescaled; otherwise the original is
 * read directly. The channels in use then pick the layout: one track in format 0 for at most one
 * channel, or format 1 with a conductor track ahead of one track per channel. Events collected at
 * absolute ticks become delta times in `track_of`, and values are clamped to what their bytes can
 * hold.
 */
#include "velmora/im_export/midi/export.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include "velmora/base/checked.hpp"
#include "velmora/base/try.hpp"
#include "velmora/im_export/midi/export_events.hpp"

namespace velmora::im_export::midi {

namespace {

// The largest value that fits the three data bytes of a tempo event.
constexpr std::uint32_t kMaxTempoMicros = 16777215;
constexpr std::uint8_t kVelocity = 100;

// A tick at 32767 per quarter note instead of `ppq`, halves up.
std::uint32_t scaled_tick(std::uint32_t tick, std::uint32_t ppq) {
    // The product needs 64 bits. With `ppq` 65534, tick 3 gives (98301 + 32767) / 65534 = 2, which
    // is 1.5 rounded up.
    return static_cast<std::uint32_t>(
        (std::uint64_t{tick} * max_midi_division + std::uint64_t{ppq} / 2) / ppq);
}

// The document with its ticks at the division the file can hold.
score::ScoreDocument at_division(const score::ScoreDocument& document) {
    score::ScoreDocument scaled = document;
    scaled.ppq = max_midi_division;
    for (language::TempoPoint& point : scaled.tempo_map) {
        point.tick = scaled_tick(point.tick, document.ppq);
    }
    for (score::Note& note : scaled.notes) {
        const std::uint32_t start = scaled_tick(note.start_tick, document.ppq);
        std::uint32_t end = scaled_tick(note.end_tick, document.ppq);
        // Rounding can close a short note: at `ppq` 65534, ticks 1 to 2 both become 1. The end is
        // then put at 2, so a note that had a length keeps one.
        if (note.end_tick > note.start_tick && end <= start) {
            end = start + 1;
        }
        note.start_tick = start;
        note.end_tick = end;
    }
    return scaled;
}

std::array<std::uint8_t, 3> tempo_bytes(double bpm) {
    // Microseconds per quarter note, high byte first: 120 bpm gives 500000, written 07 A1 20. A
    // tempo below about 3.58 bpm would overflow three bytes and is held at the maximum.
    const double micros =
        std::clamp(base::round_half_away(60000000.0 / bpm), 1.0, double{kMaxTempoMicros});
    const auto value = static_cast<std::uint32_t>(micros);
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

std::array<std::uint8_t, 4> time_signature_bytes(std::uint32_t beats, std::uint32_t beat_type) {
    // The file stores the beat type as a power of two: 8 gives 3, and 6 (log2 about 2.58) also
    // rounds to 3, so it is written as 8. The cap of 5 stands for 32, and raising 0 to 1 avoids
    // the logarithm of zero.
    const double power = std::clamp(
        base::round_half_away(std::log2(static_cast<double>(std::max(beat_type, 1u)))), 0.0, 5.0);
    return {static_cast<std::uint8_t>(std::clamp<std::uint32_t>(beats, 1, 255)),
            static_cast<std::uint8_t>(power), 24, 8};
}

std::uint8_t status(std::uint8_t kind, score::MidiChannel channel) {
    // The channel shares the byte with the message kind, so it is capped at 15 to keep it out of
    // the upper four bits.
    return static_cast<std::uint8_t>(kind | std::min<std::uint8_t>(channel.value, 15));
}

std::uint8_t key_of(std::uint8_t key) {
    return std::min<std::uint8_t>(key, 127);
}

SmfEvent meta(std::uint8_t type, std::span<const std::uint8_t> data) {
    SmfEvent event;
    event.status = 0xFF;
    event.meta_type = type;
    // The event only views its data: the bytes must outlive the encoding of the track.
    event.data = data;
    return event;
}

std::span<const std::uint8_t> text_bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

SmfEvent channel_message(std::uint8_t status_byte, std::uint8_t key, std::uint8_t velocity) {
    SmfEvent event;
    event.status = status_byte;
    event.data1 = key;
    event.data2 = velocity;
    return event;
}

// "MThd", 6, the format, the track count and the division min(ppq, 32767).
std::vector<std::uint8_t> header(std::uint16_t format, std::uint16_t tracks, std::uint32_t ppq) {
    const auto division = static_cast<std::uint16_t>(std::min(ppq, max_midi_division));
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            static_cast<std::uint8_t>(format >> 8),
            static_cast<std::uint8_t>(format),
            static_cast<std::uint8_t>(tracks >> 8),
            static_cast<std::uint8_t>(tracks),
            static_cast<std::uint8_t>(division >> 8),
            static_cast<std::uint8_t>(division)};
}

// One track chunk of the events in their order, after `first` (at tick 0),
// closed by End of Track.
std::expected<std::vector<std::uint8_t>, SmfWriteError> track_of(
    std::span<const TimedExportEvent> timed, std::span<const SmfEvent> first = {}) {
    // The meta events' data bytes, kept while the track is encoded.
    std::vector<std::array<std::uint8_t, 4>> meta_data;
    // Each timed event adds at most one entry, so this reserve rules out reallocation. Without it,
    // growth would leave the spans of earlier events dangling.
    meta_data.reserve(timed.size());
    std::vector<SmfEvent> events(first.begin(), first.end());
    events.reserve(first.size() + timed.size() + 1);
    std::uint32_t previous = 0;
    for (const TimedExportEvent& t : timed) {
        SmfEvent event = std::visit(
            [&](const auto& e) -> SmfEvent {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, export_event::Tempo>) {
                    const auto bytes = tempo_bytes(e.bpm);
                    std::array<std::uint8_t, 4>& data = meta_data.emplace_back();
                    std::ranges::copy(bytes, data.begin());
                    return meta(0x51, std::span(data).first(3));
                } else if constexpr (std::is_same_v<E, export_event::TimeSignature>) {
                    return meta(0x58,
                                meta_data.emplace_back(time_signature_bytes(e.beats, e.beat_type)));
                } else if constexpr (std::is_same_v<E, export_event::NoteOn>) {
                    return channel_message(status(0x90, e.channel), key_of(e.key), kVelocity);
                } else if constexpr (std::is_same_v<E, export_event::NoteOff>) {
                    return channel_message(status(0x80, e.channel), key_of(e.key), 0);
                } else {
                    // The remaining alternative is a lyric; its span points at the text inside
                    // `timed`, not at a copy.
                    return meta(0x05, text_bytes(e.text));
                }
            },
            t.event);
        // The subtraction is unsigned, so `timed` must be in tick order. Ticks 0, 480, 480 give
        // deltas 0, 480, 0.
        event.delta = t.tick - previous;
        previous = t.tick;
        events.push_back(event);
    }
    events.push_back(meta(0x2F, {}));
    return encode_smf_track(events);
}

// The channels the notes are on, each once, in channel order.
std::vector<score::MidiChannel> channels_in_use(const score::ScoreDocument& document) {
    std::vector<score::MidiChannel> channels;
    channels.reserve(document.notes.size());
    for (const score::Note& note : document.notes) {
        channels.push_back(note.channel);
    }
    // Sorting puts equal channels side by side, which `unique` needs, as it only removes adjacent
    // repeats.
    std::ranges::sort(channels, {}, &score::MidiChannel::value);
    const auto repeated = std::ranges::unique(channels);
    channels.erase(repeated.begin(), repeated.end());
    return channels;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, SmfWriteError> export_midi(
    const score::ScoreDocument& document) {
    std::optional<score::ScoreDocument> scaled;
    // The copy is made only when the division does not fit; `source` then refers to it, and all
    // events must come from `source` to agree with the header.
    if (document.ppq > max_midi_division) {
        scaled = at_division(document);
    }
    const score::ScoreDocument& source = scaled ? *scaled : document;
    const std::vector<score::MidiChannel> channels = channels_in_use(source);
    // A document without notes also takes this path and still gets its tempo and meter. The
    // document name is not written in this layout.
    if (channels.size() <= 1) {
        VELMORA_TRY(const std::vector<std::uint8_t> track, track_of(collect_export_events(source)));
        // Passing the unscaled `ppq` is enough, since `header` caps it to the same division that
        // `at_division` uses.
        std::vector<std::uint8_t> file = header(0, 1, document.ppq);
        file.insert(file.end(), track.begin(), track.end());
        return file;
    }

    // Several voices: a track of the tempo map, the meter and the name,
    // then one track per channel, so that every voice keeps its lyrics.
    std::vector<std::uint8_t> file =
        header(1, static_cast<std::uint16_t>(channels.size() + 1), document.ppq);
    const SmfEvent name = meta(0x03, text_bytes(document.name));
    VELMORA_TRY(const std::vector<std::uint8_t> conductor,
                track_of(collect_conductor_events(source), std::span(&name, 1)));
    file.insert(file.end(), conductor.begin(), conductor.end());
    for (const score::MidiChannel channel : channels) {
        VELMORA_TRY(const std::vector<std::uint8_t> track,
                    track_of(collect_channel_events(source, channel)));
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

}  // namespace velmora::im_export::midi
