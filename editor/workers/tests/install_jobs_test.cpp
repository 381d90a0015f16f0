// The install jobs against the loopback server, with the generated test
// archives and catalogues of Linux entries.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/download/download.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using download::testing::LoopbackServer;
using download::testing::Resource;
using testing::failed_text;

// The folder of the generated archives, given by the build as a macro.
const fs::path fixtures = VELMORA_ZIP_FIXTURE_DIR;

// A missing archive throws from value(), so the test stops there instead of serving an empty body.
std::string fixture(std::string_view name) {
    return base::read_file(fixtures / name).value();
}

// Each test fills the catalogue, serves the archives from its own server and runs the job through
// the harness. Installs go below the scratch folder, which does not contain the models or runtimes
// folders at first.
class InstallJobs : public ::testing::Test {
  protected:
    test_support::ScratchFolder dir_;
    LoopbackServer server_{
        download::testing::ServerOptions{std::nullopt, std::chrono::milliseconds(8'000)}};
    fs::path models_ = dir_ / "models";
    fs::path runtimes_ = dir_ / "runtimes";
    testing::JobHarness h_;

    InstallJobs() {
        // Both catalogues start present but empty, so a test sees just the entries it adds, and
        // add_model can reach into the optional without a check.
        h_.services.model_catalog = models::ModelCatalog{};
        h_.services.runtime_catalog = runtime::catalog::RuntimeCatalog{};
        // Reports 2^40 bytes free, so the results do not depend on the disk of the machine. The
        // test for a full disk replaces this function.
        h_.services.download.free_space = [](const fs::path&) {
            return std::expected<std::uint64_t, std::error_code>(1ULL << 40);
        };
    }

    // A catalogue voice "Voice One" served from `archive` at /{archive}.
    models::ModelMetadata& add_model(std::string id, std::string_view archive = "VOICE1.zip",
                                     Resource resource = {}) {
        const std::string bytes = fixture(archive);
        // A resource without a body serves the archive itself, so a test can set one odd
        // behaviour, such as a stall, and keep the right content.
        if (resource.body.empty()) {
            resource.body = bytes;
        }
        server_.serve("/" + std::string(archive), std::move(resource));
        models::ModelMetadata m;
        m.id = std::move(id);
        m.name = "Voice One";
        m.version = "1.0.0";
        m.archive_url = server_.url("/" + std::string(archive));
        // Size and digest come from the archive, not from what the server sends. A resource that
        // sends more than that therefore disagrees with the catalogue.
        m.expected_size = bytes.size();
        m.sha256 = base::sha256_hex(bytes);
        h_.services.model_catalog->models.push_back(std::move(m));
        // The reference points into the vector and holds until the next entry is added or the list
        // is cleared, so callers change the entry at once.
        return h_.services.model_catalog->models.back();
    }

    IoResult install(std::string id) {
        return h_.run(InstallModel{std::move(id), models_, score::MidiChannel::make(3)});
    }

    // The partial file of a model's download. The archive's name starts with a dot and lies beside
    // the installed folders: for VOICE1 it is ".VOICE1.archive" in the models folder, with
    // partial_path giving the name used while it is incomplete.
    fs::path part(std::string_view id) const {
        return download::partial_path(models_ / ("." + std::string(id) + ".archive"));
    }

    // An ASSERT in a helper leaves just the helper, so the calling test goes on after a failure
    // here.
    static void expect_installed(const IoResult& result) {
        ASSERT_TRUE(std::holds_alternative<ModelInstalled>(result)) << failed_text(result);
    }
};

TEST_F(InstallJobs, InstallsAndReportsThroughTheLane) {
    add_model("VOICE1");
    const IoResult result = install("VOICE1");
    expect_installed(result);
    const models::ModelInstallOutcome& outcome = std::get<ModelInstalled>(result).outcome;
    EXPECT_EQ(outcome.installed_path, models_ / "VOICE1");
    // The channel asked for in the job comes back in the outcome, so the receiver can assign the
    // voice without remembering the request.
    EXPECT_EQ(outcome.assign_channel, score::MidiChannel::make(3));
    EXPECT_EQ(outcome.installed_parts.size(), 4U);
    // Neither the downloaded archive nor the working folder may remain beside the installed voice.
    EXPECT_FALSE(fs::exists(models_ / ".VOICE1.archive"));
    EXPECT_FALSE(fs::exists(models_ / ".VOICE1.install"));

    const std::vector<IoProgress> progress = h_.progress();
    ASSERT_GE(progress.size(), 3U);
    EXPECT_EQ(progress.front().message, "Reading Voice One archive index");
    EXPECT_EQ(progress.front().fraction, 0.0F);
    EXPECT_EQ(progress.back().message, "Voice One ready");
    EXPECT_EQ(progress.back().fraction, 1.0F);
    for (const IoProgress& p : progress) {
        EXPECT_EQ(p.task_id, h_.task_id);
    }
}

TEST_F(InstallJobs, PartialDownloads) {
    const std::string bytes = fixture("VOICE1.zip");
    struct Case {
        const char* what;
        std::string part;                  // the partial file before the job
        bool ignore_range;                 // the server answers a range with 200
        std::optional<std::string> range;  // the request's Range; none: no request
        bool requested;
    };
    // The first 1000 bytes are kept and the rest asked for from offset 1000. A file of exactly the
    // right size needs no request. A longer one cannot be a prefix, so the whole archive is asked
    // for without a range. In the last case the kept bytes are wrong and the server sends the
    // whole body: it must replace them, since appending would spoil the digest.
    const std::array<Case, 4> cases{{
        {"resumed", bytes.substr(0, 1000), false, "bytes=1000-", true},
        {"exact size", bytes, false, std::nullopt, false},
        {"longer", bytes + "tail", false, std::nullopt, true},
        {"200 to a range", std::string(1000, 'x'), true, "bytes=1000-", true},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A server of its own for each case, so its request list holds this case's requests and no
        // earlier ones.
        LoopbackServer server;
        server.serve("/VOICE1.zip", Resource{.body = bytes, .ignore_range = c.ignore_range});
        // Without this the catalogue would hold VOICE1 several times, with the addresses of
        // servers that are gone.
        h_.services.model_catalog->models.clear();
        add_model("VOICE1").archive_url = server.url("/VOICE1.zip");
        // The job has not run yet in the first case, so the folder for the partial file must be
        // made here.
        fs::create_directories(models_);
        ASSERT_TRUE(base::write_file(part("VOICE1"), c.part));

        expect_installed(install("VOICE1"));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.requested ? 1U : 0U);
        if (c.requested) {
            EXPECT_EQ(requests[0].range, c.range);
        }
        EXPECT_FALSE(fs::exists(part("VOICE1")));
    }
}

TEST_F(InstallJobs, DownloadFailuresRemoveThePartialFile) {
    struct Case {
        const char* what;
        Resource resource;
        bool wrong_digest;
        std::string prefix;
    };
    // The two long bodies send 64 MiB too much. A chunked answer states no length in advance, so
    // there the limit can only be kept by counting the bytes as they arrive.
    const std::array<Case, 3> cases{{
        {"wrong digest", {}, true, "Install cast: download: SHA-256 mismatch for Voice One: got "},
        {"endless body", Resource{.oversize = 64ULL << 20}, false,
         "Install cast: download: downloaded "},
        {"endless chunked body", Resource{.oversize = 64ULL << 20, .chunked = true}, false,
         "Install cast: download: downloaded "},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h_.services.model_catalog->models.clear();
        models::ModelMetadata& m = add_model("VOICE1", "VOICE1.zip", c.resource);
        if (c.wrong_digest) {
            m.sha256 = std::string(64, '0');
        }
        const std::string text = failed_text(install("VOICE1"));
        // The rest of the text depends on the digest or on how many bytes had arrived, so just the
        // beginning is compared.
        EXPECT_TRUE(text.starts_with(c.prefix)) << text;
        // A partial file left behind would be taken up again by the next install, which would then
        // fail in the same way.
        EXPECT_FALSE(fs::exists(part("VOICE1")));
        EXPECT_FALSE(fs::exists(models_ / "VOICE1"));
    }
}

TEST_F(InstallJobs, StalledServerFailsAfterTheStallLimit) {
    add_model("VOICE1", "VOICE1.zip", Resource{.stall = true});
    // Shortens the wait for the test. The bound of six seconds below leaves room for a slow
    // machine and still shows that the job gave up by itself.
    h_.services.download.stall_limit = std::chrono::seconds(1);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = failed_text(install("VOICE1"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(text.starts_with("Install cast: download: ")) << text;
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_FALSE(fs::exists(models_ / "VOICE1"));
}

TEST_F(InstallJobs, CancelAfterTheFirstChunk) {
    add_model("VOICE1", "VOICE1.zip", Resource{.gate_after = 1024});
    // The job runs on this thread and blocks it, so the cancel has to come from another one. It is
    // sent once the server holds the download, which places it in the middle of the body.
    std::thread canceller([this] {
        if (server_.wait_until_held(std::chrono::milliseconds(5'000))) {
            h_.cancel = 1;
        }
        // Released even if the wait timed out, so the server is not left holding the download and
        // the test can end.
        server_.release();
    });
    const IoResult result = install("VOICE1");
    canceller.join();
    EXPECT_TRUE(std::holds_alternative<Cancelled>(result)) << failed_text(result);
    EXPECT_FALSE(fs::exists(part("VOICE1")));
    EXPECT_FALSE(fs::exists(models_ / ".VOICE1.archive"));
    EXPECT_FALSE(fs::exists(models_ / "VOICE1"));

    // An archive of several chunks, held after its first: the chunk is
    // written and reported, then the cancel ends the download.
    std::string big(3 * download::kChunkBytes, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // A pattern that repeats after 251 bytes, so the body is neither uniform nor lined up with
        // a power of two.
        big[i] = static_cast<char>(i * 7 % 251);
    }
    LoopbackServer held;
    // Held 1000 bytes into the second chunk, so a full first chunk can be written and reported
    // before the download stops.
    held.serve("/big.tgz", Resource{.body = big, .gate_after = download::kChunkBytes + 1000});
    h_.services.runtime_catalog->runtimes = {{"ort-cpu", "cpu", "linux", "x86_64", "1.24.1",
                                              "tar_gz", held.url("/big.tgz"), big.size(),
                                              base::sha256_hex(big)}};
    // The first half left the counter at 1 and its reports in the channel. Both are cleared, or
    // the second job would be cancelled at its start and old reports would mix with the new ones.
    h_.cancel = 0;
    (void)h_.progress();
    // The fraction must be above zero, because a report with the same message may come before any
    // byte has been stored.
    const auto reports_the_chunk = [](const IoProgress& p) {
        return p.message == "Downloading ONNX Runtime" && p.fraction > 0.0F;
    };
    // The cancel comes once the held download has reported its first chunk
    // (the job's thread is this one, so only this helper reads the channel
    // until the job returns).
    std::vector<IoProgress> progress;
    std::thread second([this, &held, &progress, &reports_the_chunk] {
        if (held.wait_until_held(std::chrono::milliseconds(5'000))) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // An empty list has no match, so at least one report is received. The loop ends with
            // the report it wants or, if no further report comes by the deadline, at the break;
            // the cancel is sent either way and the job can finish.
            while (!std::ranges::any_of(progress, reports_the_chunk)) {
                auto message = h_.channel.second.recv_until(deadline);
                if (!message) {
                    break;
                }
                progress.push_back(std::move(*message));
            }
            h_.cancel = 1;
        }
        held.release();
    });
    const IoResult runtime = h_.run(InstallRuntime{"ort-cpu", runtimes_});
    // The helper fills the list, so it must be joined before this thread touches it. The reports
    // still in the channel are then added behind those already read.
    second.join();
    EXPECT_TRUE(std::holds_alternative<Cancelled>(runtime)) << failed_text(runtime);
    std::ranges::move(h_.progress(), std::back_inserter(progress));
    EXPECT_TRUE(std::ranges::any_of(progress, reports_the_chunk));
    EXPECT_FALSE(fs::exists(download::partial_path(runtimes_ / ".ort-cpu.archive")));
    EXPECT_FALSE(fs::exists(runtimes_ / "ort-cpu"));
}

TEST_F(InstallJobs, ArchiveEntries) {
    add_model("VOICE1", "VOICE1_upper.zip");
    expect_installed(install("VOICE1"));
    EXPECT_TRUE(fs::is_regular_file(models_ / "VOICE1" / "v.bin"));

    // Installed under a second id, so the folder of the good voice above cannot hide a leftover of
    // this one.
    add_model("VOICE2", "VOICE1_no_v.zip");
    EXPECT_EQ(failed_text(install("VOICE2")), "Install cast: model archive is missing `v.bin`");
    EXPECT_FALSE(fs::exists(models_ / "VOICE2"));
}

TEST_F(InstallJobs, RefusedBeforeAnyRequest) {
    // An entry without a digest is refused before even the models folder is made.
    add_model("VOICE1").sha256.reset();
    EXPECT_EQ(failed_text(install("VOICE1")),
              "Install cast: metadata: model archive has no SHA-256");
    EXPECT_FALSE(fs::exists(models_));

    h_.services.model_catalog->models.clear();
    add_model("VOICE1");
    // Now the digest is there but the disk is nearly full: 1000 bytes free is less than the
    // archive needs. The check at the end covers both refusals, neither of which may reach the
    // server.
    h_.services.download.free_space = [](const fs::path&) {
        return std::expected<std::uint64_t, std::error_code>(1000);
    };
    const std::string text = failed_text(install("VOICE1"));
    EXPECT_TRUE(
        text.starts_with("Install cast: download: not enough disk space for Voice One: "
                         "need "))
        << text;
    EXPECT_TRUE(text.ends_with("bytes, available 1000 bytes")) << text;
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(InstallJobs, IdsThatAreNoPlainFolderName) {
    // Joined to the install folder, ".." would name its parent, "a/b" a nested folder and "" the
    // install folder itself.
    for (const char* id : {"..", "a/b", ""}) {
        SCOPED_TRACE(id);
        h_.services.model_catalog->models.clear();
        // The catalogue does contain the id, so "unknown" here is a refusal of the id's form and
        // not a failed lookup. The runtime entry below is listed in the same way.
        add_model(id);
        EXPECT_EQ(failed_text(install(id)), fmt::format("Install cast: unknown model `{}`", id));

        runtime::catalog::RuntimeMetadata entry{id,
                                                "cpu",
                                                "linux",
                                                "x86_64",
                                                "1.24.1",
                                                "tar_gz",
                                                server_.url("/ort_linux.tgz"),
                                                1,
                                                std::string(64, '0')};
        h_.services.runtime_catalog->runtimes = {entry};
        EXPECT_EQ(failed_text(h_.run(InstallRuntime{id, runtimes_})),
                  fmt::format("Install ONNX Runtime: unknown ONNX Runtime component `{}`", id));
    }
    EXPECT_FALSE(fs::exists(dir_ / "a"));
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(InstallJobs, RuntimeFromTarGzThroughTheFallback) {
    const std::string bytes = fixture("ort_linux.tgz");
    server_.serve("/ort_linux.tgz", Resource{bytes});
    // The job asks for the first entry, which is for another system. The install falls back to the
    // Linux entry of the same kind, and the address of the first is never served, so using it
    // would fail.
    h_.services.runtime_catalog->runtimes = {
        {"onnxruntime", "cpu", "windows", "x86_64", "1.24.1", "zip", server_.url("/no.zip"),
         bytes.size(), base::sha256_hex(bytes)},
        {"ort-cpu", "cpu", "linux", "x86_64", "1.24.1", "tar_gz", server_.url("/ort_linux.tgz"),
         bytes.size(), base::sha256_hex(bytes)},
    };
    const IoResult result = h_.run(InstallRuntime{"onnxruntime", runtimes_});
    ASSERT_TRUE(std::holds_alternative<RuntimeInstalled>(result)) << failed_text(result);
    const auto& outcome = std::get<RuntimeInstalled>(result).outcome;
    // The outcome carries the id that was installed, not the one asked for, and the folder is
    // named after it.
    EXPECT_EQ(outcome.id, "ort-cpu");
    EXPECT_EQ(outcome.library, runtimes_ / "ort-cpu" / "libonnxruntime.so");
    EXPECT_TRUE(fs::is_regular_file(outcome.library));
    const std::vector<IoProgress> progress = h_.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().message, "Downloading ONNX Runtime 1.24.1");
    EXPECT_EQ(progress.back().message, "ONNX Runtime ready");
}

TEST_F(InstallJobs, FailedInstallKeepsTheEarlierOne) {
    add_model("VOICE1");
    expect_installed(install("VOICE1"));
    // Kept from the first install to compare with afterwards.
    const std::string info = base::read_file(models_ / "VOICE1" / "info.toml").value();

    h_.services.model_catalog->models.clear();
    // A different archive with a digest it does not have, so the download succeeds and the check
    // after it fails.
    add_model("VOICE1", "VOICE1_1.0.1.zip").sha256 = std::string(64, 'f');
    EXPECT_TRUE(failed_text(install("VOICE1")).starts_with("Install cast: download: "));
    // The earlier voice is still in place with its old contents, and no folder with a set-aside
    // copy remains beside it.
    EXPECT_EQ(base::read_file(models_ / "VOICE1" / "info.toml").value(), info);
    EXPECT_FALSE(fs::exists(models_ / "VOICE1.previous"));
}

}  // namespace
}  // namespace velmora::workers
