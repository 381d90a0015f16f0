/*
 * Tests a model installation from download to the finished folder, against a local server and a
 * scratch models folder. The path under test is: check the request, download and verify the
 * archive into a hidden file, extract the wanted entries into a hidden staging folder, write the
 * record, then swap the result in for the old install. Most tests compare whole folder listings,
 * so a leftover file fails them as surely as a missing one. The failure tests also check that the
 * previous install is untouched. Progress messages double as the trigger for cancelling at a
 * chosen step.
 */
#include "velmora/models/model_install.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/models/managed_metadata.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/test_support/small_volume.hpp"

namespace velmora::models {
namespace {

namespace fs = std::filesystem;
using download::testing::LoopbackServer;
using download::testing::Resource;

const fs::path fixtures = VELMORA_ZIP_FIXTURE_DIR;

std::string fixture(std::string_view name) {
    // value() throws if the fixture cannot be read, so a test stops there instead of going on with
    // empty bytes.
    return base::read_file(fixtures / name).value();
}

// The bytes of the archive entry named exactly `name`.
std::string entry_bytes(std::string_view archive_name, std::string_view name) {
    auto reader = archive::ZipReader::read(fixture(archive_name));
    EXPECT_TRUE(reader);
    for (const archive::ZipEntry& e : reader->entries()) {
        if (e.name == name) {
            auto entry = reader->open(e.index);
            EXPECT_TRUE(entry);
            // The buffer gets the size that the entry declares, so this helper suits entries whose
            // data matches that size.
            std::string out(e.uncompressed_size, '\0');
            std::size_t at = 0;
            while (true) {
                // One read may return less than was asked for, so reading goes on until it returns
                // 0. By then `at` can equal the buffer's size, and the subspan is empty. The min
                // keeps the offset within the range that subspan allows.
                auto n = entry->read(std::span(out).subspan(std::min(at, out.size())));
                EXPECT_TRUE(n);
                if (!n || *n == 0) {
                    break;
                }
                at += *n;
            }
            return out;
        }
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
}

// The names directly in a folder.
std::set<std::string> listing(const fs::path& folder) {
    // With the error code overload a folder that does not exist gives an empty set instead of
    // throwing, so several tests below use an empty result to mean absent or empty. Names starting
    // with a dot are included, which is how leftover archives and staging folders are noticed.
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// Size and digest are computed from the fixture itself, even for the damaged archives. The
// download check therefore passes, and a failure comes from the later step that the test is about.
ModelMetadata voice(std::string id, const LoopbackServer& server, std::string_view archive) {
    const std::string bytes = fixture(archive);
    ModelMetadata m;
    m.id = std::move(id);
    m.name = "Voice One";
    m.version = "1.0.0";
    m.archive_url = server.url("/" + std::string(archive));
    m.expected_size = bytes.size();
    m.sha256 = base::sha256_hex(bytes);
    return m;
}

// A models folder, a server holding every archive the tests use, and one
// catalogue model per test.
struct Installer {
    test_support::ScratchFolder dir;
    LoopbackServer server;
    // Depends on `dir`, so it has to be declared after it. The folder is not created here: the
    // installer has to create it when a test has put nothing in it.
    fs::path models = dir / "models";
    ModelCatalog catalog;
    std::atomic<std::uint8_t> cancel{0};
    std::vector<std::pair<float, std::string>> progress;
    // Sets the cancel flag at the first message containing this text.
    std::optional<std::string> cancel_at;
    // Passed to each installation as it stands at that moment. The disk space test replaces its
    // free_space function.
    download::DownloadOptions options;

    Installer() {
        for (const char* name : {"VOICE1.zip", "VOICE1_1.0.1.zip", "VOICE1_no_info.zip",
                                 "VOICE1_bad_crc.zip", "VOICE1_oversized.zip"}) {
            server.serve(std::string("/") + name, Resource{fixture(name)});
        }
        server.serve("/not-a-zip.zip", Resource{"this is no archive"});
    }

    // The returned reference points into the catalogue's vector, so another add may leave it
    // dangling. Tests use it to alter the model before they install.
    ModelMetadata& add(std::string id, std::string_view archive = "VOICE1.zip") {
        catalog.models.push_back(voice(std::move(id), server, archive));
        return catalog.models.back();
    }

    std::expected<ModelInstallOutcome, ModelInstallError> install(std::string id) {
        // `models` is read at the time of the call, so a test can clear it beforehand. The MIDI
        // channel is expected back unchanged in the outcome.
        return install_model(
            ModelInstallRequest{std::move(id), models, score::MidiChannel{3}}, catalog, cancel,
            [this](float fraction, std::string_view text) {
                // The text arrives as a view, so it is copied for use after the callback has
                // returned.
                progress.emplace_back(fraction, std::string(text));
                if (cancel_at && text.find(*cancel_at) != std::string::npos) {
                    // The flag is set from inside the progress callback, while the installer is
                    // still in that step. This makes the moment of cancelling repeatable without
                    // timing or a second thread.
                    cancel = 1;
                }
            },
            options);
    }
};

TEST(ModelInstall, InstallsTheChosenEntriesUnderTheirOwnNames) {
    Installer in;
    const ModelMetadata& model = in.add("VOICE1");
    // Taken before the installation to give a lower bound for the timestamp in the record. The
    // upper bound is read afterwards.
    const std::int64_t before = unix_seconds_now();
    auto outcome = in.install("VOICE1");
    ASSERT_TRUE(outcome) << outcome.error().display();
    const std::vector<ModelPart> all(kModelParts.begin(), kModelParts.end());
    EXPECT_EQ(*outcome, (ModelInstallOutcome{"VOICE1", "Voice One", in.models / "VOICE1", all,
                                             score::MidiChannel{3}}));

    const fs::path folder = in.models / "VOICE1";
    // The exact set also shows that nothing else from the archive was copied and that no temporary
    // part files remain.
    EXPECT_EQ(listing(folder), (std::set<std::string>{"info.toml", "t.bin", "p.bin", "s.bin",
                                                      "v.bin", "velmora-model.toml"}));
    for (const char* name : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
        SCOPED_TRACE(name);
        // In the archive the files lie under `VOICE1/`. That prefix is dropped on installation,
        // and the contents must match byte for byte.
        EXPECT_EQ(base::read_file(folder / name).value(),
                  entry_bytes("VOICE1.zip", std::string("VOICE1/") + name));
    }
    // model_path returns a folder just when the parts and version fit the catalogue, so this
    // checks that a finished install is also recognised as one.
    EXPECT_EQ(model_path(in.models, model), folder);

    // The record, with the time of this installation.
    const std::string text = base::read_file(folder / "velmora-model.toml").value();
    const std::size_t at = text.find("updated_unix = ");
    ASSERT_NE(at, std::string::npos);
    // Skips the 15 characters of `updated_unix = ` to reach the number, and stoll stops at the
    // line end that follows it.
    const std::int64_t stamp = std::stoll(text.substr(at + 15));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, unix_seconds_now());
    // The timestamp is the one value that cannot be known in advance. With the parsed one put back
    // in, the rest of the record can be compared exactly.
    EXPECT_EQ(text, write_managed_metadata({1, "VOICE1", "1.0.0", model.archive_url,
                                            *model.expected_size, *model.sha256, all, stamp}));

    // Archive, partial download and staging are gone.
    EXPECT_EQ(listing(in.models), std::set<std::string>{"VOICE1"});
}

TEST(ModelInstall, ProgressTextsComeInOrderWithinTheUnitRange) {
    Installer in;
    in.add("VOICE1");
    ASSERT_TRUE(in.install("VOICE1"));
    std::vector<std::string> texts;
    for (const auto& [fraction, text] : in.progress) {
        EXPECT_GE(fraction, 0.0F) << text;
        EXPECT_LE(fraction, 1.0F) << text;
        // A step may report several times with the same text as its fraction grows, so consecutive
        // repeats are folded into one before the order is compared.
        if (texts.empty() || texts.back() != text) {
            texts.push_back(text);
        }
    }
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "Reading Voice One archive index", "Downloading Voice One", "Verified Voice One",
                  "Voice One \u00b7 Metadata", "Voice One \u00b7 Timing", "Voice One \u00b7 Pitch",
                  "Voice One \u00b7 Mel", "Voice One \u00b7 Wave", "Voice One ready"}));
    // An exact comparison is right here: the last message has to report precisely 1, not a sum
    // that comes close to it.
    EXPECT_EQ(in.progress.back().first, 1.0F);
    // t.bin spans two chunks: the timing messages rise.
    std::vector<float> timing;
    for (const auto& [fraction, text] : in.progress) {
        if (text.ends_with("Timing")) {
            timing.push_back(fraction);
        }
    }
    ASSERT_GE(timing.size(), 2U);
    // is_sorted accepts equal neighbours, so this asks that the fraction never falls during the
    // step, not that it grows with each message.
    EXPECT_TRUE(std::ranges::is_sorted(timing));
}

