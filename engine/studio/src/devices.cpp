// The device names of the InferenceMetric events.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "quorvantel/onnx/session.hpp"
#include "quorvantel/studio/definitions.hpp"
#include "quorvantel/studio/sections.hpp"
#include "velmora/base/decimal.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Builds the text that names the device a track section runs on, as "{name}*{threads}", from the
// provider its definition selects. inference_device_for_section asks the probe for the CPU brand,
// or nvidia-smi for the GPU name, then falls back to the runtime's identifier and last to a fixed
// text. The CUDA answer, even an empty one, is stored in the probe, so the call changes the probe
// it is given. nvidia-smi runs as a child process whose output and exit share one deadline, and
// its failures end as a missing name, not as an error.
extern char** environ;

namespace quorvantel::studio {

namespace vb = velmora::base;
using onnx::ComputeProvider;
using velmora::track::VocalTrackDefinition;

namespace {

std::optional<std::array<char, 48>> cpuid_brand() {
#if defined(__x86_64__) || defined(__i386__)
    // Called with 0x80000000, this returns the highest extended leaf. The brand needs leaves
    // 0x80000002 to 0x80000004, so a lower maximum means there is no brand to read.
    if (__get_cpuid_max(0x80000000U, nullptr) < 0x80000004U) {
        return std::nullopt;
    }
    std::array<char, 48> brand{};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned regs[4] = {0, 0, 0, 0};
        __cpuid(0x80000002U + leaf, regs[0], regs[1], regs[2], regs[3]);
        // Each leaf holds 16 characters in the order EAX, EBX, ECX, EDX; leaf 2 therefore fills
        // bytes 32 to 47.
        std::memcpy(brand.data() + std::size_t{leaf} * 16, regs, sizeof(regs));
    }
    return brand;
#else
    return std::nullopt;
#endif
}

// The brand text: UTF-8, without NUL characters and white space at either
// end (trimmed until neither is left there, so that a brand of nothing but
// NULs and blanks is no name); nothing when that leaves nothing.
std::optional<std::string> brand_name(const std::array<char, 48>& bytes) {
    std::string_view text(bytes.data(), bytes.size());
    // Removing blanks can expose NULs and the other way round, so passes repeat until one changes
    // nothing. For "CPU", a blank and 44 NULs, the first pass goes from 48 to 3 characters and the
    // second finds 3 again and returns.
    while (true) {
        const std::size_t before = text.size();
        const std::size_t first = text.find_first_not_of('\0');
        if (first == std::string_view::npos) {
            return std::nullopt;
        }
        // A character other than NUL was found above, so the search from the end cannot fail here.
        text = text.substr(first, text.find_last_not_of('\0') - first + 1);
        if (!vb::is_valid_utf8(text)) {
            return std::nullopt;
        }
        text = vb::trim_end(vb::trim_start(text));
        if (text.empty()) {
            return std::nullopt;
        }
        if (text.size() == before) {
            return std::string(text);
        }
    }
}

// An unsigned decimal with an optional leading "+", digits only.
std::optional<std::uint64_t> parse_mebibytes(std::string_view text) {
    return vb::parse_unsigned_decimal(text);
}

// The device name of nvidia-smi's output: its first line, "{name}, {MiB}".
std::optional<std::string> cuda_name_from_output(std::string_view output) {
    // The whole output is checked, so a bad byte after the first line also gives no name.
    if (!vb::is_valid_utf8(output)) {
        return std::nullopt;
    }
    std::string_view line = output.substr(0, output.find('\n'));
    // The sizes differ only when a newline was found, so this drops the "\r" of a "\r\n" ending
    // and nothing else.
    if (!line.empty() && line.back() == '\r' && line.size() < output.size()) {
        line.remove_suffix(1);
    }
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = vb::trim_end(vb::trim_start(line.substr(0, comma)));
    const auto memory = parse_mebibytes(vb::trim_end(vb::trim_start(line.substr(comma + 1))));
    if (!memory.has_value()) {
        return std::nullopt;
    }
    // Less than 512 MiB would round to "0GB", so the name stands alone.
    if (*memory < 512) {
        return std::string(name);
    }
    std::uint64_t rounded = 0;
    // Adding half a GiB before the division rounds to the nearest whole: 24564 + 512 = 25076, and
    // 25076 / 1024 gives 24. A sum that would overflow is held at the maximum instead of wrapping
    // to a tiny size.
    if (__builtin_add_overflow(*memory, std::uint64_t{512}, &rounded)) {
        rounded = std::numeric_limits<std::uint64_t>::max();
    }
    return fmt::format("{} {}GB", name, rounded / 1024);
}

// Closes a descriptor when dropped.
struct Fd {
    // -1 means nothing to close. Code that closes the descriptor early must set it, or the
    // destructor closes a number that may by then belong to another file.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Ends a child that outlived its limit: its whole process group is killed
// and the child reaped.
void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    // A signal can interrupt the wait; without the retry the killed child would stay behind as a
    // zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Less than a millisecond left counts as 0: poll then does not wait, and the exit loop takes the
// limit as used up. The upper bound keeps the conversion to int in range.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
}

}  // namespace

