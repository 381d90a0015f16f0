#pragma once

// Canned language modules for the nozzle's tests, nozzles built straight
// from a script, and a one-note song.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "velmora/score/document.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::surface::testing {

using testlang::canned_module;
using testlang::CannedReplies;
using testlang::language_manifest;
using testlang::registering;

// "la" on n1, 0 to 480 ticks at 120 bpm, key 60.
inline score::ScoreDocument la() {
    score::ScoreDocument doc;
    score::Note n;
    n.id = score::NoteId{1};
    n.end_tick = 480;
    n.midi = 60;
    n.lyric = "la";
    doc.notes = {n};
    return doc;
}

// A nozzle over a script, never discovered: the guest files are empty.
inline SorvaneNozzle nozzle_of(std::string script, std::string id = "lang.vi.canned") {
    SorvaneNozzle nozzle;
    nozzle.source = std::move(script);
    nozzle.plugin_id = std::move(id);
    nozzle.entry_path = "/canned/plugin.iife.js";
    return nozzle;
}

}  // namespace velmora::surface::testing