TEST(ModelInstall, ReinstallReplacesTheWholeFolder) {
    Installer in;
    in.add("VOICE1");
    ASSERT_TRUE(in.install("VOICE1"));
    // A file in the installed folder that no archive provides. It has to disappear, because the
    // new folder takes the place of the old one and is not merged into it.
    in.dir.file("models/VOICE1/user-added.txt", "mine");
    // A backup left behind by an interrupted swap. It must not block the next swap, and it has to
    // be gone afterwards.
    in.dir.file("models/VOICE1.previous/left-by-a-crash", "old");

    auto again = in.install("VOICE1");
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_FALSE(fs::exists(in.models / "VOICE1" / "user-added.txt"));
    EXPECT_TRUE(fs::exists(in.models / "VOICE1" / "v.bin"));
    EXPECT_EQ(listing(in.models), std::set<std::string>{"VOICE1"});
}

TEST(ModelInstall, DottedIdBacksUpUnderItsWholeName) {
    // "alto.v1" backs up to "alto.v1.previous", never to the "alto.previous"
    // that another id's swap may hold.
    Installer in;
    in.add("alto.v1");
    in.dir.file("models/alto.v1/old.txt", "old install");
    in.dir.file("models/alto.v1.previous/stale", "left by a crash");
    in.dir.file("models/alto.previous/keep", "not ours");

    auto outcome = in.install("alto.v1");
    ASSERT_TRUE(outcome) << outcome.error().display();
    // Filesystem paths treat `.v1` as an extension, so building the backup name by replacing the
    // extension would give `alto.previous`, the other id's folder. That folder has to survive,
    // while the stale `alto.v1.previous` is cleared.
    EXPECT_EQ(listing(in.models), (std::set<std::string>{"alto.v1", "alto.previous"}));
    EXPECT_EQ(base::read_file(in.models / "alto.previous" / "keep").value(), "not ours");
    EXPECT_FALSE(fs::exists(in.models / "alto.v1" / "old.txt"));
}

