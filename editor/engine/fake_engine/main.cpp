// fake_quorvantel --log-format json studio --stdio --project P
//
// A stand-in for the engine's studio mode that misbehaves on cue, for the
// engine client's tests of faults the real engine cannot be made to show. It
// refuses (status 2) any other command line. It reads the script P.script
// when present, one directive a line ("#" starts a comment):
//
//   version V             the version HandshakeReady reports (default ours)
//   no-handshake-ready    the handshake completes without HandshakeReady
//   stderr TEXT           writes TEXT as a line to standard error at start
//   echo-env NAME...      records "env NAME=VALUE" or "env NAME unset"
//   dump-first-frame      records "frame HEX" of the first frame read
//   ignore-shutdown       neither Shutdown nor the end of input ends it
//   shutdown-linger MS    after answering Shutdown, waits MS, records "exit"
//   on KIND ACTION...     how requests of KIND (a variant name) are served
//
// Actions (every one answers Accepted first; the default is complete):
//   complete | progress N MS | silent | late MS | crash | crash-once |
//   crash-after MS | fail CODE MESSAGE... | malformed N | truncate-once |
//   wait-cancel | ignore-cancel
// "-once" actions crash only while the marker file P.marker does not exist,
// creating it, so that the restarted engine serves the request.
// complete-bare completes without an artifact id.
//
// The bake script serves the render requests from the project file P itself,
// writing what it answers with the store library:
//   bake                  EnsureStage(Stem), EnsureStems and PreviewTimingPitch
//                         are served as below unless an `on` line names them
//   bake-f0 HZ N          the selected F0 it stores: N frames of HZ
//                         (default 4 frames of 220)
//   bake-timing PATH      the timing text PreviewTimingPitch stores; without
//                         one it stores no timing
//   bake-unstored STAGE   answers for the stage (timing, selected_f0 or stem)
//                         name an artifact id that is not stored
// EnsureStage(Stem) sends track, stage and phrase progress and a cache miss,
// stores the F0 and sends its ArtifactReady, stores the F0 doubled and sends
// it as a stale ArtifactReady, stores a mono 48 kHz stem of 480 frames at
// 0.25 (metadata "fake-stem {job}"), sends its ArtifactReady and completes
// with its audio id. EnsureStems does the same for each of its tracks in
// turn, their track progress counting them, and then completes without an id.
// PreviewTimingPitch stores the timing (stage "timing", codec "utf8") and the
// F0, sends both ArtifactReady events and completes without an id.
//
// Every decoded request is recorded, as "PID REQUEST JOB REVISION KIND", in
// the file "fake.record" in P's folder, which the fakes of one test share.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "velmora/base/version.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/debug_text.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/studio/frame.hpp"

namespace fs = std::filesystem;
namespace vs = velmora::studio;
using EK = vs::EventKind;

namespace {

struct Script {
    std::string version{velmora::base::product_version()};
    bool handshake_ready = true;
    std::vector<std::string> stderr_lines;
    std::vector<std::string> echo_env;
    bool dump_first_frame = false;
    bool ignore_shutdown = false;
    std::optional<int> shutdown_linger_ms;
    std::map<std::string, std::vector<std::string>> actions;
    bool bake = false;
    float bake_hz = 220.0F;
    std::size_t bake_frames = 4;
    std::optional<fs::path> bake_timing;
    std::vector<std::string> bake_unstored;
};

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

Script read_script(const fs::path& path) {
    Script script;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string> words = words_of(line);
        if (words.empty()) {
            continue;
        }
        const std::string& head = words.front();
        if (head == "version" && words.size() == 2) {
            script.version = words[1];
        } else if (head == "no-handshake-ready") {
            script.handshake_ready = false;
        } else if (head == "stderr") {
            script.stderr_lines.push_back(line.substr(line.find(' ') + 1));
        } else if (head == "echo-env") {
            script.echo_env.insert(script.echo_env.end(), words.begin() + 1, words.end());
        } else if (head == "dump-first-frame") {
            script.dump_first_frame = true;
        } else if (head == "ignore-shutdown") {
            script.ignore_shutdown = true;
        } else if (head == "shutdown-linger" && words.size() == 2) {
            script.shutdown_linger_ms = std::stoi(words[1]);
        } else if (head == "bake" && words.size() == 1) {
            script.bake = true;
        } else if (head == "bake-f0" && words.size() == 3) {
            script.bake_hz = std::stof(words[1]);
            script.bake_frames = static_cast<std::size_t>(std::stoul(words[2]));
        } else if (head == "bake-timing" && words.size() == 2) {
            script.bake_timing = words[1];
        } else if (head == "bake-unstored" && words.size() == 2) {
            script.bake_unstored.push_back(words[1]);
        } else if (head == "on" && words.size() >= 3) {
            script.actions[words[1]] = std::vector<std::string>(words.begin() + 2, words.end());
        } else {
            fmt::print(stderr, "fake_quorvantel: bad script line: {}\n", line);
            std::exit(2);
        }
    }
    return script;
}

