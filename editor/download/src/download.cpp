/*
 * Brings one archive to its target path by way of a partial file that can be resumed.
 * download_verified() works out how many bytes are already there, checks the free space, has
 * transfer() fetch the rest, then verifies the partial file and renames it over the target. During
 * the transfer PartialFileWriter receives the HTTP callbacks, fills buffers and hands them to a
 * ChunkPipeline; its finish() then settles what becomes of the partial file. Cancellation, a size
 * mismatch or a failed verification removes it, while other failures leave it for the next
 * attempt.
 */
#include "velmora/download/download.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "velmora/base/checked.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/unique_fd.hpp"
#include "velmora/download/http.hpp"

#include "chunk_pipeline.hpp"

namespace velmora::download {

namespace {

constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

// Call this straight after the failing system call, since a later call may change errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

DownloadError io_error(std::string_view what, const std::filesystem::path& path,
                       std::error_code code) {
    return DownloadError::Io{code,
                             fmt::format("{} {}: {}", what, base::path_text(path), code.message())};
}

// A sum that does not fit becomes kMaxBytes instead of wrapping to a small number, which could
// pass the comparisons with the expected size and the free space.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return base::checked_add(a, b, "byte count").value_or(kMaxBytes);
}

// For cleanup where another error is already being returned, which a failed removal must not
// replace.
void remove_ignoring_errors(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Takes digits only, over the whole text: "200" gives 200, while "", "+5", "12a" and a number
// beyond 64 bits give nothing.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// "bytes {first}-{last}/{total}", the total possibly "*".
struct ContentRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> total;
};

std::optional<ContentRange> parse_content_range(std::string_view text) {
    if (!text.starts_with("bytes ")) {
        return std::nullopt;
    }
    text.remove_prefix(6);
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> first = parse_decimal(text.substr(0, dash));
    if (!first || !parse_decimal(text.substr(dash + 1, slash - dash - 1))) {
        return std::nullopt;
    }
    const std::string_view total = text.substr(slash + 1);
    if (total == "*") {
        return ContentRange{*first, std::nullopt};
    }
    const std::optional<std::uint64_t> size = parse_decimal(total);
    if (!size) {
        return std::nullopt;
    }
    return ContentRange{*first, size};
}

// Collects the final response's body in kChunkBytes buffers and hands each
// full one to the pipeline, which writes it to the partial file; reports
// progress and reads the cancel flag per chunk. The first failure is kept;
// the request stops there.
class PartialFileWriter final : public http::Handler {
  public:
    // Keeps references to `spec`, `cancel` and `progress`, which must outlive the writer. The
    // first buffer comes from the pipeline, so pipeline_ has to be declared before buffer_.
    PartialFileWriter(const DownloadSpec& spec, std::filesystem::path partial, std::uint64_t offset,
                      const std::atomic<std::uint8_t>& cancel, const ProgressSink& progress)
        : spec_(spec),
          partial_(std::move(partial)),
          offset_(offset),
          cancel_(cancel),
          progress_(progress),
          pipeline_(cancel),
          buffer_(pipeline_.buffer()) {}

    bool on_response(const http::Response& response) override {
        const int status = response.status;
        if (status < 200 || status > 299) {
            return stop(DownloadError::Http{spec_.url, fmt::format("HTTP status {}", status)});
        }
        // A server may ignore the Range header and answer 200 with the whole archive. With 400
        // bytes kept, a 206 continues at 400, while a 200 starts at 0 and the file is truncated.
        const bool append = offset_ > 0 && status == 206;
        const std::uint64_t start = append ? offset_ : 0;
        std::optional<std::uint64_t> announced;
        if (status == 206) {
            if (const auto header = response.header("Content-Range")) {
                const std::optional<ContentRange> range = parse_content_range(*header);
                if (!range) {
                    return stop(DownloadError::Http{
                        spec_.url, fmt::format("malformed Content-Range `{}`", *header)});
                }
                // Appending a range that begins elsewhere would put its bytes at the wrong
                // positions, such as one starting at 300 after 400 kept bytes.
                if (range->first != start) {
                    return stop(DownloadError::Http{
                        spec_.url, fmt::format("unexpected Content-Range start {} for offset {}",
                                               range->first, start)});
                }
                // The archive's full length stands after the slash; the Content-Length of a 206
                // covers only the range. A total of "*" leaves nothing to compare here.
                announced = range->total;
            }
        } else if (const auto length = response.header("Content-Length")) {
            announced = parse_decimal(*length);
        }
        // The text tells the bytes that came, not the announced length: none
        // of this response's body was taken.
        if (announced && *announced != spec_.expected_size) {
            return stop(DownloadError::SizeMismatch{spec_.label, start, spec_.expected_size});
        }
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        fd_.emplace(::open(partial_.c_str(), flags, 0666));
        if (fd_->get() < 0) {
            // Saved before reset(), which may change errno. The reset leaves fd_ empty, which is
            // how finish() knows that no file was opened.
            const std::error_code code = last_error();
            fd_.reset();
            return stop(io_error("open", partial_, code));
        }
        pipeline_.write_to(fd_->get());
        // Counting begins with the bytes kept, so progress and the size check refer to the whole
        // archive.
        count_ = start;
        if (cancel_.load(std::memory_order_relaxed) != 0) {
            return stop(DownloadError::Cancelled{});
        }
        return true;
    }

