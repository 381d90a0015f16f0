/*
 * Drives install_runtime from download to activation against a loopback server and a scratch
 * folder, then reads the result back through installed_runtimes and resolve_active. Installer
 * holds the state a test shares: the served archives, a catalogue whose sizes and digests are
 * taken from the same bytes, the recorded progress and the cancel flag. A test adds its catalogue
 * entries, may plant older files or replace the swap step, and then installs. Failure tests look
 * at what remains on disk as well as at the error. Further tests feed hand-written records, paths
 * and candidate libraries to the reading side without a download.
 */
#include "velmora/runtime/install.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::runtime::install {
namespace {

namespace fs = std::filesystem;
using catalog::RuntimeCatalog;
using catalog::RuntimeMetadata;
using download::testing::LoopbackServer;
using download::testing::Resource;

const fs::path fixtures = VELMORA_ZIP_FIXTURE_DIR;

// value() throws when the fixture cannot be read, so a missing archive fails the test at once and
// is not served as an empty body.
std::string fixture(std::string_view name) {
    return base::read_file(fixtures / name).value();
}

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// A runtimes folder, a server holding the runtime archives, and a catalogue
// built per test.
struct Installer {
    test_support::ScratchFolder dir;
    LoopbackServer server;
    // Built from `dir`, which must stay declared above it because members are initialised in
    // declaration order. This only forms a path; the folder is not created, and the refusal test
    // relies on that.
    fs::path runtimes = dir / "runtimes";
    RuntimeCatalog catalog;
    // Once the progress callback has set it, nothing here clears it, so a test that cancels needs
    // a new Installer for its next install.
    std::atomic<std::uint8_t> cancel{0};
    std::vector<std::pair<float, std::string>> progress;
    // Sets the cancel flag at the first message containing this text.
    std::optional<std::string> cancel_at;

    // The paths served here are the ones add() puts in its URLs, so an archive named in add() has
    // to be in this list before it can be downloaded.
    Installer() {
        for (const char* name : {"ort_linux.tgz", "ort_win.zip", "ort_real.tgz"}) {
            server.serve(std::string("/") + name, Resource{fixture(name)});
        }
    }

    // Appends an entry that matches the served archive and returns it for the test to spoil, as in
    // add("nohash").sha256.reset(). Use the reference before the next add(), since growing the
    // list may move the entries.
    RuntimeMetadata& add(std::string id, std::string_view archive = "ort_linux.tgz",
                         std::string os = std::string(HOST_OS), std::string component = "cpu") {
        const std::string bytes = fixture(archive);
        RuntimeMetadata m;
        m.id = std::move(id);
        m.component = std::move(component);
        m.os = std::move(os);
        m.arch = std::string(HOST_ARCH);
        m.version = "1.24.1";
        // These are the two spellings that ArchiveKind::parse accepts; the file extension itself,
        // such as tgz, would be refused.
        m.archive = fs::path(archive).extension() == ".zip" ? "zip" : "tar_gz";
        m.url = server.url("/" + std::string(archive));
        // Size and digest come from the bytes that are served, so verification passes unless a
        // test changes the entry afterwards.
        m.expected_size = bytes.size();
        m.sha256 = base::sha256_hex(bytes);
        catalog.runtimes.push_back(std::move(m));
        return catalog.runtimes.back();
    }

    std::expected<RuntimeInstallOutcome, RuntimeInstallError> install(
        std::string id, const InstallOptions& options = {}) {
        return install_runtime(
            RuntimeInstallRequest{std::move(id), runtimes}, catalog,
            [this](float fraction, std::string_view text) {
                progress.emplace_back(fraction, std::string(text));
                // The flag is set inside the callback, which makes the moment of the cancel exact:
                // the installer can see it as soon as this message has been delivered. The match
                // is on part of the text, so the version number may be left out.
                if (cancel_at && text.find(*cancel_at) != std::string::npos) {
                    cancel = 1;
                }
            },
            cancel, options);
    }

