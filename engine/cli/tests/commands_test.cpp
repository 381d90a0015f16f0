// The handlers' steps that need no model: loading options, float artefacts,
// the vocoder's frame range, the render's options and stem, the NPU command
// and the handlers' events.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "command_support.hpp"
#include "quorvantel/cli/events.hpp"
#include "quorvantel/cli/model_loading.hpp"
#include "quorvantel/cli/program.hpp"
#include "quorvantel/cli/steps.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::cli {
namespace {

namespace base = velmora::base;
namespace fs = std::filesystem;
using onnx::ComputeProvider;
using test::captured_log;
using test::ScratchFolder;
using test::take_event_fields;
using test::text_field;

// The two overflow rows of the frame range test rest on this: a start of this value plus one frame
// wraps past 64 bits, and this value / 100 + 1 frames is the smallest count whose product with 100
// bins no longer fits.
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Views the floats as raw memory, so the result has the host's byte order; it matches what
// read_f32_le expects on a little-endian host with 4-byte floats. Besides making input files, it
// lets the tests compare floats by their bits.
std::string bytes_of(const std::vector<float>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

// First the defaults: one thread on the CPU with the timing model loaded. Then a record with the
// fields set to other values, compared as a whole against options built by hand.
TEST(cli_commands, LoadOptionsCopyAndMapEveryField) {
    const ModelArgs defaults;
    const onnx::LoadOptions plain = load_options(defaults);
    EXPECT_EQ(plain, onnx::LoadOptions(1, ComputeProvider::Cpu));
    EXPECT_TRUE(plain.load_timing_model);

    // The five providers here all differ, so a mapping that swapped two models, or let one fall
    // back to the general provider, would break the comparison.
    const ModelArgs all{.model_dir = "voices/a",
                        .ort_lib = fs::path("rt/libonnxruntime.so.1.31.1"),
                        .threads = 6,
                        .provider = Provider::OpenvinoAuto,
                        .timing_provider = Provider::Cuda,
                        .pitch_provider = Provider::OpenvinoCpu,
                        .melspec_provider = Provider::OpenvinoGpu,
                        .vocoder_provider = Provider::OpenvinoNpu,
                        .openvino_cache_dir = fs::path("cache/ov")};
    onnx::LoadOptions expected(6, ComputeProvider::OpenVinoAuto);
    expected.timing_provider = ComputeProvider::Cuda;
    expected.pitch_provider = ComputeProvider::OpenVinoCpu;
    expected.melspec_provider = ComputeProvider::OpenVinoGpu;
    expected.vocoder_provider = ComputeProvider::OpenVinoNpu;
    expected.ort_lib = fs::path("rt/libonnxruntime.so.1.31.1");
    expected.openvino_cache_dir = fs::path("cache/ov");
    EXPECT_EQ(load_options(all), expected);

    // Every command-line provider maps to the engine's at its position.
    const std::vector<std::pair<Provider, ComputeProvider>> positions = {
        {Provider::Cpu, ComputeProvider::Cpu},
        {Provider::Cuda, ComputeProvider::Cuda},
        {Provider::OpenvinoCpu, ComputeProvider::OpenVinoCpu},
        {Provider::OpenvinoGpu, ComputeProvider::OpenVinoGpu},
        {Provider::OpenvinoNpu, ComputeProvider::OpenVinoNpu},
        {Provider::OpenvinoAuto, ComputeProvider::OpenVinoAuto},
    };
    for (const auto& [given, engine] : positions) {
        EXPECT_EQ(load_options(ModelArgs{.provider = given}).provider, engine);
    }
}

// All four models take part in the choice of the runtime, whichever is loaded.
TEST(cli_commands, RuntimeSelectingProvider) {
    struct Case {
        ModelArgs args;
        ComputeProvider expected;
    };
    // In the third row the timing model asks for CUDA and the vocoder for the OpenVINO NPU, and
    // the NPU is expected: the CUDA request does not settle the choice. The second and fourth rows
    // show that a CPU request, general or for one model, does not hide an OpenVINO one.
    const std::vector<Case> cases = {
        {ModelArgs{}, ComputeProvider::Cpu},
        {ModelArgs{.provider = Provider::Cpu, .pitch_provider = Provider::OpenvinoGpu},
         ComputeProvider::OpenVinoGpu},
        {ModelArgs{.timing_provider = Provider::Cuda, .vocoder_provider = Provider::OpenvinoNpu},
         ComputeProvider::OpenVinoNpu},
        {ModelArgs{.provider = Provider::OpenvinoAuto, .timing_provider = Provider::Cpu},
         ComputeProvider::OpenVinoAuto},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load_options(c.args).runtime_provider(), c.expected);
    }
}

// Writes each row's bytes to a scratch file and reads them back. A refusal must carry exactly one
// message, so the rows pin the whole error and not just its start.
TEST(cli_commands, FloatArtefactsAreReadWholeOrRefused) {
    ScratchFolder folder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        std::string bytes;
        std::string label;
        std::optional<std::vector<float>> values;  // absent: the failure below
        std::string failure;                       // "{path}" stands for the file
    };
    // The non-finite values sit at the fourth of four places, the fourth of five and the last of
    // six, so a scan in groups of four that dropped its remainder would miss the last. The 440 Hz
    // row gives the string its length of 4 because its bytes begin with zeros, where a plain C
    // string would end. An empty file is valid and gives no values.
    const std::vector<Case> cases = {
        {"seven.f0", std::string(7, '\0'), "F0", std::nullopt,
         "F0 {path} has 7 bytes, not a whole number of little-endian f32 values"},
        {"nan.mel", bytes_of({1.0f, 2.0f, 3.0f, nan}), "mel-spectrogram", std::nullopt,
         "mel-spectrogram {path} contains a non-finite value"},
        {"inf.mel", bytes_of({1.0f, 2.0f, 3.0f, inf, 5.0f}), "mel-spectrogram", std::nullopt,
         "mel-spectrogram {path} contains a non-finite value"},
        {"tail.mel", bytes_of({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, -inf}), "mel-spectrogram",
         std::nullopt, "mel-spectrogram {path} contains a non-finite value"},
        // The size is checked before the values.
        {"odd.mel", bytes_of({nan}) + "x", "mel-spectrogram", std::nullopt,
         "mel-spectrogram {path} has 5 bytes, not a whole number of little-endian f32 values"},
        {"empty.f0", "", "F0", std::vector<float>{}, ""},
        {"a4.f0", std::string("\x00\x00\xDC\x43", 4), "F0", std::vector<float>{440.0f}, ""},
        // The largest finite value and the smallest subnormal are finite.
        {"edges.f0",
         bytes_of(
             {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), -0.0f}),
         "F0",
         std::vector<float>{std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), -0.0f},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder.file(c.name, c.bytes);
        auto values = read_f32_le(path, c.label);
        if (c.values) {
            ASSERT_TRUE(values) << values.error().display();
            // Compared as bytes because -0.0f == 0.0f holds for floats; a reader that lost the
            // sign of the last value in the edges row would otherwise pass.
            EXPECT_EQ(bytes_of({values->begin(), values->end()}), bytes_of(*c.values));
        } else {
            ASSERT_FALSE(values);
            std::string expected = c.failure;
            // The 6 is the length of "{path}". A failure text without that mark would make replace
            // throw, since find would give npos, so a row that expects a refusal has to contain
            // it.
            expected.replace(expected.find("{path}"), 6, path.string());
            EXPECT_EQ(values.error().messages(), std::vector<std::string>{expected});
        }
    }

    // A large file comes back whole.
    std::vector<float> many(300'000);
    // A quarter of an index below 2^24 is exact in a float, so the values are distinct and finite,
    // up to 74999.75 for the last. The file is 1,200,000 bytes long.
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i] = static_cast<float>(i) * 0.25f;
    }
    auto large = read_f32_le(folder.file("large.mel", bytes_of(many)), "mel-spectrogram");
    ASSERT_TRUE(large);
    EXPECT_EQ(std::vector<float>(large->begin(), large->end()), many);
    // Just the final value turns bad, so the read below is refused only if the check for
    // non-finite values reaches the very end of a large file.
    many.back() = nan;
    EXPECT_FALSE(read_f32_le(folder.file("late.mel", bytes_of(many)), "mel-spectrogram"));

    // The path is made but no file is written to it. The error then has two messages: what was
    // being read, and the system's reason, taken from the error code so that the test follows the
    // platform's own wording.
    const fs::path missing = folder / "missing.f0";
    auto absent = read_f32_le(missing, "F0");
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().messages(),
              (std::vector<std::string>{
                  "read F0 " + missing.string(),
                  std::make_error_code(std::errc::no_such_file_or_directory).message()}));

    // Joining an empty name gives the folder's own path with a trailing separator. Here just the
    // outermost message is compared, as the system's reason for failing to read a folder is not
    // fixed by the test.
    auto folder_read = read_f32_le(folder / "", "F0");
    ASSERT_FALSE(folder_read);
    EXPECT_EQ(folder_read.error().message(), "read F0 " + (folder / "").string());
}

