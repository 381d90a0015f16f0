#pragma once

// The download unit: verified, resumable archive downloads (this header; the body written on a
// thread of the download's own while it arrives, then the file on disk read back and verified),
// and the editor's one HTTP client (`download::http`, http.hpp, over libcurl) with its
// transport rules: https, plain http only to a loopback host, each redirect hop checked.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <system_error>

#include "velmora/base/fs.hpp"
#include "velmora/download/error.hpp"
#include "velmora/download/progress.hpp"
#include "velmora/download/spec.hpp"

namespace velmora::download {

// One buffer of this size per transfer and per verification.
inline constexpr std::size_t kChunkBytes = 262'144;
// Added to the bytes still to fetch when the free space is checked.
inline constexpr std::uint64_t kFreeSpaceMargin = 67'108'864;
// The connection time-out, and the stall limit of a transfer (less than one
// byte per second for this long).
inline constexpr std::chrono::seconds kHttpTimeout{30};
// The share of the progress bar the transfer fills; verification reports at
// kVerifiedFraction.
inline constexpr float kTransferFraction = 0.9F;
inline constexpr float kVerifiedFraction = 0.95F;

// The bytes free to an unprivileged user on the volume holding `folder`.
using FreeSpaceQuery = std::function<std::expected<std::uint64_t, std::error_code>(
    const std::filesystem::path& folder)>;
[[nodiscard]] std::expected<std::uint64_t, std::error_code> volume_free_bytes(
    const std::filesystem::path& folder);

struct DownloadOptions {
    std::chrono::seconds stall_limit = kHttpTimeout;  // shorter only in tests
    FreeSpaceQuery free_space = volume_free_bytes;
};

// Where the download of `target` grows: the same path with ".part" appended
// to its file name ("dir/x.archive" -> "dir/x.archive.part"; "dir/" ->
// "dir/.part"). Touches no file.
std::filesystem::path partial_path(const std::filesystem::path& target);

// Fetches spec.url into partial_path(target), resuming from what the partial
// file holds, and moves it to `target` once its size and SHA-256 match the
// spec. A thread of the call's own writes the chunks received while the next
// ones arrive; once the file is complete and synced, verify_archive reads it
// back, so what is checked is what landed on disk. On the way:
// - `cancel` (the job lane's cancel counter, non-zero when set) is read before
//   anything else, once the response has started and after every chunk, and
//   polled while the transfer waits for data; a cancel deletes the partial
//   file and fails with Cancelled;
// - the volume must hold the bytes still to fetch plus kFreeSpaceMargin, even
//   when nothing is left to fetch;
// - `progress` gets 0.9 x received / expected_size with "Downloading {label}"
//   per chunk received (clamped to [0, 0.9]), then 0.95 with "Verified {label}".
// What each failure leaves of the partial file:
// - Http (refused URL, no connection, TLS, a status other than 2xx, a
//   Content-Range that does not start at the resume offset): unchanged;
// - Io during the transfer (broken or stalled body, disk error): kept, with
//   every byte received, for the next call to resume;
// - InsufficientSpace: kept;
// - SizeMismatch (a body announced or found longer than expected, checked per
//   chunk, or a file of another size), HashMismatch, Cancelled: deleted.
// An existing target is not consulted; it is replaced at the end.
[[nodiscard]] std::expected<void, DownloadError> download_verified(
    const DownloadSpec& spec, const std::filesystem::path& target,
    const std::atomic<std::uint8_t>& cancel, const ProgressSink& progress,
    const DownloadOptions& options = {});

// The size test (the digest is not computed when it fails), then the SHA-256
// test of the file at `path`: equal when the texts have the same length and
// match ignoring ASCII case; the expected text is not trimmed.
[[nodiscard]] std::expected<void, DownloadError> verify_archive(const std::filesystem::path& path,
                                                                const DownloadSpec& spec);

// Moves the finished file `from` over `to` in one rename, which replaces an
// existing regular file atomically; a folder at `to` makes it fail.
[[nodiscard]] std::expected<void, base::FsError> replace_file(const std::filesystem::path& from,
                                                              const std::filesystem::path& to);

}  // namespace velmora::download