    bool on_body(std::span<const std::byte> bytes) override {
        while (!bytes.empty()) {
            // Takes no more than the buffer still holds; a piece that crosses the boundary is
            // split, and the loop puts the rest into the next buffer.
            const std::size_t n = std::min(bytes.size(), buffer_.size() - used_);
            std::memcpy(buffer_.data() + used_, bytes.data(), n);
            used_ += n;
            bytes = bytes.subspan(n);
            if (used_ == buffer_.size() && !write_chunk()) {
                return false;
            }
        }
        return true;
    }

    bool keep_going() override {
        // stop() returns false, so a set flag both records the cancellation and tells the client
        // to end the request.
        return cancel_.load(std::memory_order_relaxed) == 0 || stop(DownloadError::Cancelled{});
    }

    // The outcome once the request has ended: the partial file is complete
    // and synced; or what is left of it follows the failure's rule.
    std::expected<void, DownloadError> finish(
        const std::expected<http::Response, http::Error>& result) {
        // A failure recorded by a callback comes first, since the client's own error would then
        // only say that the handler stopped the request.
        if (!failure_ && !result) {
            if (result.error().kind == http::ErrorKind::Body) {
                // Keep every byte received for the next attempt.
                const std::string message =
                    fmt::format("receive {}: {}", spec_.url, result.error().message);
                // If write_chunk() fails it has already recorded its own failure, which then
                // stands instead of the broken transfer.
                if (used_ == 0 || write_chunk()) {
                    failure_ = DownloadError::Io{{}, message};
                }
            } else {
                failure_ = DownloadError::Http{spec_.url, result.error().message};
            }
        }
        // A tail shorter than a buffer is still waiting here. The result can be dropped because a
        // failure lands in failure_, tested next.
        if (!failure_ && used_ > 0) {
            (void)write_chunk();
        }
        if (failure_) {
            // These two remove the whole partial file, bytes from earlier attempts included, so
            // the next attempt starts from zero.
            if (failure_->is<DownloadError::Cancelled>() ||
                failure_->is<DownloadError::SizeMismatch>()) {
                // The writer must have ended before the descriptor is closed, or it could write to
                // a closed or reused descriptor number.
                pipeline_.stop();
                fd_.reset();
                remove_ignoring_errors(partial_);
            } else if (fd_) {
                // A write that failed before the transfer did is the cause.
                if (auto written = pipeline_.finish_writes(); !written) {
                    failure_ = io_error("write", partial_, written.error());
                }
                pipeline_.stop();
                (void)::fsync(fd_->get());
            }
            return std::unexpected(std::move(*failure_));
        }
        // Reached when the request succeeded but on_response() never opened a file.
        if (!fd_) {
            return std::unexpected(DownloadError::Http{spec_.url, "no response"});
        }
        if (auto written = pipeline_.finish_writes(); !written) {
            pipeline_.stop();
            (void)::fsync(fd_->get());
            return std::unexpected(io_error("write", partial_, written.error()));
        }
        // Synced before download_verified() verifies and renames the file, so that the target's
        // name is not given to data not yet on disk.
        if (::fsync(fd_->get()) != 0) {
            return std::unexpected(io_error("sync", partial_, last_error()));
        }
        pipeline_.stop();
        // Taken out of its owner and closed by hand because close() can report a late write error,
        // which a destructor could not return.
        const int fd = fd_->release();
        fd_.reset();
        if (::close(fd) != 0) {
            return std::unexpected(io_error("close", partial_, last_error()));
        }
        return {};
    }