// Covers both ways a file can be too large: a size known in advance and an endless stream. Both
// must end in the same message, which names the cap in bytes.
TEST(cli_commands, RawFloatReadsStopAtTheirCap) {
    ScratchFolder folder;
    // A sparse file one value past the cap is refused before it is read; a
    // stream with no size stops one read past it.
    const fs::path sparse = folder / "huge.mel";
    { std::ofstream(sparse, std::ios::binary).put('\0'); }
    // resize_file needs a file that exists, which is why one byte is written first, in a stream
    // that is already closed by now. Growing it leaves a hole, so the test does not have to write
    // the cap's worth of data.
    fs::resize_file(sparse, kMaxF32FileBytes + sizeof(float));
    const std::string tail = fmt::format(
        ": larger than {} bytes, the most a score of 360000 frames needs", kMaxF32FileBytes);
    // /dev/zero reports no useful size and never ends, so this pass returns only if the reader
    // counts what it has read and stops by itself.
    for (const fs::path& path : {sparse, fs::path("/dev/zero")}) {
        auto values = read_f32_le(path, "mel-spectrogram");
        ASSERT_FALSE(values) << path;
        EXPECT_EQ(values.error().message(), "read mel-spectrogram " + path.string() + tail);
    }
}

// Checks the order of the tests in vocoder_frame_range as well as their limits: the mel count
// against the F0 count first, then the sum of start and length, then the bounds.
TEST(cli_commands, VocoderFrameRangeChecks) {
    struct Case {
        std::uint64_t f0;
        std::uint64_t mel;
        std::uint64_t start;
        std::optional<std::uint64_t> frames;
        // Present when the range is accepted; otherwise failure holds the one expected message.
        std::optional<VocoderFrameRange> range;
        std::string failure;
    };
    // The end is exclusive and a range must hold at least one frame. With 10 F0 frames, start 2
    // and length 3 give 2..5, and start 7 without a length runs to the end as 7..10. Start 8 and
    // length 3 give 8..11, which is refused rather than cut short. Start 10 is refused although it
    // equals the frame count, and so is a length of 0. With no frames at all, no range can be
    // valid.
    const std::vector<Case> cases = {
        {10, 999, 0, std::nullopt, std::nullopt,
         "mel file has 999 values; expected 10 F0 frames \u00d7 100 bins = 1000"},
        {10, 1000, 10, std::nullopt, std::nullopt, "vocoder frame range 10..10 is outside 0..10"},
        {10, 1000, 2, 3, VocoderFrameRange{2, 5}, ""},
        {10, 1000, 0, std::nullopt, VocoderFrameRange{0, 10}, ""},
        {10, 1000, 7, std::nullopt, VocoderFrameRange{7, 10}, ""},
        {10, 1000, 0, 0, std::nullopt, "vocoder frame range 0..0 is outside 0..10"},
        {10, 1000, 8, 3, std::nullopt, "vocoder frame range 8..11 is outside 0..10"},
        {0, 0, 0, std::nullopt, std::nullopt, "vocoder frame range 0..0 is outside 0..0"},
        {10, 1000, kMaxU64, 1, std::nullopt, "vocoder frame range overflows"},
        {kMaxU64 / 100 + 1, 0, 0, std::nullopt, std::nullopt, "mel frame count overflows"},
        // The mel count is checked before the range.
        {10, 999, kMaxU64, 1, std::nullopt,
         "mel file has 999 values; expected 10 F0 frames \u00d7 100 bins = 1000"},
    };
    for (const Case& c : cases) {
        auto range = vocoder_frame_range(c.f0, c.mel, c.start, c.frames);
        if (c.range) {
            ASSERT_TRUE(range) << range.error().display();
            EXPECT_EQ(*range, *c.range);
        } else {
            ASSERT_FALSE(range) << c.failure;
            EXPECT_EQ(range.error().messages(), std::vector<std::string>{c.failure});
        }
    }
    EXPECT_EQ((VocoderFrameRange{2, 5}).frames(), 3u);
}

