/*
 * Checks which file filters the dialogs offer, which score format a path's extension selects, how
 * ZenityHost turns a request into a process run and the run's result into an answer, and how the
 * scripted fake host replies. Apart from the missing-helper case, the zenity cases run a small
 * shell script as the helper: host() hands it the wanted output and exit status, the script writes
 * its arguments to a file, and recorded() reads them back. A check of the arguments therefore has
 * to come before the next call, which overwrites that file.
 */
#include "velmora/workers/worker_host.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "velmora/test_support/process_log.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/workers/dialog_pick.hpp"
#include "velmora/workers/import_hint.hpp"
#include "velmora/workers/testing/fake_worker_host.hpp"
#include "velmora/workers/zenity_host.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

DialogFilter filter(std::string name, Strings extensions) {
    return {std::move(name), std::move(extensions)};
}

TEST(WorkerHostPicks, FixedSetsAndPluginFallbacks) {
    struct Case {
        FixedDialog dialog;
        std::vector<DialogFilter> filters;
    };
    const DialogFilter preset = filter("Velmora F0 FX preset", {"f0fxp.ron"});
    const DialogFilter project = filter("Velmora project", {"velmora"});
    const std::vector<Case> cases = {
        {FixedDialog::LoadF0FxPreset, {preset}},
        {FixedDialog::SaveF0FxPreset, {preset}},
        {FixedDialog::OpenProject,
         {project, filter("Legacy Velmora RON", {"velmora.ron", "ron"}),
          filter("Legacy JSON", {"velmora.json", "json"})}},
        {FixedDialog::ChooseScore, {filter("Score", {"mid", "midi", "musicxml", "xml"})}},
        {FixedDialog::ImportReference, {filter("Reference audio", {"wav", "flac"})}},
        {FixedDialog::SaveProject, {project}},
        {FixedDialog::ExportLabels, {filter("Sinsy full-context lab", {"lab"})}},
        {FixedDialog::ExportVoiceStems, {filter("Wave audio", {"wav"})}},
    };
    // The enumerator's number is printed on failure, since the filters alone don't tell which
    // dialog's row was being checked.
    for (const Case& c : cases) {
        EXPECT_EQ(DialogPick::fixed(c.dialog).filters, c.filters) << static_cast<int>(c.dialog);
    }

    // An empty name becomes "Plugin format", and an empty extension list becomes one default that
    // depends on the direction: bin for import, txt for export.
    const Strings none;
    EXPECT_EQ(DialogPick::plugin_format(PluginDialog::Import, "", none).filters,
              std::vector{filter("Plugin format", {"bin"})});
    EXPECT_EQ(DialogPick::plugin_format(PluginDialog::Export, "", none).filters,
              std::vector{filter("Plugin format", {"txt"})});
    // Extensions are judged one by one: "x y" and "../x" are dropped, while "tar.gz" stays despite
    // its inner dot. The bar in the name turns into "¦" because zenity splits a filter argument at
    // "|" into name and patterns.
    const Strings given{"ust", "x y", "../x", "tar.gz"};
    EXPECT_EQ(DialogPick::plugin_format(PluginDialog::Import, "A|B", given).filters,
              std::vector{filter("A¦B", {"ust", "tar.gz"})});
    // With no usable extension left, the export default txt applies, but the given name is kept.
    const Strings unusable{"x y", ""};
    EXPECT_EQ(DialogPick::plugin_format(PluginDialog::Export, "Mine", unusable).filters,
              std::vector{filter("Mine", {"txt"})});
}

TEST(WorkerHostHints, ExtensionPicksTheFormat) {
    struct Case {
        fs::path path;
        bool musicxml;
    };
    // Case is ignored, and whatever is not musicxml or xml gives Midi, a missing extension
    // included. ".xml" belongs there because std::filesystem treats a leading dot as part of the
    // stem, so its extension is empty. The 0xff row covers an extension that is not valid UTF-8.
    const std::vector<Case> cases = {
        {"/scores/Score.MusicXML", true},
        {"song.XML", true},
        {"song.mid", false},
        {"song", false},
        {"song.", false},
        {".xml", false},
        {"..", false},
        {"song.x\xff", false},
        {"/a/b/song.midi", false},
    };
    for (const Case& c : cases) {
        const auto hint = import_hint_for_path(c.path);
        if (c.musicxml) {
            EXPECT_TRUE(std::holds_alternative<im_export::FormatHint::MusicXml>(hint)) << c.path;
        } else {
            EXPECT_TRUE(std::holds_alternative<im_export::FormatHint::Midi>(hint)) << c.path;
        }
    }
}

// A helper that records its arguments, one a line, then prints $ANSWER and
// exits with $STATUS.
class WorkerHostZenity : public ::testing::Test {
  protected:
    WorkerHostZenity() {
        // The record is emptied before the loop, so it holds the arguments of the latest run only.
        // The answer is printed without an added line feed, which leaves each case to decide
        // whether the output ends in one.
        script_ = scratch_.file("zenity",
                                "#!/bin/sh\n"
                                ": > \"$RECORD\"\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$RECORD\"; done\n"
                                "printf '%s' \"$ANSWER\"\n"
                                "exit \"$STATUS\"\n");
        ::chmod(script_.c_str(), 0755);
    }