    std::optional<ActiveRuntime> active(std::string_view id) const {
        return resolve_active(runtimes, id, catalog);
    }
};

// The record with its installation time blanked out.
std::string without_time(std::string text) {
    // For example "updated_unix = 123\n" becomes "updated_unix = T\n". The line break is kept so
    // that the rest of the record can be compared exactly, and a text without the key comes back
    // unchanged.
    const std::size_t at = text.find("updated_unix = ");
    if (at != std::string::npos) {
        text.replace(at, text.find('\n', at) - at, "updated_unix = T");
    }
    return text;
}

TEST(RuntimeInstall, InstallsTheHostEntryAndActivatesIt) {
    Installer in;
    in.add("onnxruntime");
    auto outcome = in.install("onnxruntime");
    ASSERT_TRUE(outcome) << outcome.error().display();
    const fs::path folder = in.runtimes / "onnxruntime";
    // The reported library is the plain entry name, not the versioned file that it links to.
    EXPECT_EQ(*outcome,
              (RuntimeInstallOutcome{"onnxruntime", "1.24.1", folder / "libonnxruntime.so"}));

    // Needed before the checks below, which take front(), back() and the last entry but one.
    ASSERT_GE(in.progress.size(), 3U);
    EXPECT_EQ(in.progress.front(),
              std::make_pair(0.0F, std::string("Downloading ONNX Runtime 1.24.1")));
    EXPECT_EQ(in.progress.back(), std::make_pair(1.0F, std::string("ONNX Runtime ready")));
    EXPECT_EQ(in.progress[in.progress.size() - 2].first, 0.95F);
    EXPECT_EQ(in.progress[in.progress.size() - 2].second, "Verified ONNX Runtime");

    // The exact set proves that neither the downloaded archive nor the staging folder nor a backup
    // is left beside the runtime.
    EXPECT_EQ(listing(in.runtimes), (std::set<std::string>{"onnxruntime"}));
    EXPECT_EQ(listing(folder), (std::set<std::string>{"libonnxruntime.so.1.24.1",
                                                      "libonnxruntime.so", kMetadataFile.data()}));
    const std::string record = base::read_file(folder / kMetadataFile).value();
    EXPECT_TRUE(record.starts_with("format = 1\n"));
    // Compared as a whole, so the order of the keys and the quoting are fixed too. Only the time
    // varies between runs.
    EXPECT_EQ(without_time(record),
              "format = 1\n"
              "id = \"onnxruntime\"\n"
              "component = \"cpu\"\n"
              "version = \"1.24.1\"\n"
              "source_url = \"" +
                  in.catalog.runtimes[0].url +
                  "\"\n"
                  "library = \"" +
                  base::path_text(folder / "libonnxruntime.so") +
                  "\"\n"
                  "updated_unix = T\n");

    // The listing is rebuilt from the record on disk and must equal what the install itself
    // returned.
    EXPECT_EQ(installed_runtimes(in.runtimes, in.catalog), std::vector{*outcome});
    EXPECT_EQ(in.active("onnxruntime"),
              (ActiveRuntime{folder / "libonnxruntime.so", ActiveSource::Installed}));
}

TEST(RuntimeInstall, ChoosesTheHostEntryByIdWithTheCpuFallback) {
    Installer in;
    // The asked-for id exists in the catalogue, but for another system, so it cannot be installed
    // here and the fallback has to step in.
    in.add("onnxruntime", "ort_win.zip", "windows");
    in.add("onnxruntime-directml", "ort_win.zip", "windows");
    // Comes before ort-cpu on purpose: a fallback that took the first entry for this host,
    // whatever its component, would choose this one.
    in.add("ort-cuda", "ort_linux.tgz", std::string(HOST_OS), "cuda");
    in.add("ort-cpu");

    auto fallback = in.install("onnxruntime");
    ASSERT_TRUE(fallback) << fallback.error().display();
    EXPECT_EQ(fallback->id, "ort-cpu");
    EXPECT_EQ(fallback->library, in.runtimes / "ort-cpu" / "libonnxruntime.so");

    // The fallback does not extend to this id: with no entry for the host it is reported as
    // unknown, although ort-cpu would be available.
    auto windows_only = in.install("onnxruntime-directml");
    ASSERT_FALSE(windows_only);
    EXPECT_EQ(windows_only.error().display(),
              "unknown ONNX Runtime component `onnxruntime-directml`");
}

TEST(RuntimeInstall, RefusesBeforeAnythingIsCreatedOrRequested) {
    struct Refusal {
        const char* what;
        std::string id;
        bool blank_folder;  // the request's runtimes folder is empty
        std::string message;
    };
    const std::vector<Refusal> cases = {
        {"no digest", "nohash", false,
         "ONNX Runtime component `nohash` has no immutable beta archive hash"},
        {"no size", "nosize", false,
         "ONNX Runtime component `nosize` has no immutable beta archive hash"},
        {"unsafe id", "../escape", false, "unknown ONNX Runtime component `../escape`"},
        {"blank folder", "onnxruntime", true, "runtime archive: runtimes folder is not set"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        Installer in;
        in.add("onnxruntime");
        in.add("nohash").sha256.reset();
        in.add("nosize").expected_size.reset();
        // The entry is really in the catalogue, so the refusal must come from the form of the id
        // and not from a failed lookup.
        in.add("../escape");
        // Installer::install passes its own runtimes folder, so the blank one needs a direct call.
        auto outcome = !c.blank_folder ? in.install(c.id)
                                       : install_runtime(
                                             RuntimeInstallRequest{c.id, {}}, in.catalog,
                                             [](float, std::string_view) {}, in.cancel);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().display(), c.message);
        EXPECT_FALSE(fs::exists(in.runtimes));
        // This is where runtimes/../escape would end up, outside the runtimes folder.
        EXPECT_FALSE(fs::exists(in.dir / "escape"));
        EXPECT_TRUE(in.server.requests().empty());
    }
}

TEST(RuntimeInstall, RemovesALeftoverStagingFolderFirst) {
    Installer in;
    in.add("onnxruntime");
    // Staging is named after the id, with a dot before it and .install after it. Whatever is left
    // inside would move into the runtime along with the new libraries if it were not cleared
    // first.
    in.dir.file("runtimes/.onnxruntime.install/libstale.so", "left by a failure");
    ASSERT_TRUE(in.install("onnxruntime"));
    EXPECT_FALSE(fs::exists(in.runtimes / "onnxruntime" / "libstale.so"));
    EXPECT_EQ(listing(in.runtimes), (std::set<std::string>{"onnxruntime"}));
}

TEST(RuntimeInstall, ACancelLeavesNoArchiveOrStagingAndKeepsTheOldRuntime) {
    // At the first text the download has not begun; at "Verified" only the
    // extraction can notice.
    for (const char* at : {"Downloading ONNX Runtime", "Verified ONNX Runtime"}) {
        SCOPED_TRACE(at);
        Installer in;
        in.add("onnxruntime");
        in.dir.file("runtimes/onnxruntime/libonnxruntime.so", "the old runtime");
        in.cancel_at = at;
        auto outcome = in.install("onnxruntime");
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().is<RuntimeInstallError::Cancelled>());
        // Both moments give the same error, although extract_libraries words its own as "install
        // cancelled": the installer turns that interruption into its Cancelled case.
        EXPECT_EQ(outcome.error().display(), "download cancelled");
        // The old runtime is alone in the folder, so the cancelled install left neither an archive
        // nor staging nor a backup.
        EXPECT_EQ(listing(in.runtimes), (std::set<std::string>{"onnxruntime"}));
        EXPECT_EQ(base::read_file(in.runtimes / "onnxruntime" / "libonnxruntime.so").value(),
                  "the old runtime");
    }
}

