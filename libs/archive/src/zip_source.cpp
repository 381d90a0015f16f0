/*
 * Serves ranges of an archive's bytes from a file descriptor or from a string in memory. Both
 * factories fix the size once, and read_at checks each range against it before choosing memcpy or
 * pread by whether a descriptor is held.
 */
#include "zip_source.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace velmora::archive {

namespace {

ZipError read_failure(int error) {
    return ZipError::of(ZipErrorKind::Other,
                        fmt::format("read archive: {}", std::generic_category().message(error)));
}

}  // namespace

std::expected<std::shared_ptr<const ZipSource>, ZipError> ZipSource::from_file(
    base::UniqueFd&& file) {
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        return std::unexpected(read_failure(errno));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    return std::make_shared<const ZipSource>(file.release(), std::string(), size);
}

std::shared_ptr<const ZipSource> ZipSource::from_bytes(std::string bytes) {
    const std::uint64_t size = bytes.size();
    return std::make_shared<const ZipSource>(-1, std::move(bytes), size);
}

std::expected<void, ZipError> ZipSource::read_at(std::uint64_t offset,
                                                 std::span<unsigned char> out) const {
    // Subtracting keeps a huge offset from wrapping round and passing the test.
    if (offset > size_ || out.size() > size_ - offset) {
        return std::unexpected(ZipError::invalid("unexpected end of archive"));
    }
    if (out.empty()) {
        return {};
    }
    if (file_.get() < 0) {
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return {};
    }
    std::size_t done = 0;
    while (done < out.size()) {
        // pread may deliver fewer bytes than asked, so the loop carries on from `done`. It leaves
        // the descriptor's own position alone.
        const ssize_t n = ::pread(file_.get(), out.data() + done, out.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(read_failure(errno));
        }
        // Within the size taken at opening, this happens when the file has shrunk since.
        if (n == 0) {
            return std::unexpected(ZipError::invalid("unexpected end of archive"));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace velmora::archive
