/*
 * Streams one ZIP entry's bytes out of a shared source while counting and checksumming them.
 * read() limits the output space, takes bytes from read_stored or read_deflated, and accepts them
 * only after the size check. Both helpers advance next_offset_ and remaining_input_ through the
 * compressed data, and return 0 only when the entry has no more bytes, which sends read() on to
 * finish() for the CRC comparison.
 */
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "velmora/archive/crc32.hpp"
#include "velmora/archive/zip_reader.hpp"
#include "zip_source.hpp"

namespace velmora::archive {

namespace {

// Compressed bytes read from the archive at a time.
constexpr std::size_t kInputChunk = 262'144;

ZipError exceeds_declared_size() {
    return ZipError::of(ZipErrorKind::InvalidData, "entry exceeds its declared size");
}

// zlib counts in uInt, which is narrower than 64 bits; a larger buffer is simply filled in part.
uInt clamp_uint(std::uint64_t n) {
    return static_cast<uInt>(std::min<std::uint64_t>(n, std::numeric_limits<uInt>::max()));
}

}  // namespace

// remaining_input_ reads entry_, not the parameter, which has been moved from by then; this relies
// on entry_ being declared before it.
ZipEntryReader::ZipEntryReader(std::shared_ptr<const ZipSource> source, ZipEntry entry,
                               std::uint64_t data_offset)
    : source_(std::move(source)),
      entry_(std::move(entry)),
      next_offset_(data_offset),
      remaining_input_(entry_.compressed_size) {}

ZipEntryReader::ZipEntryReader(ZipEntryReader&& other) noexcept = default;
ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&& other) noexcept = default;

ZipEntryReader::~ZipEntryReader() = default;

void ZipEntryReader::EndInflate::operator()(z_stream_s* stream) const {
    ::inflateEnd(stream);
    delete stream;
}

std::expected<std::size_t, ZipError> ZipEntryReader::read(std::span<char> out) {
    if (checked_) {
        return 0;
    }
    // Room for one byte past the declared size, so that an entry that
    // outgrows it is caught before that byte is handed out.
    const std::uint64_t left = entry_.uncompressed_size - produced_;
    if (left < out.size()) {
        // With 10 bytes declared and 10 produced, left is 0 and room is 1: a further byte fails
        // the check below, while none at all leads to finish(). Adding 1 cannot overflow because
        // left is less than out.size().
        const std::uint64_t room = left + 1;
        out = out.first(static_cast<std::size_t>(room));
    }
    auto got = entry_.method == 0 ? read_stored(out) : read_deflated(out);
    if (!got) {
        return got;
    }
    if (*got == 0) {
        return finish();
    }
    if (*got > entry_.uncompressed_size - produced_) {
        return std::unexpected(exceeds_declared_size());
    }
    // Advanced only after the check, so produced_ never passes the declared size and the
    // subtractions above cannot wrap.
    produced_ += *got;
    crc_ = crc32_update(crc_, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), *got));
    return got;
}

std::expected<std::size_t, ZipError> ZipEntryReader::read_stored(std::span<char> out) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), remaining_input_));
    if (n == 0) {
        return 0;
    }
    auto bytes = std::span(reinterpret_cast<unsigned char*>(out.data()), n);
    if (auto read = source_->read_at(next_offset_, bytes); !read) {
        return std::unexpected(read.error());
    }
    next_offset_ += n;
    remaining_input_ -= n;
    return n;
}

std::expected<std::size_t, ZipError> ZipEntryReader::read_deflated(std::span<char> out) {
    if (!stream_) {
        // Held with the plain deleter until inflateInit2 succeeds; only then does stream_ take it
        // over, whose deleter also calls inflateEnd. The negative window bits select raw deflate,
        // which has no checksum of its own.
        auto fresh = std::make_unique<z_stream>();
        if (::inflateInit2(fresh.get(), -MAX_WBITS) != Z_OK) {
            return std::unexpected(ZipError::of(ZipErrorKind::Other, "cannot start the inflater"));
        }
        stream_.reset(fresh.release());
    }
    z_stream& z = *stream_;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = clamp_uint(out.size());
    const uInt wanted = z.avail_out;
    // Runs until at least one byte comes out or the stream ends, because a return of 0 would be
    // taken by read() as the end of the entry.
    while (!ended_ && z.avail_out == wanted) {
        if (z.avail_in == 0 && remaining_input_ > 0) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kInputChunk, remaining_input_));
            // Resizing may move the buffer, which is harmless here as zlib has consumed all of it.
            // A small entry allocates only its own compressed size.
            input_.resize(std::max(input_.size(), n));
            if (auto read = source_->read_at(next_offset_, std::span(input_).first(n)); !read) {
                return std::unexpected(read.error());
            }
            next_offset_ += n;
            remaining_input_ -= n;
            z.next_in = input_.data();
            z.avail_in = static_cast<uInt>(n);
        }
        // Called even with no input left, since zlib may still hold output; only a Z_BUF_ERROR in
        // that state proves that the stream was cut short.
        const int status = ::inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            ended_ = true;
        } else if (status == Z_BUF_ERROR && z.avail_in == 0 && remaining_input_ == 0) {
            return std::unexpected(ZipError::invalid("truncated deflate stream"));
        } else if (status == Z_DATA_ERROR) {
            return std::unexpected(ZipError::invalid(
                z.msg != nullptr ? std::string("deflate stream: ") + z.msg : "deflate stream"));
        } else if (status == Z_MEM_ERROR) {
            return std::unexpected(ZipError::of(ZipErrorKind::Other, "out of memory"));
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            return std::unexpected(ZipError::invalid("deflate stream"));
        }
    }
    return static_cast<std::size_t>(wanted - z.avail_out);
}

// checked_ is set only on a match, so later reads return 0 at once after success, while a mismatch
// does not turn into a normal end.
std::expected<std::size_t, ZipError> ZipEntryReader::finish() {
    if (crc_ != entry_.crc32) {
        return std::unexpected(ZipError::of(ZipErrorKind::InvalidData, "Invalid checksum"));
    }
    checked_ = true;
    return 0;
}

}  // namespace velmora::archive
