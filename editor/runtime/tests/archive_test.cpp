/*
 * Runs extract_libraries over prebuilt ZIP and gzip-tar fixtures and compares what lands in a
 * staging folder, byte for byte, with what is expected. The extraction tests share one path: a
 * scratch folder or small volume supplies the staging path, a cancel flag and sometimes a
 * free-space callback go in, and the result is judged by its error and by the folder's contents.
 * Expected bytes come from two generated strings, so the fixtures have to be packed from the same
 * text. The remaining tests call the archive kind parser and the two file-name rules directly,
 * without touching the disk.
 */
#include "velmora/runtime/archive.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/test_support/small_volume.hpp"

namespace velmora::runtime::archive {
namespace {

namespace fs = std::filesystem;

// The macro has to be defined by the build as a path; without it this does not compile.
const fs::path fixtures = VELMORA_ZIP_FIXTURE_DIR;

// The files directly in a folder, with their bytes.
std::map<std::string, std::string> contents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error_code overload turns a folder that cannot be opened into an empty range. A staging
    // folder that does not exist and one that is empty therefore both give an empty map, and the
    // failure tests accept either.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        // value() throws when the read fails, so an unreadable file fails the test instead of
        // silently dropping out of the map.
        out[e.path().filename().string()] = base::read_file(e.path()).value();
    }
    return out;
}

// 15 bytes repeated 64 times, 960 in all. The onnxruntime.dll packed in the ZIP fixtures must
// match it exactly, and the disk space test derives its limits from its size.
const std::string dll = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) {
        s += "MZ onnxruntime ";
    }
    return s;
}();
// 17 bytes repeated 64 times, 1088 in all. It differs from the DLL text in both start and length,
// so a mix-up of the two shows in the comparison.
const std::string so = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) {
        // The literal is split because a hex escape takes in as many hex digits as follow it:
        // written as one piece, the E of ELF would become part of the escape.
        s += "\x7f"
             "ELF onnxruntime ";
    }
    return s;
}();

// One row of the extraction table. `written` is the complete expected content of staging, so a
// leftover part file fails a row just as a missing library does. `message` is compared only when
// `kind` is set.
struct Case {
    const char* archive;
    std::string_view entry;
    bool cancel;
    std::map<std::string, std::string> written;
    std::optional<IoErrorKind> kind;  // none: success
    std::string message;
};

