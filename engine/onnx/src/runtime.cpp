/*
 * Finds, checks, loads and publishes the one ONNX Runtime library the process uses.
 * resolve_runtime picks a candidate from an explicit path, the environment or the program's folder
 * and returns its canonical path; initialize_runtime opens the path it is given, checks version
 * and entry points, and creates the runtime environment. Progress is kept in a single
 * mutex-guarded state: once a path has been initialised, the same path succeeds again and a
 * different one is refused. Readers take no lock: current_runtime gives null until initialisation
 * has succeeded, and the same pointer from then on.
 */
#include "quorvantel/onnx/runtime.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::onnx {

namespace fs = std::filesystem;

namespace {

namespace log = velmora::base;

using velmora::base::path_text;

constexpr std::string_view kTarget = "quorvantel::onnx";
constexpr std::string_view kRuntimeTarget = "ort";
constexpr std::string_view kEnvironmentVariable = "QUORVANTEL_ORT_LIB";
// The trailing dot matters: `libonnxruntime.so.1.22.0` matches, while a bare `libonnxruntime.so`
// does not.
constexpr std::string_view kVersionedPrefix = "libonnxruntime.so.";

RuntimeFailure failure(std::string message) {
    return RuntimeFailure{std::move(message), {}};
}

// Carries the system's text as the single cause, apart from the message; the overload above leaves
// the causes empty.
RuntimeFailure failure(std::string message, const std::error_code& cause) {
    return RuntimeFailure{std::move(message), {cause.message()}};
}

// The bracketed list of the "multiple versioned" message: each path quoted,
// backslashes doubled.
std::string quoted_path_list(const std::vector<fs::path>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += '"';
        for (char c : path_text(paths[i])) {
            if (c == '\\') {
                out += '\\';
            }
            out += c;
        }
        out += '"';
    }
    out += ']';
    return out;
}

// fs::status follows symbolic links, so a link to a regular file counts. A dangling link or a
// failed lookup yields a type that is not regular, so both come back as false and the error code
// can be dropped.
bool is_regular_file_followed(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

// Looks for exactly one versioned library beside the program, or in its `openvino` subfolder for
// the OpenVINO providers. None or several is a failure, never a guess. Matching entries are
// counted by name, so a link and its target in the same folder count as two.
std::expected<fs::path, RuntimeFailure> bundled_candidate(ComputeProvider provider,
                                                          const RuntimeHost& host) {
    auto exe = host.executable_path();
    if (!exe) {
        return std::unexpected(failure("locate current executable", exe.error()));
    }
    const fs::path parent = exe->parent_path();
    if (parent.empty()) {
        return std::unexpected(
            failure(fmt::format("current executable `{}` has no parent", path_text(*exe))));
    }
    const fs::path folder = is_openvino(provider) ? parent / "openvino" : parent;

    std::error_code ec;
    // The error_code overload reports a missing or unreadable folder as a failure instead of
    // throwing.
    fs::directory_iterator it(folder, ec);
    if (ec) {
        return std::unexpected(
            failure(fmt::format("scan executable directory `{}`", path_text(folder)), ec));
    }
    std::vector<fs::path> kept;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const fs::path& entry = it->path();
        const std::string name = entry.filename().native();
        // Names that are not valid UTF-8 are passed over, so a path kept from here has a file name
        // that can be shown as text.
        if (!name.starts_with(kVersionedPrefix) || !velmora::base::is_valid_utf8(name)) {
            continue;
        }
        if (is_regular_file_followed(entry)) {
            kept.push_back(entry);
        }
    }
    // Directory order is unspecified; sorting gives the "multiple versioned" message the same
    // order on each run.
    std::sort(kept.begin(), kept.end());
    if (kept.empty()) {
        // The folder that was searched: the library belongs in it, not in
        // the program file.
        return std::unexpected(failure(
            fmt::format("ONNX Runtime not found; pass --ort-lib, set {}, or place {} under `{}`",
                        kEnvironmentVariable, "libonnxruntime.so.<version>", path_text(folder))));
    }
    if (kept.size() > 1) {
        return std::unexpected(failure(fmt::format(
            "multiple versioned ONNX Runtime libraries found beside `{}`: {}; provide --ort-lib",
            path_text(*exe), quoted_path_list(kept))));
    }
    return kept.front();
}