// The handler validates the phrase geometry, logs its plan and then refuses, in that order. The
// capture shows the order: bad geometry leaves no event, good geometry leaves one.
TEST(cli_commands, NpuCompileChecksGeometryThenRefuses) {
    // Called for its effect: it installs the capturing logger before the handler can log. Without
    // it the first take_event_fields would install the logger too late to see earlier events.
    captured_log();
    struct Case {
        std::uint64_t phonemes;
        std::uint64_t frames;
        std::string cause;
    };
    // The row with both counts at zero names the phonemes, so they are checked before the frames.
    // 2^63 is one more than a signed 64-bit integer can hold, and each count is tried with it
    // separately.
    const std::vector<Case> cases = {
        {0, 300, "NPU phonemes must be non-zero, got 0"},
        {0, 0, "NPU phonemes must be non-zero, got 0"},
        {12, 0, "NPU frames must be non-zero, got 0"},
        {std::uint64_t{1} << 63, 300,
         "NPU phonemes 9223372036854775808 exceeds OpenVINO shape "
         "limits"},
        {12, std::uint64_t{1} << 63,
         "NPU frames 9223372036854775808 exceeds OpenVINO shape limits"},
    };
    for (const Case& c : cases) {
        auto outcome = run_npu_compile(NpuCompileArgs{.model = "m.onnx",
                                                      .stage = NpuStageArg::Pitch,
                                                      .phonemes = c.phonemes,
                                                      .frames = c.frames});
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().messages(),
                  (std::vector<std::string>{"validate NPU phrase geometry", c.cause}));
    }
    // Shows that the refusals above came before the plan was logged. It also leaves the capture
    // empty, so the single event counted further down belongs to the next call.
    EXPECT_TRUE(take_event_fields().empty());

    // Valid geometry: the plan's event, then the refusal. The model file does
    // not exist and is never opened.
    auto outcome = run_npu_compile(NpuCompileArgs{
        .model = "m.onnx", .stage = NpuStageArg::Vocoder, .phonemes = 12, .frames = 300});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().messages(),
              std::vector<std::string>{"this binary was built without native NPU support; "
                                       "rebuild quorvantel with native NPU support enabled"});
    const auto events = take_event_fields();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(text_field(events[0], "message"), "NPU static compilation requested");
    EXPECT_EQ(text_field(events[0], "model"), "m.onnx");
    EXPECT_EQ(text_field(events[0], "stage"), "vocoder");
    // Guards the dereference below, since find gives null for a field that is absent.
    ASSERT_NE(events[0].find("phonemes"), nullptr);
    EXPECT_EQ(events[0].find("phonemes")->as_u64(), std::optional<std::uint64_t>(12));
    EXPECT_EQ(events[0].find("frames")->as_u64(), std::optional<std::uint64_t>(300));
    // The shape is recorded as text, not as a JSON array. For the vocoder its middle dimension is
    // the 300 frames; the 12 phonemes do not appear in it.
    EXPECT_EQ(text_field(events[0], "inputs"),
              "[NpuInputShape { name: \"input\", dimensions: [1, 300, 101] }]");
}