TEST(RuntimeArchive, ExtractsTheLibrariesOfEachFixture) {
    constexpr auto win = WINDOWS_ENTRY_LIBRARY;
    constexpr auto lin = HOST_ENTRY_LIBRARY;
    const std::string missing = "ONNX Runtime entry library missing";
    // Rows that use one archive with the flag clear and set also pin down an order: ort_empty.tgz
    // gives NotFound when left to run but Interrupted when cancelled, and ort_bad_utf8.tgz
    // likewise reports the cancel instead of its path error.
    const std::vector<Case> cases = {
        {"ort_win.zip", win, false, {{"onnxruntime.dll", dll}}, {}, ""},
        {"ort_two_shared.zip",
         win,
         false,
         {{"onnxruntime_providers_shared.dll", "first"}, {"onnxruntime.dll", dll}},
         {},
         ""},
        {"ort_upper.zip", win, false, {}, IoErrorKind::NotFound, missing},
        {"ort_linux.tgz",
         lin,
         false,
         {{"libonnxruntime.so.1.24.1", so}, {"libonnxruntime.so", so}},
         {},
         ""},
        {"ort_pax.tgz",
         lin,
         false,
         {{"libonnxruntime.so.1.24.1", so}, {"libonnxruntime.so", so}},
         {},
         ""},
        {"ort_gnu.tgz",
         lin,
         false,
         {{"libonnxruntime.so.1.24.1", so}, {"libonnxruntime.so", so}},
         {},
         ""},
        // The second gzip member's library is never seen.
        {"ort_linux_two_members.tgz",
         lin,
         false,
         {{"libonnxruntime.so.1.24.1", so}, {"libonnxruntime.so", so}},
         {},
         ""},
        // A failed write takes its part file away.
        {"ort_empty_dll.zip",
         win,
         false,
         {},
         IoErrorKind::InvalidData,
         "runtime library `onnxruntime.dll` is empty"},
        {"ort_no_entries.zip", win, false, {}, IoErrorKind::NotFound, missing},
        {"ort_empty.tgz", lin, false, {}, IoErrorKind::NotFound, missing},
        {"ort_no_library.zip", win, false, {}, IoErrorKind::NotFound, missing},
        {"ort_encrypted_readme.zip",
         win,
         false,
         {},
         IoErrorKind::Other,
         "unsupported Zip archive: Password required to decrypt file"},
        {"ort_lzma_readme.zip",
         win,
         false,
         {},
         IoErrorKind::Other,
         "unsupported Zip archive: Compression method not supported"},
        {"ort_symlink_dll.zip", win, false, {}, IoErrorKind::NotFound, missing},
        {"ort_drive_name.zip", win, false, {}, IoErrorKind::NotFound, missing},
        // An entry inflating past its declared size stops at the cap,
        // before its bytes are written, and leaves no part file.
        {"ort_oversized.zip",
         win,
         false,
         {},
         IoErrorKind::InvalidData,
         "entry exceeds its declared size"},
        {"ort_bad_utf8.tgz",
         lin,
         false,
         {},
         IoErrorKind::InvalidData,
         "tar entry path is not valid UTF-8"},
        // A trailer read after the libraries were moved into place takes
        // them away again.
        {"ort_bad_crc.tgz", lin, false, {}, IoErrorKind::InvalidData, "gzip CRC mismatch"},
        {"ort_bad_size.tgz", lin, false, {}, IoErrorKind::InvalidData, "gzip size mismatch"},
        // Cancel set before the call.
        {"ort_win.zip", win, true, {}, IoErrorKind::Interrupted, "install cancelled"},
        {"ort_linux.tgz", lin, true, {}, IoErrorKind::Interrupted, "install cancelled"},
        {"ort_no_entries.zip", win, true, {}, IoErrorKind::Interrupted, "install cancelled"},
        {"ort_empty.tgz", lin, true, {}, IoErrorKind::Interrupted, "install cancelled"},
        {"ort_bad_utf8.tgz", lin, true, {}, IoErrorKind::Interrupted, "install cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.archive << " cancel " << c.cancel);
        test_support::ScratchFolder dir;
        // Only the path is formed here. Creating the folder and its `runtimes` parent is left to
        // extract_libraries, and the successful rows depend on that.
        const fs::path staging = dir / "runtimes" / ".onnxruntime.install";
        const std::atomic<std::uint8_t> cancel{static_cast<std::uint8_t>(c.cancel ? 1 : 0)};
        // The kind is an explicit argument and is not worked out by the extractor from the name,
        // so the table derives it: .zip gives Zip, and the other extension used here, .tgz, gives
        // TarGz.
        const auto kind =
            fs::path(c.archive).extension() == ".zip" ? ArchiveKind::Zip : ArchiveKind::TarGz;
        auto done = extract_libraries(fixtures / c.archive, kind, staging, c.entry, cancel);
        if (c.kind) {
            // This leaves the whole test, not just the row. It has to, because error() must not be
            // called on a result that holds a value.
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().kind, *c.kind);
            EXPECT_EQ(done.error().message, c.message);
        } else {
            // The streamed text is evaluated only when the check fails, so error() is not reached
            // on success.
            EXPECT_TRUE(done) << done.error().message;
        }
        // Checked for failed rows too, where the empty map demands that libraries already moved
        // into place are gone again.
        EXPECT_EQ(contents(staging), c.written);
    }
}

// What the archive writes must fit on the staging folder's volume with the
// download's margin to spare, before it is inflated: a ZIP's files all
// together, a gzip-tar stream's file by file as their headers come.
TEST(RuntimeArchive, RefusesLibrariesTheVolumeCannotHold) {
    // The least accepted free space is this margin plus the bytes to be written. The rows come in
    // pairs around that limit: the exact amount passes, one byte less is refused.
    constexpr std::uint64_t margin = download::kFreeSpaceMargin;
    struct Room {
        const char* archive;
        std::string_view entry;
        std::uint64_t free;
        std::string message;  // empty: extracted
    };
    // `needed` already includes the margin, so the message states the full requirement and not
    // just the size of the libraries.
    const auto refusal = [](std::uint64_t needed, std::uint64_t free) {
        return fmt::format(
            "not enough disk space to install ONNX Runtime: need {} bytes, available {} bytes",
            needed, free);
    };
    // ort_two_shared.zip: "first" (5 bytes) and onnxruntime.dll; each fits
    // alone, not both.
    const std::uint64_t both = 5 + dll.size();
    // With a DLL of 960 bytes, `both` is 965, so margin + 964 has room for either file but the ZIP
    // is still refused. The tar rows count so.size() once although two names come out, because the
    // entry name is a link and needs no second copy.
    const std::vector<Room> rooms = {
        {"ort_two_shared.zip", WINDOWS_ENTRY_LIBRARY, margin + both, ""},
        {"ort_two_shared.zip", WINDOWS_ENTRY_LIBRARY, margin + both - 1,
         refusal(margin + both, margin + both - 1)},
        {"ort_linux.tgz", HOST_ENTRY_LIBRARY, margin + so.size(), ""},
        {"ort_linux.tgz", HOST_ENTRY_LIBRARY, margin + so.size() - 1,
         refusal(margin + so.size(), margin + so.size() - 1)},
    };
    for (const Room& room : rooms) {
        SCOPED_TRACE(::testing::Message() << room.archive << " free " << room.free);
        test_support::ScratchFolder dir;
        const fs::path staging = dir / "staging";
        const std::atomic<std::uint8_t> cancel{0};
        const auto kind =
            fs::path(room.archive).extension() == ".zip" ? ArchiveKind::Zip : ArchiveKind::TarGz;
        std::vector<fs::path> asked;
        // The last argument stands in for the volume query. Its answer stays at room.free however
        // much has been written, so the outcome rests on the extractor's sums and not on the
        // machine's real disk.
        auto done = extract_libraries(
            fixtures / room.archive, kind, staging, room.entry, cancel,
            [&](const fs::path& folder) -> std::expected<std::uint64_t, std::error_code> {
                asked.push_back(folder);
                return room.free;
            });
        // Shows that the callback was consulted at all, and keeps front() from being called on an
        // empty vector.
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), staging);
        if (room.message.empty()) {
            EXPECT_TRUE(done) << done.error().message;
            continue;
        }
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind, IoErrorKind::Other);
        EXPECT_EQ(done.error().message, room.message);
        // Not even the 5-byte file, which would have fitted by itself, may be left in staging.
        EXPECT_EQ(contents(staging), (std::map<std::string, std::string>{}));
    }
}