  private:
    // Returns false so that a callback can record the failure and end the request in one
    // statement.
    bool stop(DownloadError error) {
        failure_ = std::move(error);
        return false;
    }

    // The buffered bytes: counted (more than expected fails at once), handed
    // over to be written, reported; then the cancel flag is read.
    bool write_chunk() {
        count_ = saturating_add(count_, used_);
        // Checked before submit(), so the chunk that crosses the limit is not written: with 1000
        // bytes expected and 900 counted, a chunk of 200 gives 1100 and fails.
        if (count_ > spec_.expected_size) {
            return stop(DownloadError::SizeMismatch{spec_.label, count_, spec_.expected_size});
        }
        if (auto handed = pipeline_.submit(used_); !handed) {
            // submit() uses this code for a cancel seen while it waited for a free buffer; the
            // other errors come from the writer thread.
            if (handed.error() == std::errc::operation_canceled) {
                return stop(DownloadError::Cancelled{});
            }
            return stop(io_error("write", partial_, handed.error()));
        }
        // The old span now belongs to the writer thread, and filling it again could change bytes
        // not yet written, so the next slot is fetched.
        buffer_ = pipeline_.buffer();
        used_ = 0;
        // With 500 of 1000 bytes counted this is half of kTransferFraction; the rest of the scale
        // is left for verification and later steps.
        float fraction = kTransferFraction *
                         (static_cast<float>(count_) / static_cast<float>(spec_.expected_size));
        // Written as a negation so that NaN, which fails every ordered comparison, becomes 0 too.
        if (!(fraction >= 0.0F)) {
            fraction = 0.0F;
        }
        progress_(std::min(fraction, kTransferFraction),
                  fmt::format("Downloading {}", spec_.label));
        if (cancel_.load(std::memory_order_relaxed) != 0) {
            return stop(DownloadError::Cancelled{});
        }
        return true;
    }

    const DownloadSpec& spec_;
    std::filesystem::path partial_;
    // The length of the partial file at the start, 0 when nothing is kept; it takes effect only if
    // the server answers 206.
    std::uint64_t offset_;
    const std::atomic<std::uint8_t>& cancel_;
    const ProgressSink& progress_;
    std::optional<base::UniqueFd> fd_;  // declared before the pipeline: closed after it stops
    ChunkPipeline pipeline_;
    std::span<std::byte> buffer_;
    std::size_t used_ = 0;
    std::uint64_t count_ = 0;
    // Once set, finish() returns a failure and does not report success.
    std::optional<DownloadError> failure_;
};

// Fetches the rest of the archive into the partial file, which is complete
// and synced once this succeeds.
std::expected<void, DownloadError> transfer(const DownloadSpec& spec,
                                            const std::filesystem::path& partial,
                                            std::uint64_t offset,
                                            const std::atomic<std::uint8_t>& cancel,
                                            const ProgressSink& progress,
                                            const DownloadOptions& options) {
    http::Request request;
    request.url = spec.url;
    // Asks for the bytes unencoded: a compressed body would not match the expected size, the
    // resume offset or the digest, which all refer to the archive itself.
    request.headers.push_back({"Accept-Encoding", "identity"});
    if (offset > 0) {
        // The range is open-ended: 400 kept bytes give "bytes=400-", and since positions count
        // from 0 this asks for the first byte not yet held.
        request.headers.push_back({"Range", fmt::format("bytes={}-", offset)});
    }
    request.connect_timeout = kHttpTimeout;
    request.stall_limit = options.stall_limit;
    PartialFileWriter writer(spec, partial, offset, cancel, progress);
    const std::expected<http::Response, http::Error> result = http::get(request, writer);
    // Called after a failed request too, because finish() also decides whether the partial file is
    // kept.
    return writer.finish(result);
}

// The first half of verification: the file's size.
std::expected<void, DownloadError> check_size(const std::filesystem::path& path,
                                              const DownloadSpec& spec) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::unexpected(io_error("read the size of", path, ec));
    }
    if (size != spec.expected_size) {
        return std::unexpected(DownloadError::SizeMismatch{spec.label, size, spec.expected_size});
    }
    return {};
}

