#pragma once

// The pitch a voice stem sings, note by note: the frequency of the largest
// DFT magnitude over the middle half of each note, against the note's key.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <numbers>
#include <span>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/store/audio.hpp"

namespace velmora::app::session {

// One note of a song: where it lies in the stem and the key it is sung at.
struct SungNote {
    double start_seconds = 0.0;
    double seconds = 0.0;
    int key = 0;
};

// The notes of the document's active voice, in time order.
inline std::vector<SungNote> sung_notes(const score::ScoreDocument& doc) {
    std::vector<score::Note> notes;
    std::ranges::copy_if(doc.notes, std::back_inserter(notes),
                         [&](const score::Note& n) { return n.channel == doc.active_channel; });
    std::ranges::sort(notes, {}, &score::Note::start_tick);
    std::vector<SungNote> sung;
    for (const score::Note& n : notes) {
        const double start = doc.tick_to_seconds(n.start_tick);
        sung.push_back({.start_seconds = start,
                        .seconds = doc.tick_to_seconds(n.end_tick) - start,
                        .key = n.midi});
    }
    return sung;
}

inline double key_hz(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// The power of `hz` in `x` sampled at `rate` (Goertzel's recurrence over it
// all).
template <class Sample>
double tone_power(std::span<const Sample> x, double rate, double hz) {
    const double k = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const Sample v : x) {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The frequency in [lo, hi] Hz of the largest DFT magnitude of `x` (Hann
// windowed, Goertzel's recurrence), on a 2 Hz grid refined to 0.1 Hz
// around the best.
inline double dft_peak(std::span<const float> x, double rate, double lo, double hi) {
    std::vector<double> windowed(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        windowed[n] =
            x[n] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(n) / double(x.size())));
    }
    const auto magnitude = [&](double f) {
        return tone_power(std::span<const double>(windowed), rate, f);
    };
    double best = lo;
    double best_m = -1.0;
    const auto search = [&](double from, double to, double step) {
        for (double f = from; f <= to; f += step) {
            if (const double m = magnitude(f); m > best_m) {
                best_m = m;
                best = f;
            }
        }
    };
    search(lo, hi, 2.0);
    search(best - 2.0, best + 2.0, 0.1);
    return best;
}

// Each note of a mono stem sung within `tolerance` of its key's frequency
// (a ratio: 0.01 is 1%), judged over the middle half of the note, clear of
// its consonants and of the glides into its neighbours.
inline void expect_sung_pitches(const store::DecodedWav& wav, std::span<const SungNote> notes,
                                double tolerance) {
    ASSERT_EQ(wav.channels, 1);
    const double rate = wav.sample_rate;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const SungNote& note = notes[i];
        const auto first = std::size_t((note.start_seconds + 0.25 * note.seconds) * rate);
        const auto count = std::size_t(0.5 * note.seconds * rate);
        ASSERT_LE(first + count, wav.samples.size()) << "note " << i;
        const double want = key_hz(note.key);
        const double got =
            dft_peak(std::span(wav.samples).subspan(first, count), rate, 100.0, 1000.0);
        EXPECT_NEAR(got / want, 1.0, tolerance)
            << "note " << i << ": " << got << " Hz for key " << note.key;
    }
}

}  // namespace velmora::app::session
