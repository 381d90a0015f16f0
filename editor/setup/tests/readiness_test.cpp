/*
 * Checks readiness(), which looks on disk for a runtime library and a voice folder, and
 * should_open(), which is true while either of the two is lacking. Each test builds a
 * SetupFixture, places files or edits settings and catalogues, and only then calls readiness(),
 * because the result is a value that does not follow later changes. Two tests go on to
 * initial_state() and wizard_view() to see what the wizard first shows and what an empty catalogue
 * leaves of it.
 */
#include "velmora/setup/readiness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/runtime/install.hpp"
#include "velmora/setup/setup_state.hpp"
#include "velmora/setup/wizard_view.hpp"
#include "velmora/test_support/odd_files.hpp"

namespace velmora::setup {
namespace {

namespace fs = std::filesystem;
using fixture::SetupFixture;

TEST(SetupReadiness, NothingInstalledOpensOnWelcomeWithTheDefaultVoiceTicked) {
    SetupFixture f;
    const SetupReadiness found = readiness(f.settings, f.models, f.runtimes);
    EXPECT_EQ(found, SetupReadiness{});
    EXPECT_TRUE(should_open(found));

    SetupState state = initial_state(f.models);
    EXPECT_EQ(state.step, SetupStep::Welcome);
    // B stands second in the fixture's catalogue, so it is the default flag that picks it here and
    // not its position.
    EXPECT_EQ(state.selected_models, std::set<std::string>{"B"});
    const WizardView view = wizard_view(state, f.frame());
    EXPECT_EQ(view.header[0], (HeaderEntry{"1  Welcome", true}));
    for (std::size_t i = 1; i < view.header.size(); ++i) {
        EXPECT_FALSE(view.header[i].current) << i;
    }

    // Without a model marked default, the first model is the default.
    f.models.models[1].is_default = false;
    EXPECT_EQ(initial_state(f.models).selected_models, std::set<std::string>{"A"});
}

TEST(SetupReadiness, WhatIsFound) {
    struct Case {
        const char* name;
        // Runs on a fresh fixture before readiness(), so a case may change files, settings and
        // catalogues alike.
        std::function<void(SetupFixture&)> given;
        // Expected, relative to the scratch folder; empty for none.
        std::string runtime;
        std::string model;
    };
    const Case cases[] = {
        {"a runtime and the complete default voice",
         [](SetupFixture& f) {
             f.place_runtime();
             // A is complete too and comes earlier in the catalogue, so expecting models/B shows
             // that the default voice wins over catalogue order.
             f.install_voice("B");
             f.install_voice("A");
         },
         "runtimes/onnxruntime/libonnxruntime.so", "models/B"},
        {"a runtime only", [](SetupFixture& f) { f.place_runtime(); },
         "runtimes/onnxruntime/libonnxruntime.so", ""},
        {"a voice only", [](SetupFixture& f) { f.install_voice("B"); }, "", "models/B"},
        {"the default incomplete: the first complete voice in catalogue order",
         [](SetupFixture& f) {
             // Three of the four parts leave B incomplete. D is installed before C, yet C is
             // expected, since the order of the catalogue counts and not the order on disk.
             f.install_voice("B", "1.0.0", 3);
             f.install_voice("D");
             f.install_voice("C");
         },
         "", "models/C"},
        {"a voice at another version is not complete",
         [](SetupFixture& f) { f.install_voice("A", "0.9.0"); }, "", ""},
        {"a loose library counts as a runtime", [](SetupFixture& f) { f.place_loose_runtime(); },
         "runtimes/libonnxruntime.so", ""},
        {"the library of the active id only, else the loose one",
         [](SetupFixture& f) {
             // The settings keep their default active id here, so the cuda folder is passed over
             // and the search falls back to the loose library.
             f.place_runtime("onnxruntime-cuda");
             f.place_loose_runtime();
         },
         "runtimes/libonnxruntime.so", ""},
        {"another active id",
         [](SetupFixture& f) {
             f.place_runtime("onnxruntime-cuda");
             f.settings.active_runtime = "onnxruntime-cuda";
         },
         "runtimes/onnxruntime-cuda/libonnxruntime.so", ""},
        {"folder texts are used as stored, not trimmed",
         [](SetupFixture& f) {
             f.place_runtime();
             f.install_voice("B");
             // One added space makes each text name a different folder, so neither the runtime nor
             // the voice is found although both are on disk.
             f.settings.models_directory += " ";
             f.settings.runtime_directory = " " + f.settings.runtime_directory;
         },
         "", ""},
        {"an empty catalogue finds no model",
         [](SetupFixture& f) {
             // B's files stay on disk. Voices are looked up through catalogue entries, so a folder
             // without an entry is not picked up.
             f.install_voice("B");
             f.models.models.clear();
         },
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture f;
        c.given(f);
        const SetupReadiness found = readiness(f.settings, f.models, f.runtimes);
        // The scratch path exists only once the fixture does, so the table holds relative texts.
        // An empty text must become nullopt, because a path built from it would be a present value
        // and never equal a result of none.
        const auto expect = [&](const std::string& relative) -> std::optional<fs::path> {
            if (relative.empty()) {
                return std::nullopt;
            }
            return f.dir / relative;
        };
        EXPECT_EQ(found.runtime_library, expect(c.runtime));
        EXPECT_EQ(found.model_folder, expect(c.model));
        EXPECT_EQ(should_open(found), c.runtime.empty() || c.model.empty());
    }
}

// A voice's info.toml and a runtime's velmora-runtime.toml that are no
// regular file, or larger than their caps, answer at once, as if the file
// could not be read: the voice names no version, the runtime record is
// absent. The check runs on every frame; a FIFO there froze the window.
TEST(SetupReadiness, OddInformationFilesAnswerAtOnce) {
    struct Odd {
        std::string what;
        std::function<void(const fs::path&)> place;
    };
    // Captured by reference in the lambdas below, so it has to outlive the loop that runs them.
    test_support::OddFiles odd;
    std::vector<Odd> cases;
    for (const test_support::OddCase& c : test_support::odd_cases()) {
        // c is copied because the lambda runs in a later loop; that way nothing hangs on how long
        // the list from odd_cases() lives.
        cases.push_back({c.name(), [&odd, c](const fs::path& path) { odd.place(path, c); }});
    }
    // Read whole, the text would name the version the catalogue wants.
    cases.push_back({"a file over the cap", [](const fs::path& path) {
                         // The version line is 18 bytes and the comment line adds the cap plus 3,
                         // so the file ends up 21 bytes over kMaxInfoFileBytes.
                         std::string text = "version = \"1.0.0\"\n";
                         text += "# " + std::string(models::kMaxInfoFileBytes, '#') + "\n";
                         ASSERT_TRUE(base::write_file(path, text));
                     }});
    // The baseline: a runtime folder with the library and no record at all. An odd record must
    // give the same answer as this one.
    SetupFixture unrecorded;
    unrecorded.place_runtime();
    const SetupReadiness without_record =
        readiness(unrecorded.settings, unrecorded.models, unrecorded.runtimes);
    for (const Odd& c : cases) {
        SCOPED_TRACE(c.what);
        SetupFixture f;
        // All four parts are in place, so the odd file put at the path of info.toml is the one
        // reason for the voice not to count.
        const fs::path voice = f.install_voice("B");
        c.place(voice / models::kInfoFile);
        f.place_runtime();
        // Comes after place_runtime(), which leaves the runtime's folder in place for the odd
        // record to go into.
        c.place(f.runtimes_dir() / "onnxruntime" / runtime::install::kMetadataFile);
        SetupReadiness found;
        test_support::answers_within(std::chrono::seconds(1), "readiness with " + c.what,
                                     [&] { found = readiness(f.settings, f.models, f.runtimes); });
        EXPECT_EQ(found.model_folder, std::nullopt);
        EXPECT_EQ(models::inspect_model_path(voice).version, std::nullopt);
        // Compares presence and not paths, since the two fixtures have different scratch folders.
        EXPECT_EQ(found.runtime_library.has_value(), without_record.runtime_library.has_value());
    }
}

TEST(SetupReadiness, OnboardingSeenPlaysNoPart) {
    for (const bool seen : {false, true}) {
        SCOPED_TRACE(seen);
        SetupFixture f;
        f.settings.onboarding_seen = seen;
        f.place_runtime();
        EXPECT_TRUE(should_open(readiness(f.settings, f.models, f.runtimes)));
        f.install_voice("B");
        // With the voice added both halves are found, so the answer flips to false for either
        // value of the flag.
        EXPECT_FALSE(should_open(readiness(f.settings, f.models, f.runtimes)));
    }
}

TEST(SetupReadiness, AnEmptyCatalogueSelectsNothingAndOffersNothing) {
    SetupFixture f;
    f.models.models.clear();
    SetupState state = initial_state(f.models);
    EXPECT_TRUE(state.selected_models.empty());
    // initial_state() starts on Welcome. The step is set by hand because std::get below throws if
    // the body belongs to another step.
    state.step = SetupStep::Voices;
    const WizardView view = wizard_view(state, f.frame());
    const auto& voices = std::get<VoicesView>(view.body);
    EXPECT_TRUE(voices.rows.empty());
    EXPECT_EQ(voices.pending, 0U);
    EXPECT_FALSE(voices.download_enabled);
    EXPECT_FALSE(voices.terms.has_value());
    EXPECT_FALSE(view.navigation.forward_enabled);
}

}  // namespace
}  // namespace velmora::setup