// A volume that fills up while a library is written: the system's cause, and
// no part file left to keep it full.
TEST(RuntimeArchive, AFullVolumeKeepsNoPartFile) {
    std::string why_absent;
    // A volume of 64 KiB. Where it cannot be mounted, the test is skipped with the reason that
    // mount() put in why_absent.
    const auto volume = test_support::SmallVolume::mount(std::uint64_t{64} * 1024, why_absent);
    if (!volume) {
        GTEST_SKIP() << why_absent;
    }
    const fs::path staging = volume->path() / "staging";
    // Made while there is still room: on a full volume creating the folder could fail, and the
    // library write would not be reached.
    fs::create_directories(staging);
    volume->fill("filler");
    const std::atomic<std::uint8_t> cancel{0};
    // Claims 2^40 free bytes so that the check made before inflating passes and the write itself
    // runs out of space.
    const auto plenty = [](const fs::path&) -> std::expected<std::uint64_t, std::error_code> {
        return std::uint64_t{1} << 40;
    };
    auto done = extract_libraries(fixtures / "ort_win.zip", ArchiveKind::Zip, staging,
                                  WINDOWS_ENTRY_LIBRARY, cancel, plenty);
    ASSERT_FALSE(done);
    // The part file carries the library's name with its extension replaced, so onnxruntime.dll is
    // written as onnxruntime.part. The path in the message shows that the write failed and not the
    // earlier space check.
    EXPECT_EQ(done.error().message,
              "write " + (staging / "onnxruntime.part").string() + ": No space left on device");
    EXPECT_EQ(contents(staging), (std::map<std::string, std::string>{}));
    EXPECT_TRUE(fs::exists(volume->path() / "filler"));
}

// Staging need not be empty: a file already under a library's name is overwritten, not reported as
// an error. The bytes are compared because the old file would satisfy a mere check that the name
// exists.
TEST(RuntimeArchive, ReplacesFilesOfTheSameNameInStaging) {
    test_support::ScratchFolder dir;
    dir.file("staging/onnxruntime.dll", "old");
    const std::atomic<std::uint8_t> cancel{0};
    ASSERT_TRUE(extract_libraries(fixtures / "ort_win.zip", ArchiveKind::Zip, dir / "staging",
                                  WINDOWS_ENTRY_LIBRARY, cancel));
    EXPECT_EQ(base::read_file(dir / "staging" / "onnxruntime.dll").value(), dll);
}

// The entry name is a second link to the versioned library, put in place
// over a file there and through a stale temporary file.
TEST(RuntimeArchive, TheEntryNameLinksToTheVersionedLibrary) {
    test_support::ScratchFolder dir;
    dir.file("staging/libonnxruntime.so", "old");
    // The exact map below has no place for this name, so the stale file must be gone afterwards
    // and not merely be worked around.
    dir.file("staging/libonnxruntime.part", "stale");
    const std::atomic<std::uint8_t> cancel{0};
    ASSERT_TRUE(extract_libraries(fixtures / "ort_linux.tgz", ArchiveKind::TarGz, dir / "staging",
                                  HOST_ENTRY_LIBRARY, cancel));
    const std::map<std::string, std::string> expected = {{"libonnxruntime.so.1.24.1", so},
                                                         {"libonnxruntime.so", so}};
    EXPECT_EQ(contents(dir / "staging"), expected);
    std::error_code ec;
    // Equal bytes would also come from a copy, so this asks whether both names lead to the same
    // file. With the error_code overload a missing name gives false instead of an exception.
    EXPECT_TRUE(fs::equivalent(dir / "staging" / "libonnxruntime.so",
                               dir / "staging" / "libonnxruntime.so.1.24.1", ec));
}