// Checks that the candidate is an existing, regular, non-empty file, then returns its canonical
// form. Each check has its own message, and the order matters: the size is asked for only once the
// path is known to be a regular file.
std::expected<fs::path, RuntimeFailure> validate_candidate(const fs::path& candidate) {
    std::error_code ec;
    const fs::file_status status = fs::status(candidate, ec);
    if (ec || !fs::exists(status)) {
        // A missing file may be reported through the returned type alone, with the error code
        // still clear. Filling one in keeps the cause from reading like success.
        if (!ec) {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        }
        return std::unexpected(failure(
            fmt::format("inspect ONNX Runtime shared library `{}`", path_text(candidate)), ec));
    }
    if (!fs::is_regular_file(status)) {
        return std::unexpected(failure(
            fmt::format("ONNX Runtime shared library `{}` is not a file", path_text(candidate))));
    }
    const auto size = fs::file_size(candidate, ec);
    if (ec) {
        return std::unexpected(failure(
            fmt::format("inspect ONNX Runtime shared library `{}`", path_text(candidate)), ec));
    }
    if (size == 0) {
        return std::unexpected(
            failure(fmt::format("ONNX Runtime shared library `{}` is empty; reinstall the runtime",
                                path_text(candidate))));
    }
    // Resolving links and dots gives one spelling per file. initialize_runtime compares paths as
    // they are written, so two spellings of the same library would otherwise look like an attempt
    // to switch.
    fs::path canonical = fs::canonical(candidate, ec);
    if (ec) {
        return std::unexpected(
            failure(fmt::format("resolve ONNX Runtime path `{}`", path_text(candidate)), ec));
    }
    return canonical;
}

// --- loading --------------------------------------------------------------

using AppendCpu = OrtStatus*(ORT_API_CALL*)(OrtSessionOptions*, int);

// A library that passed every check. Runtime libraries are never unloaded: the
// runtime keeps process-wide state until exit.
struct LoadedLibrary {
    // The path as the caller gave it, not the absolute form used for dlopen, because
    // initialize_runtime compares it with its own argument on a retry.
    fs::path path;
    void* handle = nullptr;
    std::string version;
    const OrtApi* api = nullptr;
    // Looked up by symbol name in the library, not taken from the OrtApi table.
    AppendCpu append_cpu = nullptr;
};

// dlerror also clears the pending error, so this gives the text once per failure; a second call
// would return the fallback.
std::string loader_error() {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string("unknown loader failure");
}