TEST(ModelInstall, RefusedBeforeAnythingIsCreatedOrRequested) {
    struct Case {
        const char* name;
        std::string request_id;
        std::string catalogue_id;
        bool without_size = false;
        bool without_digest = false;
        bool no_folder = false;
        std::string message;
    };
    // The id must match the catalogue exactly, case included. `../escape` is refused even though
    // the catalogue lists it, and with the same message as an id that is not there. A model
    // without a size or digest is refused too, as its archive could not be checked.
    for (const Case& c : {
             Case{"unknown id", "VOICE2", "VOICE1", false, false, false, "unknown model `VOICE2`"},
             Case{"exact case", "voice1", "VOICE1", false, false, false, "unknown model `voice1`"},
             Case{"unsafe id", "../escape", "../escape", false, false, false,
                  "unknown model `../escape`"},
             Case{"no size", "VOICE1", "VOICE1", true, false, false,
                  "metadata: model archive has no expected size"},
             Case{"no digest", "VOICE1", "VOICE1", false, true, false,
                  "metadata: model archive has no SHA-256"},
             Case{"no models folder", "VOICE1", "VOICE1", false, false, true,
                  "I/O: models folder is not set"},
         }) {
        SCOPED_TRACE(c.name);
        // A new installer for each case, so the checks for no files, no requests and no progress
        // start from nothing.
        Installer in;
        ModelMetadata& model = in.add(c.catalogue_id);
        if (c.without_size) {
            model.expected_size.reset();
        }
        if (c.without_digest) {
            model.sha256.reset();
        }
        if (c.no_folder) {
            in.models.clear();
        }
        auto outcome = in.install(c.request_id);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().display(), c.message);
        // Lists the parent of the models folder, so even an empty models folder would show up
        // here.
        EXPECT_EQ(listing(in.dir.path()), std::set<std::string>{});
        EXPECT_TRUE(in.server.requests().empty());
        EXPECT_TRUE(in.progress.empty());
    }
}

