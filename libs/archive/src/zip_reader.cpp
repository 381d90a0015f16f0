/*
 * Parses the central directory of a Zip archive into a list of entries and opens single entries
 * for reading. Both read overloads wrap their input in a ZipSource and run read_directory, which
 * asks find_directory where the directory lies, checks that place against the archive's bounds and
 * decodes the records from one buffer. A reader is handed out only once the whole directory has
 * parsed. open goes back to the source for the entry's local header, because the start of the data
 * depends on lengths stored there. Fields are decoded through Cursor, whose overrun flag is
 * checked after a group of reads.
 */
#include "velmora/archive/zip_reader.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

#include "code_page_437.hpp"
#include "zip_source.hpp"

namespace velmora::archive {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

// These are the fixed parts only. Names, extra fields and comments of varying length follow the
// end, central and local records.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The end record and the longest comment it may carry.
constexpr std::size_t kEndSearch = kEndSize + 65'535;

constexpr std::uint16_t kFlagEncrypted = 1U << 0;
constexpr std::uint16_t kFlagUtf8 = 1U << 11;
constexpr std::uint8_t kHostUnix = 3;
// Serves as both mask and value in is_symlink. A regular file's mode 0100644 masked with it leaves
// 0100000, which is no match.
constexpr std::uint32_t kModeLink = 0120000;

// Little-endian fields of a byte range, read front to back. Reading past the
// end yields zeros and marks the cursor as overrun.
class Cursor {
  public:
    explicit Cursor(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    // At most 8 bytes.
    std::uint64_t take(std::size_t width) {
        // at_ never passes the size, so the subtraction cannot wrap, whereas at_ + width could.
        if (bytes_.size() - at_ < width) {
            overrun_ = true;
            // Moving to the end makes later reads of one byte or more fail too, and the flag is
            // never cleared, so callers may read a whole record and check overrun() once.
            at_ = bytes_.size();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            // The first byte is the lowest: 50 4b 05 06 gives 0x06054b50, the end signature. The
            // shift reaches 56 for the eighth byte, and a ninth would shift by the full width of
            // the type.
            value |= static_cast<std::uint64_t>(bytes_[at_ + i]) << (8 * i);
        }
        at_ += width;
        return value;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
    std::uint64_t u64() { return take(8); }

    std::span<const unsigned char> bytes(std::size_t count) {
        if (bytes_.size() - at_ < count) {
            overrun_ = true;
            at_ = bytes_.size();
            return {};
        }
        std::span<const unsigned char> out = bytes_.subspan(at_, count);
        at_ += count;
        return out;
    }

    bool overrun() const { return overrun_; }

  private:
    std::span<const unsigned char> bytes_;
    std::size_t at_ = 0;
    bool overrun_ = false;
};

std::uint32_t read_u32(std::span<const unsigned char> bytes, std::size_t at) {
    // subspan requires `at` to lie within the bytes, which the search loop below ensures by
    // leaving room for a whole record.
    return Cursor(bytes.subspan(at)).u32();
}

ZipError multi_disk() {
    return ZipError::unsupported("Multi-disk archives not supported");
}

// Where the central directory lies.
struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t end = 0;  // the first byte after it may reach: its end record
};

std::expected<Directory, ZipError> find_directory(const ZipSource& source) {
    const std::uint64_t size = source.size();
    if (size < kEndSize) {
        return std::unexpected(ZipError::invalid("no end of central directory record"));
    }
    // The record sits within the last kEndSearch bytes, so one read of the tail is enough and its
    // size stays small however large the archive is.
    const std::size_t tail_size =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSearch));
    const std::uint64_t tail_start = size - tail_size;
    std::vector<unsigned char> tail(tail_size);
    if (auto read = source.read_at(tail_start, tail); !read) {
        return std::unexpected(read.error());
    }
    // The last signature whose comment length reaches exactly to the end;
    // failing that, the last signature with room for a whole record.
    std::optional<std::size_t> found;
    std::optional<std::size_t> fallback;
    // The test runs before the decrement, so the body sees tail_size - kEndSize down to 0 and the
    // unsigned index never wraps inside it. With a tail of exactly 22 bytes the body runs once, at
    // 0.
    for (std::size_t at = tail_size - kEndSize + 1; at-- > 0;) {
        if (read_u32(tail, at) != kEndSignature) {
            continue;
        }
        if (!fallback) {
            fallback = at;
        }
        const std::size_t comment =
            Cursor(std::span<const unsigned char>(tail).subspan(at + 20)).u16();
        // A comment may itself contain the signature. In a 52-byte archive whose record at 0 has a
        // 30-byte comment, 0 + 22 + 30 fits exactly, while a signature at 30 is taken only if the
        // length read there is 0.
        if (at + kEndSize + comment == tail_size) {
            found = at;
            break;
        }
    }
    if (!found) {
        found = fallback;
    }
    if (!found) {
        return std::unexpected(ZipError::invalid("no end of central directory record"));
    }
    Cursor end(std::span<const unsigned char>(tail).subspan(*found + 4));
    const std::uint16_t disk = end.u16();
    const std::uint16_t directory_disk = end.u16();
    const std::uint16_t disk_entries = end.u16();
    Directory dir;
    dir.entries = end.u16();
    dir.size = end.u32();
    dir.offset = end.u32();
    // The position in the tail is turned into an offset in the archive, as the later bounds checks
    // and the locator's place are measured from the start.
    dir.end = tail_start + *found;
    // 0xFFFF in either disk field defers to the ZIP64 record, whose own disk fields are checked
    // further down.
    const bool disks_unknown = disk == 0xFFFF || directory_disk == 0xFFFF;
    if (!disks_unknown && (disk != 0 || directory_disk != 0 || disk_entries != dir.entries)) {
        return std::unexpected(multi_disk());
    }

