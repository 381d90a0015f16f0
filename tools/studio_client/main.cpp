// studio_client [--track ID] [--export PATH] [--revision N] -- ENGINE COMMAND...
//
// Starts the engine command with piped standard streams and drives one
// studio session the way the editor does: the handshake, ModelLoad of the
// track, EnsureStage Stem twice (the second finds everything stored), the
// mix exported to PATH when --export is given, and Shutdown. Each request
// is sent once the previous one has ended. Every event is printed as one
// line; the exit status is 0 only when every request completed and the
// engine then ended with status 0.
//
// --track defaults to "voice-1" and --revision, the project revision the
// requests are made against, to 1 (that of the fixture projects).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "velmora/base/escape.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/debug_text.hpp"
#include "velmora/studio/fd_io.hpp"
#include "velmora/studio/frame.hpp"
#include "velmora/studio/records.hpp"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the engine
// runs with this process's environment.
extern char** environ;

namespace vs = velmora::studio;

namespace {

constexpr std::string_view kUsage =
    "usage: studio_client [--track ID] [--export PATH] [--revision N] -- ENGINE COMMAND...\n";

// The initial values are the defaults that apply when a flag is absent. An empty export path
// leaves the export request out of the session, and parse() never returns an empty command.
struct Options {
    std::string track = "voice-1";
    std::optional<std::string> export_path;
    std::uint64_t revision = 1;
    std::vector<std::string> command;
};

// Reads flag and value pairs up to `--` and takes the rest as the engine's command, untouched. For
// `--track a -- eng -x` the command is `eng -x`, so the engine's own flags are not mistaken for
// ours. Without `--` the command stays empty and the result is nullopt.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--") {
            ++i;
            break;
        }
        // Every word before `--` must be a flag with a value, so a last word standing alone is
        // refused here, whatever it is.
        if (i + 1 >= argc) {
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        if (word == "--track") {
            options.track = value;
        } else if (word == "--export") {
            options.export_path = std::string(value);
        } else if (word == "--revision") {
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), options.revision);
            // from_chars stops quietly at the first character that is no digit, so the end has to
            // be compared too: `12x` yields 12 without an error but leaves `x` unread. An empty
            // value, a minus sign or a number beyond 64 bits sets the error.
            if (error != std::errc() || end != value.data() + value.size()) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    for (; i < argc; ++i) {
        options.command.emplace_back(argv[i]);
    }
    if (options.command.empty()) {
        return std::nullopt;
    }
    return options;
}

// The engine process and our ends of its standard input and output.
struct Engine {
    // A plain holder without a destructor: main closes both descriptors and waits for the process.
    // The value -1 marks a member not yet set.
    pid_t pid = -1;
    int requests = -1;
    int events = -1;
};

// Starts the command with one pipe for its input and one for its output; its standard error stays
// shared with this process. On failure the pipe ends opened so far are closed and nullopt is
// returned.
std::optional<Engine> spawn(const std::vector<std::string>& command) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the engine from inheriting our writing end of its own input. With such a
    // copy open, it would never see end of input after main closes the descriptor.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copies on 0 and 1 open across exec; everything else
    // this process opened is close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& word : command) {
        // The pointers borrow from the strings in `command`, which must outlive the spawn call.
        // The cast only satisfies the parameter type of posix_spawnp.
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    Engine engine;
    // Looks the program up in PATH. The call returns its error number instead of setting errno, so
    // the message below is built from `spawned`.
    const int spawned =
        ::posix_spawnp(&engine.pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The child's two ends are closed here whether or not it started. If this process kept the
    // writing end of the output pipe, reading events would never reach the end after the engine
    // exits, and exchange would wait forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        fmt::print(stderr, "studio_client: cannot start `{}`: {}\n", command[0],
                   std::generic_category().message(spawned));
        return std::nullopt;
    }
    engine.requests = in[1];
    engine.events = out[0];
    return engine;
}