TEST(ModelInstall, FailuresKeepTheOldInstall) {
    // `left` and `staged` describe the hidden files after the failure. After an error the archive
    // and staging folder stay, while after a cancellation both are removed.
    struct Case {
        const char* name;
        const char* archive;
        std::string message;
        // What the models folder holds afterwards besides VOICE1.
        std::set<std::string> left;
        std::set<std::string> staged;  // in .VOICE1.install/VOICE1
        std::optional<std::string> cancel_at = std::nullopt;
    };
    const std::set<std::string> archive_and_staging{".VOICE1.archive", ".VOICE1.install"};
    // The staged files show how far each run came. Without info.toml the selection fails before
    // anything is written. With a bad checksum or an entry longer than declared, info.toml is
    // already in place, and the entry that fails leaves nothing.
    for (const Case& c : {
             Case{"missing info.toml",
                  "VOICE1_no_info.zip",
                  "model archive is missing `info.toml`",
                  archive_and_staging,
                  {}},
             // The entry whose data fails leaves no part file.
             Case{"corrupted CRC",
                  "VOICE1_bad_crc.zip",
                  "I/O: Invalid checksum",
                  archive_and_staging,
                  {"info.toml"}},
             Case{"oversized inflate",
                  "VOICE1_oversized.zip",
                  "I/O: entry exceeds its declared size",
                  archive_and_staging,
                  {"info.toml"}},
             Case{"cancel at the pitch file",
                  "VOICE1.zip",
                  "download cancelled",
                  {},
                  {},
                  "\u00b7 Pitch"},
             // The selection fails while the flag is set: still a cancel.
             Case{"cancel with a failing extraction",
                  "VOICE1_no_info.zip",
                  "download cancelled",
                  {},
                  {},
                  "Verified"},
         }) {
        SCOPED_TRACE(c.name);
        Installer in;
        in.add("VOICE1", c.archive);
        in.cancel_at = c.cancel_at;
        // The earlier install, at another version than the catalogue's, so that a replaced or
        // half-replaced folder would be noticed.
        in.dir.file("models/VOICE1/info.toml", "version = \"0.9\"\n");
        auto outcome = in.install("VOICE1");
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().display(), c.message);
        std::set<std::string> left = c.left;
        left.insert("VOICE1");
        EXPECT_EQ(listing(in.models), left);
        // After a cancellation the staging folder is gone, and listing returns an empty set for
        // it, which matches an empty `staged`.
        EXPECT_EQ(listing(in.models / ".VOICE1.install" / "VOICE1"), c.staged);
        EXPECT_EQ(listing(in.models / "VOICE1"), std::set<std::string>{"info.toml"});
        EXPECT_EQ(base::read_file(in.models / "VOICE1" / "info.toml").value(),
                  "version = \"0.9\"\n");
    }
}

// The bytes in a folder and everything under it.
std::uint64_t bytes_under(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    // A folder that does not exist counts as zero bytes, so this can be asked before the installer
    // has created anything.
    for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
        if (e.is_regular_file(ec)) {
            total += e.file_size(ec);
        }
    }
    return total;
}

