/*
 * Checks how the program starts, logs, refuses bad input and renders, partly by calling engine
 * functions in this process and partly by running the built program and reading its exit code and
 * output. The filter rows join the two ways: each value of the log variable is first resolved here
 * and then handed to a child run, whose log lines must agree. Most expected texts are matched
 * literally, so a change of wording in the program fails these tests. The render tests use small
 * test voices and check file sizes on success, and the chain of causes and the absence of output
 * on failure.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "program_run.hpp"
#include "quorvantel/cli/log_setup.hpp"
#include "quorvantel/cli/program.hpp"
#include "quorvantel/error/error.hpp"
#include "velmora/base/log.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::cli {
namespace {

namespace base = velmora::base;
namespace fs = std::filesystem;

using test::has_event;
using test::lines_of;
using test::ProgramRun;
using test::run_program_binary;

constexpr std::string_view kLabelRequired =
    "Error: a label is required unless a subcommand is used";

// A text member of a JSON object, "" when absent or no text.
std::string text_member(const velmora::json::OrderedObject& object, std::string_view key) {
    // A missing member, a member of another kind and an empty text all give "", so this suits
    // comparisons with a non-empty expected text only.
    const velmora::json::Value* value = object.find(key);
    const std::string* text = value == nullptr ? nullptr : value->as_string();
    return text == nullptr ? std::string() : *text;
}

// Restores QUORVANTEL_LOG after an in-process test changed it.
class ScopedLogVariable {
  public:
    explicit ScopedLogVariable(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("QUORVANTEL_LOG")) {
            // Copied at once, because the text getenv points to may go away when the variable is
            // changed below.
            old_ = old;
        }
        if (value) {
            setenv("QUORVANTEL_LOG", value->c_str(), 1);
        } else {
            unsetenv("QUORVANTEL_LOG");
        }
    }
    // Runs at the end of the scope even after a failed check, so later tests see the original
    // environment. The change is process-wide, so no other thread may use the environment
    // meanwhile.
    ~ScopedLogVariable() {
        if (old_) {
            setenv("QUORVANTEL_LOG", old_->c_str(), 1);
        } else {
            unsetenv("QUORVANTEL_LOG");
        }
    }

  private:
    // Empty means the variable was not set, which is not the same as set to empty text; the
    // destructor restores each as it was.
    std::optional<std::string> old_;
};

struct FilterRow {
    const char* name;
    std::optional<std::string> log;
    base::LogFilter filter;  // what the engine uses
    bool startup;            // "CLI startup" written
    bool failed;             // "CLI command failed" written
};

void PrintTo(const FilterRow& row, std::ostream* os) {
    *os << row.name;
}

base::LogFilter parsed(std::string_view text) {
    return base::LogFilter::parse(text).value();
}

std::vector<FilterRow> filter_rows() {
    // The first five rows fall back to the default filter: no variable, an unknown level, a byte
    // that UTF-8 never uses, empty text and separators alone. The others keep what was asked for:
    // warn hides the informational startup line but not the error, and quorvantel=off hides both.
    const base::LogFilter fallback = default_log_filter();
    return {
        {"Unset", std::nullopt, fallback, true, true},
        {"UnknownLevel", "quorvantel=loud", fallback, true, true},
        {"NotUtf8", "\xff", fallback, true, true},
        {"Empty", "", fallback, true, true},
        {"OnlySeparators", " , ,", fallback, true, true},
        {"BareWarn", "warn", parsed("warn"), false, true},
        {"EngineOff", "quorvantel=off", parsed("quorvantel=off"), false, false},
        {"EngineDebug", "quorvantel=debug,ort=warn", parsed("quorvantel=debug,ort=warn"), true,
         true},
    };
}

class cli_startup_filter : public ::testing::TestWithParam<FilterRow> {};

TEST_P(cli_startup_filter, LogVariable) {
    const FilterRow& row = GetParam();
    {
        // Asks the engine in this process first; the block puts the variable back before the
        // program is run, which gets its own value from row.log.
        ScopedLogVariable variable(row.log);
        EXPECT_EQ(engine_log_filter(), row.filter);
    }
    // Without a label the command fails at once, so one run covers both log events and needs no
    // voice.
    const ProgramRun run = run_program_binary({}, row.log);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    const auto lines = lines_of(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kLabelRequired);
    EXPECT_EQ(has_event(lines, "CLI startup"), row.startup) << run.err;
    EXPECT_EQ(has_event(lines, "CLI command failed"), row.failed) << run.err;
    // The two flags count as 0 or 1 on top of the final report: Unset expects 1 + 1 + 1 = 3 lines,
    // BareWarn 2 and EngineOff 1. The exact count also rules out an extra line about a value that
    // was not understood.
    EXPECT_EQ(lines.size(), 1u + row.startup + row.failed) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Rows, cli_startup_filter, ::testing::ValuesIn(filter_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(cli_startup, DefaultFilterLevels) {
    const base::LogFilter filter = default_log_filter();
    EXPECT_EQ(filter.level_for("quorvantel"), base::LevelFilter::Info);
    // A target covers the names below it after ::, while quorvantelx merely shares its letters and
    // falls to the level of the unlisted targets.
    EXPECT_EQ(filter.level_for("quorvantel::studio::ipc"), base::LevelFilter::Info);
    EXPECT_EQ(filter.level_for("ort"), base::LevelFilter::Warn);
    EXPECT_EQ(filter.level_for("quorvantelx"), base::LevelFilter::Error);
    EXPECT_EQ(filter.level_for("velmora::store"), base::LevelFilter::Error);
}

TEST(cli_startup, VersionWritesNoLog) {
    // The trace filter would let the engine's log lines through, so empty standard error shows
    // that --version ends without logging.
    const ProgramRun run = run_program_binary({"--version"}, "trace");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "quorvantel 0.1.0-beta.1\n");
    EXPECT_EQ(run.err, "");
}

TEST(cli_startup, RefusalsExitTwoWithoutLog) {
    // Argument errors exit with 2, while a command that fails after parsing exits with 1. The
    // filter is at trace, so a log line would show up in the exact comparison of standard error.
    const ProgramRun provider = run_program_binary({"--provider", "openvino", "x.lab"}, "trace");
    EXPECT_EQ(provider.code, 2);
    EXPECT_EQ(provider.out, "");
    EXPECT_EQ(provider.err,
              "error: invalid value 'openvino' for '--provider <PROVIDER>'\n"
              "  [possible values: cpu, cuda, openvino-cpu, openvino-gpu, openvino-npu, "
              "openvino-auto]\n"
              "\n"
              "  tip: a similar value exists: 'openvino-npu'\n"
              "\n"
              "For more information, try '--help'.\n");

    const ProgramRun studio = run_program_binary({"studio", "--project", "p.velmora"}, "trace");
    EXPECT_EQ(studio.code, 2);
    EXPECT_EQ(studio.out, "");
    EXPECT_EQ(studio.err,
              "error: the following required arguments were not provided:\n"
              "  --stdio\n"
              "\n"
              "Usage: quorvantel studio [OPTIONS] --stdio --project <PATH>\n"
              "\n"
              "For more information, try '--help'.\n");
}

TEST(cli_startup, JsonLines) {
    // CLICOLOR_FORCE=1 asks for colour even without a terminal, so finding no escape byte shows
    // that JSON lines stay plain regardless.
    const ProgramRun run =
        run_program_binary({"--log-format", "json"}, std::nullopt, {"CLICOLOR_FORCE=1"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    const auto lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 3u) << run.err;
    EXPECT_EQ(lines[2], kLabelRequired);

    struct Expected {
        std::string level;
        std::vector<std::string> fields;  // names in order
    };
    // The order of the names is checked too, so adding or moving a field in these log calls needs
    // a change here.
    const std::vector<Expected> expected = {
        {"INFO", {"message", "version", "process_id", "log_format"}},
        {"ERROR", {"message", "error"}},
    };
    std::vector<velmora::json::OrderedObject> fields;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto value = velmora::json::parse(lines[i], {.objects = velmora::json::Objects::Source});
        ASSERT_TRUE(value.has_value()) << lines[i];
        const auto* event = value->as_ordered_object();
        ASSERT_NE(event, nullptr);
        std::vector<std::string> keys;
        for (const auto& member : *event) {
            keys.push_back(member.first);
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "target"}));
        EXPECT_EQ(text_member(*event, "level"), expected[i].level);
        EXPECT_EQ(text_member(*event, "target"), "quorvantel");
        const velmora::json::Value* fields_value = event->find("fields");
        ASSERT_NE(fields_value, nullptr);
        const auto* event_fields = fields_value->as_ordered_object();
        ASSERT_NE(event_fields, nullptr);
        std::vector<std::string> names;
        for (const auto& member : *event_fields) {
            names.push_back(member.first);
        }
        EXPECT_EQ(names, expected[i].fields);
        fields.push_back(*event_fields);
    }
    EXPECT_EQ(text_member(fields[0], "message"), "CLI startup");
    EXPECT_EQ(text_member(fields[0], "version"), "0.1.0-beta.1");
    ASSERT_NE(fields[0].find("process_id"), nullptr);
    EXPECT_EQ(fields[0].find("process_id")->as_u64(), static_cast<std::uint64_t>(run.pid));
    EXPECT_EQ(text_member(fields[0], "log_format"), "Json");
    EXPECT_EQ(text_member(fields[1], "message"), "CLI command failed");
    EXPECT_EQ(text_member(fields[1], "error"), "a label is required unless a subcommand is used");
}

TEST(cli_startup, PrettyLines) {
    const ProgramRun run = run_program_binary({}, std::nullopt, {"CLICOLOR_FORCE=1", "TERM=xterm"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    const auto lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 3u) << run.err;
    // The version, process id and format are matched as one stretch of text, which fixes their
    // order; whatever stands before the level is left open.
    EXPECT_NE(lines[0].find(" INFO CLI startup version=\"0.1.0-beta.1\" process_id=" +
                            std::to_string(run.pid) + " log_format=\"Pretty\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("ERROR CLI command failed error="), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], kLabelRequired);
}

// In this process: the first install succeeds; a second one fails with the
// registration failure and writes nothing; a failure with causes is one
// pretty line.
TEST(cli_startup, InstallOnce) {
    // The logger is installed for the whole process, so another test in the same process that
    // installs one and expects success would fail.
    base::LogCapture first;
    ASSERT_TRUE(install_log(LogFormat::Pretty, first.writer()).has_value());
    base::LogCapture second;
    auto again = install_log(LogFormat::Json, second.writer());
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().report(),
              "could not initialise the JSON log subscriber: a process-wide logger is already "
              "installed");
    EXPECT_TRUE(first.lines().empty());
    EXPECT_TRUE(second.lines().empty());

    // Logged after the refused install, so its arrival in `first` shows that the first logger is
    // still the one in use.
    log_command_failure(base::Failure("parse label a.lab", base::Failure("no such file")));
    const auto lines = first.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The line breaks of the report are written as a backslash and an n, so an error with causes
    // cannot split the event into several lines.
    EXPECT_NE(lines[0].find("ERROR CLI command failed error=\"parse label a.lab\\n\\nCaused by:"),
              std::string::npos)
        << lines[0];
}

TEST(cli_startup, EngineErrorsBecomeChains) {
    const error::Error inner =
        error::LabelRead{"songs/a.lab", std::make_error_code(std::errc::no_such_file_or_directory)};
    const error::Error outer = error::PhraseRender{2, 10, 20, inner};
    // Three messages come from two errors: the phrase error, the label error inside it and the
    // system error code inside that, from the outside in.
    EXPECT_EQ(engine_failure(outer).messages(),
              (std::vector<std::string>{
                  outer.display(), inner.display(),
                  std::make_error_code(std::errc::no_such_file_or_directory).message()}));
}

TEST(cli_startup, HandlersFailThroughTheOutcome) {
    auto render = dispatch(Args{});
    ASSERT_FALSE(render.has_value());
    EXPECT_EQ(render.error().report(), "a label is required unless a subcommand is used");
    // Every subcommand's handler fails on an empty record. (Studio mode is
    // run as a program only: it reads this process's standard input.)
    for (Command command : {Command(TimingArgs{}), Command(PitchArgs{}), Command(PitchStudyArgs{}),
                            Command(VocodeArgs{}), Command(NpuCompileArgs{})}) {
        EXPECT_FALSE(dispatch(Args{.command = command}).has_value());
    }
}

const fs::path kTwoNotes = fs::path(QUORVANTEL_ENGINE_TEST_DATA) / "two_notes.lab";
const fs::path kVoices = VELMORA_TESTVOICE_DIR;

TEST(cli_render, WritesTheFourFilesAndSaysSo) {
    const velmora::test_support::ScratchFolder scratch;
    struct Case {
        const char* name;
        std::vector<std::string> extra;  // after the label and the model folder
        const char* voice;
        const char* stem;
    };
    // The first case takes the stem from the label's file name. The second names its own, with a
    // space, and needs --skip-timing because its voice has no timing model to load.
    for (const Case& c :
         {Case{"LabelName", {}, "basic", "two_notes"}, Case{"StemAndScoreTiming",
                                                            {"--stem", "take 2", "--skip-timing"},
                                                            "no_timing",
                                                            "take 2"}}) {
        SCOPED_TRACE(c.name);
        // Neither of these folders exists yet, so the program has to create the whole path.
        const fs::path out = scratch / c.name / "nested";
        std::vector<std::string> words = {kTwoNotes.string(), "--model-dir",
                                          (kVoices / c.voice).string(), "--output-dir",
                                          out.string()};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        const ProgramRun run = run_program_binary(words, std::nullopt);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, "wrote 280 frames and 134400 samples to " + out.string() + "\n");
        const auto lines = lines_of(run.err);
        EXPECT_TRUE(has_event(lines, "score parsed")) << run.err;
        EXPECT_TRUE(has_event(lines, "render artifacts written")) << run.err;
        // The sizes follow from the counts: 280 x 4 = 1,120 bytes of f0, 280 x 400 = 112,000 of
        // melspec, and 134,400 two-byte samples plus a 44-byte header = 268,844 for the wav.
        for (const auto& [extension, bytes] : std::vector<std::pair<std::string, std::uintmax_t>>{
                 {"f0", 1'120}, {"melspec", 112'000}, {"wav", 268'844}}) {
            const fs::path file = out / (std::string(c.stem) + "." + extension);
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_EQ(fs::file_size(file), bytes) << file;
        }
        EXPECT_TRUE(fs::exists(out / (std::string(c.stem) + ".lab")));
    }
}

TEST(cli_render, FailuresNameTheStepThatFailed) {
    const velmora::test_support::ScratchFolder scratch;
    const fs::path missing_label = scratch / "missing.lab";
    const fs::path missing_voice = scratch / "no-voice";
    // The basic voice with a pitch model that answers NaN.
    const fs::path nan_voice = scratch / "nan-voice";
    // fs::copy on a folder takes the files directly inside it; p.bin then exists already, and
    // without overwrite_existing the next call would throw.
    fs::copy(kVoices / "basic", nan_voice);
    fs::copy_file(kVoices / "variants" / "pitch_nan.bin", nan_voice / "p.bin",
                  fs::copy_options::overwrite_existing);
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string report;  // the first line of the report
    };
    // The cases get one step further each time: reading the label, loading the voice, loading its
    // timing model, rendering.
    for (const Case& c :
         {Case{"Label",
               {missing_label.string(), "--model-dir", (kVoices / "basic").string()},
               "Error: parse label " + missing_label.string()},
          Case{"Voice",
               {kTwoNotes.string(), "--model-dir", missing_voice.string()},
               "Error: load singer bundle " + missing_voice.string()},
          // Without --skip-timing the timing model is loaded too.
          Case{"TimingModel",
               {kTwoNotes.string(), "--model-dir", (kVoices / "no_timing").string()},
               "Error: load singer bundle " + (kVoices / "no_timing").string()},
          Case{"Pitch",
               {kTwoNotes.string(), "--model-dir", nan_voice.string(), "--output-dir",
                (scratch / "out").string()},
               "Error: render label through VUDAZIDE"}}) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = run_program_binary(c.words, std::nullopt);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        // The newline after the expected text makes sure the report line ends there, with the
        // causes below it.
        EXPECT_NE(run.err.find(c.report + "\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Caused by:"), std::string::npos) << run.err;
    }
    // Only the pitch case was given this folder; its render fails before anything is written, so
    // no partial output is left.
    EXPECT_FALSE(fs::exists(scratch / "out"));
}

// A score longer than the engine renders is refused as it is read, by every
// program that reads one, before anything is sized by its length.
TEST(cli_render, OverlongScoresAreRefusedWhenRead) {
    const velmora::test_support::ScratchFolder scratch;
    // A frame lasts 100,000 label units of 100 ns, or 10 ms. The last end, 900,000,006,000,000,
    // thus gives 9,000,000,060 frames, more than 32 bits can hold, so a count that wrapped would
    // show in the message.
    const fs::path huge =
        scratch.file("huge.lab",
                     "0 3000000 xx^xx-pau+a=pau/A:xx/E:xx]xx\n"
                     "3000000 900000003000000 xx^pau-a+pau=xx/A:xx/E:A4]xx\n"
                     "900000003000000 900000006000000 pau^a-pau+xx=xx/A:xx/E:xx]xx\n");
    // Ends at 100,003,000,000, which makes 1,000,030 frames or about 10,000 s, still over the
    // limit but small enough for a 32-bit count.
    const fs::path long_vowel = scratch.file("long.lab",
                                             "0 3000000 xx^xx-pau+a=pau/A:xx/E:xx]xx\n"
                                             "3000000 100003000000 xx^pau-a+pau=xx/A:xx/E:A4]xx\n");
    const std::string voice = (kVoices / "basic").string();
    const auto too_long = [](const fs::path& label, std::string_view frames) {
        return "invalid label at " + label.string() + ": score is " + std::string(frames) +
               " frames long; the longest score is 360000 frames (one hour)\n";
    };
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string report;  // the end of standard error, from "Error: " on
    };
    // The last two cases pass a good score and put the overlong label in --timed-lab, so the check
    // has to cover timed labels as well, with the report naming them as such.
    for (const Case& c : {
             Case{"Render",
                  {huge.string(), "--skip-timing", "--model-dir", voice},
                  "Error: parse label " + huge.string() + "\n\nCaused by:\n    " +
                      too_long(huge, "9000000060")},
             Case{"RenderTenThousandSeconds",
                  {long_vowel.string(), "--model-dir", voice},
                  "Error: parse label " + long_vowel.string() + "\n\nCaused by:\n    " +
                      too_long(long_vowel, "1000030")},
             Case{"Pitch",
                  {"pitch", "--score-lab", kTwoNotes.string(), "--timed-lab", huge.string(),
                   "--output", (scratch / "f0").string(), "--model-dir", voice},
                  "Error: parse timed label " + huge.string() + "\n\nCaused by:\n    " +
                      too_long(huge, "9000000060")},
             Case{"PitchStudy",
                  {"pitch-study", kTwoNotes.string(), "--timed-lab", huge.string(), "--output-dir",
                   (scratch / "study").string(), "--model-dir", voice},
                  "Error: parse timed label " + huge.string() + "\n\nCaused by:\n    " +
                      too_long(huge, "9000000060")},
         }) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        const ProgramRun run = run_program_binary(c.words, std::nullopt);
        // Refused before anything is sized: a render of the long vowel takes
        // minutes, while starting the sanitized program on a busy machine can
        // itself take more than a second.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.out, "");
        const std::size_t report = run.err.rfind("Error: ");
        ASSERT_NE(report, std::string::npos) << run.err;
        EXPECT_EQ(run.err.substr(report), c.report);
    }
    // The refusal has to come before the output file is opened or the study folder made.
    EXPECT_FALSE(fs::exists(scratch / "f0"));
    EXPECT_FALSE(fs::exists(scratch / "study"));
}

}  // namespace
}  // namespace quorvantel::cli