TEST(RuntimeInstall, ADottedIdBacksUpUnderItsWholeName) {
    Installer in;
    in.add("ort.v1");
    in.dir.file("runtimes/ort.v1/libonnxruntime.so", "the old runtime");
    // Replacing the extension of ort.v1 would give ort.previous, the name of this unrelated
    // folder. Appending gives ort.v1.previous, which leaves it alone.
    in.dir.file("runtimes/ort.previous/keep", "not ours");
    auto outcome = in.install("ort.v1");
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(listing(in.runtimes), (std::set<std::string>{"ort.v1", "ort.previous"}));
    EXPECT_EQ(base::read_file(in.runtimes / "ort.previous" / "keep").value(), "not ours");
}

TEST(RuntimeInstall, ASwapOntoAFileIsRefusedAndTheFileKept) {
    Installer in;
    in.add("onnxruntime");
    // The target name is taken by a regular file, so the install gets as far as the swap and must
    // fail there without deleting or renaming it.
    in.dir.file("runtimes/onnxruntime", "a file, not a folder");
    auto outcome = in.install("onnxruntime");
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is<RuntimeInstallError::Io>());
    EXPECT_EQ(base::read_file(in.runtimes / "onnxruntime").value(), "a file, not a folder");
}

TEST(RuntimeInstall, ABackupThatCannotBeRemovedIsReportedYetTheNewRuntimeIsListed) {
    Installer in;
    in.add("onnxruntime");
    in.dir.file("runtimes/onnxruntime/libonnxruntime.so", "the old runtime");
    InstallOptions options;
    // The real swap, then the removal of the backup fails.
    options.swap = [](const fs::path& staging,
                      const fs::path& target) -> std::expected<void, base::FsError> {
        fs::path backup = target;
        // += extends the last component, giving onnxruntime.previous next to the target; / would
        // have put the backup inside the target.
        backup += ".previous";
        if (auto moved = base::replace_directory(staging, target, backup); !moved) {
            return moved;
        }
        // The new runtime is already in place at this point, so the error concerns the cleanup
        // alone.
        return std::unexpected(
            base::FsError{base::FsOp::Remove,
                          backup,
                          {},
                          std::make_error_code(std::errc::device_or_resource_busy)});
    };
    auto outcome = in.install("onnxruntime", options);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is<RuntimeInstallError::Io>());
    // The display names the failed operation, which tells this error from one raised by the move
    // itself.
    EXPECT_TRUE(outcome.error().display().starts_with("runtime archive: remove "))
        << outcome.error().display();
    // An error from install() does not mean that nothing was installed: library and record are in
    // place, so the runtime is listed and can be used.
    ASSERT_EQ(installed_runtimes(in.runtimes, in.catalog).size(), 1U);
    EXPECT_EQ(in.active("onnxruntime")->source, ActiveSource::Installed);
}

