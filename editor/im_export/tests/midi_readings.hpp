#pragma once

// What a MIDI file written by another program sounds, and what a
// document's notes sound, to compare the two.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "velmora/im_export/midi/smf.hpp"
#include "velmora/score/document.hpp"

namespace velmora::im_export::testing {

// (start at 480 per quarter, key) per note, sorted.
using Onsets = std::vector<std::pair<std::uint64_t, int>>;

// A tick at `ppq` per quarter as one at 480, halves up.
inline std::uint64_t at_480(std::uint64_t tick, std::uint64_t ppq) {
    ppq = std::max<std::uint64_t>(ppq, 1);
    return (tick * 480 + ppq / 2) / ppq;
}

// Every Note On with a velocity, over all tracks and channels; none for a
// file that cannot be read or has SMPTE timing.
inline Onsets sounded(std::span<const std::uint8_t> bytes) {
    auto file = midi::read_smf(bytes);
    if (!file || file->smpte()) {
        return {};
    }
    Onsets notes;
    for (const std::vector<midi::SmfEvent>& track : file->tracks) {
        std::uint64_t tick = 0;
        for (const midi::SmfEvent& event : track) {
            tick += event.delta;
            if ((event.status & 0xF0) == 0x90 && event.data2 > 0) {
                notes.emplace_back(at_480(tick, file->division), event.data1);
            }
        }
    }
    std::ranges::sort(notes);
    return notes;
}

// The document's notes as a player sounds them, whatever their channels and
// lengths.
inline Onsets onsets(const score::ScoreDocument& doc) {
    Onsets out;
    out.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        out.emplace_back(at_480(n.start_tick, doc.ppq), n.midi);
    }
    std::ranges::sort(out);
    return out;
}

// A note as a player hears it: its part (the n-th track holding notes of
// a file, the n-th channel in use of a document, from 0), its start and
// length at 480 per quarter, and its key.
struct Heard {
    std::size_t part = 0;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    int key = 0;

    auto operator<=>(const Heard&) const = default;
};

// Every note of the file, a Note On with a velocity to the next Note Off
// (or Note On without velocity) of its key and channel on its track; none
// for a file that cannot be read or has SMPTE timing.
inline std::vector<Heard> heard(std::span<const std::uint8_t> bytes) {
    auto file = midi::read_smf(bytes);
    if (!file || file->smpte()) {
        return {};
    }
    std::vector<Heard> notes;
    std::size_t part = 0;
    for (const std::vector<midi::SmfEvent>& track : file->tracks) {
        std::map<std::pair<int, int>, std::uint64_t> sounding;
        const std::size_t before = notes.size();
        std::uint64_t tick = 0;
        for (const midi::SmfEvent& event : track) {
            tick += event.delta;
            const int kind = event.status & 0xF0;
            const std::pair<int, int> slot = {event.status & 0x0F, event.data1};
            if (kind == 0x90 && event.data2 > 0) {
                sounding[slot] = tick;
            } else if (kind == 0x80 || kind == 0x90) {
                if (const auto on = sounding.find(slot); on != sounding.end()) {
                    const std::uint64_t start = at_480(on->second, file->division);
                    notes.push_back(
                        {part, start, at_480(tick, file->division) - start, event.data1});
                    sounding.erase(on);
                }
            }
        }
        part += notes.size() > before ? 1 : 0;
    }
    std::ranges::sort(notes);
    return notes;
}

inline std::vector<Heard> heard(const score::ScoreDocument& doc) {
    std::vector<std::uint8_t> channels;
    channels.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        channels.push_back(n.channel.value);
    }
    std::ranges::sort(channels);
    channels.erase(std::ranges::unique(channels).begin(), channels.end());
    std::vector<Heard> out;
    out.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        const auto part = static_cast<std::size_t>(
            std::ranges::lower_bound(channels, n.channel.value) - channels.begin());
        const std::uint64_t start = at_480(n.start_tick, doc.ppq);
        out.push_back({part, start, at_480(n.end_tick, doc.ppq) - start, n.midi});
    }
    std::ranges::sort(out);
    return out;
}

// "channel:key start-end 'lyric'" per note, in the document's order.
inline std::vector<std::string> notes_of(const score::ScoreDocument& doc) {
    std::vector<std::string> out;
    out.reserve(doc.notes.size());
    for (const score::Note& n : doc.notes) {
        out.push_back(fmt::format("{}:{} {}-{}{}", n.channel.value, n.midi, n.start_tick,
                                  n.end_tick, n.lyric ? " '" + *n.lyric + "'" : ""));
    }
    return out;
}

// What a reader is known to change in the notes it plays: each ends up
// to `shorter` ticks (at 480 per quarter) and `eighths` eighths of its
// length before the note it reads.
struct ReaderGap {
    const char* reader;
    std::uint64_t shorter = 0;
    std::uint64_t eighths = 0;
};

// "part:key start+length" per note; a note the gap allows is written with
// the length of the expected note it plays.
inline std::vector<std::string> heard_within(const std::vector<Heard>& notes,
                                             const std::vector<Heard>& expected,
                                             const ReaderGap& gap) {
    std::vector<std::string> out;
    out.reserve(notes.size());
    for (const Heard& n : notes) {
        std::uint64_t length = n.length;
        const auto wanted = std::ranges::find_if(expected, [&](const Heard& e) {
            return std::tie(e.part, e.start, e.key) == std::tie(n.part, n.start, n.key);
        });
        if (wanted != expected.end() && n.length <= wanted->length &&
            wanted->length - n.length <= gap.shorter + (wanted->length * gap.eighths / 8)) {
            length = wanted->length;
        }
        out.push_back(fmt::format("{}:{} {}+{}", n.part, n.key, n.start, length));
    }
    return out;
}

inline std::vector<std::string> heard_within(const std::vector<Heard>& expected) {
    return heard_within(expected, expected, {"exact", 0});
}

}  // namespace velmora::im_export::testing