// The five files must fit on the volume beside the archive, with the
// download's margin to spare, before the first is inflated: an archive of
// a few kilobytes may declare far more.
TEST(ModelInstall, RefusedWhenTheFilesWouldNotFit) {
    Installer in;
    in.add("VOICE1");
    in.dir.file("models/VOICE1/info.toml", "version = \"0.9\"\n");
    std::uint64_t files = 0;
    for (const char* name : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
        files += entry_bytes("VOICE1.zip", std::string("VOICE1/") + name).size();
    }
    // 'needed' is what the installer must find free once the archive is on disk: the unpacked size
    // of the five files plus the margin.
    const std::uint64_t needed = files + download::kFreeSpaceMargin;
    // A volume that holds the archive and one byte less than the files need.
    const std::uint64_t capacity =
        fixture("VOICE1.zip").size() + bytes_under(in.models) + needed - 1;
    // Simulates a volume whose free space shrinks as files appear. Before the download it reports
    // the archive's size plus needed - 1, which leaves room for the archive and the margin. With
    // the archive stored it reports needed - 1, one byte too few.
    in.options.free_space = [&](const fs::path&) -> std::expected<std::uint64_t, std::error_code> {
        return capacity - bytes_under(in.models);
    };
    auto outcome = in.install("VOICE1");
    ASSERT_FALSE(outcome);
    // The figure of needed - 1 also fixes when the check runs: after the archive has been written
    // and before the first file is extracted. At another moment the reported amount would differ.
    EXPECT_EQ(outcome.error().display(),
              fmt::format("I/O: not enough disk space to install Voice One: need {} bytes, "
                          "available {} bytes",
                          needed, needed - 1));
    EXPECT_EQ(listing(in.models / ".VOICE1.install" / "VOICE1"), std::set<std::string>{});
    EXPECT_EQ(base::read_file(in.models / "VOICE1" / "info.toml").value(), "version = \"0.9\"\n");
}

// A volume that fills up while a file is inflated: the system's cause, and
// no part file left to keep the volume full.
TEST(ModelInstall, AFullVolumeKeepsNoPartFile) {
    std::string why_absent;
    const auto volume = test_support::SmallVolume::mount(std::uint64_t{64} * 1024, why_absent);
    // Where the small volume cannot be mounted the test is skipped and gives the reason, since a
    // full disk cannot be produced otherwise.
    if (!volume) {
        GTEST_SKIP() << why_absent;
    }
    // Uses up the 64 KiB before extraction starts, so the first file already meets a full volume.
    volume->fill("filler");
    auto archive = archive::ZipReader::read(fixture("VOICE1.zip"));
    ASSERT_TRUE(archive);
    ModelMetadata model;
    model.id = "VOICE1";
    model.name = "Voice One";
    const std::atomic<std::uint8_t> cancel{0};
    // Calls the extraction step directly with the volume as its target, so no download or swap
    // takes place on it.
    auto extracted = extract_model_files(
        *archive, model, volume->path(), cancel, [](float, std::string_view) {},
        [](const fs::path&) -> std::expected<std::uint64_t, std::error_code> {
            // Reports 2^40 bytes free so that the advance check passes and the error comes from
            // the write itself.
            return std::uint64_t{1} << 40;  // the volume claims room it does not have
        });
    ASSERT_FALSE(extracted);
    // The path in the message shows that a file is first written under a hidden `.part` name, and
    // that info.toml is the first one. The reason is the system's own text for a full disk.
    EXPECT_EQ(extracted.error().display(), "I/O: write " +
                                               (volume->path() / ".info.toml.part").string() +
                                               ": No space left on device");
    EXPECT_EQ(listing(volume->path()), std::set<std::string>{"filler"});
}