TEST(RuntimeInstall, AFailedSwapPutsTheOldRuntimeBack) {
    Installer in;
    in.add("onnxruntime");
    in.dir.file("runtimes/onnxruntime/libonnxruntime.so", "the old runtime");
    InstallOptions options;
    // The staging folder vanishes before it is moved in.
    options.swap = [](const fs::path& staging, const fs::path& target) {
        // With staging gone the swap has nothing to move in. The old runtime must then be found
        // under its own name again, with no .previous folder beside it.
        fs::remove_all(staging);
        return replace_directory(staging, target);
    };
    auto outcome = in.install("onnxruntime", options);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is<RuntimeInstallError::Io>());
    EXPECT_EQ(base::read_file(in.runtimes / "onnxruntime" / "libonnxruntime.so").value(),
              "the old runtime");
    EXPECT_FALSE(fs::exists(in.runtimes / "onnxruntime.previous"));
}

// A hand-made installation of `entry`: its library and its record.
void place(const fs::path& runtimes, const RuntimeMetadata& entry, const std::string& record,
           std::string_view library = "library bytes") {
    const fs::path folder = runtimes / entry.id;
    fs::create_directories(folder);
    // An ASSERT in a helper returns from the helper only. The test is marked as failed, but the
    // caller carries on.
    ASSERT_TRUE(base::write_file(folder / "libonnxruntime.so", library));
    ASSERT_TRUE(base::write_file(folder / kMetadataFile, record));
}