    // ZIP64: the locator sits just before the end record.
    if (dir.end < kZip64LocatorSize) {
        // There is no room for a locator, so the 16-bit and 32-bit values stand.
        return dir;
    }
    std::array<unsigned char, kZip64LocatorSize> locator{};
    if (auto read = source.read_at(dir.end - kZip64LocatorSize, locator); !read) {
        return std::unexpected(read.error());
    }
    Cursor loc(locator);
    if (loc.u32() != kZip64LocatorSignature) {
        return dir;
    }
    const std::uint32_t end64_disk = loc.u32();
    const std::uint64_t end64_offset = loc.u64();
    const std::uint32_t disks = loc.u32();
    // A total of 0 disks is accepted as well as 1.
    if (end64_disk != 0 || disks > 1) {
        return std::unexpected(multi_disk());
    }
    const std::uint64_t locator_at = dir.end - kZip64LocatorSize;
    // The record must fit whole before the locator. With the locator at 100, an offset of 44
    // passes and 45 fails. The first test keeps the subtraction from wrapping.
    if (end64_offset > locator_at || locator_at - end64_offset < kZip64EndSize) {
        return std::unexpected(ZipError::invalid("ZIP64 end record out of range"));
    }
    std::array<unsigned char, kZip64EndSize> end64{};
    if (auto read = source.read_at(end64_offset, end64); !read) {
        return std::unexpected(read.error());
    }
    Cursor e(end64);
    if (e.u32() != kZip64EndSignature) {
        return std::unexpected(ZipError::invalid("no ZIP64 end of central directory record"));
    }
    e.u64();  // record size
    e.u16();  // made by
    e.u16();  // needed
    const std::uint32_t disk64 = e.u32();
    const std::uint32_t directory_disk64 = e.u32();
    const std::uint64_t disk_entries64 = e.u64();
    // All three values are replaced, whether or not the short ones were at their maximum.
    dir.entries = e.u64();
    dir.size = e.u64();
    dir.offset = e.u64();
    // The directory must now stop before the ZIP64 record, which lies ahead of the ordinary end
    // record.
    dir.end = end64_offset;
    if (disk64 != 0 || directory_disk64 != 0 || disk_entries64 != dir.entries) {
        return std::unexpected(multi_disk());
    }
    return dir;
}

