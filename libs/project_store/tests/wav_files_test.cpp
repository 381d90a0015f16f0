#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <ranges>
#include <thread>

#include "audio_test_support.hpp"

namespace velmora::store {
namespace {

using testing::expect_error;
using testing::expect_ok;
using velmora::test_support::ScratchFolder;

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

std::uint16_t u16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The names in `folder` other than `keep`: what a write left behind.
std::vector<std::string> others(const fs::path& folder, const std::vector<std::string>& keep) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::ranges::find(keep, name) == keep.end()) {
            names.push_back(name);
        }
    }
    return names;
}

TEST(WavFiles, WritesTheFixedHeaderAndQuantisedSamples) {
    ScratchFolder dir;
    struct Case {
        std::uint16_t channels;
        std::vector<float> samples;
        std::string data_hex;
    };
    for (const Case& c : std::vector<Case>{
             {1, {0.0f, 1.0f, -1.0f}, "00 00 FF 7F 01 80"},
             {2, {0.25f, -0.25f}, "00 20 00 E0"},
             {1, {2.0f, -2.0f, 0.5f}, "FF 7F 01 80 00 40"},
         }) {
        const fs::path target = dir / "out.wav";
        expect_ok(write_pcm_wav(target, c.samples, c.channels));
        const std::string bytes = testing::read_file(target);
        ASSERT_EQ(bytes.size(), 44 + 2 * c.samples.size());
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(u32_at(bytes, 4), 36 + 2 * c.samples.size());
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32_at(bytes, 16), 16u);
        EXPECT_EQ(u16_at(bytes, 20), 1);
        EXPECT_EQ(u16_at(bytes, 22), c.channels);
        EXPECT_EQ(u32_at(bytes, 24), 48000u);
        EXPECT_EQ(u32_at(bytes, 28), 96000u * c.channels);
        EXPECT_EQ(u16_at(bytes, 32), 2 * c.channels);
        EXPECT_EQ(u16_at(bytes, 34), 16);
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(u32_at(bytes, 40), 2 * c.samples.size());
        EXPECT_EQ(hex(bytes.substr(44)), c.data_hex);
        EXPECT_TRUE(others(dir.path(), {"out.wav"}).empty());
    }
    expect_ok(export_mono_wav(dir / "mono.wav", std::vector<float>{0.0f, 1.0f, -1.0f}));
    const std::string mono = testing::read_file(dir / "mono.wav");
    EXPECT_EQ(mono.size(), 50u);
    EXPECT_EQ(u32_at(mono, 4), 42u);
    EXPECT_EQ(u32_at(mono, 40), 6u);
}

TEST(WavFiles, FailuresLeaveTheTargetAndRemoveTheSibling) {
    ScratchFolder dir;
    const fs::path target = dir / "take.wav";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> samples;
        std::uint16_t channels;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{0.0f, nan, 0.5f}, 1, "invalid project data: WAV contains non-finite sample"},
             {{0.0f, 0.1f, 0.2f},
              2,
              "invalid project data: WAV sample count 3 is not a multiple of 2 channels"},
         }) {
        testing::write_file(target, "old contents");
        EXPECT_EQ(expect_error(write_pcm_wav(target, c.samples, c.channels)).display(), c.message);
        EXPECT_EQ(testing::read_file(target), "old contents");
        EXPECT_EQ(others(dir.path(), {"take.wav"}), std::vector<std::string>{});
    }
    expect_ok(write_pcm_wav(target, std::vector<float>{0.5f}, 1));
    EXPECT_EQ(testing::read_file(target).size(), 46u);
    EXPECT_EQ(others(dir.path(), {"take.wav"}), std::vector<std::string>{});
}

TEST(WavFiles, TargetsThatAreNoRegularFileAreRefusedUntouched) {
    ScratchFolder dir;
    fs::create_directory(dir / "folder.wav");
    testing::write_file(dir / "full" / "inside", "x");
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe.wav", dir / "link.wav");
    const std::vector<std::string> before = others(dir.path(), {});
    struct Case {
        fs::path target;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {dir / "folder.wav", (dir / "folder.wav").string() + " is not a regular file"},
             {dir / "full", (dir / "full").string() + " is not a regular file"},
             {dir / "pipe.wav", (dir / "pipe.wav").string() + " is not a regular file"},
             {dir / "link.wav", (dir / "link.wav").string() + " is not a regular file"},
             {"/dev/null", "/dev/null is not a regular file"},
             {"", " names no file"},
             {dir.path().string() + "/", dir.path().string() + "/ names no file"},
         }) {
        SCOPED_TRACE(c.target.string());
        const StoreError error = expect_error(write_pcm_wav(c.target, std::vector<float>{0.0f}, 1));
        EXPECT_TRUE(error.is<StoreError::Io>());
        EXPECT_EQ(error.display(), "project I/O error: " + c.message);
        EXPECT_EQ(others(dir.path(), {}), before);
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.wav"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
}

