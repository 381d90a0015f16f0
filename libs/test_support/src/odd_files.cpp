/*
 * Puts objects that are not regular files at chosen paths, and guards calls on them that may never
 * return. A case pairs a kind with whether the path reaches it through a symbolic link: place()
 * clears the path, then has make() create the object there, or creates it under targets_ and links
 * to it. The object owns the descriptors that keep held FIFOs open, so it must outlive the calls
 * tested on them. answers_within() runs such a call on its own thread and ends the whole process
 * when the limit passes.
 */
#include "velmora/test_support/odd_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace velmora::test_support {

namespace fs = std::filesystem;

std::string OddCase::name() const {
    std::string_view kind_name = "folder";
    switch (kind) {
        case OddKind::IdleFifo:
            kind_name = "idle FIFO";
            break;
        case OddKind::HeldFifo:
            kind_name = "held FIFO";
            break;
        case OddKind::Device:
            kind_name = "device";
            break;
        case OddKind::Folder:
            break;
    }
    return linked ? "link to " + std::string(kind_name) : std::string(kind_name);
}

// Eight cases: the four kinds placed directly, then the same four behind a link.
std::vector<OddCase> odd_cases() {
    std::vector<OddCase> cases;
    for (bool linked : {false, true}) {
        for (OddKind kind :
             {OddKind::IdleFifo, OddKind::HeldFifo, OddKind::Device, OddKind::Folder}) {
            cases.push_back(OddCase{kind, linked});
        }
    }
    return cases;
}

OddFiles::~OddFiles() {
    // Up to here a held FIFO has a writer, so a blocking reader waits for data instead of seeing
    // the end of the file.
    for (int fd : writers_) {
        ::close(fd);
    }
}

// A failure is recorded against the running test and the method returns normally, so the caller
// carries on without the object.
void OddFiles::make(const fs::path& path, OddKind kind) {
    switch (kind) {
        case OddKind::IdleFifo:
        case OddKind::HeldFifo:
            if (::mkfifo(path.c_str(), 0600) != 0) {
                ADD_FAILURE() << "mkfifo " << path << ": " << std::strerror(errno);
                return;
            }
            if (kind == OddKind::HeldFifo) {
                // Read and write at once: the open never waits, and the FIFO
                // has a writer that never closes for as long as this lives.
                const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
                    return;
                }
                writers_.push_back(fd);
            }
            return;
        case OddKind::Device:
            // /dev/zero's own node where nodes may be made, else a link to it.
            if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0) {
                std::error_code ec;
                fs::create_symlink("/dev/zero", path, ec);
                if (ec) {
                    ADD_FAILURE() << "link " << path << " to /dev/zero: " << ec.message();
                }
            }
            return;
        case OddKind::Folder: {
            std::error_code ec;
            fs::create_directory(path, ec);
            if (ec) {
                ADD_FAILURE() << "mkdir " << path << ": " << ec.message();
            }
            return;
        }
    }
}

void OddFiles::place(const fs::path& path, OddCase odd) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // mkfifo, mknod and create_symlink refuse a path that exists, so whatever an earlier case left
    // here goes first, a folder with its contents.
    fs::remove_all(path, ec);
    if (!odd.linked) {
        make(path, odd.kind);
        return;
    }
    // The counter moves on with each linked case, so two targets of one object never share a name.
    const fs::path target = targets_ / ("odd-" + std::to_string(made_++));
    make(target, odd.kind);
    fs::create_symlink(target, path, ec);
    if (ec) {
        ADD_FAILURE() << "link " << path << ": " << ec.message();
    }
}

void answers_within(std::chrono::milliseconds limit, std::string_view what,
                    const std::function<void()>& call) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    std::thread worker([state, &call] {
        call();
        const std::lock_guard lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock lock(state->mutex);
    // The predicate is checked before the first wait, so a call that has already finished is not
    // missed, and a spurious wakeup goes back to waiting.
    if (!state->changed.wait_for(lock, limit, [&] { return state->done; })) {
        std::fprintf(stderr, "%.*s: no answer within %lld ms\n", static_cast<int>(what.size()),
                     what.data(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        // A stuck thread cannot be cancelled, joining it would hang, and destroying it unjoined
        // calls std::terminate. _Exit leaves at once, without running destructors or exit
        // handlers.
        std::_Exit(1);
    }
    lock.unlock();
    worker.join();
}

}  // namespace velmora::test_support