// The ZIP64 extended-information field overrides the fields that read
// 0xFFFFFFFF (0xFFFF for the disk), in this order.
std::expected<void, ZipError> apply_zip64_extra(std::span<const unsigned char> extra,
                                                ZipEntry& entry, bool need_usize, bool need_csize,
                                                bool need_offset) {
    // An entry with no field at its maximum never has its extra bytes parsed, so malformed ones do
    // not make it fail.
    if (!need_usize && !need_csize && !need_offset) {
        return {};
    }
    Cursor fields(extra);
    while (true) {
        const std::uint16_t id = fields.u16();
        const std::uint16_t length = fields.u16();
        // Running out of fields before id 1 turns up ends the search. Each round consumes at least
        // the four header bytes or overruns, so the loop ends.
        if (fields.overrun()) {
            return std::unexpected(ZipError::invalid("missing ZIP64 extra field"));
        }
        std::span<const unsigned char> data = fields.bytes(length);
        if (fields.overrun()) {
            return std::unexpected(ZipError::invalid("truncated extra field"));
        }
        if (id != 0x0001) {
            continue;
        }
        Cursor zip64(data);
        // Only the values asked for are present, packed without gaps. If just the offset is
        // needed, it is the first 8 bytes of the data, so reading a size that was not asked for
        // would shift the rest.
        if (need_usize) {
            entry.uncompressed_size = zip64.u64();
        }
        if (need_csize) {
            entry.compressed_size = zip64.u64();
        }
        if (need_offset) {
            entry.local_header_offset = zip64.u64();
        }
        if (zip64.overrun()) {
            return std::unexpected(ZipError::invalid("truncated ZIP64 extra field"));
        }
        return {};
    }
}

}  // namespace

ZipError ZipError::of(ZipErrorKind kind, std::string message) {
    ZipError error;
    error.kind = kind;
    error.message = std::move(message);
    return error;
}

ZipError ZipError::invalid(std::string_view detail) {
    return of(ZipErrorKind::InvalidData, fmt::format("invalid Zip archive: {}", detail));
}

ZipError ZipError::unsupported(std::string_view detail) {
    // Well-formed archives that use a feature this reader lacks get the kind Other, which lets
    // callers tell them from damaged ones.
    return of(ZipErrorKind::Other, fmt::format("unsupported Zip archive: {}", detail));
}