// Loads and checks the library. A library that fails a check is closed again:
// it is not a usable runtime, and a later attempt must not pick it up.
std::expected<LoadedLibrary, std::string> load_library(const fs::path& path) {
    // dlopen searches the library path for a name without a slash; only ever
    // hand it a path.
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec) {
        return std::unexpected(ec.message());
    }
    // Clears any error left by earlier loader calls, so that the text read after a failure belongs
    // to this one.
    dlerror();
    // RTLD_NOW resolves undefined functions at once, so a missing dependency fails here and not in
    // the middle of a later call. RTLD_LOCAL keeps the library's symbols out of the global scope;
    // they are reached through this handle.
    void* handle = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return std::unexpected(loader_error());
    }
    // Each failure after dlopen has to leave through here, or the handle stays open. The message
    // is built before the call, so the loader's text is read before dlclose can replace it.
    auto reject = [&](std::string why) -> std::expected<LoadedLibrary, std::string> {
        dlclose(handle);
        return std::unexpected(std::move(why));
    };
    dlerror();
    auto* get_base =
        reinterpret_cast<const OrtApiBase*(ORT_API_CALL*)()>(dlsym(handle, "OrtGetApiBase"));
    if (get_base == nullptr) {
        return reject(fmt::format("entry point OrtGetApiBase is missing: {}", loader_error()));
    }
    const OrtApiBase* base = get_base();
    if (base == nullptr || base->GetVersionString == nullptr || base->GetApi == nullptr) {
        return reject("OrtGetApiBase returned no API");
    }
    const char* version_text = base->GetVersionString();
    // A null version becomes an empty string, which the parser refuses just below.
    std::string version = version_text != nullptr ? version_text : "";
    const auto release = parse_runtime_release(version);
    if (!release) {
        return reject(fmt::format("unrecognised ONNX Runtime version `{}`", version));
    }
    if (*release < kMinimumRuntimeRelease) {
        return reject(fmt::format("ONNX Runtime {} is older than the required {}.{}", version,
                                  kMinimumRuntimeRelease.major, kMinimumRuntimeRelease.minor));
    }
    // GetApi returns null when the library is too old to offer the requested C API version, so
    // this can fail even after the release check has passed.
    const OrtApi* api = base->GetApi(kOrtApiVersion);
    if (api == nullptr) {
        return reject(fmt::format("ONNX Runtime {} does not provide C API version {}", version,
                                  kOrtApiVersion));
    }
    dlerror();
    auto append_cpu =
        reinterpret_cast<AppendCpu>(dlsym(handle, "OrtSessionOptionsAppendExecutionProvider_CPU"));
    if (append_cpu == nullptr) {
        return reject(
            fmt::format("entry point OrtSessionOptionsAppendExecutionProvider_CPU is missing: {}",
                        loader_error()));
    }
    return LoadedLibrary{path, handle, std::move(version), api, append_cpu};
}

// The runtime's own messages go to our logger, never to standard output
// (studio mode reserves it for frames).
void ORT_API_CALL forward_runtime_log(void* /*param*/, OrtLoggingLevel severity,
                                      const char* category, const char* /*logid*/,
                                      const char* code_location, const char* message) {
    // Starts at Error so that a severity the switch does not list is still reported prominently.
    log::LogLevel level = log::LogLevel::Error;
    switch (severity) {
        case ORT_LOGGING_LEVEL_VERBOSE:
            level = log::LogLevel::Trace;
            break;
        case ORT_LOGGING_LEVEL_INFO:
            level = log::LogLevel::Info;
            break;
        case ORT_LOGGING_LEVEL_WARNING:
            level = log::LogLevel::Warn;
            break;
        case ORT_LOGGING_LEVEL_ERROR:
        case ORT_LOGGING_LEVEL_FATAL:
            level = log::LogLevel::Error;
            break;
    }
    // The strings come from C and may be null; empty text replaces them so that the event can
    // still be written.
    log::log_event(level, kRuntimeTarget, message != nullptr ? message : "",
                   {{"category", category != nullptr ? category : ""},
                    {"code_location", code_location != nullptr ? code_location : ""}});
}

// The runtime's own threshold follows what the logger lets through for "ort".
OrtLoggingLevel runtime_log_threshold() {
    switch (log::log_level_for(kRuntimeTarget)) {
        case log::LevelFilter::Trace:
            return ORT_LOGGING_LEVEL_VERBOSE;
        case log::LevelFilter::Debug:
        // The runtime has no level between verbose and info, so Debug asks for info and up. Asking
        // for verbose would have it produce messages that the Debug filter drops.
        case log::LevelFilter::Info:
            return ORT_LOGGING_LEVEL_INFO;
        case log::LevelFilter::Warn:
            return ORT_LOGGING_LEVEL_WARNING;
        case log::LevelFilter::Error:
            return ORT_LOGGING_LEVEL_ERROR;
        case log::LevelFilter::Off:
            break;
    }
    // Reached for Off: fatal is the runtime's highest severity, so this is the quietest threshold
    // it offers.
    return ORT_LOGGING_LEVEL_FATAL;
}

