// First start through the setup wizard with the real jobs: the catalogues in
// the scratch data folder point at a loopback server that serves the real
// ONNX Runtime archive and the generated test voice. Each case runs in its
// own process (the catalogues are read once per process).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/download/testing/loopback_server.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/settings/settings_file.hpp"
#include "velmora/setup/setup_host.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

namespace fs = std::filesystem;
using download::testing::LoopbackServer;
using download::testing::Resource;

// The id is also the archive's file name, the folder inside it, its path on the server and the
// folder under the models directory. The tests spell some of these out, such as "/TESTVOICE.zip",
// so a new value here means changing those literals as well.
constexpr std::string_view kVoice = "TESTVOICE";
constexpr std::string_view kSecondVoice = "TESTVOICE2";
// Compared by drawn() as one whole text, so it has to match the wizard's wording to the letter.
constexpr std::string_view kRetry = "Retry after fixing the folder, network, or disk-space issue.";

// The basic test voice packed as the catalogue's archives are: its five
// files under a folder named after the voice.
std::string voice_zip(const fs::path& scratch, std::string_view id) {
    const fs::path zip = scratch / fmt::format("{}.zip", id);
    // The Python program stands in single quotes for the shell, so it uses only double quotes
    // itself. With -c its arguments count from 1: the zip to write, the folder to read, the
    // voice's id.
    const std::string command = fmt::format(
        "'{}' -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
        "    for n in (\"info.toml\", \"t.bin\", \"p.bin\", \"s.bin\", \"v.bin\"):\n"
        "        z.write(sys.argv[2] + \"/\" + n, sys.argv[3] + \"/\" + n)\n' '{}' '{}' '{}'",
        VELMORA_PYTHON3, zip.string(), (fs::path(VELMORA_TESTVOICE_DIR) / "basic").string(), id);
    // A fatal ASSERT needs a function that returns void; this one returns the bytes, so a failed
    // command is only recorded here.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return base::read_file(zip).value();
}

// Drives the setup wizard by clicks against a loopback server. SetUp() prepares the archives and
// catalogues, then a test serves the first voice in the way it needs, calls open_app() and mostly
// starts with to_voices(). Jobs run for real, so results are awaited with frames_until() and not
// after a fixed number of frames.
class FirstStart : public testing::AppFixture {
  protected:
    // The archive bytes have to be loaded before write_catalogues(), which takes sizes and digests
    // from them. The first voice is left unserved on purpose of the cases: each one serves it
    // whole, cut short, altered or held half-way.
    void SetUp() override {
        AppFixture::SetUp();
        runtime_bytes = base::read_file(fs::path(VELMORA_ZIP_FIXTURE_DIR) / "ort_real.tgz").value();
        voice_bytes = voice_zip(scratch.path(), kVoice);
        second_bytes = voice_zip(scratch.path(), kSecondVoice);
        server.serve("/ort_real.tgz", Resource{.body = runtime_bytes});
        server.serve("/TESTVOICE2.zip", Resource{.body = second_bytes});
        write_catalogues();
        // Written before anything in this process read a catalogue.
        ASSERT_EQ(models::catalog().models.size(), 2U)
            << "the built-in catalogue was read first: run one case per process";
    }

    // The server lets go of a held answer before the application is taken down. Then loop, window
    // and application go in the reverse order of open_app(), as each was built on a reference to
    // the one before.
    void TearDown() override {
        server.release();
        loop.reset();
        window.reset();
        app.reset();
        AppFixture::TearDown();
    }

