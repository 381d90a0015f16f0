// The `pitch-study` command run as a program on the test voice: the engine's
// two-note label as the score label, and timed labels that t.bin of the same
// voice writes for it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quorvantel/output/output.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/timing_model.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace quorvantel::cli {
namespace {

namespace fs = std::filesystem;

const fs::path kVoice = fs::path(VELMORA_TESTVOICE_DIR) / "basic";
const fs::path kSong = fs::path(QUORVANTEL_ENGINE_TEST_DATA) / "two_notes.lab";

struct ProgramRun {
    // Stays -1 when the shell cannot be started, so a check for 0 or 1 fails.
    int code = -1;
    std::string out;
    std::string err;
};

// Makes one shell word: inside single quotes the shell takes each character literally except the
// quote itself, so a quote closes the text, adds an escaped quote and opens it again. For example,
// it's becomes 'it'\''s', and an empty word becomes '' instead of vanishing.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (const char c : word) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Reads the bytes unchanged, so two files can be compared exactly. A file that cannot be opened
// also reads as empty text, so comparing two results proves something only if one is known to be
// non-empty.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the built program in `folder` with `words` after the command name,
// the log as JSON lines on standard error.
ProgramRun run_in(const fs::path& folder, const std::vector<std::string>& words) {
    // A popen pipe opened for reading carries standard output only, so standard error goes through
    // a file that each run in the same folder overwrites.
    const fs::path err = folder / "stderr.txt";
    // The cd lets relative names such as song.lab, and the default output folder, resolve inside
    // `folder`; with && the program is not started when the cd fails.
    std::string command = "cd " + quoted(folder.string()) + " && " + quoted(QUORVANTEL_PROGRAM) +
                          " --log-format json pitch-study";
    for (const std::string& word : words) {
        command += " " + quoted(word);
    }
    command += " 2>" + quoted(err.string());
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t got = 0;
    // Reads to the end of the stream before pclose; closing the pipe early could stop the program
    // in the middle of its output.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = read_all(err);
    return run;
}

// Counts newline characters, so a last line without one is not counted.
std::size_t line_count(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// The fields of the logged event with `message`, as "name=value" texts in
// their order (texts unquoted, numbers in decimal); empty when it is missing.
std::vector<std::string> event_fields(const std::string& log, std::string_view message) {
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) {
            end = log.size();
        }
        auto line = velmora::json::parse(std::string_view(log).substr(start, end - start),
                                         {.objects = velmora::json::Objects::Source});
        start = end + 1;
        // Lines that are not JSON objects, such as the plain report that ends a failed run, are
        // passed over instead of failing the test.
        if (!line || line->as_ordered_object() == nullptr) {
            continue;
        }
        const velmora::json::Value* fields = line->as_ordered_object()->find("fields");
        if (fields == nullptr || fields->as_ordered_object() == nullptr) {
            continue;
        }
        std::vector<std::string> found;
        // The message may stand anywhere among the fields, so the others are collected first and
        // thrown away if the event turns out not to match.
        bool matches = false;
        for (const auto& [name, value] : *fields->as_ordered_object()) {
            if (name == "message") {
                matches = value.as_string() != nullptr && *value.as_string() == message;
            } else if (value.as_u64()) {
                // Unsigned integers and texts are kept; a field of another kind, such as a
                // boolean, leaves no trace in the result.
                found.push_back(std::string(name) + "=" + std::to_string(*value.as_u64()));
            } else if (value.as_string() != nullptr) {
                found.push_back(std::string(name) + "=" + std::string(*value.as_string()));
            }
        }
        if (matches) {
            return found;
        }
    }
    return {};
}

std::vector<std::string> voice_args() {
    return {"--model-dir", kVoice.string()};
}