class Fake {
  public:
    Fake(fs::path project, Script script)
        : project_(std::move(project)), script_(std::move(script)) {}

    void record(const std::string& text) const {
        std::ofstream out(project_.parent_path() / "fake.record", std::ios::app);
        out << ::getpid() << ' ' << text << '\n';
    }

    [[noreturn]] void run() {
        for (const std::string& line : script_.stderr_lines) {
            fmt::print(stderr, "{}\n", line);
        }
        std::fflush(stderr);
        for (const std::string& name : script_.echo_env) {
            const char* value = std::getenv(name.c_str());
            record(value == nullptr ? fmt::format("env {} unset", name)
                                    : fmt::format("env {}={}", name, value));
        }
        for (;;) {
            std::optional<vs::Request> request = next_request(-1);
            if (!request.has_value()) {
                end_of_input();
            }
            serve(*request);
        }
    }

  private:
    // The next request: a queued one, else one read within `timeout_ms`
    // (-1: no limit). Nothing when none came in time; the end of the input
    // ends the fake unless it ignores that.
    std::optional<vs::Request> next_request(int timeout_ms) {
        if (!queued_.empty()) {
            vs::Request request = std::move(queued_.front());
            queued_.pop_front();
            return request;
        }
        return read_request(timeout_ms);
    }

    std::optional<vs::Request> read_request(int timeout_ms) {
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        int polled = 0;
        while ((polled = ::poll(&ready, 1, timeout_ms)) < 0 && errno == EINTR) {
        }
        if (polled == 0) {
            return std::nullopt;
        }
        vs::FdSource source(STDIN_FILENO);
        auto frame = vs::read_frame(source);
        if (!frame || !frame->has_value()) {
            end_of_input();
        }
        if (script_.dump_first_frame && !dumped_) {
            dumped_ = true;
            const auto prefix = vs::frame_prefix(static_cast<std::uint32_t>((*frame)->size()));
            std::string hex;
            for (std::uint8_t byte : prefix) {
                hex += fmt::format("{:02x}", byte);
            }
            for (std::uint8_t byte : **frame) {
                hex += fmt::format("{:02x}", byte);
            }
            record("frame " + hex);
        }
        auto request = vs::decode_request(**frame);
        if (!request) {
            fmt::print(stderr, "fake_quorvantel: undecodable request\n");
            std::exit(2);
        }
        record(fmt::format("{} {} {} {}", request->request_id, request->job_id, request->revision,
                           vs::debug_text(request->kind)));
        return std::move(*request);
    }

    [[noreturn]] void end_of_input() {
        if (script_.ignore_shutdown) {
            hang();
        }
        std::exit(0);
    }