// The second half: the digest of the file as read back.
std::expected<void, DownloadError> check_digest(std::expected<std::string, base::FsError> digest,
                                                const DownloadSpec& spec) {
    if (!digest) {
        return std::unexpected(DownloadError::io(digest.error()));
    }
    // Lengths are compared first, so an expected digest that is cut short cannot match. Case is
    // ignored because the catalogue may use either, while the computed digest is lower-case.
    if (digest->size() != spec.sha256.size() ||
        !base::equals_ignore_ascii_case(*digest, spec.sha256)) {
        return std::unexpected(
            DownloadError::HashMismatch{spec.label, std::move(*digest), spec.sha256});
    }
    return {};
}

}  // namespace

std::expected<std::uint64_t, std::error_code> volume_free_bytes(
    const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        return std::unexpected(last_error());
    }
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4,096,000. A product that does not fit becomes kMaxBytes.
    return base::checked_mul(std::uint64_t{info.f_bavail}, std::uint64_t{info.f_frsize},
                             "free bytes")
        .value_or(kMaxBytes);
}

std::filesystem::path partial_path(const std::filesystem::path& target) {
    return base::part_path(target);
}

std::expected<void, DownloadError> download_verified(const DownloadSpec& spec,
                                                     const std::filesystem::path& target,
                                                     const std::atomic<std::uint8_t>& cancel,
                                                     const ProgressSink& progress,
                                                     const DownloadOptions& options) {
    // A bare file name has no parent path, and an empty path would not work for creating the
    // folder or querying its space.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return std::unexpected(io_error("create folder", folder, ec));
    }
    const std::filesystem::path partial = partial_path(target);
    if (cancel.load(std::memory_order_relaxed) != 0) {
        remove_ignoring_errors(partial);
        return std::unexpected(DownloadError::Cancelled{});
    }

    std::uint64_t offset = 0;
    const std::uintmax_t partial_size = std::filesystem::file_size(partial, ec);
    // A size that cannot be read, as when there is no partial file, leaves the offset at 0. A file
    // longer than expected cannot be resumed and is removed; one of exactly the expected size
    // counts as fully fetched.
    if (!ec) {
        if (partial_size > spec.expected_size) {
            std::filesystem::remove(partial, ec);
            if (ec) {
                return std::unexpected(io_error("remove", partial, ec));
            }
        } else {
            offset = partial_size;
        }
    }

    // The subtraction cannot wrap, as offset is at most expected_size here. With 1000 bytes
    // expected and 400 kept, 600 plus the margin must be free.
    const std::uint64_t needed = saturating_add(spec.expected_size - offset, kFreeSpaceMargin);
    const std::expected<std::uint64_t, std::error_code> available = options.free_space(folder);
    if (!available) {
        return std::unexpected(io_error("query free space of", folder, available.error()));
    }
    if (*available < needed) {
        return std::unexpected(DownloadError::InsufficientSpace{spec.label, needed, *available});
    }

    // Skipped when all the bytes are already there, since a range starting at the end of the
    // archive has nothing to return; verification still runs.
    if (offset < spec.expected_size) {
        VELMORA_TRY_VOID(transfer(spec, partial, offset, cancel, progress, options));
    }
    // What is verified is the file on disk, read back, never the bytes as
    // they arrived.
    std::expected<void, DownloadError> verified = verify_archive(partial, spec);
    if (!verified) {
        // Without the removal the next attempt would find the same bad bytes, resume from them or
        // skip the transfer, and fail again.
        remove_ignoring_errors(partial);
        return verified;
    }
    progress(kVerifiedFraction, fmt::format("Verified {}", spec.label));
    // The target is touched only here, after verification, so an existing file stays in place
    // through every earlier failure. If the rename fails, the verified partial file remains and
    // the next attempt need not fetch it again.
    if (auto replaced = replace_file(partial, target); !replaced) {
        return std::unexpected(DownloadError::io(replaced.error()));
    }
    return {};
}

std::expected<void, DownloadError> verify_archive(const std::filesystem::path& path,
                                                  const DownloadSpec& spec) {
    // The size comes first because it is cheap to read and spares hashing a file of the wrong
    // length.
    VELMORA_TRY_VOID(check_size(path, spec));
    return check_digest(base::hash_file_hex(path, base::HashAlgorithm::Sha256), spec);
}

std::expected<void, base::FsError> replace_file(const std::filesystem::path& from,
                                                const std::filesystem::path& to) {
    // rename() replaces an existing `to` in one step, so a reader finds either the old file or the
    // new one. Both paths must be on the same file system, or it fails.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(base::FsError{base::FsOp::Rename, from, to, last_error()});
    }
    return {};
}

}  // namespace velmora::download
