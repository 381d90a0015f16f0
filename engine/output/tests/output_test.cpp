/*
 * Checks the bytes the output functions build and the files they leave, against literals where the
 * format is fixed and against the in-memory builders where whole float and WAV files are compared.
 * Small helpers make labels and a render, and read files and header fields back. The file tests
 * work in scratch folders and also look at what is on disk after a failure, because a render's
 * files are written in a fixed order that stops at the first error.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "quorvantel/output/output.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace output = quorvantel::output;
namespace error = quorvantel::error;
using quorvantel::score::Label;
using quorvantel::score::Score;
using quorvantel::synthesis::Render;
using velmora::test_support::ScratchFolder;

// Binary mode keeps the bytes unconverted. A file that cannot be opened reads as an empty string,
// so a test that expects an empty file has to check separately that it exists.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string text(const output::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Fields other than these three keep their defaults, which is enough for the label writer: it uses
// only the times and the context.
Label label(std::int64_t start, std::int64_t end, std::string context) {
    Label l;
    l.start = start;
    l.end = end;
    l.context = std::move(context);
    return l;
}

// Begins with the highest of the four bytes and shifts it up as lower ones join, so 38 00 00 00 in
// hex reads as 56. The offset must leave four bytes to read.
std::uint32_t u32_at(const output::Bytes& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

// Copies what follows the 44-byte header as host-order 16-bit values. The input must be a complete
// WAV, because the unsigned subtraction would wrap for a shorter buffer.
std::vector<std::int16_t> pcm_of(const output::Bytes& wav) {
    std::vector<std::int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

// A small render: two labels, two frames.
Render small_render(std::vector<float> waveform) {
    Render render;
    render.score = Score::from_plain_labels(
        {label(0, 100000, "xx^xx-pau+a=xx"), label(100000, 200000, "xx^pau-a+xx=xx")});
    render.f0 = {0.0f, 440.0f};
    // Two rows of 100 values, to match the two F0 frames.
    render.mel.assign(200, -7.0f);
    // The length is the caller's choice and need not fit the two frames, since write_render does
    // not compare them.
    render.waveform.assign(waveform.begin(), waveform.end());
    return render;
}

TEST(output_files, TimingLabelLinesKeepTimesAndContextsAsTheyAre) {
    struct Case {
        std::vector<Label> labels;
        std::string expected;
    };
    // The cases take in negative times, both ends of the 64-bit range and a context with a space.
    // The smallest value has 19 digits and a sign, which fills the 20 characters the writer sets
    // aside for a number.
    const std::vector<Case> cases = {
        {{label(0, 500, "xx^xx-pau+k=a")}, "0 500 xx^xx-pau+k=a\n"},
        {{label(-300, 0, "xx^xx-pau+k=a"), label(0, std::numeric_limits<std::int64_t>::max(), "k")},
         "-300 0 xx^xx-pau+k=a\n0 9223372036854775807 k\n"},
        {{label(std::numeric_limits<std::int64_t>::min(), 1, "a b")},
         "-9223372036854775808 1 a b\n"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        auto bytes = output::timing_lab_bytes(c.labels);
        ASSERT_TRUE(bytes) << bytes.error().display();
        EXPECT_EQ(text(*bytes), c.expected);
    }
}

TEST(output_files, ScoreLabelTextMustBeUtf8) {
    Score score = Score::from_plain_labels({label(0, 500, "xx^xx-pau+k=a")});
    auto lab = output::score_to_lab(score);
    ASSERT_TRUE(lab);
    EXPECT_EQ(*lab, "0 500 xx^xx-pau+k=a\n");

    // The byte 0xFF never occurs in UTF-8. The failure comes from score_to_lab's own check;
    // timing_lab_bytes copies a context without looking at its encoding.
    score.labels[0].context = "a\xff";
    auto broken = output::score_to_lab(score);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), error::Error(error::InvalidTiming{"timing labels were not UTF-8"}));
}

TEST(output_files, FloatFilesKeepEveryBitPattern) {
    struct Case {
        std::vector<float> values;
        std::string expected;
    };
    // A NaN with extra payload bits, which would show up any conversion that merely yields some
    // NaN instead of copying the bits.
    const float payload_nan = std::bit_cast<float>(std::uint32_t{0x7FC01234});
    // The literals hold zero bytes, so their lengths are given; without them the strings would
    // stop at the first zero. As an example, 440.0f is 0x43DC0000 and is stored lowest byte first.
    const std::vector<Case> cases = {
        {{440.0f}, std::string("\x00\x00\xDC\x43", 4)},
        {{payload_nan}, std::string("\x34\x12\xC0\x7F", 4)},
        {{-std::numeric_limits<float>::infinity(), -0.0f},
         std::string("\x00\x00\x80\xFF\x00\x00\x00\x80", 8)},
        {{}, ""},
    };
    for (const Case& c : cases) {
        auto bytes = output::encode_f32_le(c.values);
        ASSERT_TRUE(bytes);
        // Compared as bytes, because a NaN is unequal even to itself when compared as a float.
        EXPECT_EQ(text(*bytes), c.expected);
    }
}

TEST(output_files, SamplesBecomePcmStepsWithGainCeilingAndTiesToEven) {
    struct Case {
        float sample;
        std::int16_t expected;
    };
    // The last three are exact half steps after gain and scale: 0.5, 2.5 and
    // 3.5 steps.
    const std::vector<Case> cases = {
        {1.0f, 32392},
        {-1.0f, -32392},
        {0.5f, 16196},
        {0.0f, 0},
        {2.0f, 32729},
        {-7.5f, -32729},
        {std::numeric_limits<float>::max(), 32729},
        {std::bit_cast<float>(std::uint32_t{0x37817c72}), 0},
        {std::bit_cast<float>(std::uint32_t{0x38a1db8f}), 2},
        {-std::bit_cast<float>(std::uint32_t{0x38e299c8}), -4},
    };
    std::vector<float> samples;
    samples.reserve(std::size(cases));
    for (const Case& c : cases) {
        samples.push_back(c.sample);
    }
    auto wav = output::wav_bytes(samples);
    ASSERT_TRUE(wav);
    const std::vector<std::int16_t> pcm = pcm_of(*wav);
    // The samples went through as one file, so entry i belongs to case i; the sizes must match
    // before the loop indexes both.
    ASSERT_EQ(pcm.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The half steps tell ties to even from rounding away from zero: 0.5 gives 0 and 2.5 gives
        // 2, where the other rule would give 1 and 3.
        EXPECT_EQ(pcm[i], cases[i].expected) << "sample " << cases[i].sample;
    }
}

TEST(output_files, WavHeadersDescribeMono48kHz16Bit) {
    auto empty = output::wav_bytes({});
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->size(), 44u);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36. The data size at offset
    // 40 counts sample bytes only.
    EXPECT_EQ(u32_at(*empty, 4), 36u);
    EXPECT_EQ(u32_at(*empty, 40), 0u);

    const std::vector<float> ten(10, 0.0f);
    auto wav = output::wav_bytes(ten);
    ASSERT_TRUE(wav);
    // Ten samples of two bytes after the header: 44 + 20 = 64.
    ASSERT_EQ(wav->size(), 64u);
    // 0x38 is 56, the file size less 8, and 0x14 is the 20 data bytes. The explicit length keeps
    // the zero bytes in the string.
    const std::string golden(
        "RIFF\x38\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
        "\x80\xBB\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00"
        "data\x14\x00\x00\x00",
        44);
    EXPECT_EQ(text(*wav).substr(0, 44), golden);
    EXPECT_EQ(text(*wav).substr(44), std::string(20, '\0'));
}

TEST(output_files, NonFiniteSamplesFailTheConversion) {
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        // The bad value sits between two good ones, so the whole call has to fail even though
        // valid samples surround it.
        auto wav = output::wav_bytes(std::vector<float>{0.25f, bad, 0.5f});
        ASSERT_FALSE(wav);
        EXPECT_EQ(wav.error(), error::Error(error::NonFiniteOutput{"pcm16 conversion"}));
    }
}

TEST(output_files, RenderWritesFourFilesUnderANewFolderChain) {
    ScratchFolder folder;
    // None of the three levels exists yet; write_render has to create them all.
    const fs::path out = folder / "a" / "b" / "c";
    const Render render = small_render(std::vector<float>(960, 0.5f));
    ASSERT_TRUE(output::write_render(out, "song", render));

    EXPECT_EQ(file_bytes(out / "song.lab"),
              "0 100000 xx^xx-pau+a=xx\n100000 200000 xx^pau-a+xx=xx\n");
    EXPECT_EQ(file_bytes(out / "song.f0"), std::string("\x00\x00\x00\x00\x00\x00\xDC\x43", 8));
    EXPECT_EQ(file_bytes(out / "song.melspec"), text(*output::encode_f32_le(render.mel)));
    // write_wav converts through a small buffer while wav_bytes fills a whole one, so this
    // equality holds the two paths to the same result.
    EXPECT_EQ(file_bytes(out / "song.wav"), text(*output::wav_bytes(render.waveform)));
    EXPECT_EQ(file_bytes(out / "song.wav").size(), 44u + 1920u);

    // Writing again replaces the files.
    ASSERT_TRUE(output::write_render(out, "song", small_render({})));
    // Only the header is left for an empty waveform. Without truncation the file would still have
    // its earlier 1964 bytes.
    EXPECT_EQ(file_bytes(out / "song.wav").size(), 44u);
}

TEST(output_files, NonFiniteSampleInARenderKeepsTheEarlierFiles) {
    ScratchFolder folder;
    std::vector<float> waveform(960, 0.0f);
    // The bad sample lies deep in the waveform, so a writer that checked samples only while
    // writing would already have created the file.
    waveform[700] = std::numeric_limits<float>::quiet_NaN();
    auto written = output::write_render(folder / "out", "song", small_render(waveform));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), error::Error(error::NonFiniteOutput{"pcm16 conversion"}));
    EXPECT_TRUE(fs::exists(folder / "out" / "song.lab"));
    EXPECT_TRUE(fs::exists(folder / "out" / "song.f0"));
    EXPECT_TRUE(fs::exists(folder / "out" / "song.melspec"));
    EXPECT_FALSE(fs::exists(folder / "out" / "song.wav"));
}

TEST(output_files, WriteFailuresNameTheKindThePathAndTheSystemError) {
    ScratchFolder folder;
    { std::ofstream(folder / "taken") << "a file"; }
    // A regular file stands where the folder should be, so creating the folder fails before a
    // render file is tried.
    auto in_file = output::write_render(folder / "taken", "song", small_render({}));
    ASSERT_FALSE(in_file);
    const auto* directory = in_file.error().get_if<error::OutputWrite>();
    ASSERT_NE(directory, nullptr);
    EXPECT_EQ(directory->kind, "output directory");
    EXPECT_EQ(directory->path, folder / "taken");
    EXPECT_TRUE(directory->source);
    // The message puts the word output after the kind, and this kind begins with that word too,
    // hence the repetition. The system error is kept in `source` and is not part of this text.
    EXPECT_EQ(in_file.error().display(),
              "failed to write output directory output " + (folder / "taken").string());

    // A file whose folder is missing.
    const fs::path nowhere = folder / "missing" / "x.f0";
    // Unlike write_render, write_f0 creates no folders, so the system's own error comes back and
    // is compared along with the kind and path.
    auto f0 = output::write_f0(nowhere, std::vector<float>{1.0f});
    ASSERT_FALSE(f0);
    EXPECT_EQ(f0.error(),
              error::Error(error::OutputWrite{
                  "F0", nowhere, std::make_error_code(std::errc::no_such_file_or_directory)}));

    // A stem whose files would be folders: the first file fails and nothing
    // after it is written.
    fs::create_directories(folder / "out" / "song.lab");
    auto lab = output::write_render(folder / "out", "song", small_render({}));
    ASSERT_FALSE(lab);
    ASSERT_NE(lab.error().get_if<error::OutputWrite>(), nullptr);
    EXPECT_EQ(lab.error().get_if<error::OutputWrite>()->kind, "timing label");
    EXPECT_FALSE(fs::exists(folder / "out" / "song.f0"));
}

TEST(output_files, SingleArtefactWritersWriteTheBuiltBytes) {
    ScratchFolder folder;
    // A score without labels still produces a file, with zero bytes in it.
    ASSERT_TRUE(output::write_score_lab(folder / "empty.lab", Score{}));
    EXPECT_TRUE(fs::exists(folder / "empty.lab"));
    EXPECT_EQ(file_bytes(folder / "empty.lab"), "");

    ASSERT_TRUE(output::write_wav(folder / "a.wav", std::vector<float>{1.0f}));
    // A sample of 1.0 becomes 32392, which is 0x7E88, stored low byte first.
    EXPECT_EQ(file_bytes(folder / "a.wav").substr(44), std::string("\x88\x7E", 2));
    auto bad = output::write_wav(folder / "b.wav",
                                 std::vector<float>{std::numeric_limits<float>::quiet_NaN()});
    ASSERT_FALSE(bad);
    // The samples are checked before the file is opened, so a failed conversion does not even
    // leave an empty file.
    EXPECT_FALSE(fs::exists(folder / "b.wav"));

    ASSERT_TRUE(output::write_bytes("F0", folder / "raw", output::Bytes{1, 2, 3}));
    EXPECT_EQ(file_bytes(folder / "raw"), "\x01\x02\x03");
}

// The written label text is the text the label reader takes: a label file
// read and written again comes back byte for byte.
TEST(output_files, ALabelFileReadAndWrittenComesBackUnchanged) {
    const fs::path fixture = fs::path(QUORVANTEL_ENGINE_TEST_DATA) / "two_notes.lab";
    auto score = Score::from_lab_file(fixture);
    ASSERT_TRUE(score) << score.error().display();
    // Ties the test to real content: an empty label file could also come back unchanged and prove
    // nothing.
    EXPECT_EQ(score->frame_count(), 280u);
    ScratchFolder folder;
    ASSERT_TRUE(output::write_score_lab(folder / "again.lab", *score));
    EXPECT_EQ(file_bytes(folder / "again.lab"), file_bytes(fixture));
}

}  // namespace
