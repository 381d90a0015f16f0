/*
 * Tests the file helpers on a real file system: whole-file reads with and without a cap, writes in
 * place, writes through a part file that is renamed over the target, and the swap of whole
 * folders. Each test that touches files works in its own ScratchFolder, sets up files with put and
 * reads them back with get. Many of them force a failure, such as a missing folder, a full volume
 * or a killed process, and then check both the reported error and what is left on disk. The path
 * helpers for part files, backups, display text and the running program are checked as well.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmora/base/fd_write.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/test_support/odd_files.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/test_support/small_volume.hpp"

namespace vb = velmora::base;
namespace fs = std::filesystem;
using velmora::test_support::OddFiles;
using velmora::test_support::ScratchFolder;
using velmora::test_support::SmallVolume;

namespace {

// Goes around the helpers under test. The temporary stream closes at the end of the statement, so
// the bytes can be read as soon as this returns.
void put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A failed read comes back as the error text in angle brackets, so a failing comparison shows the
// reason and the test doesn't dereference an empty result.
std::string get(const fs::path& path) {
    auto text = vb::read_file(path);
    return text ? *text : "<" + text.error().display() + ">";
}

}  // namespace

TEST(FileRead, ReadsWholeFilesAndReportsMissingOnes) {
    ScratchFolder dir;
    std::string big(std::size_t{300} * 1024, 'x');
    // A zero byte in the middle shows that contents go by length and not up to a terminator.
    big[12345] = '\0';
    put(dir.path() / "big", big);
    EXPECT_EQ(get(dir.path() / "big"), big);
    put(dir.path() / "empty", "");
    EXPECT_EQ(get(dir.path() / "empty"), "");

    auto missing = vb::read_file(dir.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().op, vb::FsOp::Open);
    EXPECT_EQ(missing.error().display(),
              "open " + (dir.path() / "absent").string() + ": No such file or directory");
}

// Every reader and writer of whole files refuses, at once, what is not a
// regular file: a FIFO nobody writes would block a reader forever, one a
// writer holds open would block it in its first read, a device would be read
// until memory runs out, and a rename over any of them would replace it.
TEST(UserFiles, WhatIsNoRegularFileIsRefusedAtOnce) {
    using velmora::test_support::OddCase;
    ScratchFolder dir;
    OddFiles odd;
    struct Target {
        std::string name;
        fs::path path;
    };
    // Starting with one entry also makes the names below begin at odd-1; the list grows with every
    // case, so no two share a path.
    std::vector<Target> targets{{"/dev/zero", "/dev/zero"}};
    for (const OddCase& c : velmora::test_support::odd_cases()) {
        const fs::path path = dir / ("odd-" + std::to_string(targets.size()));
        odd.place(path, c);
        targets.push_back({c.name(), path});
    }
    // A link is followed on open, so what it leads to has to be judged and not the link itself.
    fs::create_symlink("/dev/zero", dir / "zero-link");
    targets.push_back({"link to /dev/zero", dir / "zero-link"});

    using Call = std::function<std::error_code(const fs::path&, std::string&)>;
    // Adapts helpers whose error has display() and cause to one signature: the cause is returned
    // and the text goes out through the reference. read_utf8_file reports a bare error code, so it
    // gets its own lambda below.
    const auto fs_call = [](auto function) -> Call {
        return [function](const fs::path& path, std::string& text) {
            const auto result = function(path);
            text = result ? "" : result.error().display();
            return result ? std::error_code{} : result.error().cause;
        };
    };
    const std::vector<std::pair<std::string, Call>> calls{
        {"read_file", fs_call([](const fs::path& p) { return vb::read_file(p); })},
        {"read_file capped", fs_call([](const fs::path& p) { return vb::read_file(p, 100); })},
        {"read_utf8_file",
         [](const fs::path& p, std::string& text) {
             const auto result = vb::read_utf8_file(p, 100);
             text = result ? "" : result.error().message();
             return result ? std::error_code{} : result.error();
         }},
        {"hash_file_hex", fs_call([](const fs::path& p) {
             return vb::hash_file_hex(p, vb::HashAlgorithm::Sha256);
         })},
        {"write_file", fs_call([](const fs::path& p) { return vb::write_file(p, "x"); })},
        {"write_file_crash_safe",
         fs_call([](const fs::path& p) { return vb::write_file_crash_safe(p, "x"); })},
        {"write_part_file", fs_call([](const fs::path& p) { return vb::write_part_file(p, "x"); })},
        {"check_replaceable", fs_call([](const fs::path& p) { return vb::check_replaceable(p); })},
    };
    for (const Target& target : targets) {
        // symlink_status looks at the link itself. If a rename put a regular file over a link or a
        // FIFO, the type would differ afterwards.
        const auto type_before = fs::symlink_status(target.path).type();
        for (const auto& [call_name, call] : calls) {
            SCOPED_TRACE(call_name + " on " + target.name);
            std::string text;
            std::error_code cause;
            // Bounds each call to one second, since the likely failure here is a call that doesn't
            // return rather than a wrong answer.
            velmora::test_support::answers_within(std::chrono::seconds(1),
                                                  call_name + " on " + target.name,
                                                  [&] { cause = call(target.path, text); });
            EXPECT_EQ(cause, vb::IoErrc::NotRegularFile);
            // A bare error code carries no path, so the message of read_utf8_file is shorter.
            const std::string expected = call_name == "read_utf8_file"
                                             ? "not a regular file"
                                             : target.path.string() + " is not a regular file";
            EXPECT_EQ(text, expected);
            // Checked without following links, so even a dangling link left under the part name
            // would count as present.
            EXPECT_FALSE(fs::exists(fs::symlink_status(vb::part_path(target.path))));
            EXPECT_EQ(fs::symlink_status(target.path).type(), type_before);
        }
    }
    EXPECT_EQ(vb::open_regular_file(dir / "absent", O_RDONLY).error().display(),
              "open " + (dir / "absent").string() + ": No such file or directory");
}

// A regular file longer than the cap is refused before it is read; one of
// exactly the cap is read whole.
TEST(UserFiles, ARegularFileOverTheCapIsRefused) {
    ScratchFolder dir;
    const fs::path exact = dir / "exact.txt";
    ASSERT_TRUE(vb::write_file(exact, std::string(1000, 'b')));
    // The cap is inclusive: 1000 bytes pass a cap of 1000 and fail one of 999.
    const auto whole = vb::read_utf8_file(exact, 1000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 1000u);
    ASSERT_TRUE(vb::read_file(exact, 1000));
    const auto over = vb::read_file(exact, 999);
    ASSERT_FALSE(over);
    // The open has succeeded by then, so the error names the read step and not the open.
    EXPECT_EQ(over.error().display(), "read " + exact.string() + ": File too large");
    EXPECT_EQ(vb::read_utf8_file(exact, 999).error(),
              std::make_error_code(std::errc::file_too_large));
}

TEST(CrashSafeWrite, CreatesAndReplacesWithoutLeavingThePartFile) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "settings.ron";
    EXPECT_EQ(vb::part_path(target), dir.path() / "settings.ron.part");

    ASSERT_TRUE(vb::write_file_crash_safe(target, "first"));
    EXPECT_EQ(get(target), "first");
    // A part file left by an interrupted write is simply overwritten.
    put(vb::part_path(target), "stale and much longer than the new contents");
    // The old part file is longer than "second", so without truncation its tail would end up in
    // the target.
    ASSERT_TRUE(vb::write_file_crash_safe(target, "second"));
    EXPECT_EQ(get(target), "second");
    EXPECT_FALSE(fs::exists(vb::part_path(target)));

    auto nowhere = vb::write_file_crash_safe(dir.path() / "missing" / "x.toml", "y");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().op, vb::FsOp::Open);
    // The file asked for is named, not its hidden sibling.
    EXPECT_EQ(nowhere.error().path, dir.path() / "missing" / "x.toml");
}

// write_part_file stops before the rename. The target keeps "old" until the caller moves the part
// file over it, and sync_folder is a separate step for the folder entry.
TEST(CrashSafeWrite, StepsApartLeaveTheTargetToTheCaller) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "plugin.toml";
    put(target, "old");
    put(vb::part_path(target), "stale and much longer than the new contents");
    ASSERT_TRUE(vb::write_part_file(target, "new"));
    EXPECT_EQ(get(vb::part_path(target)), "new");
    EXPECT_EQ(get(target), "old");
    EXPECT_TRUE(vb::sync_folder(dir.path()));

    auto missing = vb::sync_folder(dir.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().op, vb::FsOp::Open);
}

TEST(CrashSafeWrite, GivesThePartFileTheModeAsked) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "settings.ron";
    const fs::perms bits = fs::perms::owner_read | fs::perms::group_read;
    // An existing part file with other bits, and a umask that would mask them.
    put(vb::part_path(target), "stale");
    fs::permissions(vb::part_path(target), fs::perms::owner_all);
    // Under umask 0077 a file created with mode 0460 would end up as 0400, so the result shows
    // that the mode is set regardless of the mask.
    const mode_t old_mask = ::umask(0077);
    // The result is kept and asserted only after the old mask is back: the umask belongs to the
    // whole process, and a failed ASSERT returns at once.
    auto written = vb::write_file_crash_safe(target, "text", bits | fs::perms::group_write);
    ::umask(old_mask);
    ASSERT_TRUE(written);
    EXPECT_EQ(fs::status(target).permissions(), bits | fs::perms::group_write);
    EXPECT_EQ(get(target), "text");
}

TEST(CrashSafeWrite, NeverWritesThroughALinkAtThePartName) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "settings.ron";
    const fs::path elsewhere = dir.path() / "elsewhere.txt";
    put(elsewhere, "untouched");
    fs::create_symlink(elsewhere, vb::part_path(target));

    // Opening the part file fails with ELOOP instead of following the link. Otherwise the text
    // would land in elsewhere.txt, and the rename would then put the link in place of the target.
    auto written = vb::write_file_crash_safe(target, "text");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().op, vb::FsOp::Open);
    EXPECT_EQ(written.error().cause, std::errc::too_many_symbolic_link_levels);
    EXPECT_EQ(get(elsewhere), "untouched");
    EXPECT_FALSE(fs::exists(target));
}

TEST(InPlaceWrite, CreatesAndTruncatesTheTargetItself) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "song.lab";
    put(target, "older and much longer than the new contents");
    // The explicit length of 4 keeps the zero byte, which a view made from the bare literal would
    // drop.
    ASSERT_TRUE(vb::write_file(target, std::string_view("new\0", 4)));
    EXPECT_EQ(get(target), std::string("new\0", 4));
    EXPECT_FALSE(fs::exists(vb::part_path(target)));

    auto nowhere = vb::write_file(dir.path() / "missing" / "x.f0", "y");
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().op, vb::FsOp::Open);
    EXPECT_EQ(nowhere.error().path, dir.path() / "missing" / "x.f0");
    EXPECT_EQ(nowhere.error().cause, std::errc::no_such_file_or_directory);
}

// A write that accepts nothing would repeat forever; it ends the loop.
TEST(InPlaceWrite, AWriteAcceptingNoBytesFails) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "song.lab";
    // Short writes first, then none at all.
    static int calls = 0;
    // The counter is static so that a lambda without captures can use it. It is reset because a
    // static keeps its value when the test is repeated in one process.
    calls = 0;
    // The first two calls take two bytes each, "ab" and "cd", and the third takes none, which ends
    // write_file with "abcd" on disk. The counter stays above 2, so the crash-safe write that
    // follows fails on its first call.
    vb::ScopedWriteCall stall([](int fd, const void* data, std::size_t size) -> std::ptrdiff_t {
        if (++calls > 2) {
            return 0;
        }
        return ::write(fd, data, size < 2 ? size : 2);
    });
    // Elements of a braced list are evaluated from left to right, so write_file uses up the short
    // writes before the crash-safe write starts.
    for (auto written :
         {vb::write_file(target, "abcdef"), vb::write_file_crash_safe(target, "x")}) {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().op, vb::FsOp::Write);
        EXPECT_EQ(written.error().cause, vb::write_zero_error());
        EXPECT_EQ(written.error().cause.message(), "failed to write whole buffer");
    }
    // The in-place write leaves its partial text behind, and the crash-safe one that failed after
    // it hasn't touched the target.
    EXPECT_EQ(get(target), "abcd");
    // The failed crash-safe write took its part file away again.
    EXPECT_FALSE(fs::exists(vb::part_path(target)));
}

// On a full volume a replace fails with the system's cause and leaves the old
// file byte for byte, and no part file keeps the volume full.
TEST(CrashSafeWrite, AFullVolumeKeepsTheOldFile) {
    std::string why_absent;
    const auto volume = SmallVolume::mount(std::uint64_t{64} * 1024, why_absent);
    // Where the small volume can't be mounted, the test is skipped with the reason given.
    if (!volume) {
        GTEST_SKIP() << why_absent;
    }
    const fs::path target = *volume / "song.musicxml";
    const std::string old_text(17'087, 'o');
    ASSERT_TRUE(vb::write_file_crash_safe(target, old_text));
    // By size alone both versions would fit: 17,087 + 20,480 = 37,567 of 65,536 bytes. The filler
    // is what makes the second write run out of space.
    volume->fill("filler");
    const auto written = vb::write_file_crash_safe(target, std::string(20'480, 'n'));
    ASSERT_FALSE(written);
    // The write fails on the part file, but the message names the target the caller asked for.
    EXPECT_EQ(written.error().display(), "write " + target.string() + ": No space left on device");
    EXPECT_EQ(get(target), old_text);
    EXPECT_FALSE(fs::exists(vb::part_path(target)));
}

// A writer killed at an arbitrary moment of a replace must leave the target
// with one complete version; a half-written part file is never the target.
TEST(CrashSafeWrite, KilledWriterLeavesOldOrNewContents) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "definition.ron";
    // The two versions differ in length and in letter, so a cut-off or mixed file equals neither
    // of them.
    const std::string old_text(std::size_t{512} * 1024, 'o');
    const std::string new_text(std::size_t{768} * 1024 + 3, 'n');
    ASSERT_TRUE(vb::write_file_crash_safe(target, old_text));

    int saw_part = 0;
    for (int round = 0; round < 12; ++round) {
        // The child sends one byte through this pipe after its first complete write, so the kill
        // falls into a running series of replaces and not into its start-up.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child rewrites the target in turns until it is killed. If a write fails it leaves
        // through _exit, which skips the exit handlers and stream buffers inherited from the test
        // process.
        if (child == 0) {
            ::close(ready[0]);
            for (unsigned i = 0;; ++i) {
                if (!vb::write_file_crash_safe(target, i % 2 == 0 ? new_text : old_text)) {
                    ::_exit(3);
                }
                if (i == 0) {
                    (void)!::write(ready[1], "r", 1);
                }
            }
        }
        ::close(ready[1]);
        char byte;
        // The parent has closed its own write end, so if the child dies early this read returns 0
        // and the assertion fails instead of waiting forever.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The delay grows from 300 to 300 + 731 * 11 = 8341 microseconds over the twelve rounds,
        // so the kills fall at different points of a replace.
        std::this_thread::sleep_for(std::chrono::microseconds(300 + 731 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that left through _exit(3) counts as exited and not as signalled, so a failed
        // write is reported here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed with status " << status;

        const std::string now = get(target);
        EXPECT_TRUE(now == old_text || now == new_text)
            << "round " << round << ": target holds " << now.size() << " bytes";
        // How often a kill leaves a part file depends on timing, so the count is recorded as a
        // test property and not asserted.
        saw_part += fs::exists(vb::part_path(target)) ? 1 : 0;
    }
    // The next write succeeds over whatever part file the kill left.
    ASSERT_TRUE(vb::write_file_crash_safe(target, "final"));
    EXPECT_EQ(get(target), "final");
    EXPECT_FALSE(fs::exists(vb::part_path(target)));
    RecordProperty("rounds_with_part_file", saw_part);
}

TEST(DirectorySwap, PreviousPathAppendsToTheWholeName) {
    // The suffix is added to the whole name and replaces no extension, since otherwise alto.v1 and
    // alto.v2 would share alto.previous. A trailing slash is dropped first, or the backup would
    // land inside the folder.
    EXPECT_EQ(vb::previous_path("models/abc"), fs::path("models/abc.previous"));
    EXPECT_EQ(vb::previous_path("runtimes/ort.1"), fs::path("runtimes/ort.1.previous"));
    EXPECT_EQ(vb::previous_path("models/abc/"), fs::path("models/abc.previous"));
    // Neither shares a backup with a sibling nor is its own.
    EXPECT_NE(vb::previous_path("alto.v1"), vb::previous_path("alto.v2"));
    EXPECT_EQ(vb::previous_path("x.previous"), fs::path("x.previous.previous"));
}

TEST(DirectorySwap, ATargetNamedLikeABackupKeepsItsFolder) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "x.previous";
    const fs::path staging = dir.path() / ".x.install";
    fs::create_directory(target);
    put(target / "info.toml", "old");
    fs::create_directory(staging);
    put(staging / "info.toml", "new");
    // The default backup is x.previous.previous here. Replacing the extension would have given
    // x.previous, the target itself.
    auto swapped = vb::replace_directory(staging, target);
    ASSERT_TRUE(swapped) << swapped.error().display();
    EXPECT_EQ(get(target / "info.toml"), "new");

    // A backup naming the target itself, however spelled, is refused with
    // nothing touched.
    fs::create_directory(staging);
    // The first swap moved the staging folder away, so a new one is made for the refused calls.
    put(staging / "info.toml", "newer");
    // The second spelling has an extra "." component, so comparing the path texts alone wouldn't
    // catch it.
    for (const fs::path& backup : {target, dir.path() / "." / "x.previous"}) {
        auto refused = vb::replace_directory(staging, target, backup);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().cause, std::make_error_code(std::errc::invalid_argument));
        EXPECT_EQ(get(target / "info.toml"), "new");
        EXPECT_EQ(get(staging / "info.toml"), "newer");
    }
}

// A successful swap moves the staged folder as a whole: nothing from the old target is merged in,
// and neither the staging folder nor a backup remains.
TEST(DirectorySwap, SwapsInTheStagedFolder) {
    struct Case {
        const char* name;
        bool target_exists;
        bool stale_backup;
    };
    for (const Case& c : {Case{"fresh", false, false}, Case{"replace", true, false},
                          Case{"stale backup", true, true}}) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        const fs::path target = dir.path() / "voice";
        const fs::path staging = dir.path() / ".voice.install";
        fs::create_directory(staging);
        put(staging / "info.toml", "new");
        if (c.target_exists) {
            fs::create_directory(target);
            put(target / "info.toml", "old");
            // Has no counterpart in the staged folder, so it would survive only if the two were
            // merged.
            put(target / "user-added.txt", "mine");
        }
        if (c.stale_backup) {
            // The leftover backup has contents because a rename can't replace a folder that isn't
            // empty; it has to be removed before the old target can take its name.
            fs::create_directories(vb::previous_path(target) / "deep");
            put(vb::previous_path(target) / "deep" / "f", "left by a crash");
        }

        auto swapped = vb::replace_directory(staging, target);
        ASSERT_TRUE(swapped) << swapped.error().display();
        EXPECT_EQ(get(target / "info.toml"), "new");
        EXPECT_FALSE(fs::exists(target / "user-added.txt"));
        EXPECT_FALSE(fs::exists(staging));
        EXPECT_FALSE(fs::exists(vb::previous_path(target)));
    }
}

TEST(DirectorySwap, FailedSwapRestoresTheOldFolder) {
    ScratchFolder dir;
    const fs::path target = dir.path() / "ort";
    fs::create_directory(target);
    put(target / "lib.so", "old");

    // With no staging folder the swap can't finish, and the old folder must be back under its own
    // name afterwards.
    auto swapped = vb::replace_directory(dir.path() / "no-such-staging", target);
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error().op, vb::FsOp::Rename);
    // A rename error carries two paths, and other holds the destination.
    EXPECT_EQ(swapped.error().other, target);
    EXPECT_EQ(get(target / "lib.so"), "old");
    EXPECT_FALSE(fs::exists(vb::previous_path(target)));
}

TEST(DirectorySwap, NamedBackupLeavesTheExtensionSiblingAlone) {
    // A named backup is used as given; a folder that only looks like a
    // backup of another name is left alone.
    ScratchFolder dir;
    const fs::path target = dir.path() / "alto.v2";
    const fs::path backup = dir.path() / "alto.v2.previous";
    const fs::path staging = dir.path() / ".alto.v2.install";
    fs::create_directory(staging);
    put(staging / "info.toml", "new");
    fs::create_directory(target);
    put(target / "info.toml", "old");
    // This is the name that replacing the extension of alto.v2 would give. It belongs to someone
    // else, so the swap mustn't clear it along with the stale backup.
    const fs::path other = dir.path() / "alto.previous";
    fs::create_directory(other);
    put(other / "keep", "another version's backup");
    fs::create_directory(backup);
    put(backup / "stale", "left by a crash");

    auto swapped = vb::replace_directory(staging, target, backup);
    ASSERT_TRUE(swapped) << swapped.error().display();
    EXPECT_EQ(get(target / "info.toml"), "new");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(get(other / "keep"), "another version's backup");
}

TEST(PathText, InvalidBytesBecomeReplacementCharacters) {
    // Valid UTF-8 passes through unchanged. The literal is split before "c" because c is a hex
    // digit and would be read as part of the escape in front of it.
    EXPECT_EQ(vb::path_text("/data/b\xc3\xa0i h\xe1\xbb\x8d"
                            "c"),
              "/data/b\xc3\xa0i h\xe1\xbb\x8d"
              "c");
    // A lone 0xff can't occur in UTF-8 and becomes U+FFFD, which is three bytes long, so the text
    // may be longer than the path.
    EXPECT_EQ(vb::path_text("/data/\xff.ron"), "/data/\xef\xbf\xbd.ron");
}

TEST(ExecutablePath, IsThisProgramUnlessReplaced) {
    auto real = vb::executable_path();
    ASSERT_TRUE(real) << real.error().display();
    // Ties the test to the name of its own program; renaming the test binary means changing this
    // line too.
    EXPECT_EQ(real->filename(), "velmora_base_tests");
    EXPECT_TRUE(real->is_absolute());
    {
        // Overrides nest: leaving the inner scope brings back the outer path and not the real one,
        // which returns only when the outer scope ends.
        vb::ScopedExecutablePath outer("/opt/velmora/velmora");
        EXPECT_EQ(*vb::executable_path(), fs::path("/opt/velmora/velmora"));
        {
            vb::ScopedExecutablePath inner("/tmp/portable/velmora");
            EXPECT_EQ(*vb::executable_path(), fs::path("/tmp/portable/velmora"));
        }
        EXPECT_EQ(*vb::executable_path(), fs::path("/opt/velmora/velmora"));
    }
    EXPECT_EQ(*vb::executable_path(), *real);
}