    [[noreturn]] static void hang() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }

    void send(const vs::Request& request, vs::EventKind kind) {
        const auto written =
            vs::write_frame(out_, vs::encode(vs::Event::for_request(request, std::move(kind))));
        if (!written) {
            std::exit(1);
        }
    }

    void send_raw(const std::vector<std::uint8_t>& bytes) {
        if (!out_.write(bytes) || !out_.flush()) {
            std::exit(1);
        }
    }

    bool marker_exists() const {
        const fs::path marker = project_.string() + ".marker";
        if (fs::exists(marker)) {
            return true;
        }
        std::ofstream(marker) << "crashed\n";
        return false;
    }

    static vs::EventKind progress() {
        return EK::PhraseProgress{"voice-1", vs::Stage::Stem, 0, 1, 0, 10, 10};
    }

    // Reads requests for `ms` milliseconds (forever when negative), queueing
    // them; gives the CancelJob that names `job` when `stop_on_cancel`.
    std::optional<vs::Request> wait(int ms, const std::string& job, bool stop_on_cancel) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = -1;
            if (ms >= 0) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= until) {
                    return std::nullopt;
                }
                left = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1);
            }
            std::optional<vs::Request> got = read_request(left);
            if (!got.has_value()) {
                continue;
            }
            const auto* cancel = got->kind.get_if<vs::RequestKind::CancelJob>();
            queued_.push_back(*got);
            if (stop_on_cancel && cancel != nullptr && cancel->target_job_id == job) {
                return got;
            }
        }
    }

    void serve(const vs::Request& request) {
        send(request, EK::Accepted{});
        if (const auto* shake = request.kind.get_if<vs::RequestKind::Handshake>()) {
            (void)shake;
            if (script_.handshake_ready) {
                send(request, EK::HandshakeReady{script_.version, {}});
            }
            send(request, EK::Completed{});
            return;
        }
        if (const auto* cancel = request.kind.get_if<vs::RequestKind::CancelJob>()) {
            send(request,
                 EK::Failed{vs::FailureCode::Cancelled,
                            fmt::format("job `{}` is not active", cancel->target_job_id), false});
            return;
        }
        if (request.kind.holds<vs::RequestKind::Shutdown>()) {
            if (script_.ignore_shutdown) {
                hang();
            }
            send(request, EK::Completed{});
            if (script_.shutdown_linger_ms.has_value()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(*script_.shutdown_linger_ms));
                record("exit");
            }
            std::exit(0);
        }

        const auto found = script_.actions.find(std::string(vs::variant_name(request.kind)));
        if (found == script_.actions.end() && script_.bake && serve_bake(request)) {
            return;
        }
        const std::vector<std::string> action =
            found == script_.actions.end() ? std::vector<std::string>{"complete"} : found->second;
        const std::string& verb = action.front();
        auto number = [&](std::size_t i) { return std::stoi(action.at(i)); };
        const EK completed = EK::Completed{"fake-artifact"};

        if (verb == "complete") {
            send(request, completed);
        } else if (verb == "complete-bare") {
            send(request, EK::Completed{});
        } else if (verb == "progress") {
            for (int i = 0; i < number(1); ++i) {
                (void)wait(number(2), request.job_id, false);
                send(request, progress());
            }
            send(request, completed);
        } else if (verb == "silent" || verb == "ignore-cancel") {
            (void)wait(-1, request.job_id, false);
        } else if (verb == "late") {
            (void)wait(number(1), request.job_id, false);
            send(request, progress());
            send(request, completed);
        } else if (verb == "crash") {
            _exit(3);
        } else if (verb == "crash-once") {
            if (!marker_exists()) {
                _exit(3);
            }
            send(request, completed);
        } else if (verb == "crash-after") {
            (void)wait(number(1), request.job_id, false);
            _exit(3);
        } else if (verb == "fail") {
            std::string message;
            for (std::size_t i = 2; i < action.size(); ++i) {
                message += (i > 2 ? " " : "") + action[i];
            }
            send(request, EK::Failed{failure_code(action.at(1)), message, false});
        } else if (verb == "malformed") {
            for (int i = 0; i < number(1); ++i) {
                send_raw({0, 0, 0, 4, 0xff, 0xff, 0xff, 0xff});
            }
            send(request, completed);
        } else if (verb == "truncate-once") {
            if (!marker_exists()) {
                send_raw({0, 0, 0, 10, 1, 2, 3, 4});
                _exit(3);
            }
            send(request, completed);
        } else if (verb == "wait-cancel") {
            (void)wait(-1, request.job_id, true);
            send(request, EK::Failed{vs::FailureCode::Cancelled, "cancelled", false});
        } else {
            fmt::print(stderr, "fake_quorvantel: unknown action {}\n", verb);
            std::exit(2);
        }
    }

    bool unstored(std::string_view stage) const {
        return std::find(script_.bake_unstored.begin(), script_.bake_unstored.end(), stage) !=
               script_.bake_unstored.end();
    }

    // The bake script's answer to a render request; false for the requests
    // it does not serve. A store failure is answered as Failed Io.
    bool serve_bake(const vs::Request& request) {
        const auto* ensure = request.kind.get_if<vs::RequestKind::EnsureStage>();
        const auto* stems = request.kind.get_if<vs::RequestKind::EnsureStems>();
        const auto* preview = request.kind.get_if<vs::RequestKind::PreviewTimingPitch>();
        if ((ensure == nullptr || ensure->stage != vs::Stage::Stem) && stems == nullptr &&
            preview == nullptr) {
            return false;
        }
        auto store = velmora::store::ProjectStore::open(project_);
        if (!store) {
            send(request, EK::Failed{vs::FailureCode::Io, store.error().display(), false});
            return true;
        }
        const auto answer = [&]() -> std::expected<void, velmora::store::StoreError> {
            if (ensure != nullptr) {
                auto stem = bake_stem(request, *store, ensure->track_id, 0, 1);
                if (!stem) {
                    return std::unexpected(stem.error());
                }
                send(request, EK::Completed{*stem});
                return {};
            }
            if (stems != nullptr) {
                const std::size_t n = stems->track_ids.size();
                for (std::size_t i = 0; i < n; ++i) {
                    auto stem = bake_stem(request, *store, stems->track_ids[i], i, n);
                    if (!stem) {
                        return std::unexpected(stem.error());
                    }
                }
                send(request, EK::Completed{});
                return {};
            }
            return bake_preview(request, *store, preview->track_id);
        };
        if (auto answered = answer(); !answered) {
            send(request, EK::Failed{vs::FailureCode::Io, answered.error().display(), false});
        }
        return true;
    }

    // Stores the F0 (scaled) under a key of the job and names it in an
    // ArtifactReady.
    std::expected<void, velmora::store::StoreError> send_f0(
        const vs::Request& request, const velmora::store::ProjectStore& store,
        const std::string& track, float scale, bool stale) {
        const std::vector<float> f0(script_.bake_frames, script_.bake_hz * scale);
        const std::array<std::uint64_t, 1> shape{f0.size()};
        auto stored = store.put_f32_cache(track, "selected_f0",
                                          fmt::format("fake-f0 {} {}", request.job_id, scale),
                                          "fake", false, "()", shape, f0);
        if (!stored) {
            return std::unexpected(stored.error());
        }
        const std::string id = unstored("selected_f0") ? "unstored-f0" : stored->artifact_id;
        send(request, EK::ArtifactReady{track, vs::Stage::SelectedF0, id, stale});
        return {};
    }

    // One track's stem, the track `completed` of `total`; answers the id its
    // ArtifactReady named.
    std::expected<std::string, velmora::store::StoreError> bake_stem(
        const vs::Request& request, const velmora::store::ProjectStore& store,
        const std::string& track, std::uint64_t completed, std::uint64_t total) {
        send(request, EK::TrackProgress{track, completed, total});
        send(request, EK::Cache{false, track, vs::Stage::Stem, "fake-key"});
        send(request, EK::PhraseProgress{track, vs::Stage::PredictedF0, 0, 1, 0,
                                         script_.bake_frames, script_.bake_frames});
        send(request, EK::StageProgress{track, vs::Stage::Mel, 1.0F});
        if (auto sent = send_f0(request, store, track, 1.0F, false); !sent) {
            return std::unexpected(sent.error());
        }
        if (auto sent = send_f0(request, store, track, 2.0F, true); !sent) {
            return std::unexpected(sent.error());
        }
        const std::vector<float> samples(480, 0.25F);
        auto audio = store.put_audio(track, velmora::store::AudioRole::Stem, 48000, 1,
                                     fmt::format("fake-stem {}", request.job_id), samples);
        if (!audio) {
            return std::unexpected(audio.error());
        }
        const std::string id = unstored("stem") ? "unstored-stem" : *audio;
        send(request, EK::ArtifactReady{track, vs::Stage::Stem, id, false});
        return id;
    }

    std::expected<void, velmora::store::StoreError> bake_preview(
        const vs::Request& request, const velmora::store::ProjectStore& store,
        const std::string& track) {
        if (script_.bake_timing) {
            std::ifstream in(*script_.bake_timing, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
            auto stored = store.put_cache(velmora::store::NewCacheArtifact{
                track, "timing", fmt::format("fake-timing {}", request.job_id), "fake", "utf8",
                "()", std::span<const std::uint8_t>(bytes, text.size()), false});
            if (!stored) {
                return std::unexpected(stored.error());
            }
            const std::string id = unstored("timing") ? "unstored-timing" : stored->artifact_id;
            send(request, EK::ArtifactReady{track, vs::Stage::Timing, id, false});
        }
        if (auto sent = send_f0(request, store, track, 1.0F, false); !sent) {
            return sent;
        }
        send(request, EK::Completed{});
        return {};
    }

    static vs::FailureCode failure_code(const std::string& name) {
        for (std::uint32_t i = 0; i <= static_cast<std::uint32_t>(vs::FailureCode::Io); ++i) {
            const auto code = static_cast<vs::FailureCode>(i);
            if (vs::variant_name(code) == name) {
                return code;
            }
        }
        std::exit(2);
    }

    fs::path project_;
    Script script_;
    vs::FdWriter out_{STDOUT_FILENO};
    std::deque<vs::Request> queued_;
    bool dumped_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    vs::ignore_sigpipe();
    const std::vector<std::string> expected{"--log-format", "json", "studio", "--stdio",
                                            "--project"};
    std::vector<std::string> given(argv + 1, argv + argc);
    if (given.size() != expected.size() + 1 ||
        !std::equal(expected.begin(), expected.end(), given.begin())) {
        fmt::print(stderr, "fake_quorvantel: unexpected arguments\n");
        return 2;
    }
    const fs::path project = given.back();
    Fake fake(project, read_script(project.string() + ".script"));
    fake.run();
}
