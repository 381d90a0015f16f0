/*
 * Runs a program through posix_spawnp with three pipes and later collects its exit status. spawn
 * makes the pipes, has SpawnSetup describe the child's descriptors, signals and process group, and
 * moves this process's ends into the returned handle. try_wait, wait and kill_and_wait share pid_
 * and reaped_: whichever collects the status first sets reaped_, and after that the pid goes into
 * no further system call, since the kernel may give the number to another process.
 */
#include "velmora/engine/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "velmora/studio/fd_io.hpp"

namespace velmora::engine {

namespace {

struct Pipe {
    base::UniqueFd read{-1};
    base::UniqueFd write{-1};
};

std::expected<Pipe, std::error_code> make_pipe() {
    std::array<int, 2> ends{};
    // The flag is set as the descriptors are created, so another thread's exec cannot inherit them
    // in between.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    return Pipe{base::UniqueFd(ends[0]), base::UniqueFd(ends[1])};
}

// posix_spawn's file actions and attributes, destroyed on every way out.
class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        ::posix_spawnattr_destroy(&attributes_);
        ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0 or the error number of the first call that failed.
    int prepare(int in, int out, int err) {
        // The child runs these actions in the order they are added. dup2 leaves close-on-exec off
        // on the copy, so 0, 1 and 2 survive the exec while the originals do not.
        int failed = ::posix_spawn_file_actions_adddup2(&actions_, in, STDIN_FILENO);
        if (failed == 0) {
            failed = ::posix_spawn_file_actions_adddup2(&actions_, out, STDOUT_FILENO);
        }
        if (failed == 0) {
            failed = ::posix_spawn_file_actions_adddup2(&actions_, err, STDERR_FILENO);
        }
        // Close-on-exec covers this thread's descriptors, but a descriptor
        // another thread opens without it (or a pipe end of a sibling child
        // being spawned at the same moment) must not leak into the child:
        // holding a sibling's stdin end would keep that sibling from ever
        // seeing the end of its input.
        if (failed == 0) {
            // Has to be added last: run before the copies, it would close the pipe ends they are
            // made from.
            failed = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        }
        sigset_t defaults;
        sigemptyset(&defaults);
        // An ignored signal stays ignored across exec, so without this the child would inherit the
        // ignored SIGPIPE.
        sigaddset(&defaults, SIGPIPE);
        sigset_t mask;
        // The child would otherwise start with the calling thread's blocked signals; an empty mask
        // blocks none.
        sigemptyset(&mask);
        if (failed == 0) {
            failed = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        }
        if (failed == 0) {
            failed = ::posix_spawnattr_setsigmask(&attributes_, &mask);
        }
        if (failed == 0) {
            // Group 0 means a new group whose id is the child's own pid.
            failed = ::posix_spawnattr_setpgroup(&attributes_, 0);
        }
        if (failed == 0) {
            // The three attributes above take effect only when their flags are set here.
            failed = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF |
                                                                  POSIX_SPAWN_SETSIGMASK |
                                                                  POSIX_SPAWN_SETPGROUP);
        }
        return failed;
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// A NULL-terminated array of the words, for exec.
std::vector<char*> c_strings(std::span<const std::string> words) {
    // The pointers borrow from the strings, which must stay alive and unchanged while the array is
    // in use. Two words give three entries, the last null.
    std::vector<char*> out;
    out.reserve(words.size() + 1);
    for (const std::string& word : words) {
        out.push_back(const_cast<char*>(word.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(
    const std::filesystem::path& program, std::span<const std::string> arguments,
    std::span<const std::string> environment) {
    // The child's pipe ends close when this process's last writer is gone;
    // without this a write to a child that has died would kill the editor.
    studio::ignore_sigpipe();

    auto in = make_pipe();
    if (!in) {
        return std::unexpected(in.error());
    }
    auto out = make_pipe();
    if (!out) {
        return std::unexpected(out.error());
    }
    auto err = make_pipe();
    if (!err) {
        return std::unexpected(err.error());
    }
    SpawnSetup setup;
    if (const int failed = setup.prepare(in->read.get(), out->write.get(), err->write.get());
        failed != 0) {
        return std::unexpected(std::error_code(failed, std::system_category()));
    }

    // The program comes first, as argv[0]: "tool" with "-v" gives "tool", "-v", null. argv is
    // built only after the last insertion, because growing the vector would move the strings it
    // points into.
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program.string());
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = c_strings(words);
    std::vector<char*> envp = c_strings(environment);
    pid_t pid = -1;
    // glibc reports a failed exec here, as the spawn's result.
    const int spawned = ::posix_spawnp(&pid, words.front().c_str(), setup.actions(),
                                       setup.attributes(), argv.data(), envp.data());
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        return std::unexpected(std::error_code(spawned, std::system_category()));
    }
    ChildProcess child;
    child.pid_ = pid;
    child.reaped_ = false;
    // The child's ends stay in the local pipes and close on return. A write end of its output kept
    // open here would keep a reader from seeing the end of the stream.
    child.input = std::move(in->write);
    child.output = std::move(out->read);
    child.errors = std::move(err->read);
    return child;
}

// The source becomes an empty handle, so its destructor neither kills nor waits for the moved
// process.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : input(std::move(other.input)),
      output(std::move(other.output)),
      errors(std::move(other.errors)),
      pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The old child must be ended before pid_ is overwritten, or nothing would be left to reap
        // it.
        kill_and_wait();
        input = std::move(other.input);
        output = std::move(other.output);
        errors = std::move(other.errors);
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, true);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill_and_wait();
}

std::expected<bool, std::error_code> ChildProcess::try_wait() {
    if (reaped_) {
        return true;
    }
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            // The status is dropped here, so a later wait() gives ECHILD and not the exit code.
            reaped_ = true;
            return true;
        }
        // With WNOHANG, 0 means the child is still running.
        if (got == 0) {
            return false;
        }
        if (errno != EINTR) {
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
    }
}

std::expected<int, std::error_code> ChildProcess::wait() {
    if (reaped_) {
        return std::unexpected(std::error_code(ECHILD, std::system_category()));
    }
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) {
            reaped_ = true;
            // A child that calls exit(3) gives 3; one ended by SIGKILL (9) gives 137.
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        }
        if (errno != EINTR) {
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
    }
}

void ChildProcess::kill_and_wait() noexcept {
    if (reaped_) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Only an interrupted wait is repeated; any other error ends the loop.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

}  // namespace velmora::engine
