#pragma once

// Language records the track tests hold in definitions: a small authored
// track built here and the language protocol's shared plan and score
// fixtures.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "velmora/language/authored.hpp"
#include "velmora/language/json_form.hpp"

namespace velmora::track::testing {

// A record read from the language protocol's shared fixture folder.
template <class T>
T language_fixture(std::string_view name) {
    std::ifstream in(std::string(VELMORA_LANGUAGE_TEST_DATA_DIR "/") + std::string(name),
                     std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto record = language::from_json_text<T>(text);
    if (!record) {
        ADD_FAILURE() << name << " unreadable: " << record.error().to_string();
        return {};
    }
    return *record;
}

inline language::AuthoredTrack small_track() {
    language::AuthoredTrack t;
    t.schema = "velmora.track/v2";
    t.track_id = "voice-1";
    t.ppq = 480;
    t.tempo_map = {{0, 120.0}, {1920, 96.5}};
    t.meter_map = {{0, 4, 4}};
    t.extent = {0, 1920};
    t.language_route = {"vi", "en"};
    language::AuthoredNote note;
    note.id = "n1";
    note.start_tick = 0;
    note.end_tick = 480;
    note.pitch = 60;
    note.lyric = "cân";
    t.notes.push_back(note);
    t.gaps.push_back({"g1", 480, 960, language::GapKind::Br, {}});
    return t;
}

}  // namespace velmora::track::testing
