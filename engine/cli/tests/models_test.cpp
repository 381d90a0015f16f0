// The single-stage commands on the generated test voice: what each loads,
// runs and writes, and the step each failure is reported under.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "command_support.hpp"
#include "program_run.hpp"
#include "quorvantel/cli/program.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::cli {
namespace {

namespace base = velmora::base;
namespace fs = std::filesystem;
using test::captured_log;
using test::ScratchFolder;
using test::take_event_fields;
using test::text_field;

const fs::path kVoices = VELMORA_TESTVOICE_DIR;
const fs::path kTwoNotes = fs::path(QUORVANTEL_ENGINE_TEST_DATA) / "two_notes.lab";

// The two-note score with other timings (300 frames instead of 280) and other
// notes (C4 and G4 for A4 and E5): what a timed label may change and the
// pitch command must not read from it.
constexpr std::string_view kRetimedNotes =
    "0 2000000 xx^xx-pau+m=a/A:xx/E:xx]xx\n"
    "2000000 3000000 xx^pau-m+a=s/A:xx/E:C4]xx\n"
    "3000000 16000000 pau^m-a+s=a/A:xx/E:C4]xx\n"
    "16000000 17000000 m^a-s+a=pau/A:xx/E:G4]xx\n"
    "17000000 27000000 a^s-a+pau=xx/A:xx/E:G4]xx\n"
    "27000000 30000000 s^a-pau+xx=xx/A:xx/E:xx]xx\n";

// Binary mode keeps newlines and sample bytes unchanged, which the byte-for-byte comparisons need.
// A file that cannot be opened reads as an empty string rather than raising an error.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Treats the bytes as raw 4-byte floats in host order, so 1200 bytes become 300 values; a
// remainder of one to three bytes is dropped. Copying with memcpy avoids reading floats through a
// char pointer that may be misaligned.
std::vector<float> floats_of(const std::string& bytes) {
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// Fields other than the folder keep their defaults. The test without a runtime relies on this,
// since no library path is passed explicitly.
ModelArgs voice(const fs::path& folder) {
    return ModelArgs{.model_dir = folder};
}

// The basic voice's files in `to`, with `pitch` as its p.bin.
void copy_voice(const fs::path& to, const fs::path& pitch) {
    // `to` must already exist and hold none of these files, because copy_file without options
    // throws when the target is present.
    for (const char* file : {"info.toml", "t.bin", "s.bin", "v.bin"}) {
        fs::copy_file(kVoices / "basic" / file, to / file);
    }
    // p.bin is absent from the list above for the same reason: if the basic one were copied first,
    // this call would find its target taken and throw.
    fs::copy_file(pitch, to / "p.bin");
}

// Unsets an environment variable while alive.
class UnsetEnvironment {
  public:
    // Copies the value before unsetting, since the pointer from getenv need not stay valid once
    // the environment changes.
    explicit UnsetEnvironment(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            saved_ = value;
        }
        ::unsetenv(name);
    }
    ~UnsetEnvironment() {
        // A variable that was unset at construction stays unset, while one that was set to an
        // empty string is put back as empty; the optional keeps the two apart.
        if (saved_) {
            ::setenv(name_, saved_->c_str(), 1);
        }
    }
    // A copy would restore the variable a second time, possibly while the first guard still needs
    // it unset.
    UnsetEnvironment(const UnsetEnvironment&) = delete;
    UnsetEnvironment& operator=(const UnsetEnvironment&) = delete;

  private:
    // Holds the caller's pointer, not a copy, so the name must outlive the guard; a string literal
    // does.
    const char* name_;
    std::optional<std::string> saved_;
};

// The handler's outcome with what it printed on standard output.
struct HandlerRun {
    Outcome outcome;
    std::string out;
};

// Runs the handler between starting and ending googletest's stdout capture. That capture cannot be
// nested, so a handler passed here must not start one itself.
template <class F>
HandlerRun capture_stdout(F&& handler) {
    ::testing::internal::CaptureStdout();
    // The outcome is stored first so that the handler has finished printing before the captured
    // text is collected.
    Outcome outcome = handler();
    return HandlerRun{std::move(outcome), ::testing::internal::GetCapturedStdout()};
}

// The messages of a failed outcome, outermost first; none on success.
std::vector<std::string> messages(const Outcome& outcome) {
    // Returning an empty list on success lets callers check the chain's length instead of touching
    // an error that does not exist. A case that unexpectedly succeeds then fails on that length
    // check.
    return outcome ? std::vector<std::string>{} : outcome.error().messages();
}

// The captured events with one of the command's messages, in order.
std::vector<velmora::json::Value> command_events(std::initializer_list<std::string_view> wanted) {
    // Filters by exact message text, so events logged by other code do not disturb the counts and
    // indexes the tests use. The order of the captured events is kept, whatever the order of the
    // wanted names.
    std::vector<velmora::json::Value> kept;
    for (velmora::json::Value& fields : take_event_fields()) {
        // The message is taken out as its own string because the fields may be moved away inside
        // the loop below.
        const std::string message = text_field(fields, "message");
        for (std::string_view name : wanted) {
            if (message == name) {
                kept.push_back(std::move(fields));
                // Stops after the move; going on could push the same, already emptied value again
                // if a name were listed twice.
                break;
            }
        }
    }
    return kept;
}

TEST(cli_models, TimingWritesTheTimedLabel) {
    captured_log();
    ScratchFolder out;
    const fs::path output = out / "t.lab";
    HandlerRun run = capture_stdout([&] {
        return run_timing(
            {.label = kTwoNotes, .output = output, .model = voice(kVoices / "basic")});
    });
    // Must be fatal: the checks below read a file that exists only if the command succeeded.
    ASSERT_TRUE(run.outcome) << run.outcome.error().report();
    // The basic voice corrects nothing: the timed label is the score's.
    EXPECT_EQ(file_bytes(output), file_bytes(kTwoNotes));
    EXPECT_EQ(run.out, "wrote 6 timed labels to " + base::path_text(output) + "\n");

    const auto events = command_events({"timing score parsed", "timing label written"});
    // The exact count guards the indexing below and also catches an event logged twice.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(text_field(events[0], "label"), base::path_text(kTwoNotes));
    EXPECT_EQ(events[0].find("labels")->as_u64(), std::optional<std::uint64_t>(6));
    EXPECT_EQ(text_field(events[1], "output"), base::path_text(output));
    EXPECT_EQ(events[1].find("labels")->as_u64(), std::optional<std::uint64_t>(6));
}

TEST(cli_models, PitchReadsContextFromTheScoreAndFramesFromTheTimedLabel) {
    captured_log();
    ScratchFolder out;
    // The score has 280 frames and these labels have 300, so the frame counts below show which of
    // the two files supplied the timing.
    const fs::path timed = out.file("timed.lab", kRetimedNotes);
    auto pitch = [&](const fs::path& output) {
        return capture_stdout([&] {
            return run_pitch({.score_lab = kTwoNotes,
                              .timed_lab = timed,
                              .output = output,
                              .seed = 7,
                              .model = voice(kVoices / "basic")});
        });
    };
    HandlerRun first = pitch(out / "first.f0");
    ASSERT_TRUE(first.outcome) << first.outcome.error().report();
    // The last label ends at 30000000, and 300 frames over that span means 100000 label units per
    // frame.
    EXPECT_EQ(first.out, "wrote 300 F0 frames to " + base::path_text(out / "first.f0") + "\n");
    HandlerRun second = pitch(out / "second.f0");
    ASSERT_TRUE(second.outcome) << second.outcome.error().report();

    const std::string bytes = file_bytes(out / "first.f0");
    // Equal seeds must give identical bytes, not merely close values. The message covers the case
    // where the seed does not reach the model's random node.
    EXPECT_EQ(bytes, file_bytes(out / "second.f0")) << "the seeded runs differ";
    const std::vector<float> f0 = floats_of(bytes);
    ASSERT_EQ(f0.size(), 300u);
    // Inside the timed label's vowels the score's notes sound: A4, then E5.
    EXPECT_NEAR(f0[100], 440.0f, 0.5f);
    // Frame 220 starts at 22000000, inside the vowel from 17000000 to 27000000. The timed label
    // says G4 there, about 392 Hz, so a value near 659 Hz can only have come from the score's E5.
    // Frame 100 works alike: 10000000 lies in the first vowel, where C4 would give about 262 Hz.
    EXPECT_NEAR(f0[220], 659.255f, 0.5f);

    const auto events = command_events({"pitch inputs parsed", "pitch track written"});
    // Two runs log two events each. The events are in order, so indexes 0 and 1 belong to the
    // first run.
    ASSERT_EQ(events.size(), 4u);
    // The seed is logged as text in this optional-style form, unlike the counts below, which are
    // numbers.
    EXPECT_EQ(text_field(events[0], "seed"), "Some(7)");
    EXPECT_EQ(events[0].find("score_labels")->as_u64(), std::optional<std::uint64_t>(6));
    EXPECT_EQ(events[0].find("timed_labels")->as_u64(), std::optional<std::uint64_t>(6));
    EXPECT_EQ(text_field(events[1], "output"), base::path_text(out / "first.f0"));
    EXPECT_EQ(events[1].find("frames")->as_u64(), std::optional<std::uint64_t>(300));
}

// Ten frames of mel and F0, voiced at 440 Hz in frames 2 to 4 only.
struct VocoderArtefacts {
    fs::path mel;
    fs::path f0;
};

VocoderArtefacts vocoder_artefacts(const ScratchFolder& folder) {
    std::vector<float> f0(10, 0.0f);
    // The end of the fill is exclusive: begin + 2 up to begin + 5 sets frames 2, 3 and 4.
    std::fill(f0.begin() + 2, f0.begin() + 5, 440.0f);
    // 1000 values over ten frames make 100 mel values per frame; the two lengths must change
    // together.
    const std::vector<float> mel(1000, -3.0f);
    auto bytes = [](const std::vector<float>& values) {
        // Writes the floats with no header, so the files are 4000 bytes of mel and 40 bytes of F0.
        return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
    };
    return {folder.file("a.melspec", bytes(mel)), folder.file("a.f0", bytes(f0))};
}

TEST(cli_models, VocodeRunsTheChosenFrames) {
    captured_log();
    ScratchFolder out;
    const VocoderArtefacts in = vocoder_artefacts(out);
    const fs::path output = out / "o.wav";
    // Start 2 with 3 frames selects frames 2, 3 and 4, exactly the voiced ones. A range that was
    // off by one would take in an unvoiced frame.
    HandlerRun run = capture_stdout([&] {
        return run_vocode({.melspec = in.mel,
                           .f0 = in.f0,
                           .output = output,
                           .start_frame = 2,
                           .frames = 3,
                           .model = voice(kVoices / "basic")});
    });
    ASSERT_TRUE(run.outcome) << run.outcome.error().report();
    EXPECT_EQ(run.out, "wrote 3 frames and 1440 samples to " + base::path_text(output) + "\n");

    const std::string wav = file_bytes(output);
    // A 44-byte header and 1440 two-byte samples give 2924 bytes. The check is fatal because the
    // loop below reads up to the last of them without further bounds checks.
    ASSERT_EQ(wav.size(), 44u + 2u * 1440u);
    // Every frame of the range is a voiced one: each 480-sample frame sounds.
    for (std::size_t frame = 0; frame < 3; ++frame) {
        std::size_t sounding = 0;
        for (std::size_t i = 0; i < 480; ++i) {
            std::int16_t sample = 0;
            // Sample i of a frame sits at 44 + 2 * (frame * 480 + i); frame 1 therefore starts at
            // byte 1004.
            std::memcpy(&sample, wav.data() + 44 + 2 * (frame * 480 + i), 2);
            sounding += sample != 0 ? 1 : 0;
        }
        // The margin below 480 allows for samples that happen to be zero where the wave crosses
        // the axis.
        EXPECT_GT(sounding, 400u) << "frame " << frame;
    }

    const auto events = command_events({"vocoder artifacts loaded", "vocoder WAV written"});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(text_field(events[0], "melspec"), base::path_text(in.mel));
    EXPECT_EQ(text_field(events[0], "f0"), base::path_text(in.f0));
    EXPECT_EQ(events[0].find("start_frame")->as_u64(), std::optional<std::uint64_t>(2));
    // The end is exclusive: 2 + 3 = 5, although the last frame rendered is 4.
    EXPECT_EQ(events[0].find("end_frame")->as_u64(), std::optional<std::uint64_t>(5));
    EXPECT_EQ(events[0].find("frames")->as_u64(), std::optional<std::uint64_t>(3));
    EXPECT_EQ(text_field(events[0], "provider"), "Cpu");
    EXPECT_EQ(text_field(events[1], "output"), base::path_text(output));
    EXPECT_EQ(events[1].find("frames")->as_u64(), std::optional<std::uint64_t>(3));
    EXPECT_EQ(events[1].find("samples")->as_u64(), std::optional<std::uint64_t>(1440));
}

TEST(cli_models, StageFailuresNameTheirStep) {
    ScratchFolder scratch;
    ScratchFolder no_random;
    copy_voice(no_random.path(), kVoices / "variants" / "pitch_no_random.bin");
    // Four labels against the score's six, so the two files cannot be paired one to one.
    const fs::path short_timed = scratch.file("short.lab",
                                              "0 3000000 xx^xx-pau+m=a/A:xx/E:xx]xx\n"
                                              "3000000 4000000 xx^pau-m+a=pau/A:xx/E:A4]xx\n"
                                              "4000000 14000000 pau^m-a+pau=xx/A:xx/E:A4]xx\n"
                                              "14000000 17000000 m^a-pau+xx=xx/A:xx/E:xx]xx\n");
    // Neither folder is created, so opening an output here fails while the inputs and the model
    // remain usable.
    const fs::path missing_dir = scratch / "missing" / "out";
    const VocoderArtefacts artefacts = vocoder_artefacts(scratch);
    ScratchFolder two_d;
    fs::copy_file(kVoices / "variants" / "vocoder_output_2d.bin", two_d / "v.bin");
    const std::string basic = base::path_text(kVoices / "basic");
    const std::string no_timing = base::path_text(kVoices / "no_timing");

    struct Case {
        const char* name;
        std::function<Outcome()> run;
        // Only this prefix is compared, so deeper messages, such as those from the runtime, may
        // vary without breaking a case.
        std::vector<std::string> leading;  // the chain's first messages
    };
    // The lambdas capture the folders and paths above by reference, so they must run before this
    // test's scope ends, as the loop below does.
    const std::vector<Case> cases = {
        {"timing without t.bin",
         [&] {
             return run_timing({.label = kTwoNotes,
                                .output = scratch / "t.lab",
                                .model = voice(kVoices / "no_timing")});
         },
         {"load t.bin from " + no_timing}},
        {"seed without a random node",
         [&] {
             // The seed is what makes this case fail: the voice's p.bin has no random node to
             // apply it to, and that is reported while loading, not while running.
             return run_pitch({.score_lab = kTwoNotes,
                               .timed_lab = kTwoNotes,
                               .output = scratch / "f0",
                               .seed = 7,
                               .model = voice(no_random.path())});
         },
         {"load p.bin from " + base::path_text(no_random.path()),
          "pitch model contract violation: cannot seed p.bin: no random ONNX node was found"}},
        {"label counts differ",
         [&] {
             return run_pitch({.score_lab = kTwoNotes,
                               .timed_lab = short_timed,
                               .output = scratch / "f0",
                               .model = voice(kVoices / "basic")});
         },
         {"run p.bin", "invalid timing: score and timed acoustic labels have different lengths"}},
        {"timed label unwritable",
         [&] {
             // Here the model loads and runs, so the failure comes from the last step. The chain
             // then has the command's step first and the writer's own message second.
             return run_timing({.label = kTwoNotes,
                                .output = missing_dir / "t.lab",
                                .model = voice(kVoices / "basic")});
         },
         {"write timed label " + base::path_text(missing_dir / "t.lab"),
          "failed to write timing label output " + base::path_text(missing_dir / "t.lab")}},
        {"F0 unwritable",
         [&] {
             return run_pitch({.score_lab = kTwoNotes,
                               .timed_lab = kTwoNotes,
                               .output = missing_dir / "f0",
                               .model = voice(kVoices / "basic")});
         },
         {"write F0 " + base::path_text(missing_dir / "f0"),
          "failed to write F0 output " + base::path_text(missing_dir / "f0")}},
        {"v.bin breaks its contract",
         [&] {
             return run_vocode({.melspec = artefacts.mel,
                                .f0 = artefacts.f0,
                                .output = scratch / "o.wav",
                                .model = voice(two_d.path())});
         },
         {"load v.bin from " + base::path_text(two_d.path())}},
        {"WAV unwritable",
         [&] {
             return run_vocode({.melspec = artefacts.mel,
                                .f0 = artefacts.f0,
                                .output = missing_dir / "o.wav",
                                .model = voice(kVoices / "basic")});
         },
         {"write WAV " + base::path_text(missing_dir / "o.wav"),
          "failed to write WAV output " + base::path_text(missing_dir / "o.wav")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandlerRun run = capture_stdout(c.run);
        const std::vector<std::string> chain = messages(run.outcome);
        // Keeps the iterator arithmetic below within the chain; a success, with its empty chain,
        // stops here too.
        ASSERT_GE(chain.size(), c.leading.size());
        EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + c.leading.size()),
                  c.leading);
        EXPECT_EQ(run.out, "") << "nothing is printed on failure";
    }
    // These are the outputs of the cases that fail before writing, so a leftover file would mean
    // an output was created too early.
    EXPECT_FALSE(fs::exists(scratch / "t.lab"));
    EXPECT_FALSE(fs::exists(scratch / "f0"));
    EXPECT_FALSE(fs::exists(scratch / "o.wav"));
}

// With no --ort-lib, no QUORVANTEL_ORT_LIB and no runtime beside the
// executable, every single-stage command names the model folder it read.
TEST(cli_models, NoRuntimeAnywhereNamesTheModelFolder) {
    ScratchFolder empty;
    ScratchFolder scratch;
    // Points the lookup beside the executable at an empty folder, so a runtime lying next to the
    // real test program cannot be found. This guard and the next must stay alive until the loop
    // has run.
    const base::ScopedExecutablePath executable(empty / "quorvantel");
    const UnsetEnvironment no_runtime_library("QUORVANTEL_ORT_LIB");
    const VocoderArtefacts artefacts = vocoder_artefacts(scratch);

    const std::string basic = base::path_text(kVoices / "basic");
    struct Case {
        const char* context;
        std::function<Outcome()> run;
    };
    const std::vector<Case> cases = {
        {"load t.bin from ",
         [&] {
             return run_timing({.label = kTwoNotes,
                                .output = scratch / "t.lab",
                                .model = voice(kVoices / "basic")});
         }},
        {"load p.bin from ",
         [&] {
             return run_pitch({.score_lab = kTwoNotes,
                               .timed_lab = kTwoNotes,
                               .output = scratch / "f0",
                               .model = voice(kVoices / "basic")});
         }},
        {"load v.bin from ",
         [&] {
             return run_vocode({.melspec = artefacts.mel,
                                .f0 = artefacts.f0,
                                .output = scratch / "o.wav",
                                .model = voice(kVoices / "basic")});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        const std::vector<std::string> chain = messages(capture_stdout(c.run).outcome);
        ASSERT_GE(chain.size(), 2u);
        EXPECT_EQ(chain[0], c.context + basic);
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the message is left open.
        EXPECT_EQ(chain[1].rfind("failed to load ONNX Runtime from " + basic +
                                     ": ONNX Runtime not found; pass --ort-lib",
                                 0),
                  0u)
            << chain[1];
    }
}

// A project written by a newer release is refused before studio mode
// starts: nothing on standard output (which belongs to the editor's frames),
// the file untouched, no backup beside it.
TEST(cli_models, StudioRefusesANewerProjectUntouched) {
    ScratchFolder scratch;
    const fs::path project = scratch / "new.velmora";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(project.c_str(), &db), SQLITE_OK);
    // Version 4 is one above the v3 named in the expected error. The table holds nothing else, so
    // the refusal must rest on this row alone.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "INSERT INTO metadata VALUES ('schema_version', '4');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The connection is closed before the bytes are read, so the snapshot is of a finished file
    // that no handle in this process still holds.
    sqlite3_close(db);
    const std::string before = file_bytes(project);

    const test::ProgramRun run = test::run_program_binary(
        {"--log-format", "json", "studio", "--stdio", "--project", project.string()}, "off");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    // Searches rather than compares, so other text on standard error does not matter.
    EXPECT_NE(run.err.find("Error: run studio project " + project.string() +
                           "\n\nCaused by:\n    project schema v4 is newer than this beta "
                           "supports (v3)\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(file_bytes(project), before);
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path())) {
        entries.push_back(entry.path());
    }
    // The listing must hold the project alone; a backup, a journal or a lock file left beside it
    // would add an entry.
    EXPECT_EQ(entries, std::vector<fs::path>{project});
}

TEST(cli_models, StudioRefusesAProjectInAFolderThatDoesNotExist) {
    ScratchFolder scratch;
    const fs::path project = scratch / "a" / "b" / "p.velmora";
    const test::ProgramRun run = test::run_program_binary(
        {"--log-format", "json", "studio", "--stdio", "--project", project.string()}, "off");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Error: run studio project " + project.string() +
                           "\n\nCaused by:\n    project folder " + (scratch / "a" / "b").string() +
                           " does not exist\n"),
              std::string::npos)
        << run.err;
    // Checks the outermost missing folder, so even a partly created path, with `a` but not `b`,
    // fails the test.
    EXPECT_FALSE(fs::exists(scratch / "a"));
}

}  // namespace
}  // namespace quorvantel::cli