// The inputs are read before any model: their failures need no voice.
TEST(cli_commands, StageInputFailuresNameTheirFile) {
    ScratchFolder folder;
    const fs::path missing = folder / "missing.lab";
    // The expected messages use the path as path_text writes it, the form the handlers are
    // expected to show.
    const std::string shown = base::path_text(missing);
    const fs::path valid = folder.file("song.lab", "0 1000000 xx^xx-pau+xx=xx/A:xx/E:xx]xx\n");
    const fs::path voice = folder / "no-voice";
    // 200 values are 2 frames of 100 bins, and the F0 file below holds 2 values. The two agree, so
    // the vocode row with valid files gets past the count check and fails on its range, 1..3
    // outside 0..2.
    const fs::path mel = folder.file("a.melspec", bytes_of(std::vector<float>(200, -3.0f)));
    const fs::path f0 = folder.file("a.f0", bytes_of({440.0f, 440.0f}));
    struct Case {
        const char* name;
        Outcome outcome;
        // The messages expected at the start of the error chain, outermost first. Later ones, such
        // as the system's reason, are left open.
        std::vector<std::string> leading;
    };
    // The handlers run here, while the list is being built, and the loop below just inspects their
    // outcomes. The voice folder named in each row is never created, so a handler that loaded its
    // models first would fail with another message.
    const std::vector<Case> cases = {
        {"timing label",
         run_timing({.label = missing, .output = folder / "t.lab", .model = {.model_dir = voice}}),
         {"parse score label " + shown, "failed to read label file " + shown}},
        {"pitch score label",
         run_pitch({.score_lab = missing,
                    .timed_lab = valid,
                    .output = folder / "f0",
                    .model = {.model_dir = voice}}),
         {"parse score label " + shown, "failed to read label file " + shown}},
        {"pitch timed label",
         run_pitch({.score_lab = valid,
                    .timed_lab = missing,
                    .output = folder / "f0",
                    .model = {.model_dir = voice}}),
         {"parse timed label " + shown, "failed to read label file " + shown}},
        {"vocode mel file",
         run_vocode({.melspec = missing,
                     .f0 = f0,
                     .output = folder / "o.wav",
                     .model = {.model_dir = voice}}),
         {"read mel-spectrogram " + shown}},
        {"vocode F0 file",
         run_vocode({.melspec = mel,
                     .f0 = missing,
                     .output = folder / "o.wav",
                     .model = {.model_dir = voice}}),
         {"read F0 " + shown}},
        {"vocode frame range",
         run_vocode({.melspec = mel,
                     .f0 = f0,
                     .output = folder / "o.wav",
                     .start_frame = 1,
                     .frames = 2,
                     .model = {.model_dir = voice}}),
         {"vocoder frame range 1..3 is outside 0..2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.outcome);
        const std::vector<std::string>& chain = c.outcome.error().messages();
        // Keeps the iterator arithmetic below in bounds when a chain is shorter than expected.
        ASSERT_GE(chain.size(), c.leading.size());
        EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + c.leading.size()),
                  c.leading);
    }
    // The rows name three output paths in total. None may exist after the failures, so a handler
    // must not create its output before its inputs have been read.
    EXPECT_FALSE(fs::exists(folder / "t.lab"));
    EXPECT_FALSE(fs::exists(folder / "f0"));
    EXPECT_FALSE(fs::exists(folder / "o.wav"));
}