    void write_catalogues() {
        std::string models =
            "format = 1\n\n"
            "[[licenses]]\nid = \"test-terms\"\nname = \"Test voice terms\"\n"
            "url = \"https://example.invalid/terms\"\n";
        // Only the first voice is marked as default, which is why the wizard starts with exactly
        // that one selected.
        for (const auto& [id, bytes, is_default] :
             {std::tuple{kVoice, &voice_bytes, true},
              std::tuple{kSecondVoice, &second_bytes, false}}) {
            // Size and digest describe the intact archive, whatever a test later serves under the
            // same URL. An altered body of equal length therefore passes the size and fails on the
            // digest.
            models += fmt::format(
                "\n[[models]]\nid = \"{0}\"\nname = \"Test Voice {0}\"\nversion = \"1.0.0\"\n"
                "default = {1}\narchive_url = \"{2}\"\nlicenses = [\"test-terms\"]\n"
                "expected_size = {3}\nsha256 = \"{4}\"\n",
                id, is_default, server.url(fmt::format("/{}.zip", id)), bytes->size(),
                base::sha256_hex(*bytes));
        }
        fs::create_directories(data / "models");
        fs::create_directories(data / "runtimes");
        // On failure this leaves only write_catalogues(); SetUp() goes on to its own check of the
        // catalogue's two models.
        ASSERT_TRUE(base::write_file(data / "models" / "catalog.toml", models));
        const std::string runtimes = fmt::format(
            "format = 1\n\n[[runtimes]]\nid = \"onnxruntime\"\ncomponent = \"cpu\"\nos = "
            "\"linux\"\n"
            "arch = \"x86_64\"\nversion = \"1.24.1\"\narchive = \"tar_gz\"\nurl = \"{}\"\n"
            "expected_size = {}\nsha256 = \"{}\"\n",
            server.url("/ort_real.tgz"), runtime_bytes.size(), base::sha256_hex(runtime_bytes));
        ASSERT_TRUE(base::write_file(data / "runtimes" / "catalog.toml", runtimes));
    }

    // The real job runner; the engine child is never needed here.
    AppServices real_services() {
        // Only the job runner is replaced; the other services stay those of the base fixture.
        AppServices s = services();
        s.lane_runner = workers::io_job_runner(std::make_shared<workers::JobServices>());
        return s;
    }

    // Before a second call the old loop, window and application must be reset in that order:
    // assigning `app` destroys the old object while the old window would still refer to it.
    void open_app(const settings::AppSettings& s) {
        app = VelmoraApp::with_settings(s, std::nullopt, real_services());
        window = std::make_unique<AppFrame>(*app);
        loop = std::make_unique<ui_testing::HeadlessWindowLoop>(ui, platform, *window);
        for (int i = 0; i < 3; ++i) {
            ui.frame();
        }
    }

    // A click at the centre of the item probed in the last frame, and the
    // frames that draw what it changed.
    void click(std::string_view name) {
        const foundation::ProbedItem* item = ui.probe(name);
        // Null means that the last frame did not draw the item. The ASSERT then leaves click()
        // alone, and the calling test carries on.
        ASSERT_NE(item, nullptr) << name;
        ui.click(item->rect.centre());
        ui.frame();
        ui.frame();
    }

    // Runs frames until `done` holds; false after `limit`.
    template <typename Done>
    bool frames_until(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        // Real time, not the fixture's clock, because the downloads run in real time too.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            // Reached only when `done` has just failed, so a condition that already holds succeeds
            // whatever the limit.
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // The application picks up finished jobs in its frame update, so waiting without
            // frames would not show their results.
            ui.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One more frame draws the state that `done` found, so that the probes and recorded texts
        // match it.
        ui.frame();
        return true;
    }

    // Idle says that the lane has finished, not that it succeeded. Callers pair it with an
    // installed file or the wizard's error.
    [[nodiscard]] bool installs_idle() const {
        return app->jobs.io.lane_of(workers::TaskLane::Install).idle();
    }

    // No lane runs a job, so the wizard's buttons are enabled.
    [[nodiscard]] bool idle() const { return testing::all_lanes_idle(*app); }