    ZenityHost host(const std::string& answer = "/picked/file\n", int status = 0) const {
        return ZenityHost(script_, {"RECORD=" + record_.string(), "ANSWER=" + answer,
                                    "STATUS=" + std::to_string(status)});
    }

    // Gives one element per line, so an argument that itself contained a line feed would come back
    // as several.
    Strings recorded() const {
        std::ifstream in(record_);
        Strings lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    test_support::ScratchFolder scratch_;
    fs::path script_;
    // Initialized from scratch_, so it must stay declared after it: members are initialized in
    // declaration order.
    fs::path record_ = scratch_ / "record";
};

TEST_F(WorkerHostZenity, EachDialogsArguments) {
    auto zenity = host();
    // The helper printed "/picked/file\n"; the line feed that ends the output is not part of the
    // path.
    EXPECT_EQ(zenity.pick_file(DialogPick::fixed(FixedDialog::OpenProject)), "/picked/file");
    EXPECT_EQ(recorded(), (Strings{"--file-selection", "--file-filter=Velmora project | *.velmora",
                                   "--file-filter=Legacy Velmora RON | *.velmora.ron *.ron",
                                   "--file-filter=Legacy JSON | *.velmora.json *.json"}));

    EXPECT_TRUE(zenity.save_file(DialogPick::fixed(FixedDialog::ExportLabels), "song.lab"));
    EXPECT_EQ(recorded(), (Strings{"--file-selection", "--save", "--filename=song.lab",
                                   "--file-filter=Sinsy full-context lab | *.lab"}));

    EXPECT_TRUE(zenity.pick_folder());
    EXPECT_EQ(recorded(), (Strings{"--file-selection", "--directory"}));

    // --no-markup makes zenity show "&" and "<" literally instead of reading the text as Pango
    // markup.
    EXPECT_TRUE(zenity.confirm("Overwrite?", "a & b <c>"));
    EXPECT_EQ(recorded(), (Strings{"--question", "--no-markup", "--title=Overwrite?",
                                   "--text=a & b <c>", "--ok-label=OK", "--cancel-label=Cancel"}));

    const Strings extensions{"x y", "ust"};
    EXPECT_TRUE(
        zenity.pick_file(DialogPick::plugin_format(PluginDialog::Import, "A|B", extensions)));
    EXPECT_EQ(recorded(), (Strings{"--file-selection", "--file-filter=A¦B | *.ust"}));
}

TEST_F(WorkerHostZenity, OnlyExitZeroAnswers) {
    struct Case {
        std::string answer;
        int status;
        std::optional<fs::path> picked;
    };
    // The exit status outranks the output: "/a" is printed with status 1 or 5 and still counts as
    // no pick. Spaces and "&" in a path survive, and the final line feed is optional.
    const std::vector<Case> cases = {
        {"/a/b c&d.velmora\n", 0, "/a/b c&d.velmora"},
        {"/no/final/feed", 0, "/no/final/feed"},
        {"/a\n", 1, std::nullopt},
        {"/a\n", 5, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host(c.answer, c.status).pick_folder(), c.picked) << c.status;
    }
    EXPECT_FALSE(host("", 1).confirm("t", "x"));
}

TEST_F(WorkerHostZenity, MissingHelperIsADismissalWithAWarning) {
    // Only warnings and above from "velmora" are let through, and lines left from earlier are
    // taken out first, so the count below covers just the two calls on the missing helper.
    const base::LogFilter filter(base::LevelFilter::Off, {{"velmora", base::LevelFilter::Warn}});
    base::LogCapture& log = test_support::process_log(filter);
    (void)test_support::take_json_lines(log);
    ZenityHost missing(scratch_ / "no-such-helper", {});
    EXPECT_EQ(missing.pick_file(DialogPick::fixed(FixedDialog::ChooseScore)), std::nullopt);
    EXPECT_FALSE(missing.confirm("t", "x"));
    const auto lines = test_support::take_json_lines(log);
    // One warning per failed call; the assertion also guards the index below.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(*lines[0].find("level")->as_string(), "WARN");
}

TEST(WorkerHostFake, AnswersFromItsScriptAndRecordsCalls) {
    using testing::FakeAnswer;
    using testing::HostCall;
    // One script serves all kinds of call, so its order must match the order of the calls below.
    testing::FakeWorkerHost fake(
        {FakeAnswer::chosen("/x.mid"), FakeAnswer::dismissed(), FakeAnswer::confirmed(true)});
    const DialogPick score = DialogPick::fixed(FixedDialog::ChooseScore);
    EXPECT_EQ(fake.pick_file(score), "/x.mid");
    EXPECT_EQ(fake.save_file(score, "y.mid"), std::nullopt);
    EXPECT_TRUE(fake.confirm("T", "text"));
    EXPECT_EQ(fake.pick_folder(), std::nullopt);  // past the script
    EXPECT_EQ(fake.calls(), (std::vector<HostCall>{
                                {HostCall::Kind::PickFile, score, "", "", ""},
                                {HostCall::Kind::SaveFile, score, "y.mid", "", ""},
                                {HostCall::Kind::Confirm, {}, "", "T", "text"},
                                {HostCall::Kind::PickFolder, {}, "", "", ""},
                            }));
}

}  // namespace
}  // namespace velmora::workers