TEST(RuntimeInstall, ListsOnlyRecordsThatMatchTheirEntry) {
    struct Listing {
        const char* what;
        std::string catalogue_version;
        // Edits the written record.
        std::function<std::string(std::string, const std::string& library)> edit;
        std::string_view library;
        bool listed;
    };
    // Guards the edits themselves: if `from` is not found the check fails and replace() then
    // throws, so a row cannot pass with a record that was left unedited by mistake.
    const auto replace = [](std::string text, std::string_view from, std::string_view to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const auto same = [](std::string text, const std::string&) { return text; };
    const std::vector<Listing> cases = {
        {"as written", "1.24.1", same, "library bytes", true},
        {"an extra key", "1.24.1",
         [](std::string t, const std::string&) { return std::move(t) + "extra = true\n"; },
         "library bytes", true},
        {"doubled and ./ separators", "1.24.1",
         [&](std::string t, const std::string& lib) {
             std::string odd = lib;
             // Inserted before the last slash, this turns /onnxruntime/libonnxruntime.so into
             // /onnxruntime//./libonnxruntime.so. The text differs but the path is the same, so
             // the record still counts.
             odd.insert(odd.rfind('/'), "//.");
             return replace(std::move(t), lib, odd);
         },
         "library bytes", true},
        {"another letter case", "1.24.1",
         [&](std::string t, const std::string&) {
             // Unlike extra separators, letter case matters: the recorded path must name the
             // expected folder exactly.
             return replace(std::move(t), "/onnxruntime/", "/OnnxRuntime/");
         },
         "library bytes", false},
        {"version 1.25.0", "1.25.0", same, "library bytes", false},
        {"another version", "1.24.1",
         [&](std::string t, const std::string&) {
             // The quotes are part of the search text, so the version value is changed and not
             // some other text that happens to contain the number.
             return replace(std::move(t), "\"1.24.1\"", "\"1.24.2\"");
         },
         "library bytes", false},
        {"another component", "1.24.1",
         [&](std::string t, const std::string&) {
             return replace(std::move(t), "\"cpu\"", "\"cuda\"");
         },
         "library bytes", false},
        {"format 2", "1.24.1",
         [&](std::string t, const std::string&) {
             return replace(std::move(t), "format = 1", "format = 2");
         },
         "library bytes", false},
        {"a repeated key", "1.24.1",
         [](std::string t, const std::string&) { return std::move(t) + "id = \"onnxruntime\"\n"; },
         "library bytes", false},
        {"no library key", "1.24.1",
         [&](std::string t, const std::string& lib) {
             // Takes out the whole line with its line break, so the record stays well formed and
             // only lacks the key.
             return replace(std::move(t), "library = \"" + lib + "\"\n", "");
         },
         "library bytes", false},
        {"a truncated library", "1.24.1", same, "", false},
    };
    for (const Listing& c : cases) {
        SCOPED_TRACE(c.what);
        Installer in;
        RuntimeMetadata& entry = in.add("onnxruntime");
        // Must come before format_metadata reads the entry. In the 1.25.0 row record and catalogue
        // therefore agree, and the row is refused for the version itself and not for a mismatch.
        entry.version = c.catalogue_version;
        const fs::path library = in.runtimes / "onnxruntime" / "libonnxruntime.so";
        const std::string lib_text = base::path_text(library);
        place(in.runtimes, entry, c.edit(format_metadata(entry, library), lib_text), c.library);
        const auto listed = installed_runtimes(in.runtimes, in.catalog);
        if (c.listed) {
            EXPECT_EQ(
                listed,
                (std::vector{RuntimeInstallOutcome{"onnxruntime", c.catalogue_version, library}}));
        } else {
            EXPECT_TRUE(listed.empty());
        }
    }
}

TEST(RuntimeInstall, ResolvesTheFirstCandidateThatApplies) {
    struct Resolve {
        const char* what;
        std::string id;
        bool installed;                    // a valid installation of "onnxruntime"
        bool hand_placed;                  // RUNTIMES/ort-gpu/libonnxruntime.so without a record
        std::optional<std::string> loose;  // RUNTIMES/libonnxruntime.so
        bool truncated;                    // the installed library is emptied
        // A function and not a value, because the runtimes path is known only once the row's
        // Installer exists. The lambdas below capture nothing, so they convert to this pointer
        // type.
        std::optional<ActiveRuntime> (*expected)(const fs::path& runtimes);
    };
    const auto none = [](const fs::path&) -> std::optional<ActiveRuntime> { return std::nullopt; };
    const auto installed = [](const fs::path& r) -> std::optional<ActiveRuntime> {
        return ActiveRuntime{r / "onnxruntime" / "libonnxruntime.so", ActiveSource::Installed};
    };
    const auto hand = [](const fs::path& r) -> std::optional<ActiveRuntime> {
        return ActiveRuntime{r / "ort-gpu" / "libonnxruntime.so", ActiveSource::HandPlaced};
    };
    const auto loose = [](const fs::path& r) -> std::optional<ActiveRuntime> {
        return ActiveRuntime{r / "libonnxruntime.so", ActiveSource::Loose};
    };
    // The rows show the order of preference: a valid installation, then a hand-placed library
    // under the id, then the loose one. A truncated installation counts as absent and falls
    // through, and an empty loose file does not count either. The unsafe id would reach an
    // existing ort-gpu library through its path, so getting nothing proves that the id itself is
    // refused.
    const std::vector<Resolve> cases = {
        {"installed", "onnxruntime", true, true, "loose", false, installed},
        {"hand-placed", "ort-gpu", true, true, "loose", false, hand},
        {"missing id, loose library", "absent", true, true, "loose", false, loose},
        {"missing id, nothing loose", "absent", true, true, {}, false, none},
        {"empty id, loose library", "", true, true, "loose", false, loose},
        {"empty id, no loose library", "", true, true, {}, false, none},
        {"empty id, empty loose library", "", false, false, "", false, none},
        {"truncated, loose library", "onnxruntime", true, false, "loose", true, loose},
        {"truncated, nothing loose", "onnxruntime", true, false, {}, true, none},
        {"unsafe id", "../runtimes/ort-gpu", false, true, {}, false, none},
    };
    for (const Resolve& c : cases) {
        SCOPED_TRACE(c.what);
        Installer in;
        // The only catalogue entry. ort-gpu is not in the catalogue, so a hand-placed library is
        // found by its folder alone.
        const RuntimeMetadata& entry = in.add("onnxruntime");
        if (c.installed) {
            const fs::path library = in.runtimes / "onnxruntime" / "libonnxruntime.so";
            place(in.runtimes, entry, format_metadata(entry, library), c.truncated ? "" : "lib");
        }
        if (c.hand_placed) {
            in.dir.file("runtimes/ort-gpu/libonnxruntime.so", "placed by hand");
        }
        // Tests whether the optional is set, not its text: "" creates an empty file, while {}
        // creates none.
        if (c.loose) {
            in.dir.file("runtimes/libonnxruntime.so", *c.loose);
        }
        EXPECT_EQ(in.active(c.id), c.expected(in.runtimes));
    }
}

TEST(RuntimeInstall, FormatsStringsAsBasicStrings) {
    RuntimeMetadata entry;
    entry.id = "a\"b";
    entry.component = "c\\d";
    entry.version = "1.24.1\t\r\n";
    entry.url = std::string("x\x01y\x7f\x1f", 5);
    // The byte 0xFF is not valid UTF-8, so the record holds the replacement character U+FFFD,
    // bytes EF BF BD, in its place. Such a path cannot be recovered from the record.
    const std::string text = format_metadata(entry, fs::path("/r/\xff/libonnxruntime.so"));
    EXPECT_EQ(without_time(text),
              "format = 1\n"
              "id = \"a\\\"b\"\n"
              "component = \"c\\\\d\"\n"
              "version = \"1.24.1\\t\\r\\n\"\n"
              "source_url = \"x\\u0001y\\u007F\\u001F\"\n"
              "library = \"/r/\xef\xbf\xbd/libonnxruntime.so\"\n"
              "updated_unix = T\n");
    // And it reads back.
    const auto record = read_metadata(text);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, "a\"b");
    EXPECT_EQ(record->version, "1.24.1\t\r\n");
}