// The process-wide record of initialisation. The mutex guards recorded, loaded and runtime while
// initialize_runtime works; published is the way in for readers that take no lock. Because of
// that, runtime must not change once its address has been published.
struct RuntimeState {
    std::mutex mutex;
    std::optional<fs::path> recorded;     // the path the runtime was initialised from
    std::optional<LoadedLibrary> loaded;  // checked, but no environment yet
    Runtime runtime;
    std::atomic<const Runtime*> published{nullptr};
};

RuntimeState& state() {
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive together.
    static RuntimeState instance;
    return instance;
}

}  // namespace

std::string_view diagnostic_name(RuntimeSource source) {
    switch (source) {
        case RuntimeSource::Explicit:
            return "Explicit";
        case RuntimeSource::Environment:
            return "Environment";
        case RuntimeSource::Bundled:
            return "Bundled";
    }
    // Reached only by a value outside the enumerators.
    return "Explicit";
}

// The host backed by the real process: its executable path and its environment. resolve_runtime
// receives the host as an argument, so another one can stand in without touching either.
const RuntimeHost& system_runtime_host() {
    static const RuntimeHost host{
        []() -> std::expected<fs::path, std::error_code> {
            auto exe = velmora::base::executable_path();
            if (!exe) {
                return std::unexpected(exe.error().cause);
            }
            return std::move(*exe);
        },
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            // Unset and empty stay distinct: unset gives nullopt and lets resolution go on, while
            // an empty value comes back as an empty string, which resolve_runtime refuses.
            if (value == nullptr) {
                return std::nullopt;
            }
            return std::string(value);
        },
    };
    return host;
}

// Reads major and minor from the front of a version and ignores whatever follows a second dot. For
// "1.22.0", major is 1 and stops at the dot, minor is 22 and stops at the next dot, giving {1,
// 22}. "1.22" passes too, while "1", "1." and "1.22-rc" give nullopt.
std::optional<RuntimeRelease> parse_runtime_release(std::string_view text) {
    auto number = [&](std::string_view::size_type& pos) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        const char* begin = text.data() + pos;
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(begin, end, value);
        // from_chars takes no sign or leading space for an unsigned value and reports a number
        // above 32 bits as an error, so all of these end as nullopt.
        if (ec != std::errc() || ptr == begin) {
            return std::nullopt;
        }
        pos = static_cast<std::string_view::size_type>(ptr - text.data());
        return value;
    };
    std::string_view::size_type pos = 0;
    const auto major = number(pos);
    if (!major || pos >= text.size() || text[pos] != '.') {
        return std::nullopt;
    }
    ++pos;
    const auto minor = number(pos);
    if (!minor || (pos < text.size() && text[pos] != '.')) {
        return std::nullopt;
    }
    return RuntimeRelease{*major, *minor};
}

// Sources are tried in a fixed order: explicit path, environment variable, bundled library. The
// first one that is present decides; if its candidate fails a check, the failure is returned and
// the next source is not tried.
std::expected<ResolvedRuntime, RuntimeFailure> resolve_runtime(
    const std::optional<fs::path>& explicit_path, ComputeProvider runtime_provider,
    const RuntimeHost& host) {
    RuntimeSource source = RuntimeSource::Explicit;
    fs::path candidate;
    if (explicit_path) {
        candidate = *explicit_path;
    } else if (auto value = host.environment(kEnvironmentVariable.data())) {
        if (value->empty()) {
            return std::unexpected(
                failure(fmt::format("{} is set but contains an empty path", kEnvironmentVariable)));
        }
        source = RuntimeSource::Environment;
        candidate = *value;
    } else {
        auto bundled = bundled_candidate(runtime_provider, host);
        if (!bundled) {
            return std::unexpected(std::move(bundled.error()));
        }
        source = RuntimeSource::Bundled;
        candidate = std::move(*bundled);
    }
    auto canonical = validate_candidate(candidate);
    if (!canonical) {
        return std::unexpected(std::move(canonical.error()));
    }
    log::log_event(
        log::LogLevel::Info, kTarget, "ONNX Runtime resolved",
        {{"runtime_source", diagnostic_name(source)}, {"runtime_path", path_text(*canonical)}});
    return ResolvedRuntime{source, std::move(*canonical)};
}