std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// A scratch folder holding song.lab, the timed label t.bin writes for it as
// t.lab, and long.lab: t.lab with its last label 0.5 s longer.
class pitch_study_e2e : public testing::Test {
  protected:
    // googletest calls this once for a suite, before its first test. The refusal suite inherits
    // it, so it runs again there, and emplace makes a new folder after TearDownTestSuite dropped
    // the old one.
    static void SetUpTestSuite() {
        folder_ = scratch_.emplace().path();
        fs::copy_file(kSong, folder_ / "song.lab");

        auto score = score::Score::from_lab_file(kSong);
        ASSERT_TRUE(score.has_value());
        auto model =
            synthesis::TimingModel::load(kVoice, onnx::LoadOptions(1, onnx::ComputeProvider::Cpu));
        ASSERT_TRUE(model.has_value()) << model.error().display();
        auto timed = model->infer(*score);
        ASSERT_TRUE(timed.has_value()) << timed.error().display();
        timed_frames_ = score::frame_geometry(timed->acoustic_labels)->frame_count;
        untimed_frames_ = score::frame_geometry(score->acoustic_labels)->frame_count;
        ASSERT_TRUE(output::write_score_lab(folder_ / "t.lab", *timed).has_value());

        std::vector<score::Label> longer = timed->labels;
        // Label times count units of 100 ns, so 5,000,000 of them make 0.5 s. Moving only the last
        // end leaves the other boundaries as they were.
        longer.back().end += 5'000'000;
        ASSERT_TRUE(output::write_built(output::kTimingLabelKind, folder_ / "long.lab",
                                        output::timing_lab_bytes(longer))
                        .has_value());
    }

    static void TearDownTestSuite() { scratch_.reset(); }

    // The tests of a suite share this folder, so the successful runs write to output folders of
    // their own: pitch-study, first, second and long.
    static std::optional<velmora::test_support::ScratchFolder> scratch_;
    static fs::path folder_;
    static std::size_t timed_frames_;
    static std::size_t untimed_frames_;
};

std::optional<velmora::test_support::ScratchFolder> pitch_study_e2e::scratch_;
fs::path pitch_study_e2e::folder_;
std::size_t pitch_study_e2e::timed_frames_ = 0;
std::size_t pitch_study_e2e::untimed_frames_ = 0;

TEST_F(pitch_study_e2e, WritesEveryObservationTheTableAndTheChart) {
    // Two trials, each with default and seeded randomness on timed and untimed labels, make 2 x 2
    // x 2 = 8 observations. Without --output-dir the files go to pitch-study in the current
    // folder.
    const ProgramRun run = run_in(
        folder_,
        with({"song.lab", "--timed-lab", "t.lab", "--trials", "2", "--jobs", "2"}, voice_args()));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "wrote 8 pitch observations to pitch-study\n");
    EXPECT_EQ(event_fields(run.err, "pitch study inputs parsed"),
              (std::vector<std::string>{"score_labels=6", "timed_labels=6", "trials=2", "jobs=2"}))
        << run.err;
    EXPECT_EQ(event_fields(run.err, "pitch study artifacts written"),
              (std::vector<std::string>{"output_dir=pitch-study", "observations=8"}))
        << run.err;

    const fs::path out = folder_ / "pitch-study";
    EXPECT_EQ(read_all(out / "score.lab"), read_all(kSong));
    EXPECT_EQ(read_all(out / "timed.lab"), read_all(folder_ / "t.lab"));
    for (const char* randomness : {"default", "seeded"}) {
        for (const char* trial : {"00", "01"}) {
            const std::string name = std::string("p-") + randomness + "-";
            // A track holds four bytes per frame, so its file size gives its frame count.
            EXPECT_EQ(fs::file_size(out / (name + "timed-" + trial + ".f0")), 4 * timed_frames_);
            EXPECT_EQ(fs::file_size(out / (name + "untimed-" + trial + ".f0")),
                      4 * untimed_frames_);
        }
    }
    // Each timing has four tracks (two kinds of randomness by two trials), and each frame of a
    // track takes one line, with a single line more for the whole table.
    EXPECT_EQ(line_count(read_all(out / "pitch-study.tsv")),
              1 + 4 * (timed_frames_ + untimed_frames_));
    // The parser raises on malformed XML, which makes Python exit with a non-zero code. The path
    // travels as an argument, so it needs quoting for the shell only.
    const std::string parse = quoted(VELMORA_PYTHON3) +
                              " -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' " +
                              quoted((out / "pitch-study.svg").string());
    EXPECT_EQ(std::system(parse.c_str()), 0);
}