    [[nodiscard]] bool drawn(std::string_view text) const {
        for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
            // Equality with one recorded text: a message drawn in two pieces, or with anything
            // added, does not count.
            if (t.text == text) {
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] fs::path models_dir() const { return app->settings.models_directory; }

    // One entry for each request of the path, in the order of the server's log; a request without
    // a range gives an empty string. The size of the result is thus the number of requests.
    [[nodiscard]] std::vector<std::string> requests_for(std::string_view path) const {
        std::vector<std::string> ranges;
        for (const download::testing::LoggedRequest& r : server.requests()) {
            if (r.path == path) {
                ranges.push_back(r.range.value_or(""));
            }
        }
        return ranges;
    }

    // From Welcome through EULA to ONNX, the runtime downloaded, on to Voices.
    void to_voices() {
        click("setup.forward");
        click("setup.eula_check");
        click("setup.forward");
        ASSERT_EQ(app->panels.setup.step, setup::SetupStep::Onnx);
        click("setup.download_runtime");
        const fs::path library =
            fs::path(app->settings.runtime_directory) / "onnxruntime" / "libonnxruntime.so";
        // Either outcome ends the wait, so a failed install reports its message at once and not
        // after sixty seconds. The library's presence alone would not do, as the job may still be
        // running when the file appears.
        ASSERT_TRUE(frames_until([&] {
            return installs_idle() && (fs::exists(library) || app->panels.setup.error);
        })) << app->status;
        ASSERT_FALSE(app->panels.setup.error) << *app->panels.setup.error;
        // Other lanes may still be busy after the install; a click on the disabled forward button
        // would be lost.
        ASSERT_TRUE(frames_until([&] { return idle(); }));
        click("setup.forward");
        ASSERT_EQ(app->panels.setup.step, setup::SetupStep::Voices);
    }

    test_support::ScratchFolder scratch;
    LoopbackServer server{
        download::testing::ServerOptions{std::nullopt, std::chrono::milliseconds(20'000)}};
    // Kept for the whole test: the catalogues are computed from these bytes and the tests serve or
    // alter copies of them.
    std::string runtime_bytes;
    std::string voice_bytes;
    std::string second_bytes;
    // Declared before the application, window and loop, so it is destroyed after them.
    ui_testing::HeadlessUi ui;
    std::unique_ptr<VelmoraApp> app;
    std::unique_ptr<AppFrame> window;
    std::unique_ptr<ui_testing::HeadlessWindowLoop> loop;
};

TEST_F(FirstStart, FromWelcomeToTheFirstInference) {
    server.serve("/TESTVOICE.zip", Resource{.body = voice_bytes});
    open_app(settings());
    ASSERT_TRUE(app->panels.show_setup);
    to_voices();

    EXPECT_EQ(app->panels.setup.selected_models, std::set<std::string>{std::string(kVoice)});
    click("setup.terms_check");
    click("setup.download_voices");
    ASSERT_TRUE(frames_until([&] {
        // "v.bin" is the last of the five names that voice_zip() packs.
        return installs_idle() && fs::exists(models_dir() / kVoice / "v.bin");
    })) << app->status;
    ASSERT_FALSE(app->panels.setup.error) << *app->panels.setup.error;
    ASSERT_TRUE(frames_until([&] { return idle(); }));
    // The wizard may have moved on to Ready by itself. A click on forward would then already start
    // the inference, before the checks below.
    if (app->panels.setup.step != setup::SetupStep::Ready) {
        click("setup.forward");
    }
    ASSERT_EQ(app->panels.setup.step, setup::SetupStep::Ready);
    ASSERT_TRUE(frames_until([&] { return idle(); }));
    click("setup.forward");  // "Run first inference"
    // The prefix only ends the wait; the pattern below has to match the whole status and so
    // demands that the inference passed.
    ASSERT_TRUE(frames_until([&] { return app->status.starts_with("Setup complete"); }))
        << app->status;
    const std::regex passed(
        R"(Setup complete · first inference passed \((\d+) frames, (\d+) samples\))");
    std::smatch counts;
    // The matches point into app->status, so no frame may change the status before both counts are
    // read.
    ASSERT_TRUE(std::regex_match(app->status, counts, passed)) << app->status;
    EXPECT_GT(std::stoull(counts[1]), 0U);
    EXPECT_GT(std::stoull(counts[2]), 0U);
    EXPECT_FALSE(app->panels.show_setup);
    EXPECT_EQ(ui.probe("setup.window"), nullptr);
    EXPECT_TRUE(app->settings.onboarding_seen);

    // The settings reach the file; a new application object on the same
    // folder starts without the wizard.
    const paths::AppPaths paths = paths::AppPaths::discover();
    // Saving is a job of its own, so the file is read again until it holds the new value.
    ASSERT_TRUE(frames_until([&] { return settings::load_settings(paths, 1).onboarding_seen; }));
    loop.reset();
    window.reset();
    app.reset();
    open_app(settings::load_settings(paths, 1));
    EXPECT_FALSE(app->panels.show_setup);
    EXPECT_EQ(ui.probe("setup.window"), nullptr);
}

TEST_F(FirstStart, ADroppedDownloadResumesWithARange) {
    const std::uint64_t kept = voice_bytes.size() / 2;
    // The connection drops after half of the body. For an archive of 1001 bytes `kept` is 500, and
    // the resumed request has to ask for "bytes=500-".
    server.serve("/TESTVOICE.zip", Resource{.body = voice_bytes, .drop_after = kept});
    open_app(settings());
    to_voices();
    click("setup.terms_check");
    click("setup.download_voices");
    ASSERT_TRUE(frames_until([&] { return installs_idle() && app->panels.setup.error; }))
        << app->status;
    ASSERT_FALSE(fs::exists(models_dir() / kVoice / "v.bin"));

    // Serving the path again replaces the dropping answer with a whole one for the second attempt.
    server.serve("/TESTVOICE.zip", Resource{.body = voice_bytes});
    click("setup.download_voices");
    ASSERT_TRUE(frames_until([&] {
        return installs_idle() && fs::exists(models_dir() / kVoice / "v.bin");
    })) << app->status;
    EXPECT_FALSE(app->panels.setup.error);
    const std::vector<std::string> ranges = requests_for("/TESTVOICE.zip");
    // Exactly two: the drop was not retried until the button was clicked again.
    ASSERT_EQ(ranges.size(), 2U);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], fmt::format("bytes={}-", kept));
}

TEST_F(FirstStart, AWrongDigestStopsTheQueueWithTheRetryAdvice) {
    std::string wrong = voice_bytes;
    // XOR with a non-zero value changes the byte whatever it was, and the length stays the same,
    // so only the digest can be wrong.
    wrong[wrong.size() / 2] = static_cast<char>(wrong[wrong.size() / 2] ^ 0x55);
    server.serve("/TESTVOICE.zip", Resource{.body = wrong});
    open_app(settings());
    to_voices();
    // Adds the second voice to the preselected first one, so that something is left in the queue
    // when the first fails.
    click("setup.voice." + std::string(kSecondVoice));
    click("setup.terms_check");
    ASSERT_EQ(app->panels.setup.selected_models.size(), 2U);
    click("setup.download_voices");
    ASSERT_TRUE(frames_until([&] { return installs_idle() && app->panels.setup.error; }))
        << app->status;
    EXPECT_TRUE(app->panels.setup.error->starts_with("Install cast: download: SHA-256 mismatch"))
        << *app->panels.setup.error;
    EXPECT_TRUE(drawn(*app->panels.setup.error));
    EXPECT_TRUE(drawn(kRetry));
    EXPECT_TRUE(app->panels.setup.install_queue.empty());
    // The second archive is available from SetUp(), so an empty list shows that the queue stopped
    // and not that the request failed.
    EXPECT_TRUE(requests_for("/TESTVOICE2.zip").empty());
    EXPECT_FALSE(fs::exists(models_dir() / kVoice));
}

TEST_F(FirstStart, CancellingAVoiceDownloadCleansUp) {
    // Half of the body is sent and the rest held back, which keeps the download running until it
    // is cancelled.
    server.serve("/TESTVOICE.zip",
                 Resource{.body = voice_bytes, .gate_after = voice_bytes.size() / 2});
    open_app(settings());
    to_voices();
    click("setup.terms_check");
    click("setup.download_voices");
    ASSERT_TRUE(server.wait_until_held(std::chrono::seconds(20)));
    // The cancel button's probe name ends in the task's id, so the id has to be read while the
    // task still runs.
    const std::optional<workers::TaskId> task = app->jobs.io.foreground_task();
    ASSERT_TRUE(task);
    app->frame.tasks_window_open = true;
    ui.frame();
    ui.frame();
    click("tasks.cancel." + std::to_string(*task));
    ASSERT_TRUE(frames_until([&] { return installs_idle() && app->panels.setup.error; }))
        << app->status;
    EXPECT_EQ(*app->panels.setup.error, setup::kInstallCancelled);
    // Checked beside the constant, so that a change of the wording itself is noticed too.
    EXPECT_EQ(*app->panels.setup.error,
              "Setup was cancelled; partial install files were cleaned up.");
    // Walks the subfolders as well. The iterator throws if the folder is missing, so the models
    // directory has to outlive the cleanup.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(models_dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".part") || name.ends_with(".install") ||
                     name.ends_with(".archive"))
            << entry.path();
    }
}

}  // namespace
}  // namespace velmora::app