bool ZipEntry::is_directory() const {
    // The decoded name decides, and a backslash counts as well as a slash. The empty test must
    // come first because back() needs at least one character.
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool ZipEntry::is_symlink() const {
    // Unix hosts keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, which is
    // 0120777, a link. For other hosts the same bits mean nothing here, hence the host test.
    const std::uint32_t mode = external_attributes >> 16;
    return made_by_host == kHostUnix && (mode & kModeLink) == kModeLink;
}

ZipReader::ZipReader(std::shared_ptr<const ZipSource> source) : source_(std::move(source)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

std::expected<ZipReader, ZipError> ZipReader::read(base::UniqueFd&& file) {
    auto source = ZipSource::from_file(std::move(file));
    if (!source) {
        return std::unexpected(std::move(source.error()));
    }
    ZipReader reader(std::move(*source));
    if (auto read = reader.read_directory(); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return reader;
}

std::expected<ZipReader, ZipError> ZipReader::read(std::string bytes) {
    ZipReader reader(ZipSource::from_bytes(std::move(bytes)));
    if (auto read = reader.read_directory(); !read) {
        return std::unexpected(std::move(read.error()));
    }
    return reader;
}

std::expected<void, ZipError> ZipReader::read_directory() {
    auto found = find_directory(*source_);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    const Directory& dir = *found;
    // Offset and size may be any 64-bit values in a ZIP64 archive, so they are compared by
    // subtraction instead of being added. A gap between the directory and its end record is
    // allowed.
    if (dir.offset > dir.end || dir.size > dir.end - dir.offset) {
        return std::unexpected(ZipError::invalid("truncated central directory"));
    }
    // Each entry takes at least 46 bytes, so a directory of 100 bytes can hold 2 at most. This
    // bounds the reserve and the loop below by the real size of the archive.
    if (dir.entries > dir.size / kCentralSize) {
        return std::unexpected(ZipError::invalid("truncated central directory"));
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(dir.size));
    if (auto read = source_->read_at(dir.offset, bytes); !read) {
        return std::unexpected(read.error());
    }
    Cursor cursor(bytes);
    entries_.reserve(static_cast<std::size_t>(dir.entries));
    for (std::uint64_t i = 0; i < dir.entries; ++i) {
        ZipEntry entry;
        entry.index = static_cast<std::size_t>(i);
        const std::uint32_t signature = cursor.u32();
        const std::uint16_t made_by = cursor.u16();
        cursor.u16();  // version needed
        entry.flags = cursor.u16();
        entry.method = cursor.u16();
        cursor.u32();  // time and date
        entry.crc32 = cursor.u32();
        entry.compressed_size = cursor.u32();
        entry.uncompressed_size = cursor.u32();
        const std::uint16_t name_length = cursor.u16();
        const std::uint16_t extra_length = cursor.u16();
        const std::uint16_t comment_length = cursor.u16();
        cursor.u16();  // disk
        cursor.u16();  // internal attributes
        entry.external_attributes = cursor.u32();
        entry.local_header_offset = cursor.u32();
        // Both spans point into `bytes`, so they hold only while that buffer lives. The name is
        // copied into the entry below.
        std::span<const unsigned char> name = cursor.bytes(name_length);
        std::span<const unsigned char> extra = cursor.bytes(extra_length);
        cursor.bytes(comment_length);
        // Checked before the signature, so a record cut short is reported as truncation and not as
        // a bad signature read as zero.
        if (cursor.overrun()) {
            return std::unexpected(ZipError::invalid("truncated central directory"));
        }
        if (signature != kCentralSignature) {
            return std::unexpected(ZipError::invalid("bad central directory entry signature"));
        }
        // The upper byte names the host system: 0x031E gives 3, which is kHostUnix.
        entry.made_by_host = static_cast<std::uint8_t>(made_by >> 8);
        entry.raw_name.assign(name.begin(), name.end());
        entry.name =
            (entry.flags & kFlagUtf8) != 0 ? entry.raw_name : decode_code_page_437(entry.raw_name);
        constexpr std::uint32_t wide = 0xFFFFFFFF;
        // The three comparisons are made before the call, on the 32-bit values, and the call then
        // overwrites those fields in `entry`.
        if (auto zip64 =
                apply_zip64_extra(extra, entry, entry.uncompressed_size == wide,
                                  entry.compressed_size == wide, entry.local_header_offset == wide);
            !zip64) {
            return std::unexpected(std::move(zip64.error()));
        }
        entries_.push_back(std::move(entry));
    }
    return {};
}

std::expected<ZipEntry, ZipError> ZipReader::entry(std::size_t index) const {
    if (index >= entries_.size()) {
        return std::unexpected(ZipError::invalid(fmt::format("no entry at index {}", index)));
    }
    return entries_[index];
}

std::expected<ZipEntryReader, ZipError> ZipReader::open(std::size_t index) const {
    auto found = entry(index);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    const ZipEntry& e = *found;
    std::array<unsigned char, kLocalSize> header{};
    if (auto read = source_->read_at(e.local_header_offset, header); !read) {
        return std::unexpected(ZipError::invalid("local file header out of range"));
    }
    Cursor local(header);
    if (local.u32() != kLocalSignature) {
        return std::unexpected(ZipError::invalid("bad local file header signature"));
    }
    local.u16();  // version needed
    const std::uint16_t local_flags = local.u16();
    // These 18 bytes follow the 8 already read and bring the cursor to 26, where the two lengths
    // fill the header up to 30.
    local.bytes(18);  // method, time, date, CRC-32 and sizes: the directory's count
    const std::uint16_t name_length = local.u16();
    const std::uint16_t extra_length = local.u16();
    // The flag in either header is enough to refuse the entry.
    if (((e.flags | local_flags) & kFlagEncrypted) != 0) {
        return std::unexpected(ZipError::unsupported("Password required to decrypt file"));
    }
    // 0 is stored and 8 is deflate.
    if (e.method != 0 && e.method != 8) {
        return std::unexpected(ZipError::unsupported("Compression method not supported"));
    }
    // The local name and extra lengths are used because they may differ from the directory's. A
    // header at 0 with a 5-byte name and no extra field puts the data at 35. The header was just
    // read from inside the source, so the sum cannot wrap.
    const std::uint64_t data_offset =
        e.local_header_offset + kLocalSize + name_length + extra_length;
    if (data_offset > source_->size() || e.compressed_size > source_->size() - data_offset) {
        return std::unexpected(ZipError::invalid("entry data out of range"));
    }
    return ZipEntryReader(source_, e, data_offset);
}

}  // namespace velmora::archive