// Two failures cannot arise here, so they have no branch: a std::mutex is never
// poisoned (nothing here throws while holding it), and only this function
// creates the process's runtime environment, so none can exist beforehand.
std::expected<void, RuntimeFailure> initialize_runtime(const fs::path& path) {
    RuntimeState& s = state();
    std::lock_guard lock(s.mutex);
    const std::string shown = path_text(path);
    if (s.recorded) {
        if (*s.recorded == path) {
            log::log_event(log::LogLevel::Debug, kTarget, "ONNX Runtime already initialized",
                           {{"runtime_path", shown}});
            return {};
        }
        return std::unexpected(
            failure(fmt::format("ONNX Runtime already initialized from `{}`; cannot switch to `{}`",
                                path_text(*s.recorded), path_text(path))));
    }

    log::log_event(log::LogLevel::Info, kTarget, "load ONNX Runtime dynamic library",
                   {{"runtime_path", shown}});
    // A library that passed its checks stays in loaded when creating the environment fails. A
    // retry with the same path reuses it and does not repeat the load or the version warning.
    if (!s.loaded || s.loaded->path != path) {
        auto loaded = load_library(path);
        if (!loaded) {
            return std::unexpected(RuntimeFailure{
                fmt::format("load ONNX Runtime shared library `{}`", path_text(path)),
                {std::move(loaded.error())}});
        }
        s.loaded = std::move(*loaded);
        // The version was parsed successfully in load_library, so the optional holds a value here.
        if (parse_runtime_release(s.loaded->version) > kTestedRuntimeRelease) {
            log::log_event(log::LogLevel::Warn, kTarget,
                           "ONNX Runtime release is newer than the tested release",
                           {{"runtime_path", shown},
                            {"runtime_version", s.loaded->version},
                            {"tested_version", fmt::format("{}.{}", kTestedRuntimeRelease.major,
                                                           kTestedRuntimeRelease.minor)}});
        }
    }
    log::log_event(log::LogLevel::Info, kTarget, "ONNX Runtime dynamic library loaded",
                   {{"runtime_path", shown}});
    log::log_event(log::LogLevel::Info, kTarget, "commit ONNX Runtime configuration");

    const LoadedLibrary& library = *s.loaded;
    OrtEnv* env = nullptr;
    if (OrtStatus* status = library.api->CreateEnvWithCustomLogger(
            forward_runtime_log, nullptr, runtime_log_threshold(), "quorvantel", &env)) {
        // The message belongs to the status, so it is copied before the status is released.
        std::string cause = library.api->GetErrorMessage(status);
        library.api->ReleaseStatus(status);
        return std::unexpected(
            RuntimeFailure{"create ONNX Runtime environment", {std::move(cause)}});
    }
    s.runtime = Runtime{library.api, env, library.append_cpu};
    // Publishing comes after runtime is completely written. The release store pairs with the
    // acquire load in current_runtime, so a reader that sees the pointer also sees the finished
    // fields.
    s.published.store(&s.runtime, std::memory_order_release);
    s.recorded = path;
    // Drops only the record. LoadedLibrary has no destructor that closes the handle, so the
    // library stays mapped and the copied api pointers remain valid.
    s.loaded.reset();
    log::log_event(log::LogLevel::Info, kTarget, "ONNX Runtime initialized",
                   {{"runtime_path", shown}});
    return {};
}

// Null means that no initialisation has succeeded yet. A non-null result points into static state
// and is not reset or replaced, so callers may keep it.
const Runtime* current_runtime() {
    return state().published.load(std::memory_order_acquire);
}

}  // namespace quorvantel::onnx