DeviceProbe& system_device_probe() {
    // Built once, on the first call, and shared by later ones; the reference is mutable because
    // the CUDA name is stored in it.
    static DeviceProbe probe = [] {
        DeviceProbe p;
        p.cpu_brand = cpuid_brand;
        p.device_identifier = onnx::ort_device_identifier;
        return p;
    }();
    return probe;
}

std::optional<std::string> query_cuda_name(const DeviceProbe& probe) {
    // Only the first line is read; more output than this is not needed.
    constexpr std::size_t kMaxOutput = std::size_t{64} * 1024;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 puts on
    // its standard output does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    Fd out{fds[0]};
    Fd child_out{fds[1]};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return std::nullopt;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, child_out.fd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A group of its own, so that a program that hangs is ended with
    // whatever it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group id, which kill_and_reap relies on when it signals
    // -pid.
    posix_spawnattr_setpgroup(&attributes, 0);

    std::string program = probe.nvidia_smi;
    std::string query = "--query-gpu=name,memory.total";
    std::string format = "--format=csv,noheader,nounits";
    std::string id = "--id=0";
    char* argv[] = {program.data(), query.data(), format.data(), id.data(), nullptr};
    pid_t pid = 0;
    // The result is an error number, not -1 with errno. A name without a slash is looked up in
    // PATH.
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(child_out.fd);
    // While the parent held the write end, read would never report end of file and the loop would
    // run to the deadline.
    child_out.fd = -1;
    if (spawned != 0) {
        return std::nullopt;
    }

    const auto deadline = std::chrono::steady_clock::now() + probe.nvidia_smi_limit;
    std::string output;
    char buffer[4096];
    while (true) {
        pollfd waiting{out.fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // 0 is the deadline, a negative value a poll error; either way the child must not be left
        // running.
        if (ready <= 0) {
            kill_and_reap(pid);
            return std::nullopt;
        }
        const ssize_t n = ::read(out.fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Output past the limit is still read but dropped, so the child does not block on a full
        // pipe.
        if (output.size() < kMaxOutput) {
            output.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Output closed: the program should be ending; it still has the rest of
    // its limit to do so.
    int status = 0;
    while (true) {
        // WNOHANG returns at once while the child runs, so the deadline can be checked between
        // tries.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (remaining_ms(deadline) == 0) {
            kill_and_reap(pid);
            return std::nullopt;
        }
        ::usleep(2000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return cuda_name_from_output(output);
}

// Fails only when the provider text cannot be parsed; a device that cannot be identified still
// gets a name.
std::expected<std::string, StudioFailure> inference_device_for_section(
    const VocalTrackDefinition& definition, ModelSection section, DeviceProbe& probe) {
    auto provider = parse_provider(section_provider_text(definition, section));
    if (!provider) {
        return std::unexpected(std::move(provider.error()));
    }
    auto identifier_or = [&](std::string_view fallback) {
        auto identifier =
            probe.device_identifier ? probe.device_identifier(*provider) : std::nullopt;
        return identifier.has_value() ? std::move(*identifier) : std::string(fallback);
    };

    std::string name;
    switch (*provider) {
        case ComputeProvider::Cpu:
        case ComputeProvider::OpenVinoCpu: {
            auto bytes = probe.cpu_brand ? probe.cpu_brand() : std::nullopt;
            auto brand = bytes.has_value() ? brand_name(*bytes) : std::nullopt;
            name = brand.has_value() ? std::move(*brand) : identifier_or("CPU");
            break;
        }
        case ComputeProvider::Cuda:
            // The outer optional says whether nvidia-smi was asked, the inner one whether it gave
            // a name. A failed query is therefore not repeated for this probe.
            if (!probe.cuda_name.has_value()) {
                probe.cuda_name = query_cuda_name(probe);
            }
            name = probe.cuda_name->has_value() ? **probe.cuda_name : identifier_or("NVIDIA GPU");
            break;
        case ComputeProvider::OpenVinoGpu:
            name = identifier_or("OpenVINO GPU");
            break;
        case ComputeProvider::OpenVinoNpu:
            name = identifier_or("OpenVINO NPU");
            break;
        case ComputeProvider::OpenVinoAuto:
            name = "OpenVINO AUTO (runtime-selected)";
            break;
    }

    std::string device;
    // Runs of white space become one blank and the ends are trimmed: "Fast   CPU " with 8 threads
    // gives "Fast CPU*8".
    for (std::string_view word : vb::split_white_space(name)) {
        if (!device.empty()) {
            device += ' ';
        }
        device += word;
    }
    return fmt::format("{}*{}", device, session_threads(definition));
}

}  // namespace quorvantel::studio
