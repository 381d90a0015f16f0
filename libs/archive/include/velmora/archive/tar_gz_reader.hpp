#pragma once

// Our own reader of gzip-compressed tar archives over zlib: the file is read
// through a 32 KiB buffer and only its first gzip member is decoded (bytes
// after it are never looked at). Entries come front to back: 512-byte
// headers with their checksum checked, the ustar prefix joined to the name,
// pax `x` records (path, size) and GNU `L` long names applied to the entry
// that follows, `g` headers ignored; two zero blocks end the archive, and
// the rest of the member is then inflated to its trailer, whose CRC-32 and
// length must match what was inflated: the end is reported only for a whole,
// undamaged member.
//
// Archives are outside data. The reader never names an output path and
// hands out every other entry type as it is, for the caller to pass over.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/base/error.hpp"
#include "velmora/base/unique_fd.hpp"

struct z_stream_s;

namespace velmora::archive {

enum class TarErrorKind : std::uint8_t {
    Other,        // reading the archive file failed
    InvalidData,  // the bytes are no gzip-tar archive
};

// A failure of the reader; `message` is the whole text:
//   "invalid gzip stream: {zlib's text}"          (invalid data)
//   "gzip CRC mismatch", "gzip size mismatch"      (invalid data: the trailer)
//   "invalid tar archive: {detail}"               (invalid data)
//   "tar entry path is not valid UTF-8"           (invalid data)
//   "read archive: {the system's text}"           (other)
struct TarError : base::ErrorTag {
    TarErrorKind kind = TarErrorKind::Other;
    std::string message;

    std::string display() const { return message; }
    friend bool operator==(const TarError&, const TarError&) = default;
};

// One entry's header, after pax and GNU long-name records were applied.
struct TarEntry {
    std::string path;  // UTF-8
    char type = '0';   // the header's type byte
    std::uint64_t size = 0;

    // Type '0' or NUL.
    bool is_regular_file() const { return type == '0' || type == '\0'; }
    friend bool operator==(const TarEntry&, const TarEntry&) = default;
};

class TarGzReader {
  public:
    // Reading buffer of the compressed file.
    static constexpr std::size_t kInputBytes = 32'768;

    // The reader takes over the file's descriptor; nothing is read yet.
    [[nodiscard]] static std::expected<TarGzReader, TarError> open(base::UniqueFd&& file);

    TarGzReader(TarGzReader&&) noexcept;
    TarGzReader& operator=(TarGzReader&&) noexcept;
    ~TarGzReader();

    // The next entry's header, skipping what is left of the current entry's
    // data; none after the end of the archive, once the gzip trailer has
    // been checked.
    [[nodiscard]] std::expected<std::optional<TarEntry>, TarError> next();

    // Fills the front of `out` with the current entry's next bytes and
    // answers how many; 0 ends the entry. `out` must not be empty.
    [[nodiscard]] std::expected<std::size_t, TarError> read(std::span<char> out);

  private:
    explicit TarGzReader(base::UniqueFd&& file);

    // Decompressed bytes into `out`, as many as are there up to its size;
    // fewer only at the end of the gzip member.
    [[nodiscard]] std::expected<std::size_t, TarError> inflate_some(std::span<char> out);
    [[nodiscard]] std::expected<void, TarError> read_exact(std::span<char> out);
    [[nodiscard]] std::expected<void, TarError> skip(std::uint64_t bytes);
    [[nodiscard]] std::expected<std::string, TarError> read_record_data(std::uint64_t size);
    // Inflates what follows the archive's end up to the member's trailer,
    // which zlib checks.
    [[nodiscard]] std::expected<void, TarError> finish_member();

    base::UniqueFd file_;
    struct EndInflate {
        void operator()(z_stream_s* stream) const;
    };
    std::unique_ptr<z_stream_s, EndInflate> stream_;
    std::vector<unsigned char> input_;
    bool input_ended_ = false;   // the file has no more bytes
    bool member_ended_ = false;  // the first gzip member is decoded
    bool archive_ended_ = false;
    std::uint64_t entry_left_ = 0;     // data bytes of the current entry still unread
    std::uint64_t entry_padding_ = 0;  // zero bytes after them up to the next block
};

}  // namespace velmora::archive