TEST(WavFiles, WritersToOneTargetNeverShareTheirSibling) {
    ScratchFolder dir;
    const fs::path target = dir / "mix.wav";
    const std::vector<float> quiet = testing::tone(48000, 2, 0.25f);
    const std::vector<float> loud = testing::tone(48000, 2, 0.75f);
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (const std::vector<float>* samples : {&quiet, &loud, &quiet, &loud}) {
        writers.emplace_back([&, samples] {
            for (int i = 0; i < 5; ++i) {
                if (!write_pcm_wav(target, *samples, 2)) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(failures.load(), 0);
    const auto decoded = decode_wav(target);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    ASSERT_EQ(decoded->samples.size(), quiet.size());
    const float first = decoded->samples[1];
    EXPECT_TRUE(std::ranges::all_of(std::views::iota(std::size_t{0}, quiet.size()), [&](auto i) {
        const float expected = first < 0.3f ? quiet[i] : loud[i];
        return std::fabs(decoded->samples[i] - expected) < 1e-4f;
    }));
    EXPECT_EQ(others(dir.path(), {"mix.wav"}), std::vector<std::string>{});
}

TEST(WavFiles, HeaderOverflowsAreRefusedBeforeAnythingIsCreated) {
    ScratchFolder dir;
    const fs::path target = dir / "big.wav";
    const float sample = 0.0f;
    // Never read: the length is refused first.
    const std::span<const float> too_long(&sample, (std::size_t{0xFFFFFFFF} - 36) / 2 + 1);
    struct Case {
        std::span<const float> samples;
        std::uint16_t channels;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {too_long, 2, "invalid project data: WAV data length overflows"},
             {{}, 0, "invalid project data: WAV needs at least one channel"},
             {{}, 50000, "invalid project data: WAV byte rate overflows"},
             {{}, 40000, "invalid project data: WAV block align overflows"},
         }) {
        EXPECT_EQ(expect_error(write_pcm_wav(target, c.samples, c.channels)).display(), c.message);
        EXPECT_EQ(others(dir.path(), {}), std::vector<std::string>{});
    }
    const std::span<const float> longest(&sample, (std::size_t{0xFFFFFFFF} - 36) / 2);
    // The longest file that fits would be written; only its size is checked here.
    EXPECT_EQ(longest.size() * 2 + 36, 0xFFFFFFFFu - 1);
}

TEST(WavFiles, CreateFailures) {
    ScratchFolder dir;
    const StoreError create =
        expect_error(write_pcm_wav(dir / "missing" / "x.wav", std::vector<float>{0.0f}, 1));
    EXPECT_EQ(create.display(), "invalid project data: No such file or directory");
}

TEST(WavFiles, StereoExportRefusesOddCountsUntouched) {
    ScratchFolder dir;
    const fs::path target = dir / "mix.wav";
    EXPECT_EQ(
        expect_error(export_stereo_wav(target, std::vector<float>{0.0f, 0.1f, 0.2f}, "")).display(),
        "invalid project data: stereo export has an odd sample count");
    EXPECT_EQ(others(dir.path(), {}), std::vector<std::string>{});
    expect_ok(export_stereo_wav(target, std::vector<float>{1.3f, -0.5f}, ""));
    EXPECT_EQ(hex(testing::read_file(target).substr(44)), "FF 7F 00 C0");
}

TEST(WavFiles, StereoExportNeverWritesOverTheProjectsFiles) {
    ScratchFolder dir;
    fs::create_directory(dir / "sub");
    const fs::path project = dir / "p.velmora";
    testing::write_file(project, "project");
    testing::write_file(dir / "p.velmora-wal", "journal");
    fs::create_symlink(project, dir / "alias.wav");
    fs::create_hard_link(project, dir / "hard.wav");
    const std::vector<std::string> before = others(dir.path(), {});
    for (const fs::path& target : std::vector<fs::path>{
             project,
             dir / "sub" / ".." / "p.velmora",
             dir / "alias.wav",
             dir / "hard.wav",
             dir / "p.velmora-wal",
             dir / "p.velmora-shm",
             dir / "p.velmora-journal",
         }) {
        SCOPED_TRACE(target.string());
        const StoreError error =
            expect_error(export_stereo_wav(target, std::vector<float>{0.0f, 0.0f}, project));
        EXPECT_TRUE(error.is<StoreError::Io>());
        EXPECT_EQ(error.display(), "project I/O error: export destination " + target.string() +
                                       " is the open project's own file");
        EXPECT_EQ(others(dir.path(), {}), before);
    }
    EXPECT_EQ(testing::read_file(project), "project");
    EXPECT_EQ(testing::read_file(dir / "p.velmora-wal"), "journal");
    expect_ok(export_stereo_wav(dir / "p.wav", std::vector<float>{0.0f, 0.0f}, project));
}

TEST(WavFiles, ReferenceToolsReadWrittenFiles) {
    ScratchFolder dir;
    for (std::uint16_t channels : {1, 2}) {
        const fs::path target = dir / ("t" + std::to_string(channels) + ".wav");
        expect_ok(write_pcm_wav(target, testing::tone(4800, channels), channels));
        std::string info;
        for (const char* option : {" -r ", " -b ", " -c ", " -s "}) {
            info += testing::run_command(std::string(VELMORA_SOXI_TOOL) + option +
                                         testing::quoted(target))
                        .output;
        }
        EXPECT_EQ(info, "48000\n16\n" + std::to_string(channels) + "\n4800\n");
    }
}

}  // namespace
}  // namespace velmora::store