// Formats one event as the request id, the name of its kind, and the fields chosen for that kind.
// The visitor picks the branch at compile time from the alternative's type, so a field used in one
// branch need not exist in the other types.
std::string line(const vs::Event& event) {
    using vs::variant_name;
    namespace k = vs::event_kind;
    std::string head = fmt::format("{} {}", event.request_id, variant_name(event.kind));
    return std::visit(
        [&](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, k::HandshakeReady>) {
                return fmt::format("{} engine_version={} capabilities={}", head, e.engine_version,
                                   e.capabilities.size());
            } else if constexpr (std::is_same_v<E, k::Cache>) {
                return fmt::format("{} track={} stage={} hit={} key={}", head, e.track_id,
                                   variant_name(e.stage), e.hit, e.cache_key);
            } else if constexpr (std::is_same_v<E, k::SingerLoading>) {
                return fmt::format("{} model_path={}", head, e.model_path);
            } else if constexpr (std::is_same_v<E, k::TrackProgress>) {
                return fmt::format("{} track={} {}/{}", head, e.track_id, e.completed, e.total);
            } else if constexpr (std::is_same_v<E, k::StageProgress>) {
                return fmt::format("{} track={} stage={} fraction={}", head, e.track_id,
                                   variant_name(e.stage), e.fraction);
            } else if constexpr (std::is_same_v<E, k::PhraseProgress>) {
                return fmt::format("{} track={} stage={} phrase={}/{} frames={}..{}/{}", head,
                                   e.track_id, variant_name(e.stage), e.phrase_index,
                                   e.phrase_count, e.frame_start, e.frame_end, e.total_frames);
            } else if constexpr (std::is_same_v<E, k::ArtifactReady>) {
                return fmt::format("{} track={} stage={} artifact={} stale={}", head, e.track_id,
                                   variant_name(e.stage), e.artifact_id, e.stale);
            } else if constexpr (std::is_same_v<E, k::ArtifactDescription>) {
                return fmt::format("{} artifact={} track={} stage={} codec={}", head, e.artifact_id,
                                   e.track_id, variant_name(e.stage), e.codec);
            } else if constexpr (std::is_same_v<E, k::ModelKeepAlive>) {
                return fmt::format("{} models={}", head, fmt::join(e.model_keys, ","));
            } else if constexpr (std::is_same_v<E, k::Completed>) {
                // The artifact id is optional, and a completion without one prints just the head.
                return e.artifact_id.has_value()
                           ? fmt::format("{} artifact={}", head, *e.artifact_id)
                           : head;
            } else if constexpr (std::is_same_v<E, k::Failed>) {
                return fmt::format("{} code={} retryable={} message={}", head, variant_name(e.code),
                                   e.retryable, velmora::base::quoted(e.message));
            } else if constexpr (std::is_same_v<E, k::ModelSectionState>) {
                return fmt::format("{} track={} section={} state={}", head, e.track_id,
                                   variant_name(e.section), variant_name(e.state));
            } else if constexpr (std::is_same_v<E, k::InferenceMetric>) {
                // The elapsed time changes from run to run and is left out.
                return fmt::format("{} track={} process={} device={} notes={} frames={} phones={}",
                                   head, e.track_id, variant_name(e.process), e.device, e.notes,
                                   e.frames, e.phones);
            } else {
                // Kinds without a branch of their own land here, so a new kind still compiles and
                // prints its id and name.
                return head;
            }
        },
        event.kind.value);
}