TEST_F(pitch_study_e2e, SeededTracksRepeatAcrossRuns) {
    const auto args = with({"song.lab", "--timed-lab", "t.lab", "--trials", "1"}, voice_args());
    ASSERT_EQ(run_in(folder_, with(args, {"--output-dir", "first"})).code, 0);
    // The second run also sets --jobs, so the seeded track has to match whatever number of jobs
    // the first run used by default.
    ASSERT_EQ(run_in(folder_, with(args, {"--output-dir", "second", "--jobs", "3"})).code, 0);
    const std::string first = read_all(folder_ / "first" / "p-seeded-timed-00.f0");
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, read_all(folder_ / "second" / "p-seeded-timed-00.f0"));
}

TEST_F(pitch_study_e2e, TimedLabelLongerThanTheScoreStillCharts) {
    // One trial gives 1 x 2 x 2 = 4 observations.
    const ProgramRun run = run_in(folder_, with({"song.lab", "--timed-lab", "long.lab", "--trials",
                                                 "1", "--output-dir", "long"},
                                                voice_args()));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "wrote 4 pitch observations to long\n");
    const std::string svg = read_all(folder_ / "long" / "pitch-study.svg");
    EXPECT_TRUE(svg.starts_with("<svg ")) << svg;
    EXPECT_TRUE(svg.ends_with("</svg>")) << svg;
}

struct Refusal {
    const char* name;
    std::vector<std::string> words;
    std::string report;  // the end of standard error, from "Error: " on

    friend void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }
};

class pitch_study_e2e_refusals : public pitch_study_e2e,
                                 public testing::WithParamInterface<Refusal> {};

TEST_P(pitch_study_e2e_refusals, FailWithTheirChainAndWriteNothing) {
    const Refusal& refusal = GetParam();
    // Shared by the cases: it stays absent as long as each refusal comes before any output is
    // made, so one bad case can make later ones fail too.
    const fs::path output = folder_ / "refused";
    const ProgramRun run =
        run_in(folder_, with(with(refusal.words, {"--output-dir", output.string()}), voice_args()));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    // Log lines come before the report, so the last "Error: " marks where it starts; the
    // comparison then covers everything to the end of the output.
    const std::size_t report = run.err.rfind("Error: ");
    ASSERT_NE(report, std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(report), refusal.report);
    EXPECT_FALSE(fs::exists(output));
}

// The first three cases name none.lab, which the set-up does not create, so the option check has
// to come before a label is read. The last one gets as far as the study: at 480 samples per frame,
// sample 48,000,000 is frame 100,000, beyond the end of the song.
INSTANTIATE_TEST_SUITE_P(
    , pitch_study_e2e_refusals,
    testing::Values(
        Refusal{"StartWithoutEnd",
                {"none.lab", "--timed-lab", "none.lab", "--sample-start", "100"},
                "Error: --sample-start and --sample-end must be supplied together\n"},
        Refusal{"EndWithoutStart",
                {"none.lab", "--timed-lab", "none.lab", "--sample-end", "100"},
                "Error: --sample-start and --sample-end must be supplied together\n"},
        Refusal{
            "StartAfterEnd",
            {"none.lab", "--timed-lab", "none.lab", "--sample-start", "200", "--sample-end", "100"},
            "Error: --sample-start 200 is after --sample-end 100\n"},
        Refusal{"WindowPastTheLastPhrase",
                {"song.lab", "--timed-lab", "t.lab", "--trials", "1", "--sample-start", "48000000",
                 "--sample-end", "48000480"},
                "Error: run pitch-only timing study\n\nCaused by:\n    invalid timing: acoustic "
                "frame 100000 lies outside the full track\n"}),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvantel::cli
