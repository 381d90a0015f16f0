#pragma once

// Our own ZIP reader over zlib: the central directory held in memory, each
// entry opened by its index and read in chunks, stored or raw-deflated, with
// its CRC-32 checked once the last byte has been read.
//
// Archives are outside data. The reader never names an output path: callers
// choose where entry bytes go. An entry may not inflate past its declared
// uncompressed size.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/error.hpp"
#include "velmora/base/unique_fd.hpp"

struct z_stream_s;

namespace velmora::archive {

enum class ZipErrorKind : std::uint8_t {
    Other,        // unsupported features, reading the archive file failed
    InvalidData,  // the bytes are not what the archive says they are
};

// A failure of the reader; `message` is the whole text:
//   "invalid Zip archive: {detail}"                              (invalid data)
//   "unsupported Zip archive: Multi-disk archives not supported" (other)
//   "unsupported Zip archive: Password required to decrypt file" (other)
//   "unsupported Zip archive: Compression method not supported"  (other)
//   "Invalid checksum"                                           (invalid data)
//   "entry exceeds its declared size"                            (invalid data)
//   "read archive: {the system's text}"                          (other)
struct ZipError : base::ErrorTag {
    ZipErrorKind kind = ZipErrorKind::Other;
    std::string message;

    static ZipError of(ZipErrorKind kind, std::string message);
    static ZipError invalid(std::string_view detail);      // "invalid Zip archive: {detail}"
    static ZipError unsupported(std::string_view detail);  // "unsupported Zip archive: {detail}"

    std::string display() const { return message; }
    friend bool operator==(const ZipError&, const ZipError&) = default;
};

// One central-directory entry.
struct ZipEntry {
    std::size_t index = 0;     // position in the central directory
    std::string raw_name;      // the stored bytes
    std::string name;          // UTF-8: as stored with flag bit 11, else from code page 437
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint16_t flags = 0;   // general-purpose bits (bit 0 encrypted, bit 11 UTF-8)
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint8_t made_by_host = 0;  // high byte of "version made by": 0 MS-DOS, 3 Unix
    std::uint32_t external_attributes = 0;

    // The name ends in "/" or "\".
    bool is_directory() const;
    // Made on Unix with (mode & 0o120000) == 0o120000, mode being the high
    // 16 bits of the external attributes; never for other hosts.
    bool is_symlink() const;

    friend bool operator==(const ZipEntry&, const ZipEntry&) = default;
};

// The bytes a reader reads from: a file or a string in memory.
class ZipSource;

// The decompressed bytes of one entry, read front to back.
class ZipEntryReader {
  public:
    ZipEntryReader(ZipEntryReader&&) noexcept;
    ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
    ~ZipEntryReader();

    const ZipEntry& entry() const { return entry_; }

    // Fills the front of `out` with the next bytes and answers how many; 0
    // ends the entry, after its CRC-32 matched ("Invalid checksum" else). More
    // bytes than the declared uncompressed size fail at once ("entry exceeds
    // its declared size"), before they are handed out. `out` must not be
    // empty.
    [[nodiscard]] std::expected<std::size_t, ZipError> read(std::span<char> out);

  private:
    friend class ZipReader;
    ZipEntryReader(std::shared_ptr<const ZipSource> source, ZipEntry entry,
                   std::uint64_t data_offset);

    [[nodiscard]] std::expected<std::size_t, ZipError> read_stored(std::span<char> out);
    [[nodiscard]] std::expected<std::size_t, ZipError> read_deflated(std::span<char> out);
    [[nodiscard]] std::expected<std::size_t, ZipError> finish();

    std::shared_ptr<const ZipSource> source_;
    ZipEntry entry_;
    std::uint64_t next_offset_ = 0;      // of the compressed bytes still to read
    std::uint64_t remaining_input_ = 0;  // compressed bytes still to read
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    bool ended_ = false;  // the deflate stream reached its end
    bool checked_ = false;
    struct EndInflate {
        void operator()(z_stream_s* stream) const;
    };
    std::unique_ptr<z_stream_s, EndInflate> stream_;
    std::vector<unsigned char> input_;
};

class ZipReader {
  public:
    // Reads the end record (found in the last 65,557 bytes; a comment may
    // follow it), the ZIP64 locator and end record when present, and the
    // whole central directory. Multi-disk archives are refused. The reader
    // takes over the file's descriptor.
    [[nodiscard]] static std::expected<ZipReader, ZipError> read(base::UniqueFd&& file);
    [[nodiscard]] static std::expected<ZipReader, ZipError> read(std::string bytes);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    // In central-directory order.
    const std::vector<ZipEntry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

    // The entry at `index` ("invalid Zip archive: no entry at index {n}").
    [[nodiscard]] std::expected<ZipEntry, ZipError> entry(std::size_t index) const;

    // Reads the entry's local header and opens its data. Refused: an
    // encrypted entry (flag bit 0), a method other than 0 and 8, a local
    // header that is missing or reaches past the archive, data past the
    // archive's end. The reader may be used after this object is gone.
    [[nodiscard]] std::expected<ZipEntryReader, ZipError> open(std::size_t index) const;

  private:
    explicit ZipReader(std::shared_ptr<const ZipSource> source);
    [[nodiscard]] std::expected<void, ZipError> read_directory();

    std::shared_ptr<const ZipSource> source_;
    std::vector<ZipEntry> entries_;
};

}  // namespace velmora::archive
