#pragma once

// The data folder every test of this unit runs against: VELMORA_PORTABLE_DIR
// names a scratch folder holding lang.vi.test and a post-pitch package under
// "plugins" and the voice model folder VOICE1 under "models".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/paths/app_paths.hpp"
#include "velmora/score/document.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::project::testing {

// The installed post-pitch package.
inline constexpr std::string_view lift_package = "fx.lift";

class ProjectFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* before = std::getenv(paths::portable_variable.data());
        if (before != nullptr) {
            saved_ = before;
        }
        ASSERT_EQ(::setenv(paths::portable_variable.data(), data.path().c_str(), 1), 0);
        auto installed = testlang::install(data / "plugins");
        ASSERT_TRUE(installed) << installed.error().message();
        data.file(std::filesystem::path("plugins") / lift_package / "plugin.toml",
                  "id = \"fx.lift\"\nversion = \"1.0.0\"\nname = \"Lift\"\nrole = \"hook\"\n"
                  "stage = \"post_pitch\"\nenabled_by_default = true\n");
        data.file(std::filesystem::path("plugins") / lift_package / "plugin.iife.js",
                  testlang::registering("{id: 'fx.lift', version: '1.0.0', name: 'Lift', "
                                        "postPitch(ctx, params) { return {f0: ctx.f0}; }}"));
        std::filesystem::create_directories(models() / "VOICE1");
    }

    void TearDown() override {
        if (saved_) {
            ::setenv(paths::portable_variable.data(), saved_->c_str(), 1);
        } else {
            ::unsetenv(paths::portable_variable.data());
        }
    }

    std::filesystem::path models() const { return data / "models"; }

    test_support::ScratchFolder data;

  private:
    std::optional<std::string> saved_;
};

// A sung note on a channel.
inline score::Note sung(std::uint64_t id, std::uint32_t start, std::uint32_t end, std::string lyric,
                        std::uint8_t channel = 0, std::uint8_t key = 60) {
    score::Note note;
    note.id = score::NoteId{id};
    note.start_tick = start;
    note.end_tick = end;
    note.midi = key;
    note.channel = score::MidiChannel{channel};
    note.lyric = std::move(lyric);
    return note;
}

// A document of those notes, next_id past them.
inline score::ScoreDocument song(std::vector<score::Note> notes) {
    score::ScoreDocument doc;
    doc.notes = std::move(notes);
    doc.next_id = doc.notes.size() + 1;
    return doc;
}

}  // namespace velmora::project::testing
