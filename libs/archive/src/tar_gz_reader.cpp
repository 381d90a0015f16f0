/*
 * Turns a gzip-compressed tar stream into a sequence of entries on one forward pass. File bytes go
 * through input_ into zlib in inflate_some, and read_exact, skip and finish_member are built on
 * it. next() first discards what the previous entry left unread, then decodes 512-byte blocks
 * until one describes a real entry, and read() hands out that entry's data. The two share
 * entry_left_ and entry_padding_, which must match the position in the inflated stream, or the
 * next header would be read from the wrong place.
 */
#include "velmora/archive/tar_gz_reader.hpp"

#include <fmt/format.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <limits>
#include <string_view>
#include <system_error>

#include "velmora/base/unicode.hpp"

namespace velmora::archive {

namespace {

constexpr std::size_t kBlock = 512;
// Metadata records (pax, GNU long names) larger than this are refused.
constexpr std::uint64_t kMaxRecordBytes = 1 << 20;

using Block = std::array<char, kBlock>;

// The leading empty braces initialise the base::ErrorTag base, which comes first in the aggregate.
TarError invalid_tar(std::string_view detail) {
    return TarError{{}, TarErrorKind::InvalidData, fmt::format("invalid tar archive: {}", detail)};
}

TarError invalid_gzip(std::string_view detail) {
    return TarError{{}, TarErrorKind::InvalidData, fmt::format("invalid gzip stream: {}", detail)};
}

// zlib checks the member's trailer as it reaches it: the CRC-32 and the
// length (ISIZE) of everything inflated.
TarError inflate_failure(const char* message) {
    // zlib may leave its message null, and a string_view must not be built from a null pointer.
    const std::string_view text = message != nullptr ? message : "corrupt data";
    if (text == "incorrect data check") {
        return TarError{{}, TarErrorKind::InvalidData, "gzip CRC mismatch"};
    }
    if (text == "incorrect length check") {
        return TarError{{}, TarErrorKind::InvalidData, "gzip size mismatch"};
    }
    return invalid_gzip(text);
}

// A field that fills its whole width has no NUL; find then gives npos and the full width is kept.
// The view points into the block and must not outlive it.
std::string_view field(const Block& block, std::size_t offset, std::size_t size) {
    const std::string_view raw(block.data() + offset, size);
    return raw.substr(0, raw.find('\0'));
}

// An octal number, padded with blanks or NULs, or a GNU base-256 number.
std::optional<std::uint64_t> number(const Block& block, std::size_t offset, std::size_t size) {
    // The top bit of the first byte marks base-256: big-endian binary with the next bit as its
    // sign, so six value bits remain in that byte. A field ending in 0x01 0x00 with only 0x80
    // before it gives 256.
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data() + offset);
    if ((bytes[0] & 0x80U) != 0) {
        if ((bytes[0] & 0x40U) != 0) {
            return std::nullopt;  // negative
        }
        std::uint64_t value = bytes[0] & 0x3FU;
        for (std::size_t i = 1; i < size; ++i) {
            // Shifting left by 8 would lose set bits once the top byte is in use, so a number that
            // does not fit 64 bits is refused rather than wrapped.
            if (value > (std::numeric_limits<std::uint64_t>::max() >> 8)) {
                return std::nullopt;
            }
            value = (value << 8) | bytes[i];
        }
        return value;
    }
    std::string_view text(block.data() + offset, size);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    // A field of only blanks and NULs counts as zero, not as an error.
    if (text.empty()) {
        return 0;
    }
    std::uint64_t value = 0;
    // The whole trimmed text must be octal digits: "00000001750" gives 1000, while a digit 8, an
    // inner blank or an overflow gives nullopt.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The sum is taken over unsigned bytes, with the eight bytes of the checksum field itself (148 to
// 155) counted as blanks. An all-zero block sums to 8 * 32 = 256 but stores 0, so next() has to
// test for zero blocks before it calls this.
bool checksum_matches(const Block& block) {
    const auto stored = number(block, 148, 8);
    if (!stored) {
        return false;
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        sum += (i >= 148 && i < 156) ? static_cast<unsigned char>(' ')
                                     : static_cast<unsigned char>(block[i]);
    }
    return sum == *stored;
}

bool all_zero(const Block& block) {
    return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

// The outer modulo turns a full block of padding into none: 1000 bytes need 512 - 488 = 24, and
// 1024 bytes need 0.
std::uint64_t padding_of(std::uint64_t size) {
    return (kBlock - size % kBlock) % kBlock;
}

// Overrides collected from metadata records; an unset member leaves the entry's own header value
// in force.
struct PaxValues {
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;
};

// "LENGTH KEY=VALUE\n" records, LENGTH counting the whole record.
std::expected<PaxValues, TarError> parse_pax(std::string_view data) {
    PaxValues values;
    while (!data.empty()) {
        const std::size_t blank = data.find(' ');
        std::uint64_t length = 0;
        if (blank == std::string_view::npos) {
            return std::unexpected(invalid_tar("malformed pax record"));
        }
        const auto [end, ec] = std::from_chars(data.data(), data.data() + blank, length);
        // The tests run in this order so that data[length - 1] is read only once length is known
        // to lie inside data. Requiring length > blank + 1 also keeps length - blank - 2 below
        // from wrapping.
        if (ec != std::errc{} || end != data.data() + blank || length <= blank + 1 ||
            length > data.size() || data[length - 1] != '\n') {
            return std::unexpected(invalid_tar("malformed pax record"));
        }
        // For "16 path=a/b.txt\n" blank is 2 and length 16, so the record is the 12 characters
        // "path=a/b.txt", without the newline.
        const std::string_view record = data.substr(blank + 1, length - blank - 2);
        data.remove_prefix(length);
        // Only the first "=" separates, so a value may contain more of them. Keys other than path
        // and size are passed over, and a repeated key keeps its last value.
        const std::size_t equals = record.find('=');
        if (equals == std::string_view::npos) {
            return std::unexpected(invalid_tar("malformed pax record"));
        }
        const std::string_view key = record.substr(0, equals);
        const std::string_view value = record.substr(equals + 1);
        if (key == "path") {
            values.path = std::string(value);
        } else if (key == "size") {
            std::uint64_t size = 0;
            const auto [vend, vec] =
                std::from_chars(value.data(), value.data() + value.size(), size);
            if (vec != std::errc{} || vend != value.data() + value.size()) {
                return std::unexpected(invalid_tar("malformed pax size"));
            }
            values.size = size;
        }
    }
    return values;
}

}  // namespace

// inflateEnd releases the state zlib allocated inside the stream; the z_stream itself came from
// new and is deleted after that.
void TarGzReader::EndInflate::operator()(z_stream_s* stream) const {
    ::inflateEnd(stream);
    delete stream;
}

// The zeroed z_stream makes zlib use its default allocators, and its avail_in of 0 makes the first
// inflate_some read from the file.
TarGzReader::TarGzReader(base::UniqueFd&& file)
    : file_(std::move(file)), stream_(new z_stream_s{}), input_(kInputBytes) {}

// Moving is sound because zlib's state points back at its z_stream: that lives on the heap and
// keeps its address, as does the buffer of input_ that next_in points into.
TarGzReader::TarGzReader(TarGzReader&&) noexcept = default;
TarGzReader& TarGzReader::operator=(TarGzReader&&) noexcept = default;
TarGzReader::~TarGzReader() = default;

std::expected<TarGzReader, TarError> TarGzReader::open(base::UniqueFd&& file) {
    TarGzReader reader(std::move(file));
    // 15 window bits plus 16: the gzip wrapper only.
    if (::inflateInit2(reader.stream_.get(), 15 + 16) != Z_OK) {
        // inflateEnd on a stream that failed to initialise is harmless.
        return std::unexpected(invalid_gzip("cannot start the decoder"));
    }
    return reader;
}

std::expected<std::size_t, TarError> TarGzReader::inflate_some(std::span<char> out) {
    z_stream_s& zs = *stream_;
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    while (zs.avail_out > 0 && !member_ended_) {
        // The file is read only when zlib has used up its input, since a refill overwrites input_
        // from the start.
        if (zs.avail_in == 0) {
            if (input_ended_) {
                return std::unexpected(invalid_gzip("unexpected end of file"));
            }
            ssize_t n = 0;
            do {
                n = ::read(file_.get(), input_.data(), input_.size());
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                return std::unexpected(TarError{
                    {},
                    TarErrorKind::Other,
                    fmt::format("read archive: {}",
                                std::error_code(errno, std::generic_category()).message())});
            }
            if (n == 0) {
                // Going round again reaches the check above, which reports the truncation: the
                // loop runs only while the member is unfinished, so a file that ends here, even an
                // empty one, is cut short.
                input_ended_ = true;
                continue;
            }
            zs.next_in = input_.data();
            zs.avail_in = static_cast<uInt>(n);
        }
        const int rc = ::inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // Z_BUF_ERROR only means that no progress was possible with the buffers given, so the
            // loop goes on and refills the input.
            member_ended_ = true;  // a second member is never decoded
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return std::unexpected(inflate_failure(zs.msg));
        }
    }
    return out.size() - zs.avail_out;
}

std::expected<void, TarError> TarGzReader::read_exact(std::span<char> out) {
    auto got = inflate_some(out);
    if (!got) {
        return std::unexpected(std::move(got.error()));
    }
    // A short count means that the gzip member ended properly but the tar data inside it did not,
    // which is a different failure from a truncated gzip file.
    if (*got != out.size()) {
        return std::unexpected(invalid_tar("unexpected end of archive"));
    }
    return {};
}

// Compressed data cannot be seeked, so skipped bytes are inflated into a scratch buffer: 10,000
// bytes take one round of 8192 and one of 1808.
std::expected<void, TarError> TarGzReader::skip(std::uint64_t bytes) {
    std::array<char, 8192> sink{};
    while (bytes > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, sink.size()));
        if (auto done = read_exact(std::span(sink).first(n)); !done) {
            return done;
        }
        bytes -= n;
    }
    return {};
}

