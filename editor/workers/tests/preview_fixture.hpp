#pragma once

// The data folder the preview tests plan against: VELMORA_PORTABLE_DIR names
// a scratch folder with lang.vi.test under "plugins" and a copy of the basic
// test voice as "models/VOICE1"; the document sings two notes on channel 0
// with that voice.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "velmora/paths/app_paths.hpp"
#include "velmora/score/document.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"

namespace velmora::workers::testing {

class PreviewFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* before = std::getenv(paths::portable_variable.data());
        if (before != nullptr) {
            saved_ = before;
        }
        ASSERT_EQ(::setenv(paths::portable_variable.data(), data.path().c_str(), 1), 0);
        auto installed = testlang::install(data / "plugins");
        ASSERT_TRUE(installed) << installed.error().message();
        std::filesystem::create_directories(voice());
        for (const char* file : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
            std::filesystem::copy_file(
                std::filesystem::path(VELMORA_TESTVOICE_DIR) / "basic" / file, voice() / file);
        }
    }

    void TearDown() override {
        if (saved_) {
            ::setenv(paths::portable_variable.data(), saved_->c_str(), 1);
        } else {
            ::unsetenv(paths::portable_variable.data());
        }
    }

    std::filesystem::path voice() const { return data / "models" / "VOICE1"; }

    static std::shared_ptr<const score::ScoreDocument> two_notes() {
        score::ScoreDocument doc;
        for (std::uint64_t id : {1, 2}) {
            score::Note note;
            note.id = score::NoteId{id};
            note.start_tick = static_cast<std::uint32_t>((id - 1) * 480);
            note.end_tick = static_cast<std::uint32_t>(id * 480);
            note.midi = static_cast<std::uint8_t>(58 + 2 * id);
            note.lyric = "la";
            doc.notes.push_back(note);
        }
        doc.next_id = 3;
        doc.casts[0].model_path = "VOICE1";
        return std::make_shared<const score::ScoreDocument>(std::move(doc));
    }

    test_support::ScratchFolder data;

  private:
    std::optional<std::string> saved_;
};

}  // namespace velmora::workers::testing
