#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "velmora/archive/zip_reader.hpp"
#include "velmora/base/unique_fd.hpp"

namespace velmora::archive {

// The archive's bytes, read at offsets: a file (through pread, so several
// entry readers may share it) or a string held in memory.
class ZipSource {
  public:
    [[nodiscard]] static std::expected<std::shared_ptr<const ZipSource>, ZipError> from_file(
        base::UniqueFd&& file);
    static std::shared_ptr<const ZipSource> from_bytes(std::string bytes);

    std::uint64_t size() const { return size_; }

    // Exactly out.size() bytes from `offset`; a range past the end fails with
    // "invalid Zip archive: unexpected end of archive".
    [[nodiscard]] std::expected<void, ZipError> read_at(std::uint64_t offset,
                                                        std::span<unsigned char> out) const;

    // Owns `fd` (-1 for none).
    ZipSource(int fd, std::string bytes, std::uint64_t size)
        : file_(fd), bytes_(std::move(bytes)), size_(size) {}

  private:
    base::UniqueFd file_;
    std::string bytes_;  // when file_ holds no descriptor
    std::uint64_t size_ = 0;
};

}  // namespace velmora::archive
