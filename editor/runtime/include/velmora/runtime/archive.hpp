#pragma once

// Taking the native shared libraries out of a downloaded ONNX Runtime
// archive (ZIP or gzip-tar) and writing them, flattened, into a staging
// folder; and which of them is the entry library the engine loads.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/base/error.hpp"
#include "velmora/download/download.hpp"

namespace velmora::runtime::archive {

enum class IoErrorKind : std::uint8_t { NotFound, InvalidInput, InvalidData, Interrupted, Other };

// A failed extraction step; file-system and archive-reader failures keep
// their own text.
struct IoError : base::ErrorTag {
    IoErrorKind kind = IoErrorKind::Other;
    std::string message;

    std::string display() const { return message; }
    friend bool operator==(const IoError&, const IoError&) = default;
};

class ArchiveKind {
  public:
    enum Value : std::uint8_t { Zip, TarGz };

    constexpr ArchiveKind(Value value) : value_(value) {}  // NOLINT: a plain enumeration
    constexpr operator Value() const { return value_; }    // NOLINT

    // "zip" or "tar_gz", exactly; anything else is invalid input
    // ("unsupported runtime archive kind {text}").
    [[nodiscard]] static std::expected<ArchiveKind, IoError> parse(std::string_view text);

  private:
    Value value_;
};

// The last component of `path` (split on "/" and "\") when it names a
// native shared library (ending in ".dll", ".dylib" or ".so", or holding
// ".so." anywhere, compared in ASCII lower case); a view into `path`.
std::optional<std::string_view> native_library_name(std::string_view path);

// Whether the taken file `name` counts as the entry library `entry`: equal
// bytes, or for "libonnxruntime.dylib" any "libonnxruntime.*.dylib", for
// "libonnxruntime.so" any "libonnxruntime.so.*".
bool is_entry_library(std::string_view name, std::string_view entry);

// Library content is copied through a buffer of this size.
inline constexpr std::size_t kCopyBytes = 8192;

// Writes every native library of the archive directly into `staging`
// (created with its parents), named by its last path component; the first
// entry of a name wins. Passed over: folders, links and every tar entry
// that is no regular file, names holding ":". Each file goes to NAME with
// its last extension replaced by "part" (opened without following links),
// is synced, refused when empty ("runtime library `{name}` is empty") and
// renamed into place. A versioned entry library finally gets the second
// name staging/entry: a hard link, or a copy where the file system has
// none. `cancel` (set when non-zero) is checked before each ZIP
// entry is opened, after each tar header and after the last entry
// ("install cancelled"); without an entry library the answer is "ONNX
// Runtime entry library missing" (not found).
//
// Room: the staging folder's volume (as `free_space` answers) must hold
// what is written plus download::kFreeSpaceMargin, else "not enough disk
// space to install ONNX Runtime: need {} bytes, available {} bytes" (other)
// before anything more is inflated: for a ZIP the declared sizes of all the
// files it will write, before the first; for a gzip-tar stream, which
// declares a size only in each header, each file's before it is written.
// A failure while a file is written removes its ".part" file, and any
// failed or cancelled extraction empties `staging` before it returns, so no
// library of a broken archive (one whose gzip trailer fails its check after
// the library was moved into place) stays on the disk.
[[nodiscard]] std::expected<void, IoError> extract_libraries(
    const std::filesystem::path& archive, ArchiveKind kind, const std::filesystem::path& staging,
    std::string_view entry, const std::atomic<std::uint8_t>& cancel,
    const download::FreeSpaceQuery& free_space = download::volume_free_bytes);

}  // namespace velmora::runtime::archive