TEST(ModelInstall, CancelledAsSoonAsThePitchFileStarts) {
    Installer in;
    in.add("VOICE1");
    in.cancel_at = "\u00b7 Pitch";
    auto outcome = in.install("VOICE1");
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is<ModelInstallError::Cancelled>());
    // The message that triggered the cancellation must be the last one, so no later step has
    // started or reported.
    EXPECT_TRUE(in.progress.back().second.ends_with("\u00b7 Pitch"));
    // Nothing is left, not even the downloaded archive, in contrast to the failures that keep it.
    EXPECT_EQ(listing(in.models), std::set<std::string>{});
}

TEST(ModelInstall, NotAZipArchive) {
    Installer in;
    ModelMetadata& model = in.add("VOICE1");
    // This has to be the same text that the Installer constructor serves. Size and digest then
    // match, the download is accepted, and the failure comes from opening the archive.
    const std::string bytes = "this is no archive";
    model.archive_url = in.server.url("/not-a-zip.zip");
    model.expected_size = bytes.size();
    model.sha256 = base::sha256_hex(bytes);
    auto outcome = in.install("VOICE1");
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is<ModelInstallError::Archive>());
    // Just the start of the message is compared, as the rest is the archive reader's own
    // description of the problem.
    EXPECT_TRUE(outcome.error().display().starts_with("archive: invalid Zip archive: "))
        << outcome.error().display();
    EXPECT_EQ(listing(in.models), (std::set<std::string>{".VOICE1.archive", ".VOICE1.install"}));
}

TEST(ModelInstall, AnotherInfoVersionInstallsButIsIncomplete) {
    Installer in;
    const ModelMetadata& model = in.add("VOICE1", "VOICE1_1.0.1.zip");
    auto outcome = in.install("VOICE1");
    ASSERT_TRUE(outcome) << outcome.error().display();
    // The archive's info says 1.0.1 while the catalogue says 1.0.0. The installation does not
    // compare the two, so it succeeds with the files as they are.
    EXPECT_EQ(inspect_model_path(in.models / "VOICE1").version, "1.0.1");
    // The mismatch shows up on lookup, where the version has to be equal. The model is on disk but
    // is not offered for use.
    EXPECT_EQ(model_path(in.models, model), std::nullopt);
}

TEST(ModelInstall, AFileAtTheModelPathIsLeftAlone) {
    Installer in;
    in.add("VOICE1");
    // A regular file occupies the path where the installer expects either nothing or an earlier
    // model folder.
    in.dir.file("models/VOICE1", "a file, not a folder");
    auto outcome = in.install("VOICE1");
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().is<ModelInstallError::Io>());
    EXPECT_NE(outcome.error().display().find("Not a directory"), std::string::npos)
        << outcome.error().display();
    EXPECT_EQ(base::read_file(in.models / "VOICE1").value(), "a file, not a folder");
    // The file was not moved aside either, so the refusal comes before the backup step of the
    // swap.
    EXPECT_FALSE(fs::exists(in.models / "VOICE1.previous"));
}

TEST(ModelInstall, ReplaceFileKeepsTheTargetWhenTheMoveFails) {
    test_support::ScratchFolder dir;
    const fs::path to = dir.file("t.bin", "installed");
    dir.file(".t.bin.previous", "left by a crash");
    // The rename fails over a regular file: the swap through the backup runs,
    // fails again, and moves the target back.
    auto replaced = replace_file(dir / "missing.part", to);
    ASSERT_FALSE(replaced);
    // The reported error names the failed rename, not the step that put the target back.
    EXPECT_EQ(replaced.error().op, base::FsOp::Rename);
    EXPECT_EQ(base::read_file(to).value(), "installed");
    // The stale backup is gone as well, and the target is back under its own name, so a failed
    // replacement leaves no hidden file behind.
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"t.bin"});

    // The same call with a source that exists: the new content takes over the name, and neither
    // the part file nor a backup remains.
    ASSERT_TRUE(replace_file(dir.file(".t.bin.part", "new"), to));
    EXPECT_EQ(base::read_file(to).value(), "new");
    EXPECT_EQ(listing(dir.path()), std::set<std::string>{"t.bin"});
}

}  // namespace
}  // namespace velmora::models