// Checks how the render's arguments become load options and pitch settings: the tone weight
// changes from a percentage to a fraction, and skipping the timing stage also skips loading its
// model.
TEST(cli_commands, RenderOptions) {
    struct Case {
        float weight;
        std::optional<float> expected;
    };
    // 50 becomes 0.5 and 250 is held at 1.0. Zero, negative and NaN weights give no value at all,
    // so absent stands for no tone change rather than a weight of 0. The command line already
    // refuses -5, 250 and NaN, but arguments built in code reach this step without that check.
    const std::vector<Case> cases = {
        {250.0f, 1.0f},
        {50.0f, 0.5f},
        {0.0f, std::nullopt},
        {-5.0f, std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
    };
    for (const Case& c : cases) {
        const RenderArgs args{.vietnamese_tone_weight = c.weight};
        const onnx::LoadOptions options = render_load_options(args);
        EXPECT_EQ(render_post_pitch(args).tone_weight, c.expected) << c.weight;
        EXPECT_TRUE(options.load_timing_model);
    }
    // The thread count sits in the nested model record, so this also shows that
    // render_load_options carries those fields over while it turns the timing model off.
    const onnx::LoadOptions skipped =
        render_load_options(RenderArgs{.model = ModelArgs{.threads = 3}, .skip_timing = true});
    EXPECT_FALSE(skipped.load_timing_model);
    EXPECT_EQ(skipped.threads, 3u);
}

TEST(cli_commands, RenderStems) {
    struct Case {
        std::optional<fs::path> label;
        std::optional<std::string> stem;
        std::string expected;
    };
    // Just the last extension is dropped, so "a.tar.lab" gives "a.tar". The name falls back to
    // "output" when the label has no usable file name: "." and "..", a path that ends in a
    // separator, bytes that are not UTF-8, or no label. A stem that is given wins over the
    // label's.
    const std::vector<Case> cases = {
        {fs::path("song.lab"), std::nullopt, "song"},
        {fs::path("dir/a.tar.lab"), std::nullopt, "a.tar"},
        {fs::path("plain"), std::nullopt, "plain"},
        {fs::path("dir/.."), std::nullopt, "output"},
        {fs::path("."), std::nullopt, "output"},
        {fs::path("dir/"), std::nullopt, "output"},
        {fs::path("bad\xff.lab"), std::nullopt, "output"},
        {fs::path("song.lab"), std::string("x"), "x"},
        {std::nullopt, std::nullopt, "output"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_stem(RenderArgs{.label = c.label, .stem = c.stem}), c.expected)
            << (c.label ? c.label->string() : "no label");
    }
}

// Calls the logging functions directly and reads the events back in call order, so the indexes
// below follow the five calls.
TEST(cli_commands, EventsRecordTheirFieldsTyped) {
    captured_log();
    log_pitch_inputs_parsed(6, 6, 7);
    log_pitch_inputs_parsed(6, 5, std::nullopt);
    log_vocoder_artifacts_loaded("a.melspec", "a.f0", VocoderFrameRange{2, 5}, Provider::Cpu);
    log_vocoder_artifacts_loaded("a.melspec", "a.f0", VocoderFrameRange{0, 9},
                                 Provider::OpenvinoCpu);
    log_score_parsed("song.lab", 4, true);
    const auto events = take_event_fields();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(text_field(events[0], "message"), "pitch inputs parsed");
    // The optional seed is recorded as text, "Some(7)" or "None", while the counts are read back
    // as numbers. Anything that parses these log lines depends on that difference.
    EXPECT_EQ(text_field(events[0], "seed"), "Some(7)");
    EXPECT_EQ(text_field(events[1], "seed"), "None");
    EXPECT_EQ(events[1].find("timed_labels")->as_u64(), std::optional<std::uint64_t>(5));
    EXPECT_EQ(text_field(events[2], "message"), "vocoder artifacts loaded");
    EXPECT_EQ(text_field(events[2], "provider"), "Cpu");
    EXPECT_EQ(text_field(events[2], "melspec"), "a.melspec");
    EXPECT_EQ(events[2].find("start_frame")->as_u64(), std::optional<std::uint64_t>(2));
    EXPECT_EQ(events[2].find("end_frame")->as_u64(), std::optional<std::uint64_t>(5));
    // No call passes this count: it follows from the range 2..5, whose end is exclusive, as 5 - 2
    // = 3.
    EXPECT_EQ(events[2].find("frames")->as_u64(), std::optional<std::uint64_t>(3));
    // The event shows the enumerator's spelling, not the command line's "openvino-cpu".
    EXPECT_EQ(text_field(events[3], "provider"), "OpenvinoCpu");
    EXPECT_EQ(text_field(events[4], "label"), "song.lab");
    EXPECT_EQ(events[4].find("skip_timing")->as_bool(), std::optional<bool>(true));
}

}  // namespace
}  // namespace quorvantel::cli