TEST(RuntimeInstall, ComparesPathsComponentByComponent) {
    // Repeated separators and "." are ignored, backslash equals slash, and the drive letter
    // matches in either case: c:\Data\x.dll equals C:/Data/x.dll, but C:/data/x.dll does not. The
    // leading root counts, and one path being the start of the other is not enough.
    const std::vector<std::tuple<std::string_view, std::string_view, bool>> cases = {
        {"/r/onnxruntime/libonnxruntime.so", "/r/onnxruntime/libonnxruntime.so", true},
        {"/r//onnxruntime/./libonnxruntime.so", "/r/onnxruntime/libonnxruntime.so", true},
        {"\\r\\onnxruntime\\libonnxruntime.so", "/r/onnxruntime/libonnxruntime.so", true},
        {"c:\\Data\\x.dll", "C:/Data/x.dll", true},
        {"C:/data/x.dll", "C:/Data/x.dll", false},
        {"r/x.so", "/r/x.so", false},
        {"/r/x.so/extra", "/r/x.so", false},
    };
    for (const auto& [a, b, same] : cases) {
        SCOPED_TRACE(::testing::Message() << a << " vs " << b);
        EXPECT_EQ(same_path(a, b), same);
    }
}

// Never unloaded: the runtime keeps process-wide state until exit, and the
// leak checker must still be able to name the library then.
TEST(RuntimeInstall, InstallsTheRealRuntimeAndTheEngineCanLoadIt) {
    Installer in;
    in.add("onnxruntime", "ort_real.tgz");
    auto outcome = in.install("onnxruntime");
    ASSERT_TRUE(outcome) << outcome.error().display();
    const auto active = in.active("onnxruntime");
    ASSERT_TRUE(active);
    EXPECT_EQ(active->library, in.runtimes / "onnxruntime" / "libonnxruntime.so");
    EXPECT_EQ(active->source, ActiveSource::Installed);

    // RTLD_NOW resolves the library's symbols at once, so an incomplete library fails here and not
    // at a later call. RTLD_LOCAL keeps its symbols away from libraries loaded afterwards.
    void* handle = dlopen(active->library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto get_base = reinterpret_cast<const OrtApiBase* (*)()>(dlsym(handle, "OrtGetApiBase"));
    ASSERT_NE(get_base, nullptr);
    // The string comes from the loaded library, not from the 1.24.1 that add() writes into the
    // catalogue, so it has to change together with the ort_real.tgz fixture.
    EXPECT_EQ(std::string(get_base()->GetVersionString()), "1.31.1");
}

}  // namespace
}  // namespace velmora::runtime::install