// An absent archive shares its error kind with an archive that lacks the entry library, so a
// caller cannot tell the two apart by kind alone.
TEST(RuntimeArchive, AMissingArchiveIsNotFound) {
    test_support::ScratchFolder dir;
    const std::atomic<std::uint8_t> cancel{0};
    auto done = extract_libraries(dir / "absent.zip", ArchiveKind::Zip, dir / "staging",
                                  WINDOWS_ENTRY_LIBRARY, cancel);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, IoErrorKind::NotFound);
}

TEST(RuntimeArchive, ParsesOnlyTheExactKindTexts) {
    EXPECT_EQ(ArchiveKind::parse("zip").value(), ArchiveKind::Zip);
    EXPECT_EQ(ArchiveKind::parse("tar_gz").value(), ArchiveKind::TarGz);
    // Near misses are refused instead of normalised: a common file extension, another letter case,
    // the empty text. The message ends with the text as given, so for "" it ends in a space.
    for (const char* text : {"tar.gz", "ZIP", "", "tgz"}) {
        SCOPED_TRACE(text);
        auto kind = ArchiveKind::parse(text);
        ASSERT_FALSE(kind);
        EXPECT_EQ(kind.error().kind, IoErrorKind::InvalidInput);
        EXPECT_EQ(kind.error().message, std::string("unsupported runtime archive kind ") + text);
    }
}

TEST(RuntimeArchive, NamesNativeLibrariesByTheirLastComponent) {
    // Both slash and backslash separate components, and the extension matches in any letter case
    // while the name keeps its own: a\b.DLL gives b.DLL. After .so only a dot may follow, so
    // libx.so.2 counts and libx.so1 does not. A path ending in a separator has an empty last
    // component and gives no name.
    const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases = {
        {"pkg/lib/onnxruntime.dll", "onnxruntime.dll"},
        {"a\\b.DLL", "b.DLL"},
        {"lib/libx.so.2", "libx.so.2"},
        {"libonnxruntime.so", "libonnxruntime.so"},
        {"x/libonnxruntime.1.24.1.dylib", "libonnxruntime.1.24.1.dylib"},
        {"lib/libx.so1", std::nullopt},
        {"lib/onnxruntime.lib", std::nullopt},
        {"lib/onnxruntime.pdb", std::nullopt},
        {"include/onnxruntime_c_api.h", std::nullopt},
        {"lib/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, name] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(native_library_name(path), name);
    }
}

TEST(RuntimeArchive, CountsEntryLibrariesByExactBytes) {
    struct EntryCase {
        std::string_view name;
        std::string_view entry;
        bool counts;
    };
    // The Windows name must match whole. The .so name may be followed by a dot and anything after
    // it, even nothing, while a .dylib carries its version before the extension. The
    // providers_shared libraries start with the same letters but continue with an underscore, so
    // they do not count.
    const std::vector<EntryCase> cases = {
        {"onnxruntime.dll", WINDOWS_ENTRY_LIBRARY, true},
        {"ONNXRUNTIME.DLL", WINDOWS_ENTRY_LIBRARY, false},
        {"libonnxruntime.so", HOST_ENTRY_LIBRARY, true},
        {"libonnxruntime.so.", HOST_ENTRY_LIBRARY, true},
        {"libonnxruntime.so.1", HOST_ENTRY_LIBRARY, true},
        {"libonnxruntime.so.1.24.1", HOST_ENTRY_LIBRARY, true},
        {"LIBONNXRUNTIME.SO.1", HOST_ENTRY_LIBRARY, false},
        {"libonnxruntime_providers_shared.so", HOST_ENTRY_LIBRARY, false},
        {"libonnxruntime.so.1.24.1", WINDOWS_ENTRY_LIBRARY, false},
        {"libonnxruntime.1.24.1.dylib", MACOS_ENTRY_LIBRARY, true},
        {"libonnxruntime.dylib", MACOS_ENTRY_LIBRARY, true},
        {"libonnxruntime_providers_shared.dylib", MACOS_ENTRY_LIBRARY, false},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " for " << c.entry);
        EXPECT_EQ(is_entry_library(c.name, c.entry), c.counts);
    }
}

}  // namespace
}  // namespace velmora::runtime::archive
