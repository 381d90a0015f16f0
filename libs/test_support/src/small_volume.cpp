/*
 * Mounts a size-limited tmpfs inside a scratch folder, and can fill it up or turn it read-only. A
 * non-empty root_ means that a volume is mounted there, which is what the destructor goes by. Its
 * body runs before scratch_ is destroyed, so the volume is detached before the folder around it is
 * removed.
 */
#include "velmora/test_support/small_volume.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace velmora::test_support {

namespace fs = std::filesystem;

std::unique_ptr<SmallVolume> SmallVolume::mount(std::uint64_t bytes, std::string& why_absent) {
    std::unique_ptr<SmallVolume> volume(new SmallVolume());
    volume->root_ = volume->scratch_ / "volume";
    std::error_code ec;
    fs::create_directory(volume->root_, ec);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (ec || ::mount("tmpfs", volume->root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                      options.c_str()) != 0) {
        why_absent = "cannot mount a tmpfs of " + std::to_string(bytes) +
                     " bytes here: " + (ec ? ec.message() : std::strerror(errno));
        // An empty root_ keeps the destructor from unmounting what was never mounted.
        volume->root_.clear();
        return nullptr;
    }
    return volume;
}

SmallVolume::~SmallVolume() {
    // MNT_DETACH takes the mount out of the tree even while files in it are still open.
    if (!root_.empty() && ::umount2(root_.c_str(), MNT_DETACH) != 0) {
        ADD_FAILURE() << "umount " << root_ << ": " << std::strerror(errno);
    }
}

void SmallVolume::fill(const fs::path& name) const {
    const fs::path path = root_ / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << "open " << path << ": " << std::strerror(errno);
    const std::vector<char> block(4096, 'f');
    // Whole blocks, then single bytes, until the volume takes no more.
    for (std::size_t size : {block.size(), std::size_t{1}}) {
        // A short write also ends the loop but sets no errno; the single-byte round then runs
        // until a write really fails.
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    // Saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    EXPECT_EQ(error, ENOSPC) << "filling " << path << ": " << std::strerror(error);
}

bool SmallVolume::make_read_only() const {
    // A remount replaces the mount's flags, so the first mount's are given again.
    return ::mount(nullptr, root_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   nullptr) == 0;
}

}  // namespace velmora::test_support