// Filling the last output buffer does not mean that zlib has reached the trailer, so inflating
// goes on, with the output dropped, until it reports the member's end.
std::expected<void, TarError> TarGzReader::finish_member() {
    std::array<char, 8192> sink{};
    while (!member_ended_) {
        if (auto got = inflate_some(sink); !got) {
            return std::unexpected(std::move(got.error()));
        }
    }
    return {};
}

std::expected<std::string, TarError> TarGzReader::read_record_data(std::uint64_t size) {
    // Checked before the string is allocated, so a header cannot demand memory beyond the limit
    // merely by declaring a large size.
    if (size > kMaxRecordBytes) {
        return std::unexpected(invalid_tar("metadata record too large"));
    }
    std::string data(static_cast<std::size_t>(size), '\0');
    if (auto done = read_exact(data); !done) {
        return std::unexpected(std::move(done.error()));
    }
    if (auto done = skip(padding_of(size)); !done) {
        return std::unexpected(std::move(done.error()));
    }
    return data;
}

std::expected<std::optional<TarEntry>, TarError> TarGzReader::next() {
    if (archive_ended_) {
        return std::nullopt;
    }
    // The caller may have stopped reading anywhere in the entry; its rest and padding are passed
    // over so that the next block read is a header.
    if (auto done = skip(entry_left_ + entry_padding_); !done) {
        return std::unexpected(std::move(done.error()));
    }
    entry_left_ = 0;
    entry_padding_ = 0;
    // Lives for this call only: overrides gathered by the loop apply to the entry this call
    // returns and not to later ones.
    PaxValues pending;
    for (;;) {
        Block block{};
        if (auto done = read_exact(block); !done) {
            return std::unexpected(std::move(done.error()));
        }
        if (all_zero(block)) {
            if (auto done = read_exact(block); !done) {
                return std::unexpected(std::move(done.error()));
            }
            if (!all_zero(block)) {
                return std::unexpected(invalid_tar("a lone zero block"));
            }
            if (auto checked = finish_member(); !checked) {
                return std::unexpected(std::move(checked.error()));
            }
            // Set only after the trailer check has passed, so that a damaged member gives an error
            // and not a normal end.
            archive_ended_ = true;
            return std::nullopt;
        }
        if (!checksum_matches(block)) {
            return std::unexpected(invalid_tar("header checksum mismatch"));
        }
        const auto size = number(block, 124, 12);
        if (!size) {
            return std::unexpected(invalid_tar("bad entry size"));
        }
        const char type = block[156];
        if (type == 'x' || type == 'L') {
            auto data = read_record_data(*size);
            if (!data) {
                return std::unexpected(std::move(data.error()));
            }
            if (type == 'L') {
                // The record may carry a closing NUL, which is cut off. If both an L record and a
                // pax path precede an entry, the later one wins.
                pending.path = data->substr(0, data->find('\0'));
                continue;
            }
            auto values = parse_pax(*data);
            if (!values) {
                return std::unexpected(std::move(values.error()));
            }
            if (values->path) {
                pending.path = std::move(values->path);
            }
            if (values->size) {
                pending.size = values->size;
            }
            continue;
        }
        // K records hold long link targets, for which TarEntry has no field.
        if (type == 'g' || type == 'K') {
            if (auto done = skip(*size + padding_of(*size)); !done) {
                return std::unexpected(std::move(done.error()));
            }
            continue;
        }
        TarEntry entry;
        entry.type = type;
        // A pax size replaces the header's and so also decides how far read() and the next skip
        // go.
        entry.size = pending.size.value_or(*size);
        if (pending.path) {
            entry.path = std::move(*pending.path);
        } else {
            // With a prefix "models/a" and a name "b.bin" the path becomes "models/a/b.bin". The
            // magic is compared with an explicit length of 6 because its NUL is part of it.
            const std::string_view name = field(block, 0, 100);
            // POSIX ustar only: GNU headers use these bytes otherwise.
            const std::string_view prefix =
                std::string_view(block.data() + 257, 6) == std::string_view("ustar\0", 6)
                    ? field(block, 345, 155)
                    : std::string_view{};
            entry.path = prefix.empty() ? std::string(name) : fmt::format("{}/{}", prefix, name);
        }
        if (!base::is_valid_utf8(entry.path)) {
            return std::unexpected(
                TarError{{}, TarErrorKind::InvalidData, "tar entry path is not valid UTF-8"});
        }
        // Links, folders and devices carry no data whatever their size field says.
        const bool has_data =
            entry.is_regular_file() || type == '7' || !(type >= '1' && type <= '6');
        // entry.size keeps the declared value, but only data_size moves the stream position.
        // Unknown types count as having data, so their bytes are not taken for a header.
        const std::uint64_t data_size = has_data ? entry.size : 0;
        entry_left_ = data_size;
        entry_padding_ = padding_of(data_size);
        return entry;
    }
}

std::expected<std::size_t, TarError> TarGzReader::read(std::span<char> out) {
    if (entry_left_ == 0) {
        return 0;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(entry_left_, out.size()));
    // Capped at entry_left_, so the padding is never handed out; next() skips it.
    if (auto done = read_exact(out.first(n)); !done) {
        return std::unexpected(std::move(done.error()));
    }
    entry_left_ -= n;
    return n;
}

}  // namespace velmora::archive
