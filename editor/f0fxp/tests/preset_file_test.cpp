/*
 * Exercises the preset file layer against a real scratch folder: how a path gets its ending, which
 * failures a read tells apart, and how a write replaces its target. Most tests write or place a
 * file, then call the function under test and look at the folder from outside, so a stray
 * temporary file or a changed target shows up as a plain mismatch. Reads use an empty catalogue,
 * which knows no package, so parameter values pass unchecked while the schema and the layers still
 * count.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/f0fxp/preset_file.hpp"
#include "velmora/test_support/odd_files.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::f0fxp {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;

// Lists one level only. The names are sorted because a directory iterator gives no order, and the
// callers compare with a fixed list. A missing folder throws, which fails the test.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// A failed read comes back as its message in angle brackets, so a comparison fails with the reason
// printed instead of reading an empty result.
std::string contents(const fs::path& path) {
    auto text = base::read_file(path);
    return text ? *text : "<" + text.error().display() + ">";
}

// Holds a layer for its parameter, since parameters without a layer are refused. It also differs
// from a default preset, which lets the tests see which of the two a file holds.
F0FxPreset small_preset() {
    F0FxPreset preset;
    preset.layers = {{"fx", true}};
    preset.parameters["fx"]["depth"] = 0.25;
    return preset;
}

TEST(F0FxFiles, ExtensionAndNormalisation) {
    // Both parts of the ending are needed, in any case, and a path that has them comes back
    // unchanged, capitals included. Otherwise one trailing ".ron" or ".f0fxp" is dropped before
    // the full ending is added: "Vibrato.RON" becomes "Vibrato.f0fxp.ron", while "notes.txt" keeps
    // its ".txt". A path without a file name stays as it is, and a byte that is not UTF-8 passes
    // through.
    const struct {
        fs::path path;
        bool has_extension;
        fs::path normalised;
    } cases[] = {
        {"dir/vibrato", false, "dir/vibrato.f0fxp.ron"},
        {"dir/Vibrato.RON", false, "dir/Vibrato.f0fxp.ron"},
        {"dir/Vibrato.F0FXP", false, "dir/Vibrato.f0fxp.ron"},
        {"dir/Vibrato.F0FXP.RON", true, "dir/Vibrato.F0FXP.RON"},
        {"dir/Vibrato.f0FxP.rOn", true, "dir/Vibrato.f0FxP.rOn"},
        {"dir/notes.txt", false, "dir/notes.txt.f0fxp.ron"},
        {"dir/.f0fxp.ron", true, "dir/.f0fxp.ron"},
        {"dir/a.f0fxp.ron.txt", false, "dir/a.f0fxp.ron.txt.f0fxp.ron"},
        {"dir/a.f0fxp.ron.bak", false, "dir/a.f0fxp.ron.bak.f0fxp.ron"},
        {"dir/f0fxp.ron", false, "dir/f0fxp.f0fxp.ron"},
        {"dir/", false, "dir/"},
        {"dir/bad\xff.ron", false, "dir/bad\xff.f0fxp.ron"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_f0fxp_extension(c.path), c.has_extension) << c.path;
        EXPECT_EQ(normalize_f0fxp_path(c.path), c.normalised) << c.path;
    }
}

TEST(F0FxFiles, ReadFailures) {
    ScratchFolder dir;
    // The file does not exist either, so this answer shows that the ending is judged before the
    // file is looked for.
    EXPECT_EQ(read_preset(dir / "missing.ron", F0FxCatalog{}),
              std::unexpected(F0FxPresetError::Extension{}));

    const fs::path missing = dir / "missing.f0fxp.ron";
    const auto absent = read_preset(missing, F0FxCatalog{});
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error().display(), "read preset: No such file or directory");
    ASSERT_NE(absent.error().source(), nullptr);

    // The byte e9 opens a three-byte UTF-8 sequence, but a quote follows it, so the text is
    // refused as badly encoded before any parsing error can arise.
    const fs::path latin1 = dir.file("latin1.f0fxp.ron", "(schema: \"\xe9\")");
    EXPECT_EQ(read_preset(latin1, F0FxCatalog{}),
              std::unexpected(F0FxPresetError::Read{
                  PresetIoError::system(std::make_error_code(std::errc::illegal_byte_sequence))}));

    const fs::path large = dir / "large.f0fxp.ron";
    {
        // One bracket plus the limit in spaces makes the file exactly one byte too large. The
        // block closes the stream, so everything is on disk before the read.
        std::ofstream out(large, std::ios::binary);
        out << "(";
        out << std::string(kMaxPresetFileBytes, ' ');
    }
    EXPECT_EQ(read_preset(large, F0FxCatalog{}),
              std::unexpected(F0FxPresetError::Read{
                  PresetIoError::system(std::make_error_code(std::errc::file_too_large))}));

    // Well-formed text with all its members, so only the schema name can be the cause.
    const fs::path bad = dir.file("bad.f0fxp.ron", "(schema: \"v0\", layers: [], parameters: {})");
    EXPECT_EQ(read_preset(bad, F0FxCatalog{}), std::unexpected(F0FxPresetError::Schema{"v0"}));
}

// A preset path that names a FIFO, a device or a folder (or a link to one)
// answers at once, in both directions, and the write leaves nothing behind.
TEST(F0FxFiles, OddFilesAnswerAtOnce) {
    test_support::OddFiles odd;
    for (const test_support::OddCase& c : test_support::odd_cases()) {
        SCOPED_TRACE(c.name());
        ScratchFolder dir;
        const fs::path path = dir / "odd.f0fxp.ron";
        odd.place(path, c);
        // Both results start out holding a value, so a call that never assigned them would fail
        // the checks below.
        std::expected<F0FxPreset, F0FxPresetError> read;
        std::expected<fs::path, F0FxPresetError> written;
        // Opening a FIFO normally waits for the other end, so a plain open could hang here; the
        // deadline turns that into a failure.
        test_support::answers_within(std::chrono::seconds(1), "preset " + c.name(), [&] {
            read = read_preset(path, F0FxCatalog{});
            written = write_preset_atomic(path, small_preset());
        });
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().display(), "read preset: not a regular file");
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().display(), "write preset: not a regular file");
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"odd.f0fxp.ron"});
    }
}

TEST(F0FxFiles, WritesIntoMissingFoldersAndReplacesWithoutSiblings) {
    ScratchFolder dir;
    // Neither folder exists and the name has no ending. The returned path is the normalised one,
    // and the later steps must use it to find the file.
    const auto first = write_preset_atomic(dir / "new" / "deeper" / "vibrato", F0FxPreset{});
    ASSERT_TRUE(first.has_value()) << first.error().display();
    EXPECT_EQ(*first, dir / "new" / "deeper" / "vibrato.f0fxp.ron");
    EXPECT_EQ(read_preset(*first, F0FxCatalog{}), F0FxPreset{});

    const auto second = write_preset_atomic(*first, small_preset());
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_EQ(entries(dir / "new" / "deeper"), (std::vector<std::string>{"vibrato.f0fxp.ron"}));
    EXPECT_EQ(read_preset(*second, F0FxCatalog{}), small_preset());
}

// Has the shape of the POSIX write call and reports zero bytes taken, without an error. A writer
// that simply tried again on zero would loop forever.
std::ptrdiff_t accept_nothing(int, const void*, std::size_t) {
    return 0;
}

TEST(F0FxFiles, FailedWritesKeepTheOldTargetAndRemoveTheTemporaryFile) {
    ScratchFolder dir;
    const fs::path target = dir / "keep.f0fxp.ron";
    ASSERT_TRUE(write_preset_atomic(target, small_preset()).has_value());
    const std::string old = contents(target);

    F0FxPreset too_deep = small_preset();
    json::Value deep = 1;
    // Each list takes two nesting levels, so 70 lists need 140 on top of the preset's own and pass
    // the limit of 128.
    for (int i = 0; i < 70; ++i) {
        deep = json::Array{std::move(deep)};
    }
    too_deep.parameters["fx"]["depth"] = deep;
    const auto refused = write_preset_atomic(target, too_deep);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "write preset: preset RON: Exceeded recursion limit");

    {
        // Lives in its own block so that the folder case further down fails because of its target
        // and not because of the stalled call.
        base::ScopedWriteCall stall(accept_nothing);
        const auto stalled = write_preset_atomic(target, F0FxPreset{});
        ASSERT_FALSE(stalled.has_value());
        EXPECT_EQ(stalled.error().display(), "write preset: failed to write whole buffer");
    }
    // Covers both failures above. The presets they tried to write differ from the old one, so a
    // partly replaced target would show.
    EXPECT_EQ(contents(target), old);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"keep.f0fxp.ron"}));

    // A target that is a folder cannot be renamed over.
    const fs::path folder = dir / "folder.f0fxp.ron";
    fs::create_directory(folder);
    // The file inside proves that the folder was neither emptied nor swapped for the preset.
    dir.file("folder.f0fxp.ron/inside", "kept");
    const auto blocked = write_preset_atomic(folder, F0FxPreset{});
    ASSERT_FALSE(blocked.has_value());
    EXPECT_TRUE(blocked.error().is<F0FxPresetError::Write>()) << debug_text(blocked.error());
    EXPECT_EQ(contents(folder / "inside"), "kept");
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{"folder.f0fxp.ron", "keep.f0fxp.ron"}));
}

TEST(F0FxFiles, ValidatedWriteRefusesAPresetThatCannotBeRead) {
    ScratchFolder dir;
    F0FxPreset twice;
    // The two ids are equal once trimmed, and the error carries the trimmed form. The empty folder
    // afterwards shows that nothing had been created by then.
    twice.layers = {{"fx", true}, {"fx ", false}};
    const auto refused = write_validated_preset(dir / "twice", twice, F0FxCatalog{});
    EXPECT_EQ(refused, std::unexpected(F0FxPresetError::DuplicatePackage{"fx"}));
    EXPECT_TRUE(entries(dir.path()).empty());

    const auto written = write_validated_preset(dir / "fine", small_preset(), F0FxCatalog{});
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(read_preset(*written, F0FxCatalog{}), small_preset());
}

}  // namespace
}  // namespace velmora::f0fxp
