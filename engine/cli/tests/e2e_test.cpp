// The program end to end on the generated test voice, as a user runs it from
// a shell: a label rendered to its four files, then each stage re-run on
// them, and the NPU plan refused for want of native support.

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "command_support.hpp"
#include "program_run.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/json/parse.hpp"

namespace quorvantel::cli {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::ProgramRun;
using test::ScratchFolder;

// Both folders are fixed when the test is built. The program runs inside a scratch folder, so the
// paths have to be absolute: a relative one would be looked up there.
const fs::path kVoice = fs::path(VELMORA_TESTVOICE_DIR) / "basic";
const fs::path kSong = fs::path(VELMORA_TEST_DATA_DIR) / "song.lab";

std::string file_bytes(const fs::path& path) {
    return velmora::base::read_file(path).value_or("<unreadable>");
}

// What soxi says of a file for one of its options, without the line feed.
std::string soxi(const std::string& option, const fs::path& file) {
    // Stays empty when soxi cannot be started or prints nothing, which then fails the comparison
    // with the expected number.
    std::string answer;
    FILE* pipe = ::popen(("soxi " + option + " '" + file.string() + "'").c_str(), "r");
    if (pipe == nullptr) {
        return answer;
    }
    // c is an int so that EOF stays distinct from a byte of value 0xFF. Reading ends at the first
    // line feed, so an answer of several lines gives its first.
    for (int c = std::fgetc(pipe); c != EOF && c != '\n'; c = std::fgetc(pipe)) {
        answer.push_back(static_cast<char>(c));
    }
    ::pclose(pipe);
    return answer;
}

// Runs the program in the scratch folder with the default log.
ProgramRun run_in(const ScratchFolder& folder, const std::vector<std::string>& words) {
    // Relative paths in the words, and the files the program writes, resolve against the scratch
    // folder passed last.
    return test::run_program_binary(words, std::nullopt, {}, folder.path());
}

// The order matters: the later stages read the label, mel and F0 files that the first render or
// the timing stage left in the folder, and the frame count taken from the render's output is the
// yardstick for them.
TEST(cli_e2e, RenderThenEachStageOnItsFiles) {
    ScratchFolder work;
    const std::string voice = kVoice.string();

    // The default render.
    const ProgramRun render = run_in(work, {kSong.string(), "--model-dir", voice});
    ASSERT_EQ(render.code, 0) << render.err;
    std::uint64_t frames = 0;
    std::uint64_t samples = 0;
    ASSERT_EQ(std::sscanf(render.out.c_str(), "wrote %lu frames and %lu samples to output\n",
                          &frames, &samples),
              2)
        << render.out;
    // sscanf reports 2 as soon as both numbers are read, whatever follows them. Rebuilding the
    // line checks the rest of the text and that nothing else was printed.
    EXPECT_EQ(render.out, "wrote " + std::to_string(frames) + " frames and " +
                              std::to_string(samples) + " samples to output\n");
    ASSERT_GT(frames, 0u);
    // 480 samples a frame at 48000 Hz is 10 ms of sound.
    EXPECT_EQ(samples, 480 * frames);
    const fs::path out = work / "output";
    // The sizes follow from the formats: one 4-byte float a frame for F0, 100 bins of 4 bytes for
    // the mel-spectrogram, and a 44-byte header plus 480 two-byte samples a frame for the WAV.
    EXPECT_EQ(fs::file_size(out / "song.f0"), 4 * frames);
    EXPECT_EQ(fs::file_size(out / "song.melspec"), 400 * frames);
    EXPECT_EQ(fs::file_size(out / "song.wav"), 44 + 960 * frames);
    // Also shows that the file could be read, which the byte comparison with the timing stage's
    // output relies on.
    EXPECT_EQ(lines_of(file_bytes(out / "song.lab")).size(), 4u);
    EXPECT_EQ(soxi("-r", out / "song.wav"), "48000");
    EXPECT_EQ(soxi("-c", out / "song.wav"), "1");
    EXPECT_EQ(soxi("-b", out / "song.wav"), "16");

    // The basic voice's timing model corrects nothing, so the timing stage
    // writes the render's timed label again.
    const ProgramRun timing =
        run_in(work, {"timing", kSong.string(), "--output", "t.lab", "--model-dir", voice});
    ASSERT_EQ(timing.code, 0) << timing.err;
    EXPECT_EQ(timing.out, "wrote 4 timed labels to t.lab\n");
    EXPECT_EQ(file_bytes(work / "t.lab"), file_bytes(out / "song.lab"));

    // A seeded pitch track repeats.
    std::vector<std::string> tracks;
    // Both passes write the same file, so its bytes are kept before the next pass replaces them.
    for (int pass = 0; pass < 2; ++pass) {
        const ProgramRun pitch =
            run_in(work, {"pitch", "--score-lab", kSong.string(), "--timed-lab", "t.lab",
                          "--output", "f0.bin", "--seed", "7", "--model-dir", voice});
        ASSERT_EQ(pitch.code, 0) << pitch.err;
        EXPECT_EQ(pitch.out, "wrote " + std::to_string(frames) + " F0 frames to f0.bin\n");
        tracks.push_back(file_bytes(work / "f0.bin"));
    }
    EXPECT_EQ(tracks[0].size(), 4 * frames);
    EXPECT_EQ(tracks[0], tracks[1]);

    // Frames 2, 3 and 4 are taken, so the song has to render to at least five. Three frames give 3
    // * 480 = 1440 samples and a file of 44 + 2880 = 2924 bytes.
    const ProgramRun vocode = run_in(
        work, {"vocode", "--melspec", "output/song.melspec", "--f0", "output/song.f0", "--output",
               "o.wav", "--start-frame", "2", "--frames", "3", "--model-dir", voice});
    ASSERT_EQ(vocode.code, 0) << vocode.err;
    EXPECT_EQ(vocode.out, "wrote 3 frames and 1440 samples to o.wav\n");
    EXPECT_EQ(fs::file_size(work / "o.wav"), 44u + 2 * 1440);
}

TEST(cli_e2e, NpuCompileLogsThePlanThenRefuses) {
    ScratchFolder work;
    const ProgramRun run =
        run_in(work, {"--log-format", "json", "npu-compile", "--model", "m.onnx", "--stage",
                      "pitch", "--phonemes", "12", "--frames", "300"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = lines_of(run.err);
    ASSERT_FALSE(lines.empty());
    // The error follows the log on the same stream, so it is looked for on the last line.
    EXPECT_TRUE(
        lines.back().starts_with("Error: this binary was built without native NPU support; "))
        << run.err;
    // The error stream mixes JSON events with the plain error line. Lines that do not parse or
    // have no fields are skipped, and this flag makes sure that the plan's event was among the
    // rest.
    bool requested = false;
    for (const std::string& line : lines) {
        auto event = velmora::json::parse(line);
        if (!event || event->find("fields") == nullptr) {
            continue;
        }
        const velmora::json::Value& fields = *event->find("fields");
        if (test::text_field(fields, "message") != "NPU static compilation requested") {
            continue;
        }
        requested = true;
        EXPECT_EQ(test::text_field(fields, "stage"), "pitch") << line;
        // Searching the raw line shows that the count is written as a bare number, not as a quoted
        // string.
        EXPECT_NE(line.find("\"phonemes\":12"), std::string::npos) << line;
        EXPECT_NE(line.find("\"frames\":300"), std::string::npos) << line;
    }
    EXPECT_TRUE(requested) << run.err;
    EXPECT_FALSE(fs::exists(work / "m.onnx"));
}

}  // namespace
}  // namespace quorvantel::cli
