/*
 * Checks how a voice folder is read: load_singer_range turns info.toml into a key range, and
 * model_path picks the file for a stage and compute provider. Both return either a value or a
 * typed error, and the case tables compare the error's kind and its text. The range cases get a
 * scratch folder each, while the path cases share one that is filled beforehand and checked for an
 * unchanged plain model at the end.
 */
#include "quorvantel/onnx/voice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::onnx {
namespace {

namespace fs = std::filesystem;
using test::ScratchFolder;
using test::write_file;

TEST(SingerRange, InfoFiles) {
    struct Case {
        const char* name;
        std::string text;
        // Empty means that loading must fail with the message below.
        std::optional<SingerRange> range;
        std::string message;  // the whole message, or its start for parse failures
    };
    // A key outside 0 to 255 is reported by itself, while 200 fits a byte and fails only in the
    // joint check of both keys. Bad UTF-8 counts as a read failure, not a parse failure. The
    // byte-order mark is a literal of its own because the b of bottom_key would otherwise be taken
    // as one more hex digit of the escape.
    const std::vector<Case> cases = {
        {"negative bottom", "bottom_key = -1\ntop_key = 60\n", std::nullopt,
         "bottom_key must be in 0..=127, got -1"},
        {"bottom beyond a byte", "bottom_key = 256\ntop_key = 60\n", std::nullopt,
         "bottom_key must be in 0..=127, got 256"},
        {"top beyond a byte", "bottom_key = 0\ntop_key = 300\n", std::nullopt,
         "top_key must be in 0..=127, got 300"},
        {"both within a byte, above MIDI", "bottom_key = 200\ntop_key = 210\n", std::nullopt,
         "expected 0 <= bottom_key <= top_key <= 127, got 200..=210"},
        {"bottom above top", "bottom_key = 70\ntop_key = 60\n", std::nullopt,
         "expected 0 <= bottom_key <= top_key <= 127, got 70..=60"},
        {"full range", "bottom_key = 0\ntop_key = 127\n", SingerRange{0, 127}, ""},
        {"missing top", "bottom_key = 40\n", std::nullopt, "parse `"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "bottom_key = 40\ntop_key = 80\n",
         SingerRange{40, 80}, ""},
        {"extra keys",
         "name = \"Ayla\"\nversion = \"1.2\"\nbottom_key = 40\ntop_key = 80\n"
         "[extra]\nx = 1\n",
         SingerRange{40, 80}, ""},
        {"float key", "bottom_key = 1.5\ntop_key = 80\n", std::nullopt, "parse `"},
        {"repeated key", "bottom_key = 40\nbottom_key = 41\ntop_key = 80\n", std::nullopt,
         "parse `"},
        {"syntax error", "bottom_key = \n", std::nullopt, "parse `"},
        {"not UTF-8", "name = \"\xff\"\nbottom_key = 40\ntop_key = 80\n", std::nullopt, "read `"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        write_file(dir / "info.toml", c.text);
        auto range = load_singer_range(dir.path());
        if (c.range) {
            ASSERT_TRUE(range.has_value()) << range.error().display();
            EXPECT_EQ(*range, *c.range);
            continue;
        }
        ASSERT_FALSE(range.has_value());
        const auto* meta = range.error().get_if<error::SingerMetadata>();
        ASSERT_NE(meta, nullptr) << range.error().debug();
        // A closing backtick marks a message that goes on with the path of info.toml. Only the
        // text up to "`: " is compared, so the parser's own wording may change freely.
        if (c.message.ends_with('`')) {
            const std::string prefix =
                c.message + velmora::base::path_text(dir / "info.toml") + "`: ";
            EXPECT_TRUE(meta->message.starts_with(prefix)) << meta->message;
        } else {
            EXPECT_EQ(meta->message, c.message);
        }
    }
}

TEST(SingerRange, MissingFileIsAReadFailure) {
    ScratchFolder dir;
    auto range = load_singer_range(dir.path());
    ASSERT_FALSE(range.has_value());
    // The text after the path is the system's message for a missing file.
    EXPECT_EQ(range.error().display(), "invalid singer metadata: read `" +
                                           velmora::base::path_text(dir / "info.toml") +
                                           "`: No such file or directory");
}

TEST(ModelPath, PerProvider) {
    ScratchFolder dir;
    write_file(dir / "t.bin", "timing");
    write_file(dir / "s.bin", "plain");
    write_file(dir / "openvino" / "s.bin", "copy");
    // A decoy: picking it for the timing stage would fail the first case.
    write_file(dir / "openvino" / "t.bin", "never used");
    fs::create_directories(dir / "openvino" / "p.bin");  // a folder is no copy

    struct Case {
        const char* name;
        std::string_view stage;
        std::string_view file;
        ComputeProvider provider;
        std::optional<fs::path> expected;  // nullopt: ModelLoad naming openvino/<file>
    };
    // Only p.bin, s.bin and v.bin appear with a required copy here. The timing model, the other
    // providers and x.bin get the plain path back, even where no such file exists.
    const std::vector<Case> cases = {
        {"timing never has a copy", "timing", "t.bin", ComputeProvider::OpenVinoGpu, dir / "t.bin"},
        {"existing copy wins", "melspec", "s.bin", ComputeProvider::OpenVinoGpu,
         dir / "openvino" / "s.bin"},
        {"neither file", "vocoder", "v.bin", ComputeProvider::OpenVinoGpu, std::nullopt},
        {"a folder is not a copy", "pitch", "p.bin", ComputeProvider::OpenVinoCpu, std::nullopt},
        {"CPU takes the plain file", "melspec", "s.bin", ComputeProvider::Cpu, dir / "s.bin"},
        {"CUDA, missing file unchecked", "vocoder", "v.bin", ComputeProvider::Cuda, dir / "v.bin"},
        {"other names unchecked", "melspec", "x.bin", ComputeProvider::OpenVinoNpu, dir / "x.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = model_path(dir.path(), c.stage, c.file, c.provider);
        if (c.expected) {
            ASSERT_TRUE(path.has_value()) << path.error().display();
            EXPECT_EQ(*path, *c.expected);
            continue;
        }
        ASSERT_FALSE(path.has_value());
        const auto* load = path.error().get_if<error::ModelLoad>();
        ASSERT_NE(load, nullptr) << path.error().debug();
        EXPECT_EQ(load->stage, c.stage);
        // The error names the copy that was looked for, not the plain file.
        EXPECT_EQ(load->path, dir / "openvino" / c.file);
        EXPECT_EQ(load->message,
                  fmt::format("OpenVINO requires the specialized {}; auto-specializing from {} "
                              "failed",
                              c.file, velmora::base::path_text(dir.path())));
    }
    // The plain file and the copy hold different text, so this also shows that choosing paths did
    // not write the copy over the plain model.
    std::ifstream plain(dir / "s.bin");
    std::string bytes((std::istreambuf_iterator<char>(plain)), {});
    EXPECT_EQ(bytes, "plain");
}

}  // namespace
}  // namespace quorvantel::onnx
