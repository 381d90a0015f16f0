#pragma once

// What a reader of user files meets where it expects a regular file: FIFOs
// (one nobody has open, one a writer holds open and never closes), a device,
// a folder, and a link to each; and a bound on the time a call may take to
// answer, so that a call that blocks fails its test instead of hanging it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::test_support {

enum class OddKind : std::uint8_t {
    IdleFifo,  // a FIFO with no writer and no reader
    HeldFifo,  // a FIFO a writer keeps open without writing or closing
    Device,    // a character device that never ends (/dev/zero's node)
    Folder,    // an empty folder
};

struct OddCase {
    OddKind kind = OddKind::IdleFifo;
    bool linked = false;  // a symbolic link to the odd file instead of the file

    // "idle FIFO", "link to device", ...
    std::string name() const;
};

// Every kind, plain and linked.
std::vector<OddCase> odd_cases();

// Places odd files and keeps them as they are until it ends: it holds the
// writers of held FIFOs, and the targets of links lie in a folder of its own
// (so a link's target never shows up beside it).
class OddFiles {
  public:
    OddFiles() = default;
    ~OddFiles();
    OddFiles(const OddFiles&) = delete;
    OddFiles& operator=(const OddFiles&) = delete;

    // Puts the odd file at `path` (its folders made first; anything there is
    // removed). A case that cannot be made fails the test.
    void place(const std::filesystem::path& path, OddCase odd);

  private:
    void make(const std::filesystem::path& path, OddKind kind);

    ScratchFolder targets_;
    std::vector<int> writers_;
    int made_ = 0;
};

// Runs `call` and waits for it at most `limit`. A call still running then is
// blocked: the test program prints "{what}: no answer within {limit} ms" and
// ends at once with status 1, since a blocked thread cannot be stopped.
void answers_within(std::chrono::milliseconds limit, std::string_view what,
                    const std::function<void()>& call);

}  // namespace velmora::test_support
