/*
 * Checks the 16-bit WAV writer in its two forms, encoding into a buffer in memory and writing to a
 * file descriptor. Small helpers turn both results into strings, so that they can be compared with
 * each other and with expected bytes. Further tests cover the two sample conversion rules, the
 * order in which bad input is reported, and errors from the system.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/base/wav.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::base {
namespace {

using velmora::test_support::ScratchFolder;

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> encoded(std::span<const float> samples, const WavFormat& format) {
    // The caller supplies the buffer: the header and two bytes for each sample.
    std::vector<std::uint8_t> out(kWavHeaderBytes + 2 * samples.size());
    const auto result = encode_wav(samples, format, out);
    EXPECT_TRUE(result) << result.error().message();
    return out;
}

// The bytes write_wav puts into a new file.
std::expected<std::string, std::error_code> written(const ScratchFolder& folder,
                                                    std::span<const float> samples,
                                                    const WavFormat& format) {
    const auto path = folder / "out.wav";
    // O_TRUNC lets one folder serve many cases, as no bytes of a longer earlier file remain.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EXPECT_GE(fd.get(), 0);
    // The error is passed on and not reported as a test failure, because the failure cases expect
    // one.
    if (auto result = write_wav(fd.get(), samples, format); !result) {
        return std::unexpected(result.error());
    }
    // The descriptor is still open, so the bytes must have reached the file by the time write_wav
    // returned.
    auto bytes = read_file(path);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::string();
}

TEST(Wav, HeadersDescribeTheFormat) {
    struct Case {
        WavFormat format;
        std::vector<float> samples;
        std::string header;
        std::string data;
    };
    // Sizes are little-endian. In the first case 10 samples make 20 data bytes (0x14), the RIFF
    // length is 36 + 20 = 56 (0x38) and the byte rate is 48000 * 2 = 96000 (0x17700). The strings
    // are given explicit lengths because they contain zero bytes.
    const std::vector<Case> cases = {
        {{1, 48000, Pcm16Rule::Headroom},
         std::vector<float>(10, 0.0f),
         std::string("RIFF\x38\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                     "\x80\xBB\x00\x00\x00\x77\x01\x00\x02\x00\x10\x00"
                     "data\x14\x00\x00\x00",
                     44),
         std::string(20, '\0')},
        {{2, 48000, Pcm16Rule::Clip},
         {0.25f, -0.25f},
         std::string("RIFF\x28\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00"
                     "\x80\xBB\x00\x00\x00\xEE\x02\x00\x04\x00\x10\x00"
                     "data\x04\x00\x00\x00",
                     44),
         std::string("\x00\x20\x00\xE0", 4)},
        {{1, 44100, Pcm16Rule::Clip},
         {},
         std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                     "\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00"
                     "data\x00\x00\x00\x00",
                     44),
         ""},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        const std::string bytes = text(encoded(c.samples, c.format));
        EXPECT_EQ(bytes.substr(0, 44), c.header);
        EXPECT_EQ(bytes.substr(44), c.data);
        EXPECT_EQ(written(folder, c.samples, c.format), bytes);
    }
}

TEST(Wav, TheRuleDecidesTheSteps) {
    // Clip gives 32767 for both 1.0 and 2.0, and -32767 for -1.0. Headroom maps 1.0 to a lower
    // step, so 2.0 still comes out louder than 1.0.
    const std::vector<float> samples = {0.0f, 1.0f, -1.0f, 2.0f};
    EXPECT_EQ(text(encoded(samples, {1, 48000, Pcm16Rule::Clip})).substr(44),
              std::string("\x00\x00\xFF\x7F\x01\x80\xFF\x7F", 8));
    // 32392 and 32729.
    EXPECT_EQ(text(encoded(samples, {1, 48000, Pcm16Rule::Headroom})).substr(44),
              std::string("\x00\x00\x88\x7E\x78\x81\xD9\x7F", 8));
}

TEST(Wav, StreamingWritesTheSameBytesOverManyBuffers) {
    // Two and a half write buffers of stereo samples.
    std::vector<float> samples(kWavWriteBufferBytes + kWavWriteBufferBytes / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The amplitude of 1.1 lets the peaks pass full scale, where the two rules treat samples
        // differently.
        samples[i] = 1.1f * std::sin(static_cast<float>(i) * 0.001f);
    }
    ScratchFolder folder;
    for (Pcm16Rule rule : {Pcm16Rule::Clip, Pcm16Rule::Headroom}) {
        const WavFormat format{2, 48000, rule};
        EXPECT_EQ(written(folder, samples, format), text(encoded(samples, format)));
    }
}

TEST(Wav, FailuresComeInTheirOrder) {
    const float sample = 0.0f;
    // Never read: the length is refused first.
    const std::span<const float> riff_too_long(&sample, (std::size_t{0xFFFFFFFF} - 36) / 2 + 1);
    // 2^31 samples of two bytes make 2^32 data bytes, one more than the 32-bit field holds. The
    // shorter span above has 4294967260 data bytes, which fit, but adding 36 gives exactly 2^32
    // and overflows the RIFF length.
    const std::span<const float> data_too_long(&sample, std::size_t{0x80000000});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Has two faults, a NaN and three samples for two channels, and shows that the NaN is reported
    // first.
    const std::vector<float> nan_misaligned = {0.0f, nan, 0.5f};
    const std::vector<float> misaligned = {0.0f, 0.1f, 0.2f};
    struct Case {
        std::span<const float> samples;
        WavFormat format;
        WavErrc error;
    };
    // 50000 channels overflow both the byte rate (4.8 billion) and the block size, and the byte
    // rate is named. With 40000 channels the rate of 3.84 billion fits, so the block size of 80000
    // is refused against its 16-bit field.
    const std::vector<Case> cases = {
        {{}, {0, 48000, Pcm16Rule::Clip}, WavErrc::NoChannels},
        {{}, {50000, 48000, Pcm16Rule::Clip}, WavErrc::ByteRateOverflow},
        {{}, {40000, 48000, Pcm16Rule::Clip}, WavErrc::BlockAlignOverflow},
        {data_too_long, {1, 48000, Pcm16Rule::Clip}, WavErrc::DataChunkOverflow},
        {riff_too_long, {2, 48000, Pcm16Rule::Clip}, WavErrc::RiffChunkOverflow},
        {nan_misaligned, {2, 48000, Pcm16Rule::Clip}, WavErrc::NonFiniteSample},
        {misaligned, {2, 48000, Pcm16Rule::Headroom}, WavErrc::NotFrameAligned},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(make_error_code(c.error).message());
        // The huge spans cover a single real float and would need gigabytes of output, so only
        // their length goes to wav_header.
        if (c.samples.size() < 16) {
            std::vector<std::uint8_t> out(kWavHeaderBytes + 2 * c.samples.size());
            const auto result = encode_wav(c.samples, c.format, out);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        } else {
            const auto header = wav_header(c.format, c.samples.size());
            ASSERT_FALSE(header);
            EXPECT_EQ(header.error(), c.error);
        }
        // The huge spans go through here too, so write_wav must check the length before it reads
        // samples.
        const auto file = written(folder, c.samples, c.format);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), c.error);
    }
    // The longest file that fits has a RIFF length of 2^32 - 2.
    const std::span<const float> longest(&sample, (std::size_t{0xFFFFFFFF} - 36) / 2);
    EXPECT_TRUE(wav_header({1, 48000, Pcm16Rule::Clip}, longest.size()));
}

TEST(Wav, WriteFailuresAreTheSystems) {
    const std::vector<float> samples(100, 0.5f);
    // The default format has to be valid itself, or a format error would come back before the
    // descriptor is used.
    const auto bad = write_wav(-1, samples, {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), std::error_code(EBADF, std::system_category()));
    // On Linux each write to this device fails with ENOSPC. Where it cannot be opened, this part
    // is skipped.
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (full.get() >= 0) {
        const auto no_space = write_wav(full.get(), samples, {});
        ASSERT_FALSE(no_space);
        EXPECT_EQ(no_space.error(), std::error_code(ENOSPC, std::system_category()));
    }
}

}  // namespace
}  // namespace velmora::base
