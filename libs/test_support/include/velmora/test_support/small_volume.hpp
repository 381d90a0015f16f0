#pragma once

// A small file system of its own for the tests of a full disk: a tmpfs of a
// given size mounted on a scratch folder, unmounted when the object ends.
// Mounting needs the right to mount (root, or a namespace that grants it);
// without it the volume is absent and the test skips itself.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::test_support {

class SmallVolume {
  public:
    // Mounts a tmpfs of `bytes` (rounded up to whole pages by the system);
    // `why_absent` tells why when no volume could be mounted.
    static std::unique_ptr<SmallVolume> mount(std::uint64_t bytes, std::string& why_absent);

    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return root_ / child;
    }

    // Fills what is left of the volume with one file, `name`, so that the
    // next write of any size fails with "No space left on device".
    void fill(const std::filesystem::path& name) const;

    // Mounts the volume again read-only, so that every write in it fails
    // with "Read-only file system", for root too; false when it cannot be.
    [[nodiscard]] bool make_read_only() const;

  private:
    SmallVolume() = default;

    ScratchFolder scratch_;
    std::filesystem::path root_;
};

}  // namespace velmora::test_support