// Sends one request and prints its events up to the last one; true when it
// completed.
bool exchange(const Engine& engine, vs::FdWriter& requests, const vs::Request& request) {
    // Reports a broken pipe as a failed write, which works only because main ignores SIGPIPE
    // first.
    if (!vs::write_frame(requests, vs::encode(request))) {
        fmt::print(stderr, "studio_client: the engine no longer reads requests\n");
        return false;
    }
    vs::FdSource source(engine.events);
    for (;;) {
        auto frame = vs::read_frame(source);
        // A read error and an empty result are treated alike: no final event can follow, so the
        // request counts as not completed.
        if (!frame || !frame->has_value()) {
            fmt::print(stderr, "studio_client: the engine's events ended during {}\n",
                       request.request_id);
            return false;
        }
        auto event = vs::decode_event(**frame);
        if (!event) {
            fmt::print(stderr, "studio_client: an event did not decode\n");
            return false;
        }
        fmt::print("{}\n", line(*event));
        // Lets a reader behind a pipe see progress as it happens, and keeps printed events from
        // being lost if this process is killed.
        std::fflush(stdout);
        // Events of other requests are printed but cannot end this exchange: while request-3 is
        // pending, a late Completed for request-2 is shown and passed over.
        if (event->request_id != request.request_id) {
            continue;
        }
        if (event->kind.holds<vs::EventKind::Completed>()) {
            return true;
        }
        // Completed and Failed are the only kinds that end the wait; progress and the rest go
        // round the loop again.
        if (event->kind.holds<vs::EventKind::Failed>()) {
            return false;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the first write. By default, writing to an engine that has exited would
    // kill this process before it could report anything or collect the exit status.
    vs::ignore_sigpipe();
    const std::optional<Options> options = parse(argc, argv);
    if (!options.has_value()) {
        fmt::print(stderr, "{}", kUsage);
        return 2;
    }
    const std::optional<Engine> engine = spawn(options->command);
    if (!engine.has_value()) {
        return 1;
    }

    // The order matters: exchange finishes one request before the next is sent, and the export
    // goes last so that it follows the Stem stage. The two equal EnsureStage entries still get
    // different request ids from `next`.
    std::vector<vs::RequestKind> scenario{
        vs::RequestKind::Handshake{"velmora", std::string(vs::engine_version)},
        vs::RequestKind::ModelLoad{{{options->track, std::nullopt}}},
        vs::RequestKind::EnsureStage{options->track, vs::Stage::Stem},
        vs::RequestKind::EnsureStage{options->track, vs::Stage::Stem},
    };
    if (options->export_path.has_value()) {
        scenario.push_back(vs::RequestKind::ExportMix{*options->export_path});
    }
    vs::FdWriter requests(engine->requests);
    bool all_completed = true;
    std::uint64_t number = 0;
    // Counts up before formatting, so ids start at request-1 and job-1. A full session with an
    // export sends five scenario requests, and Shutdown becomes request-6; after a failure at the
    // second it is request-3.
    auto next = [&](vs::RequestKind kind) {
        ++number;
        return vs::Request{std::string(vs::protocol_tag), fmt::format("request-{}", number),
                           fmt::format("job-{}", number), options->revision, std::move(kind)};
    };
    for (vs::RequestKind& kind : scenario) {
        if (!exchange(*engine, requests, next(std::move(kind)))) {
            all_completed = false;
            break;
        }
    }
    // Sent even when the scenario broke off, so that an engine still running is asked to end. A
    // Shutdown that does not complete also makes the exit status 1.
    if (!exchange(*engine, requests, next(vs::RequestKind::Shutdown{}))) {
        all_completed = false;
    }
    ::close(engine->requests);

    int status = 0;
    // Our writing end is closed by now, so an engine still reading gets end of input instead of
    // keeping this wait blocked. A signal can interrupt waitpid without the engine having ended,
    // hence the retry on EINTR. The event pipe stays open until afterwards, so a late write by the
    // engine does not meet a closed pipe.
    while (::waitpid(engine->pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(engine->events);
    const bool engine_ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!engine_ok) {
        // An engine ended by a signal has no exit status, so 128 plus the signal number is shown,
        // as shells do: signal 9 gives 137.
        fmt::print(stderr, "studio_client: the engine ended with status {}\n",
                   WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return all_completed && engine_ok ? 0 : 1;
}
