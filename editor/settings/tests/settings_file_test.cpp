/*
 * Checks the settings text and the file around it. The first tests print records and read texts
 * with no file involved; the fixture tests then load and write inside a scratch folder laid out as
 * a portable installation. Loading falls back to defaults and can name the problem, while writing
 * returns an error and must leave the old file whole. Several tests rely on Linux behaviour, such
 * as FIFOs, immutable files and reading through an open descriptor. The last one changes an
 * environment variable of the process and puts it back.
 */
#include "velmora/settings/settings_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "velmora/base/fs.hpp"
#include "velmora/test_support/odd_files.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::settings {
namespace {

namespace fs = std::filesystem;

// Folders are part of the printed text, so they must be fixed for it to match the stored golden
// file.
const paths::AppPaths golden_paths = paths::AppPaths::portable("/opt/v", "/velmora-test/data");

std::string read_all(const fs::path& path) {
    // Binary mode keeps the carriage returns that the tests compare. A file that cannot be opened
    // yields an empty string and no error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Notes a printing failure and returns an empty text, so the calling test goes on and fails at its
// own comparison too.
std::string printed(const AppSettings& s) {
    auto text = print_settings(s);
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

TEST(SettingsText, DefaultsAsStored) {
    const std::string golden = read_all(fs::path(VELMORA_TEST_DATA_DIR) / "settings_defaults.ron");
    // A missing golden file reads as empty; stopping here names that cause and avoids a confusing
    // text difference.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(printed(defaults_for(golden_paths, 8)), golden);
    EXPECT_TRUE(golden.starts_with("(\r\n"));
    // The text ends at the closing parenthesis with no line end after it, so an editor that adds
    // one to the golden file breaks the test.
    EXPECT_TRUE(golden.ends_with("\r\n)"));
}

TEST(SettingsText, StringEscapes) {
    AppSettings s = defaults_for(golden_paths, 8);
    // The length is given because the literal contains a NUL, where a plain conversion would stop.
    // It counts bytes: the combining accent takes two and the accented letter in the last word
    // three, 21 in all.
    s.audio_device = std::string("a\\b\"c'd\te\0f\u0301 Ti\u1ebfng", 21);
    s.default_model_path = "C:\\voices\\alto";
    const std::string text = printed(s);
    // The lone combining accent is written as an escape, while the ready-made accented letter
    // stays as it is. The single quote is escaped as well, though the string stands in double
    // quotes.
    EXPECT_NE(text.find("  audio_device: \"a\\\\b\\\"c\\'d\\te\\0f\\u{301} Ti\u1ebfng\",\r\n"),
              std::string::npos)
        << text.substr(0, 200);
    EXPECT_NE(text.find("  default_model_path: \"C:\\\\voices\\\\alto\",\r\n"), std::string::npos);
    auto read = read_settings(text, defaults_for(golden_paths, 8));
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    EXPECT_EQ(read->audio_device, s.audio_device);
    EXPECT_EQ(read->default_model_path, s.default_model_path);
}

TEST(SettingsText, PrintThenReadGivesTheRecord) {
    const AppSettings defaults = defaults_for(golden_paths, 8);
    AppSettings s = defaults;
    s.language = UiLanguage::Vietnamese;
    s.quantize = score::Quantize::ThirtySecond;
    // Neither 0.1 nor 1e-7 is exact in binary, so the printed digits must be enough to give back
    // the same float.
    s.seek_dock_px = 0.1f;
    s.auto_follow_dock = 1e-7f;
    s.present_mode = PresentModePref::Immediate;
    s.cpu_workers = std::numeric_limits<std::uint64_t>::max();
    s.bg_update_fps = std::numeric_limits<std::uint32_t>::max();
    s.pitch_provider = InferenceProvider::OpenVinoNpu;
    s.active_runtime = "onnxruntime-openvino";
    s.keybinds.set(KeyAction::Bake, KeyChord{false, false, false, "Space"});
    // The key text itself contains double quotes, so this chord also sends the escapes through the
    // keymap.
    s.keybinds.set(KeyAction::ZoomIn, KeyChord{true, true, true, "\"+\""});
    for (const AppSettings& record : {defaults, s}) {
        // Both texts are read over the plain defaults. A field that the printer left out would
        // come back with its default value and make the changed record unequal.
        auto read = read_settings(printed(record), defaults);
        ASSERT_TRUE(read.has_value()) << read.error().to_string();
        EXPECT_EQ(*read, record);
    }
    // The file holds the stored identifier; the engine's own spelling, openvino_npu, is refused by
    // the reader.
    EXPECT_NE(printed(s).find("pitch_provider: open_vino_npu,"), std::string::npos);
}

// Each row reads a text over the defaults: an error, or the defaults with
// the row's change.
TEST(SettingsReader, EdgeCases) {
    const AppSettings defaults = defaults_for(golden_paths, 8);
    auto same = [](AppSettings&) {};
    // Wraps a 1 in n options under an unknown key: options(2) gives "(skipped: Some(Some(1)))".
    // The rows below put the limit between 126 and 127 wrappers, which their names count as 128
    // and 129 levels.
    auto options = [](int n) {
        std::string inner = "1";
        for (int i = 0; i < n; ++i) {
            inner.insert(0, "Some(").append(")");
        }
        return "(skipped: " + inner + ")";
    };
    const struct {
        const char* name;
        std::string text;
        std::function<void(AppSettings&)> expected;  // null: the text is refused
    } cases[] = {
        {"empty struct", "()", same},
        {"named struct", "AppSettings()", same},
        {"comments and white space", " // settings\n( /* none */ ) \r\n// end\n", same},
        {"another struct name", "Settings()", nullptr},
        {"one key", "(language: vietnamese)",
         [](AppSettings& s) { s.language = UiLanguage::Vietnamese; }},
        {"keys in any order", "(autosave: false, language: vietnamese,)",
         [](AppSettings& s) {
             s.language = UiLanguage::Vietnamese;
             s.autosave = false;
         }},
        {"unknown keys of any kind", "(theme: \"dark\", zoom: 3, recent: [\"a\", (b: 1)])", same},
        {"engine name instead of identifier", "(timing_provider: openvino_cpu)", nullptr},
        {"identifier as a string", "(timing_provider: \"cpu\")", nullptr},
        {"stored identifier", "(timing_provider: open_vino_cpu)",
         [](AppSettings& s) { s.timing_provider = InferenceProvider::OpenVinoCpu; }},
        {"quantize", "(quantize: Sixteenth)",
         [](AppSettings& s) { s.quantize = score::Quantize::Sixteenth; }},
        {"repeated key", "(language: english, language: english)", nullptr},
        {"u32 out of range", "(bg_update_fps: 4294967296)", nullptr},
        {"negative unsigned", "(cpu_workers: -1)", nullptr},
        {"u64 maximum", "(pitch_debounce_ms: 18446744073709551615)",
         [](AppSettings& s) { s.pitch_debounce_ms = 18446744073709551615u; }},
        {"integer for a float", "(seek_dock_px: 10)", same},
        {"float forms", "(seek_dock_px: 12.5, auto_follow_dock: 2e-1)",
         [](AppSettings& s) {
             s.seek_dock_px = 12.5f;
             // The exponent form 2e-1 must read as the same float as the literal 0.2.
             s.auto_follow_dock = 0.2f;
         }},
        {"float for an integer", "(bg_update_fps: 30.0)", nullptr},
        {"text after the struct", "() ()", nullptr},
        {"unclosed", "(language: english", nullptr},
        {"only save bound",
         "(keybinds: {save: (ctrl: true, alt: false, shift: false, key: \"W\")})",
         [](AppSettings& s) {
             s.keybinds.set(KeyAction::Save, KeyChord{true, false, false, "W"});
         }},
        {"F20 stays", "(keybinds: {redo: (ctrl: true, alt: false, shift: false, key: \"F20\")})",
         [](AppSettings& s) {
             // The reader keeps the key name as text and does not ask whether matching knows it.
             s.keybinds.set(KeyAction::Redo, KeyChord{true, false, false, "F20"});
         }},
        {"named chord, fields in any order, extra field",
         "(keybinds: {undo: KeyChord(key: \"U\", note: [1], shift: true, alt: false, ctrl: "
         "false)})",
         [](AppSettings& s) {
             s.keybinds.set(KeyAction::Undo, KeyChord{false, false, true, "U"});
         }},
        {"repeated action keeps the later chord",
         "(keybinds: {quit: (ctrl: true, alt: false, shift: false, key: \"1\"), quit: (ctrl: "
         "false, alt: true, shift: false, key: \"2\")})",
         [](AppSettings& s) {
             // Inside the keymap a later entry replaces an earlier one, whereas a repeated key of
             // the settings struct is refused.
             s.keybinds.set(KeyAction::Quit, KeyChord{false, true, false, "2"});
         }},
        {"empty keymap", "(keybinds: {})", same},
        {"unknown action", "(keybinds: {fly: (ctrl: true, alt: false, shift: false, key: \"F\")})",
         nullptr},
        {"action as a string key",
         "(keybinds: {\"save\": (ctrl: true, alt: false, shift: false, key: \"W\")})", nullptr},
        {"chord without shift", "(keybinds: {save: (ctrl: true, alt: false, key: \"W\")})",
         nullptr},
        {"chord field twice",
         "(keybinds: {save: (ctrl: true, ctrl: true, alt: false, shift: false, key: \"W\")})",
         nullptr},
        {"chord of another name",
         "(keybinds: {save: Chord(ctrl: true, alt: false, shift: false, key: \"W\")})", nullptr},
        {"chord with a wrong type",
         "(keybinds: {save: (ctrl: 1, alt: false, shift: false, key: \"W\")})", nullptr},
        {"128 levels inside a skipped value", options(126), same},
        {"129 levels inside a skipped value", options(127), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_settings(c.text, defaults);
        // An empty function marks a refused text. It has to be tested before the call below, since
        // calling an empty std::function throws.
        if (!c.expected) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        ASSERT_TRUE(read.has_value()) << read.error().to_string();
        AppSettings expected = defaults;
        c.expected(expected);
        // Comparing whole records also proves that the fields not named in the text kept their
        // defaults.
        EXPECT_EQ(*read, expected);
    }
}

class SettingsFileTest : public testing::Test {
  protected:
    // Must stay above paths: members are initialised in order of declaration, and the paths are
    // built from this folder.
    test_support::ScratchFolder dir;
    paths::AppPaths paths = paths::AppPaths::portable(dir / "exe", dir / "data");

    fs::path settings_path() const { return paths.settings_path(); }
    void put(std::string_view text) const {
        // The scratch folder is given a path relative to its own root, so the full settings path
        // is cut down first.
        dir.file(settings_path().lexically_relative(dir.path()), text);
    }
};

TEST_F(SettingsFileTest, LoadCorrections) {
    const std::string models = base::path_text(paths.models_dir());
    // A stored model path keeps only its last name, placed under this layout's models folder, with
    // backslashes counted as separators: C:\voices\alto becomes alto there. Paths without a usable
    // last name, such as "/" or one ending in "..", stay as they are. Mailbox with latency 1 falls
    // back to the defaults only while the run mode is WhilePlaying; continuous running keeps it.
    // The raw strings still hold the doubled backslashes of the settings text.
    const struct {
        const char* name;
        std::string text;
        std::function<void(AppSettings&)> expected;
    } cases[] = {
        {"Windows folder", R"((default_model_path: "C:\\voices\\alto"))",
         [&](AppSettings& s) { s.default_model_path = models + "/alto"; }},
        {"trailing separators and dots", R"((default_model_path: "/other/voices/alto/./"))",
         [&](AppSettings& s) { s.default_model_path = models + "/alto"; }},
        {"a bare name", R"((default_model_path: "alto"))",
         [&](AppSettings& s) { s.default_model_path = models + "/alto"; }},
        {"empty", R"((default_model_path: ""))", [](AppSettings&) {}},
        {"last name ..", R"((default_model_path: "/voices/.."))",
         [](AppSettings& s) { s.default_model_path = "/voices/.."; }},
        {"a root", R"((default_model_path: "/"))",
         [](AppSettings& s) { s.default_model_path = "/"; }},
        {"a bare drive", R"((default_model_path: "C:\\"))",
         [](AppSettings& s) { s.default_model_path = "C:\\"; }},
        {"folders of another machine",
         R"((models_directory: "D:\\models", runtime_directory: "/mnt/runtimes"))",
         [](AppSettings&) {}},
        {"Mailbox with latency 1 while playing",
         "(run_mode: WhilePlaying, present_mode: Mailbox, max_frame_latency: 1)",
         [](AppSettings&) {}},
        {"Mailbox with latency 1, continuous",
         "(run_mode: Continuous, present_mode: Mailbox, max_frame_latency: 1)",
         [](AppSettings& s) {
             s.run_mode = RunMode::Continuous;
             s.present_mode = PresentModePref::Mailbox;
             s.max_frame_latency = 1;
         }},
        {"Mailbox with latency 2 while playing", "(present_mode: Mailbox, max_frame_latency: 2)",
         [](AppSettings& s) { s.present_mode = PresentModePref::Mailbox; }},
        {"faulty file", "(language: klingon)", [](AppSettings&) {}},
        {"not UTF-8", "(audio_device: \"\xff\")", [](AppSettings&) {}},
        {"over 1 MiB", "(audio_device: \"" + std::string(std::size_t{1024} * 1024, 'x') + "\")",
         [](AppSettings&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.text);
        // Built from the same layout and CPU count as the load below, so only the row's correction
        // can make a difference.
        AppSettings expected = defaults_for(paths, 8);
        c.expected(expected);
        EXPECT_EQ(load_settings(paths, 8), expected);
    }
}

TEST_F(SettingsFileTest, MissingFileLoadsDefaultsAndCreatesNothing) {
    EXPECT_EQ(load_settings(paths, 8), defaults_for(paths, 8));
    // Having no file is the normal first start, so it is not reported as a problem.
    EXPECT_FALSE(load_settings_reporting(paths, 8).problem);
    // Even the data folder must not appear; creating folders is left to the first write.
    EXPECT_FALSE(fs::exists(dir / "data"));
}

// A file that is there but cannot be used is said, the defaults in use.
TEST_F(SettingsFileTest, AFileThatCannotBeUsedIsSaid) {
    const std::string path = base::path_text(settings_path());
    // Builds the full message, so the rows need to state only the cause.
    const auto said = [&](std::string_view cause) {
        return "Settings file " + path + " could not be read (" + std::string(cause) +
               "); defaults in use";
    };
    // The first text is 29 characters long, so column 30 is just past its end, where a colon
    // should follow the field name. The other two causes are the system's texts for an illegal
    // byte sequence and for a file that is too large.
    const struct {
        const char* name;
        std::string text;
        std::string cause;
    } texts[] = {
        {"cut short", "(language: vietnamese, snap_n", "1:30: Expected colon"},
        {"random bytes", "\x93\x01\xfe\x7f", "Invalid or incomplete multibyte or wide character"},
        {"over 1 MiB", "(audio_device: \"" + std::string(std::size_t{1024} * 1024, 'x') + "\")",
         "File too large"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.name);
        put(c.text);
        const LoadedSettings loaded = load_settings_reporting(paths, 8);
        EXPECT_EQ(loaded.settings, defaults_for(paths, 8));
        EXPECT_EQ(loaded.problem, said(c.cause));
    }
    test_support::OddFiles odd;
    for (const test_support::OddCase& c : test_support::odd_cases()) {
        SCOPED_TRACE(c.name());
        odd.place(settings_path(), c);
        // Starts empty and is filled by the callback, so the assertion below fails if the load
        // never delivered a result.
        std::optional<LoadedSettings> loaded;
        // Opening a FIFO for reading normally blocks until a writer appears, so the load gets a
        // time limit as well as an expected answer.
        test_support::answers_within(std::chrono::seconds(1), "settings from " + c.name(),
                                     [&] { loaded = load_settings_reporting(paths, 8); });
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->settings, defaults_for(paths, 8));
        EXPECT_EQ(loaded->problem, said("not a regular file"));
    }
}

TEST_F(SettingsFileTest, WriteCreatesTheFolderAndReadsBack) {
    AppSettings s = defaults_for(paths, 3);
    s.snap_notes = false;
    ASSERT_TRUE(write_settings_file(s, paths));
    const std::string text = read_all(settings_path());
    EXPECT_EQ(text, printed(s));
    EXPECT_EQ(load_settings(paths, 3), s);
    // Neither the temporary part file nor a .bad copy may remain: the rename used up the first,
    // and there was no faulty old file to keep.
    EXPECT_FALSE(fs::exists(base::part_path(settings_path())));
    EXPECT_FALSE(fs::exists(dir / "data/config/settings.ron.bad"));
}

// The old file is replaced by a rename, never rewritten in place: a reader
// holding it open still sees the old text whole.
TEST_F(SettingsFileTest, WriteReplacesTheFileCrashSafely) {
    AppSettings first = defaults_for(paths, 8);
    ASSERT_TRUE(write_settings_file(first, paths));
    // Opened before the second write, so the descriptor stays with the first file after its name
    // has passed to the new one.
    const int old_file = ::open(settings_path().c_str(), O_RDONLY);
    ASSERT_GE(old_file, 0);
    AppSettings second = first;
    second.audio_host = "WASAPI";
    ASSERT_TRUE(write_settings_file(second, paths));
    // The 16 spare bytes let a longer text show. With a buffer of the exact size, bytes added to
    // the old file would go unnoticed.
    std::string old_text(printed(first).size() + 16, '\0');
    const ssize_t n = ::pread(old_file, old_text.data(), old_text.size(), 0);
    ::close(old_file);
    // A failed read gives -1 and becomes an empty text, which then fails the comparison.
    old_text.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    EXPECT_EQ(old_text, printed(first));
    EXPECT_EQ(read_all(settings_path()), printed(second));
}

// Makes a file immutable while alive: the one way to refuse root a write.
class ImmutableFile {
  public:
    explicit ImmutableFile(const fs::path& path) : path_(path) { ok_ = set(true); }
    // The flag has to go before the scratch folder is removed, because an immutable file cannot be
    // deleted. It is cleared only if this object managed to set it.
    ~ImmutableFile() {
        if (ok_) {
            set(false);
        }
    }
    bool ok() const { return ok_; }

  private:
    bool set(bool on) {
        // Read access is enough for the flag calls, and once the flag is set the file could not be
        // opened for writing to clear it.
        const int fd = ::open(path_.c_str(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        // The present flags are read first so that only the immutable bit changes. If that read
        // fails, nothing is written back.
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    fs::path path_;
    bool ok_ = false;
};

TEST_F(SettingsFileTest, ReadOnlyFileFailsUnchanged) {
    put("(language: vietnamese)");
    std::optional<ImmutableFile> immutable;
    std::string cause = "Permission denied";
    // Root passes over permission bits, so a read-only mode would not stop the write. The
    // immutable flag does, but with another system error, which is why the expected cause changes
    // too.
    if (::geteuid() == 0) {
        immutable.emplace(settings_path());
        if (!immutable->ok()) {
            GTEST_SKIP() << "root may write any file, and this file system has no immutable files";
        }
        cause = "Operation not permitted";
    } else {
        fs::permissions(settings_path(), fs::perms::owner_read);
    }
    // Replacing a file by rename needs write permission on the folder alone, so the read-only mode
    // would not prevent it. The expected error names an open of the settings file itself.
    auto written = write_settings_file(defaults_for(paths, 8), paths);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "open " + base::path_text(settings_path()) + ": " + cause);
    EXPECT_EQ(read_all(settings_path()), "(language: vietnamese)");
    EXPECT_FALSE(fs::exists(base::part_path(settings_path())));
}

TEST_F(SettingsFileTest, FolderThatCannotBeMadeFails) {
    // A plain file takes the name of the data folder, so making config beneath it fails with "Not
    // a directory" for root as well.
    dir.file("data", "a file where the data folder should be");
    auto written = write_settings_file(defaults_for(paths, 8), paths);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(),
              "create folder " + base::path_text(dir / "data/config") + ": Not a directory");
}

TEST_F(SettingsFileTest, SymbolicLinkSurvivesWithItsTargetsMode) {
    const fs::path real = dir.file("elsewhere/real.ron", "(language: vietnamese)");
    // Group read is added to tell a kept mode from one that a newly created file happens to get.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The link needs an existing parent folder, and so far only the elsewhere folder has been
    // made.
    fs::create_directories(settings_path().parent_path());
    // A relative link is resolved from the folder that holds it: two steps up from data/config is
    // the scratch root.
    fs::create_symlink("../../elsewhere/real.ron", settings_path());

    AppSettings s = defaults_for(paths, 8);
    ASSERT_TRUE(write_settings_file(s, paths));
    // Renaming onto the link's own path would put a plain file in its place, so the writer has to
    // replace the target instead.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(settings_path())));
    EXPECT_EQ(read_all(real), printed(s));
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A settings.ron that is (or links to) a FIFO, a device or a folder is
// never replaced: the rename would put a file where the device node or the
// folder stood. The write is refused at once and leaves no part file.
TEST_F(SettingsFileTest, WhatIsNoRegularFileIsNeverReplaced) {
    test_support::OddFiles odd;
    for (const test_support::OddCase& c : test_support::odd_cases()) {
        SCOPED_TRACE(c.name());
        odd.place(settings_path(), c);
        // For a linked case the error names what the link leads to, so the path is resolved before
        // the write. The type is noted as well, to show afterwards that the same kind of object is
        // still there.
        const fs::path target = c.linked ? fs::canonical(settings_path()) : settings_path();
        const auto type = fs::status(target).type();
        std::expected<void, std::string> written;
        test_support::answers_within(std::chrono::seconds(1), "settings onto " + c.name(), [&] {
            written = write_settings_file(defaults_for(paths, 8), paths);
        });
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), base::path_text(target) + " is not a regular file");
        EXPECT_EQ(fs::status(target).type(), type);
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(settings_path())), c.linked);
        // Looks at the entry itself without following it, so even a dangling link left under that
        // name would count as a remainder. Both places are checked, beside the target and beside
        // the link.
        EXPECT_FALSE(fs::exists(fs::symlink_status(base::part_path(target))));
        EXPECT_FALSE(fs::exists(fs::symlink_status(base::part_path(settings_path()))));
    }
}

TEST_F(SettingsFileTest, FaultyFileIsKeptAsBad) {
    const struct {
        const char* name;
        std::string old_text;
        bool kept;
    } cases[] = {
        {"hand edit that does not parse", "(language: vietnamese, // forgot the end\r\n", true},
        {"not UTF-8", "(audio_device: \"\xfe\")", true},
        {"a settings text", "(language: vietnamese)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the copy kept for the previous row; otherwise the last row, which expects
        // none, would find it.
        fs::remove(dir / "data/config/settings.ron.bad");
        put(c.old_text);
        const AppSettings s = defaults_for(paths, 8);
        // A faulty old file does not stop the write: its text moves aside and the new settings
        // take the name.
        ASSERT_TRUE(write_settings_file(s, paths));
        EXPECT_EQ(read_all(settings_path()), printed(s));
        const fs::path bad = dir / "data/config/settings.ron.bad";
        EXPECT_EQ(fs::exists(bad), c.kept);
        if (c.kept) {
            // The kept copy must match byte for byte, invalid UTF-8 included, so that a hand edit
            // can be recovered.
            EXPECT_EQ(read_all(bad), c.old_text);
        }
    }
}

}  // namespace
}  // namespace velmora::settings

namespace velmora::settings {
namespace {

// AppSettings::load and config_path take the layout of a fresh discovery.
TEST(SettingsProcess, LoadUsesTheDiscoveredLayout) {
    test_support::ScratchFolder portable;
    const char* before = std::getenv("VELMORA_PORTABLE_DIR");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ASSERT_EQ(::setenv("VELMORA_PORTABLE_DIR", portable.path().c_str(), 1), 0);
    portable.file("config/settings.ron", "(language: vietnamese)");

    // All three calls run before the variable is restored, since each finds its layout through it.
    // The checks wait until afterwards, so a failing one cannot leave the changed value to later
    // tests.
    const fs::path config = AppSettings::config_path();
    const AppSettings loaded = AppSettings::load();
    const AppSettings defaults = AppSettings::defaults();

    // An unset variable is removed again and not set to an empty text, which would be a different
    // state.
    if (saved) {
        ::setenv("VELMORA_PORTABLE_DIR", saved->c_str(), 1);
    } else {
        ::unsetenv("VELMORA_PORTABLE_DIR");
    }
    EXPECT_EQ(config, portable / "config" / "settings.ron");
    EXPECT_EQ(loaded.language, UiLanguage::Vietnamese);
    EXPECT_EQ(loaded.models_directory, base::path_text(portable / "models"));
    // The file says Vietnamese, so English here shows that the defaults take the folders from the
    // layout but do not read the file.
    EXPECT_EQ(defaults.language, UiLanguage::English);
    EXPECT_EQ(defaults.runtime_directory, base::path_text(portable / "runtimes"));
}

}  // namespace
}  // namespace velmora::settings
