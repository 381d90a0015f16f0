#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <fmt/format.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "velmora/base/pcm16.hpp"
#include "velmora/base/try.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::store {

namespace {

constexpr std::uint32_t kBlockFrames = 4096;
constexpr std::size_t kMinFrames = 16;
// Frames converted per call into the encoder.
constexpr std::size_t kChunkFrames = std::size_t{kBlockFrames} * 16;
// The stream's headers, on top of its samples' own size.
constexpr std::size_t kStreamSlack = std::size_t{64} << 10;

// Where STREAMINFO's fields lie in a stream that starts with it: the frame
// sizes, the bit depth beside the top of the sample count, the MD5.
constexpr std::size_t kMinFrameSizeAt = 12;
constexpr std::size_t kMaxFrameSizeAt = 15;
constexpr std::size_t kTotalSamplesAt = 21;
constexpr std::size_t kMd5At = 26;
constexpr std::size_t kStreamInfoEnd = kMd5At + 16;

// The thread count set for benchmarks and tests; 0 leaves the choice to
// flac_encoder_threads().
std::atomic<std::uint32_t> g_flac_threads{0};

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};
struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

using Encoder = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>;

// The stream being built: written at `position`, which a seek may move back
// so that STREAMINFO is rewritten when the encoder finishes.
struct MemoryStream {
    FlacBytes bytes;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           size_t count, uint32_t, uint32_t, void* client) {
    auto& stream = *static_cast<MemoryStream*>(client);
    if (count > stream.bytes.max_size() - stream.position) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    const std::size_t end = stream.position + count;
    // Frames are appended, copied without zeroing the room first; only
    // STREAMINFO is written again at the end, over bytes that exist.
    const std::size_t overlap = std::min(count, stream.bytes.size() - stream.position);
    if (overlap > 0) {
        std::memcpy(stream.bytes.data() + stream.position, buffer, overlap);
    }
    try {
        stream.bytes.insert(stream.bytes.end(), buffer + overlap, buffer + count);
    } catch (const std::bad_alloc&) {
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    stream.position = end;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_bytes(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                         void* client) {
    auto& stream = *static_cast<MemoryStream*>(client);
    if (offset > stream.bytes.size()) {
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    stream.position = static_cast<std::size_t>(offset);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_bytes(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                         void* client) {
    *offset = static_cast<const MemoryStream*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

StoreError encoder_failure(const FLAC__StreamEncoder* encoder) {
    const FLAC__StreamEncoderState state = FLAC__stream_encoder_get_state(encoder);
    const char* text = FLAC__stream_encoder_get_resolved_state_string(encoder);
    if (state == FLAC__STREAM_ENCODER_CLIENT_ERROR || state == FLAC__STREAM_ENCODER_IO_ERROR) {
        return StoreError::invalid(fmt::format("FLAC write: {}", text));
    }
    return StoreError::invalid(fmt::format("FLAC encode: {}", text));
}

// Every coding parameter is set here, so that no library default decides the
// bytes. The streamable-subset check is off: it refuses rates such as
// 70001 Hz, while the rate limit is our own.
bool configure(FLAC__StreamEncoder* encoder, std::uint32_t sample_rate, std::uint16_t channels,
               std::uint64_t frames) {
    const bool stereo = channels == 2;
    return FLAC__stream_encoder_set_verify(encoder, false) &&
           FLAC__stream_encoder_set_streamable_subset(encoder, false) &&
           FLAC__stream_encoder_set_channels(encoder, channels) &&
           FLAC__stream_encoder_set_bits_per_sample(encoder, 16) &&
           FLAC__stream_encoder_set_sample_rate(encoder, sample_rate) &&
           FLAC__stream_encoder_set_blocksize(encoder, kBlockFrames) &&
           FLAC__stream_encoder_set_do_mid_side_stereo(encoder, stereo) &&
           FLAC__stream_encoder_set_loose_mid_side_stereo(encoder, false) &&
           FLAC__stream_encoder_set_apodization(encoder, "tukey(0.4)") &&
           FLAC__stream_encoder_set_max_lpc_order(encoder, 10) &&
           FLAC__stream_encoder_set_qlp_coeff_precision(encoder, 15) &&
           FLAC__stream_encoder_set_do_qlp_coeff_prec_search(encoder, false) &&
           FLAC__stream_encoder_set_do_escape_coding(encoder, false) &&
           FLAC__stream_encoder_set_do_exhaustive_model_search(encoder, false) &&
           FLAC__stream_encoder_set_min_residual_partition_order(encoder, 0) &&
           FLAC__stream_encoder_set_max_residual_partition_order(encoder, 6) &&
           FLAC__stream_encoder_set_rice_parameter_search_dist(encoder, 0) &&
           FLAC__stream_encoder_set_limit_min_bitrate(encoder, false) &&
           FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
}

// A configured encoder, not yet started.
std::expected<Encoder, StoreError> new_encoder(std::uint32_t sample_rate, std::uint16_t channels,
                                               std::uint64_t frames) {
    Encoder encoder(FLAC__stream_encoder_new());
    if (!encoder) {
        return std::unexpected(StoreError::invalid("FLAC config: cannot create encoder"));
    }
    if (!configure(encoder.get(), sample_rate, channels, frames)) {
        return std::unexpected(StoreError::invalid(fmt::format(
            "FLAC config: {}", FLAC__stream_encoder_get_resolved_state_string(encoder.get()))));
    }
    return encoder;
}

std::expected<void, StoreError> check_init(const FLAC__StreamEncoder* encoder,
                                           FLAC__StreamEncoderInitStatus init) {
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        return {};
    }
    if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) {
        return std::unexpected(encoder_failure(encoder));
    }
    return std::unexpected(StoreError::invalid(
        fmt::format("FLAC config: {}", FLAC__StreamEncoderInitStatusString[init])));
}

// The samples of a stream padded with silence to `padded_frames` frames.
struct PaddedSamples {
    std::span<const float> samples;
    std::uint16_t channels = 1;
    std::size_t padded_frames = 0;

    // Frames [first, first + count) as Clip steps. Callers refuse non-finite
    // samples first; converted or not, they give the steps they always gave.
    template <class Step>
    void convert(std::size_t first, std::size_t count, std::span<Step> out) const {
        const std::size_t values = count * channels;
        const std::size_t from = std::min(first * channels, samples.size());
        const std::size_t own = std::min(values, samples.size() - from);
        static_cast<void>(
            base::to_pcm16(samples.subspan(from, own), out.first(own), base::Pcm16Rule::Clip));
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(own),
                  out.begin() + static_cast<std::ptrdiff_t>(values), Step{0});
    }

    // Feeds frames [first, last) to the encoder, a chunk at a time.
    std::expected<void, StoreError> feed(FLAC__StreamEncoder* encoder, std::size_t first,
                                         std::size_t last) const {
        std::vector<FLAC__int32> buffer(std::min(last - first, kChunkFrames) * channels);
        for (std::size_t done = first; done < last;) {
            const std::size_t count = std::min(last - done, kChunkFrames);
            convert(done, count, std::span(buffer));
            if (!FLAC__stream_encoder_process_interleaved(encoder, buffer.data(),
                                                          static_cast<uint32_t>(count))) {
                return std::unexpected(encoder_failure(encoder));
            }
            done += count;
        }
        return {};
    }
};

// The encoder's worker threads for a stream of `frames` frames: no more than
// it has blocks, as each block is coded on one thread.
std::uint32_t encoder_threads(std::uint64_t frames) {
    const std::uint64_t blocks = (frames + kBlockFrames - 1) / kBlockFrames;
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(flac_encoder_threads(), 1, std::max<std::uint64_t>(blocks, 1)));
}

// One encoder on the calling thread, with the library's own MD5.
std::expected<FlacBytes, StoreError> encode_whole(const PaddedSamples& input,
                                                  std::uint32_t sample_rate) {
    VELMORA_TRY(Encoder encoder, new_encoder(sample_rate, input.channels, input.padded_frames));
    // The encoder hands its frames over one after another, so growing the
    // bytes by doubling would copy them again and again: room for a stream as
    // large as its 16-bit samples, which a coded stream hardly ever passes,
    // is taken at once.
    MemoryStream stream;
    stream.bytes.reserve(input.padded_frames * input.channels * sizeof(std::int16_t) +
                         kStreamSlack);
    VELMORA_TRY_VOID(check_init(
        encoder.get(), FLAC__stream_encoder_init_stream(encoder.get(), write_bytes, seek_bytes,
                                                        tell_bytes, nullptr, &stream)));
    VELMORA_TRY_VOID(input.feed(encoder.get(), 0, input.padded_frames));
    if (!FLAC__stream_encoder_finish(encoder.get())) {
        return std::unexpected(encoder_failure(encoder.get()));
    }
    return std::move(stream.bytes);
}

// The CRCs of FLAC frames: CRC-8 (x^8 + x^2 + x + 1) over the header and
// CRC-16 (x^16 + x^15 + x^2 + 1) over the whole frame, both from 0, most
// significant bit first.
constexpr std::uint16_t kCrc16Poly = 0x8005;
constexpr std::uint8_t kCrc8Poly = 0x07;

std::uint8_t crc8(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80U) != 0 ? ((crc << 1) ^ kCrc8Poly) & 0xFFU : (crc << 1) & 0xFFU;
        }
    }
    return static_cast<std::uint8_t>(crc);
}

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc ^= std::uint32_t{byte} << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000U) != 0 ? ((crc << 1) ^ kCrc16Poly) & 0xFFFFU : (crc << 1) & 0xFFFFU;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

// a * b modulo the CRC-16 polynomial, both below x^16.
std::uint16_t crc16_multiply(std::uint16_t a, std::uint16_t b) {
    std::uint32_t product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product <<= 1;
        if ((product & 0x10000U) != 0) {
            product = (product ^ kCrc16Poly) & 0xFFFFU;
        }
        if (((b >> bit) & 1U) != 0) {
            product ^= a;
        }
    }
    return static_cast<std::uint16_t>(product);
}

// x^(8 * bytes) modulo the CRC-16 polynomial: what moving a CRC over `bytes`
// more zero bytes multiplies it by.
std::uint16_t crc16_shift(std::size_t bytes) {
    std::uint16_t result = 1;
    std::uint16_t power = 0x0100;  // x^8
    for (; bytes != 0; bytes >>= 1) {
        if ((bytes & 1U) != 0) {
            result = crc16_multiply(result, power);
        }
        power = crc16_multiply(power, power);
    }
    return result;
}

// A FLAC frame's number, coded as the frame header codes it (the UTF-8
// scheme stretched to 36 bits).
std::size_t put_frame_number(std::uint64_t number, std::span<std::uint8_t, 7> out) {
    if (number < 0x80) {
        out[0] = static_cast<std::uint8_t>(number);
        return 1;
    }
    std::size_t length = 2;
    while (length < 7 && number >= (std::uint64_t{1} << (5 * length + 1))) {
        ++length;
    }
    const std::uint8_t lead = length == 7 ? 0xFE : static_cast<std::uint8_t>(0xFF00U >> length);
    for (std::size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<std::uint8_t>(0x80U | (number & 0x3FU));
        number >>= 6;
    }
    out[0] = static_cast<std::uint8_t>(lead | number);
    return length;
}

// The length and value of the frame number at the start of `bytes`, or
// nothing when it is not coded as put_frame_number codes it.
std::optional<std::pair<std::size_t, std::uint64_t>> read_frame_number(
    std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) {
        return std::pair{std::size_t{1}, std::uint64_t{lead}};
    }
    std::size_t length = static_cast<std::size_t>(std::countl_one(lead));
    if (length < 2 || length > 7 || bytes.size() < length) {
        return std::nullopt;
    }
    std::uint64_t number = length == 7 ? 0 : (lead & (0x7FU >> length));
    for (std::size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0U) != 0x80U) {
            return std::nullopt;
        }
        number = (number << 6) | (bytes[i] & 0x3FU);
    }
    return std::pair{length, number};
}

// The bytes a frame header spends after its number on the block size
// (codes 6 and 7) and the rate (12 to 14) that its codes byte does not give.
std::size_t header_code_bytes(std::uint8_t codes) {
    const unsigned block_code = codes >> 4U;
    const unsigned rate_code = codes & 0x0FU;
    return (block_code == 6   ? 1
            : block_code == 7 ? 2
                              : 0) +
           (rate_code == 12                        ? 1
            : (rate_code == 13 || rate_code == 14) ? 2
                                                   : 0);
}

// The coded frames of a run of whole blocks, coded by an encoder of its own
// that numbers its frames from 0; each frame is appended with the number it
// has in the whole stream, and its CRCs made right for that header.
struct Segment {
    std::size_t first_frame = 0;  // sample frames [first_frame, end_frame)
    std::size_t end_frame = 0;
    std::uint64_t first_block = 0;
    std::uint64_t blocks_written = 0;
    // Where its bytes go: its own part of the stream's buffer. The stream's
    // metadata (first segment only), then its frames.
    std::uint8_t* window = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::uint32_t min_frame_bytes = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t max_frame_bytes = 0;
    std::optional<StoreError> failure;

    bool append_frame(std::span<const std::uint8_t> frame) {
        // Sync code of a fixed-block stream, two bytes of codes, the number;
        // then the block size (codes 6 and 7) and rate (12 to 14) when the
        // codes don't give them, the CRC-8, and the CRC-16 at the end.
        if (frame.size() < 8 || frame[0] != 0xFF || frame[1] != 0xF8) {
            return false;
        }
        const auto old_number = read_frame_number(frame.subspan(4));
        if (!old_number || old_number->second != blocks_written) {
            return false;
        }
        const std::size_t extra = header_code_bytes(frame[2]);
        const std::size_t old_header = 4 + old_number->first + extra + 1;
        if (frame.size() < old_header + 2) {
            return false;
        }
        std::array<std::uint8_t, 4 + 7 + 4 + 1> header{};
        std::copy_n(frame.begin(), 4, header.begin());
        std::size_t length =
            4 + put_frame_number(first_block + blocks_written, std::span(header).subspan<4, 7>());
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(4 + old_number->first), extra,
                    header.begin() + static_cast<std::ptrdiff_t>(length));
        length += extra;
        header[length] = crc8(std::span(header).first(length));
        ++length;

        // Both CRC-16s cover header and body; the body's share is the same,
        // so the new one differs from the old by the headers' difference
        // moved past the body.
        const std::span<const std::uint8_t> body =
            frame.subspan(old_header, frame.size() - old_header - 2);
        const auto stored =
            static_cast<std::uint16_t>((frame[frame.size() - 2] << 8U) | frame[frame.size() - 1]);
        const auto header_change = static_cast<std::uint16_t>(
            crc16(frame.first(old_header)) ^ crc16(std::span(header).first(length)));
        const auto crc = static_cast<std::uint16_t>(
            stored ^ crc16_multiply(header_change, crc16_shift(body.size())));

        const std::size_t total = length + body.size() + 2;
        if (total > capacity - size) {
            return false;
        }
        std::uint8_t* out = window + size;
        size += total;
        std::memcpy(out, header.data(), length);
        std::memcpy(out + length, body.data(), body.size());
        out[total - 2] = static_cast<std::uint8_t>(crc >> 8U);
        out[total - 1] = static_cast<std::uint8_t>(crc & 0xFFU);
        min_frame_bytes = std::min(min_frame_bytes, static_cast<std::uint32_t>(total));
        max_frame_bytes = std::max(max_frame_bytes, static_cast<std::uint32_t>(total));
        ++blocks_written;
        return true;
    }
};

FLAC__StreamEncoderWriteStatus write_segment(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                             size_t count, uint32_t samples, uint32_t,
                                             void* client) {
    auto& segment = *static_cast<Segment*>(client);
    const std::span<const std::uint8_t> bytes(buffer, count);
    if (samples != 0) {
        return segment.append_frame(bytes) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                           : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    // Metadata: the stream's own comes from the first segment.
    if (segment.first_block == 0) {
        if (bytes.size() > segment.capacity - segment.size) {
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
        std::memcpy(segment.window + segment.size, bytes.data(), bytes.size());
        segment.size += bytes.size();
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

std::expected<void, StoreError> encode_segment(const PaddedSamples& input,
                                               std::uint32_t sample_rate, Segment& segment) {
    VELMORA_TRY(Encoder encoder, new_encoder(sample_rate, input.channels, input.padded_frames));
    // Without a seek callback the encoder leaves STREAMINFO as it first
    // wrote it (its MD5 of a part of the stream goes unused); the whole
    // stream's values go in when the segments are joined.
    VELMORA_TRY_VOID(check_init(
        encoder.get(), FLAC__stream_encoder_init_stream(encoder.get(), write_segment, nullptr,
                                                        nullptr, nullptr, &segment)));
    VELMORA_TRY_VOID(input.feed(encoder.get(), segment.first_frame, segment.end_frame));
    if (!FLAC__stream_encoder_finish(encoder.get())) {
        return std::unexpected(encoder_failure(encoder.get()));
    }
    return {};
}

// The MD5 of the stream's samples as 16-bit little-endian values, as
// STREAMINFO holds it.
std::expected<std::array<std::uint8_t, 16>, StoreError> samples_md5(const PaddedSamples& input) {
    const std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        return std::unexpected(StoreError::invalid("FLAC encode: cannot start the MD5"));
    }
    std::vector<std::int16_t> steps(std::min(input.padded_frames, kChunkFrames) * input.channels);
    for (std::size_t done = 0; done < input.padded_frames;) {
        const std::size_t count = std::min(input.padded_frames - done, kChunkFrames);
        input.convert(done, count, std::span(steps));
        if (EVP_DigestUpdate(context.get(), steps.data(),
                             count * input.channels * sizeof(std::int16_t)) != 1) {
            return std::unexpected(StoreError::invalid("FLAC encode: MD5 failed"));
        }
        done += count;
    }
    std::array<std::uint8_t, 16> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        return std::unexpected(StoreError::invalid("FLAC encode: MD5 failed"));
    }
    return digest;
}

void put_u24(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 16U);
    out[1] = static_cast<std::uint8_t>(value >> 8U);
    out[2] = static_cast<std::uint8_t>(value);
}

// Room for a segment's coded bytes. A frame is never coded larger than its
// samples stored plainly (the encoder falls back to that) and its header,
// subframe headers and CRCs.
constexpr std::size_t kFrameOverhead = 64;

std::size_t segment_capacity(std::size_t frames, std::uint16_t channels) {
    const std::size_t blocks = (frames + kBlockFrames - 1) / kBlockFrames;
    return frames * channels * sizeof(std::int16_t) + blocks * kFrameOverhead + kStreamSlack;
}

// Segments per thread: short ones, taken in turn by whichever thread is
// free, so that the calling thread joins in once the MD5 is done.
constexpr std::uint64_t kSegmentsPerThread = 4;

// Runs of whole blocks, each coded by an encoder of its own into its own part
// of one buffer: `threads` - 1 threads take them in turn, and the calling
// thread too once it has computed the MD5. Joined, they are the stream one
// encoder writes.
std::expected<FlacBytes, StoreError> encode_segments(const PaddedSamples& input,
                                                     std::uint32_t sample_rate,
                                                     std::uint32_t threads) {
    const std::uint64_t blocks = (input.padded_frames + kBlockFrames - 1) / kBlockFrames;
    const std::uint64_t count = std::min<std::uint64_t>(blocks, threads * kSegmentsPerThread);
    std::vector<Segment> segments(static_cast<std::size_t>(count));
    std::size_t room = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        Segment& segment = segments[i];
        segment.first_block = blocks * i / count;
        segment.first_frame = static_cast<std::size_t>(segment.first_block) * kBlockFrames;
        segment.end_frame = std::min(
            static_cast<std::size_t>(blocks * (i + 1) / count) * kBlockFrames, input.padded_frames);
        segment.capacity =
            segment_capacity(segment.end_frame - segment.first_frame, input.channels);
        room += segment.capacity;
    }
    // Left uninitialised: each segment writes its part once.
    FlacBytes stream;
    stream.resize(room);
    room = 0;
    for (Segment& segment : segments) {
        segment.window = stream.data() + room;
        room += segment.capacity;
    }

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto take_segments = [&] {
        for (std::size_t i = next.fetch_add(1); i < segments.size() && !failed.load();
             i = next.fetch_add(1)) {
            Segment& segment = segments[i];
            try {
                if (auto coded = encode_segment(input, sample_rate, segment); !coded) {
                    segment.failure = std::move(coded.error());
                }
            } catch (const std::bad_alloc&) {
                segment.failure = StoreError::invalid("FLAC encode: out of memory");
            }
            if (segment.failure) {
                failed.store(true);
            }
        }
    };
    std::expected<std::array<std::uint8_t, 16>, StoreError> md5 =
        std::unexpected(StoreError::invalid("FLAC encode: MD5 failed"));
    bool started = true;
    {
        std::vector<std::jthread> workers;
        try {
            workers.reserve(threads - 1);
            for (std::uint32_t i = 1; i < threads; ++i) {
                workers.emplace_back(take_segments);
            }
        } catch (const std::system_error&) {
            started = false;
            failed.store(true);
        }
        if (started) {
            md5 = samples_md5(input);
            take_segments();
        }
    }
    if (!started) {
        return std::unexpected(
            StoreError::invalid(fmt::format("FLAC config: cannot encode on {} threads", threads)));
    }
    for (Segment& segment : segments) {
        if (segment.failure) {
            return std::unexpected(std::move(*segment.failure));
        }
    }
    VELMORA_TRY(const auto digest, std::move(md5));

    // Each part moves down to where the one before it ended.
    std::size_t total = 0;
    std::uint32_t min_frame = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t max_frame = 0;
    for (const Segment& segment : segments) {
        std::memmove(stream.data() + total, segment.window, segment.size);
        total += segment.size;
        min_frame = std::min(min_frame, segment.min_frame_bytes);
        max_frame = std::max(max_frame, segment.max_frame_bytes);
    }
    stream.resize(total);
    // STREAMINFO as the encoder finishes it: frame sizes, sample count, MD5.
    if (stream.size() < kStreamInfoEnd || std::memcmp(stream.data(), "fLaC", 4) != 0 ||
        (stream[4] & 0x7FU) != 0) {
        return std::unexpected(StoreError::invalid("FLAC encode: stream has no STREAMINFO"));
    }
    const std::uint64_t frames = input.padded_frames;
    const std::uint64_t total_samples = frames > (std::uint64_t{1} << 36U) ? 0 : frames;
    put_u24(stream.data() + kMinFrameSizeAt, min_frame);
    put_u24(stream.data() + kMaxFrameSizeAt, max_frame);
    stream[kTotalSamplesAt] = static_cast<std::uint8_t>((stream[kTotalSamplesAt] & 0xF0U) |
                                                        ((total_samples >> 32U) & 0x0FU));
    for (std::size_t i = 0; i < 4; ++i) {
        stream[kTotalSamplesAt + 1 + i] =
            static_cast<std::uint8_t>(total_samples >> (24U - 8U * i));
    }
    std::memcpy(stream.data() + kMd5At, digest.data(), digest.size());
    return stream;
}

}  // namespace

std::uint32_t flac_encoder_threads() {
    const std::uint32_t set = g_flac_threads.load(std::memory_order_relaxed);
    return set != 0 ? std::min(set, kMaxFlacThreads) : track::default_workers();
}

void set_flac_encoder_threads(std::uint32_t threads) {
    g_flac_threads.store(threads, std::memory_order_relaxed);
}

std::expected<FlacBytes, StoreError> encode_flac(std::span<const float> samples,
                                                 std::uint32_t sample_rate,
                                                 std::uint16_t channels) {
    if (sample_rate > kMaxFlacSampleRate) {
        return std::unexpected(StoreError::invalid(
            fmt::format("FLAC encode: sample rate {} Hz is above the limit of {} Hz", sample_rate,
                        kMaxFlacSampleRate)));
    }
    if (channels == 0) {
        return std::unexpected(StoreError::invalid("FLAC config: no channels"));
    }
    const std::size_t frames = samples.size() / channels;
    const PaddedSamples input{.samples = samples.first(frames * channels),
                              .channels = channels,
                              .padded_frames = std::max(frames, kMinFrames)};
    const std::uint32_t threads = encoder_threads(input.padded_frames);
    if (threads <= 1) {
        return encode_whole(input, sample_rate);
    }
    return encode_segments(input, sample_rate, threads);
}

namespace {

struct DecodeState {
    std::span<const std::uint8_t> input;
    std::size_t position = 0;
    std::uint64_t keep_frames = 0;
    DecodedFlac result;
    unsigned bits_per_sample = 0;
    unsigned stream_channels = 0;
    unsigned streaminfo_count = 0;
    std::uint64_t declared_frames = 0;  // STREAMINFO's total, 0 when unknown
    bool format_supported = false;
    float scale = 1.0f;
    std::string failure;  // the first failure seen; decoding stops at it
};

FLAC__StreamDecoderReadStatus read_bytes(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                         size_t* bytes, void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    const std::size_t left = state.input.size() - state.position;
    if (left == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    const std::size_t count = std::min(left, *bytes);
    std::memcpy(buffer, state.input.data() + state.position, count);
    state.position += count;
    *bytes = count;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool at_end(const FLAC__StreamDecoder*, void* client) {
    const auto& state = *static_cast<const DecodeState*>(client);
    return state.position >= state.input.size();
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) {
        return;
    }
    ++state.streaminfo_count;
    if (state.streaminfo_count > 1) {
        if (state.failure.empty()) {
            state.failure = "FLAC stream has more than one STREAMINFO block";
        }
        return;
    }
    const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
    state.result.sample_rate = info.sample_rate;
    state.stream_channels = info.channels;
    state.bits_per_sample = info.bits_per_sample;
    state.format_supported = (info.channels == 1 || info.channels == 2) &&
                             info.bits_per_sample >= 1 && info.bits_per_sample <= 32;
    state.declared_frames = info.total_samples;
    if (state.format_supported) {
        state.result.channels = static_cast<std::uint16_t>(info.channels);
        state.scale = std::ldexp(1.0f, static_cast<int>(info.bits_per_sample) - 1);
        // The header's claim is outside input: a compressed stream rarely
        // holds more than one frame per byte, so no more than that is
        // reserved up front and longer streams grow as they decode.
        const std::uint64_t expected = std::min({state.keep_frames, info.total_samples,
                                                 static_cast<std::uint64_t>(state.input.size())});
        state.result.samples.reserve(static_cast<std::size_t>(expected) * info.channels);
    }
}

FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    if (!state.failure.empty()) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (state.streaminfo_count == 0) {
        state.failure = "FLAC stream has no STREAMINFO block";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const unsigned channels = frame->header.channels;
    if (channels != state.stream_channels) {
        state.failure = "FLAC frame channel count differs from STREAMINFO";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const std::uint32_t block = frame->header.blocksize;
    if (state.format_supported && state.result.frames < state.keep_frames) {
        const std::uint64_t room = state.keep_frames - state.result.frames;
        const std::uint32_t kept = static_cast<std::uint32_t>(std::min<std::uint64_t>(room, block));
        auto& out = state.result.samples;
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(kept) * channels);
        float* dest = out.data() + start;
        const float scale = state.scale;
        if (channels == 1) {
            const FLAC__int32* source = buffer[0];
            for (std::uint32_t i = 0; i < kept; ++i) {
                dest[i] = static_cast<float>(source[i]) / scale;
            }
        } else {
            const FLAC__int32* left = buffer[0];
            const FLAC__int32* right = buffer[1];
            for (std::uint32_t i = 0; i < kept; ++i) {
                dest[std::size_t{2} * i] = static_cast<float>(left[i]) / scale;
                dest[std::size_t{2} * i + 1] = static_cast<float>(right[i]) / scale;
            }
        }
    }
    state.result.frames += block;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC reports lost sync, bad headers and CRC mismatches here and then
// carries on; every one of them fails the stream.
void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client) {
    auto& state = *static_cast<DecodeState*>(client);
    if (state.failure.empty()) {
        state.failure = FLAC__StreamDecoderErrorStatusString[status];
    }
}

// ---- decoding side by side -------------------------------------------------------
//
// A stream of fixed-size blocks (as encode_flac writes) is cut at frame
// headers into runs of frames, each decoded by a decoder of its own that
// reads the stream's header and then its run. The runs are taken only when
// every frame decoded without a complaint and they join up sample for sample
// from the first to the declared last: then each frame was decoded from the
// same bytes after the same header as one decoder would decode it, so the
// samples are the same. Anything else (a header that does not parse, a cut
// that was no frame, a gap, a failure) leaves the stream to one decoder, whose
// answer (and failure text) is the answer.

// Runs smaller than this are not worth a thread.
constexpr std::size_t kMinRunBytes = std::size_t{256} << 10;
// The samples are allocated from the header's length before decoding, so
// the header may claim no more frames per byte than sound takes (silence
// takes far fewer bytes: such streams go to one decoder, which grows its
// samples as it decodes).
constexpr std::uint64_t kMaxFramesPerByte = 8;
constexpr std::uint32_t kMaxDecodeRuns = 8;

// The STREAMINFO fields the runs need, read from the stream's first block.
struct StreamLayout {
    std::size_t frames_at = 0;  // where the first frame begins
    std::uint32_t block_frames = 0;
    std::uint32_t sample_rate = 0;
    unsigned channels = 0;
    unsigned bits_per_sample = 0;
    std::uint64_t total_frames = 0;
};

std::uint64_t bits_at(std::span<const std::uint8_t> bytes, std::size_t bit, unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++bit) {
        value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return value;
}

// The layout of a stream that starts with "fLaC" and STREAMINFO and has
// blocks of one size, a known length and one or two channels.
std::optional<StreamLayout> stream_layout(std::span<const std::uint8_t> flac) {
    constexpr std::array<std::uint8_t, 4> kMagic{'f', 'L', 'a', 'C'};
    constexpr std::size_t kInfoAt = 8;  // after the magic and the block header
    constexpr std::size_t kInfoBytes = 34;
    if (flac.size() < kInfoAt + kInfoBytes ||
        !std::equal(kMagic.begin(), kMagic.end(), flac.begin()) ||
        (flac[4] & 0x7f) != FLAC__METADATA_TYPE_STREAMINFO) {
        return std::nullopt;
    }
    const auto info = flac.subspan(kInfoAt, kInfoBytes);
    StreamLayout layout;
    const auto min_block = static_cast<std::uint32_t>(bits_at(info, 0, 16));
    layout.block_frames = static_cast<std::uint32_t>(bits_at(info, 16, 16));
    layout.sample_rate = static_cast<std::uint32_t>(bits_at(info, 80, 20));
    layout.channels = static_cast<unsigned>(bits_at(info, 100, 3)) + 1;
    layout.bits_per_sample = static_cast<unsigned>(bits_at(info, 103, 5)) + 1;
    layout.total_frames = bits_at(info, 108, 36);
    if (min_block != layout.block_frames || layout.block_frames < 16 || layout.total_frames == 0 ||
        layout.channels > 2) {
        return std::nullopt;
    }
    // The metadata blocks, the last one flagged.
    std::size_t at = 4;
    while (true) {
        if (at + 4 > flac.size()) {
            return std::nullopt;
        }
        const bool last = (flac[at] & 0x80) != 0;
        const std::size_t length = (std::size_t{flac[at + 1]} << 16) |
                                   (std::size_t{flac[at + 2]} << 8) | std::size_t{flac[at + 3]};
        at += 4 + length;
        if (last) {
            break;
        }
    }
    if (at >= flac.size()) {
        return std::nullopt;
    }
    layout.frames_at = at;
    return layout;
}

// Whether a fixed-blocksize frame header starts at `at`: its sync code, field
// codes that are not reserved, a coded frame number and its CRC-8.
bool frame_header_at(std::span<const std::uint8_t> flac, std::size_t at) {
    constexpr std::size_t kLongestHeader = 4 + 7 + 4 + 1;
    if (at + kLongestHeader > flac.size() || flac[at] != 0xFF || flac[at + 1] != 0xF8) {
        return false;
    }
    const std::uint8_t codes = flac[at + 2];
    const unsigned channel_code = flac[at + 3] >> 4U;
    if ((codes >> 4U) == 0 || (codes & 0x0FU) == 15 || channel_code > 10 ||
        (flac[at + 3] & 1U) != 0) {
        return false;
    }
    const auto number = read_frame_number(flac.subspan(at + 4, 7));
    if (!number) {
        return false;
    }
    const std::size_t length = 4 + number->first + header_code_bytes(codes);
    return crc8(flac.subspan(at, length)) == flac[at + length];
}

// One run's decoding: the header, then its frames, each written where its
// first sample belongs.
struct RunState {
    std::span<const std::uint8_t> header;
    std::span<const std::uint8_t> frames;
    std::size_t position = 0;  // over header then frames
    const StreamLayout* layout = nullptr;
    std::span<float> out;  // the kept frames, interleaved
    std::optional<std::uint64_t> first;
    std::uint64_t next = 0;  // the sample after the last frame decoded
    unsigned stream_infos = 0;
    bool failed = false;
};

FLAC__StreamDecoderReadStatus read_run(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                       size_t* bytes, void* client) {
    auto& run = *static_cast<RunState*>(client);
    std::size_t written = 0;
    std::size_t before = 0;  // the bytes of the parts before this one
    for (const std::span<const std::uint8_t> part : {run.header, run.frames}) {
        if (run.position < before + part.size() && written < *bytes) {
            const std::size_t from = run.position - before;
            const std::size_t count = std::min(part.size() - from, *bytes - written);
            std::memcpy(buffer + written, part.data() + from, count);
            written += count;
            run.position += count;
        }
        before += part.size();
    }
    *bytes = written;
    return written == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                        : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool run_at_end(const FLAC__StreamDecoder*, void* client) {
    const auto& run = *static_cast<const RunState*>(client);
    return run.position >= run.header.size() + run.frames.size();
}

// One decoder refuses a second STREAMINFO; so does a run.
void run_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    auto& run = *static_cast<RunState*>(client);
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && ++run.stream_infos > 1) {
        run.failed = true;
    }
}

FLAC__StreamDecoderWriteStatus run_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const buffer[], void* client) {
    auto& run = *static_cast<RunState*>(client);
    const StreamLayout& layout = *run.layout;
    const FLAC__FrameHeader& header = frame->header;
    const std::uint64_t start = header.number.sample_number;
    if (header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER ||
        header.channels != layout.channels || header.blocksize > layout.block_frames ||
        (run.first && start != run.next) || start > layout.total_frames ||
        header.blocksize > layout.total_frames - start) {
        run.failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (!run.first) {
        run.first = start;
    }
    run.next = start + header.blocksize;
    const std::uint64_t kept_frames = run.out.size() / layout.channels;
    if (start < kept_frames) {
        const auto kept = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(kept_frames - start, header.blocksize));
        const float scale = std::ldexp(1.0f, static_cast<int>(layout.bits_per_sample) - 1);
        float* dest = run.out.data() + static_cast<std::size_t>(start) * layout.channels;
        for (std::uint32_t i = 0; i < kept; ++i) {
            for (unsigned c = 0; c < layout.channels; ++c) {
                dest[std::size_t{i} * layout.channels + c] =
                    static_cast<float>(buffer[c][i]) / scale;
            }
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void run_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<RunState*>(client)->failed = true;
}

void decode_run(RunState& run) {
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder) {
        run.failed = true;
        return;
    }
    FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
    if (FLAC__stream_decoder_init_stream(decoder.get(), read_run, nullptr, nullptr, nullptr,
                                         run_at_end, run_frame, run_metadata, run_error,
                                         &run) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_stream(decoder.get()) ||
        FLAC__stream_decoder_get_state(decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM) {
        run.failed = true;
    }
}

// The stream decoded in runs side by side, or nothing when it is not one to
// split or a run did not join up.
std::optional<DecodedFlac> decode_side_by_side(std::span<const std::uint8_t> flac,
                                               std::uint64_t keep_frames) {
    const std::optional<StreamLayout> layout = stream_layout(flac);
    if (!layout) {
        return std::nullopt;
    }
    const std::size_t frame_bytes = flac.size() - layout->frames_at;
    if (layout->total_frames / kMaxFramesPerByte > frame_bytes) {
        return std::nullopt;
    }
    const auto wanted = static_cast<std::uint32_t>(
        std::min<std::size_t>({std::size_t{kMaxDecodeRuns}, frame_bytes / kMinRunBytes,
                               std::max(1u, std::thread::hardware_concurrency())}));
    if (wanted < 2) {
        return std::nullopt;
    }
    std::vector<std::size_t> cuts{layout->frames_at};
    for (std::uint32_t i = 1; i < wanted; ++i) {
        std::size_t at = std::max(layout->frames_at + frame_bytes / wanted * i, cuts.back() + 1);
        const std::size_t limit = layout->frames_at + frame_bytes / wanted * (i + 1);
        while (at < limit && !frame_header_at(flac, at)) {
            ++at;
        }
        if (at < limit) {
            cuts.push_back(at);
        }
    }
    cuts.push_back(flac.size());
    if (cuts.size() < 3) {
        return std::nullopt;
    }

    DecodedFlac result;
    result.sample_rate = layout->sample_rate;
    result.channels = static_cast<std::uint16_t>(layout->channels);
    result.frames = layout->total_frames;
    result.samples.resize(static_cast<std::size_t>(std::min(keep_frames, layout->total_frames)) *
                          layout->channels);
    std::vector<RunState> runs(cuts.size() - 1);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        runs[i].header = flac.first(layout->frames_at);
        runs[i].frames = flac.subspan(cuts[i], cuts[i + 1] - cuts[i]);
        runs[i].layout = &*layout;
        runs[i].out = result.samples;
    }
    {
        std::vector<std::jthread> workers;
        workers.reserve(runs.size() - 1);
        for (std::size_t i = 1; i < runs.size(); ++i) {
            workers.emplace_back([&run = runs[i]] { decode_run(run); });
        }
        decode_run(runs.front());
    }
    std::uint64_t expected = 0;
    for (const RunState& run : runs) {
        if (run.failed || run.first != expected) {
            return std::nullopt;
        }
        expected = run.next;
    }
    if (expected != layout->total_frames) {
        return std::nullopt;
    }
    return result;
}

}  // namespace

std::expected<DecodedFlac, std::string> decode_flac(std::span<const std::uint8_t> flac,
                                                    std::uint64_t keep_frames) {
    if (std::optional<DecodedFlac> decoded = decode_side_by_side(flac, keep_frames)) {
        return std::move(*decoded);
    }
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder(FLAC__stream_decoder_new());
    if (!decoder) {
        return std::unexpected(std::string("cannot create FLAC decoder"));
    }
    FLAC__stream_decoder_set_md5_checking(decoder.get(), false);
    DecodeState state;
    state.input = flac;
    state.keep_frames = keep_frames;
    const FLAC__StreamDecoderInitStatus init =
        FLAC__stream_decoder_init_stream(decoder.get(), read_bytes, nullptr, nullptr, nullptr,
                                         at_end, on_frame, on_metadata, on_error, &state);
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        return std::unexpected(std::string(FLAC__StreamDecoderInitStatusString[init]));
    }
    const bool ok = FLAC__stream_decoder_process_until_end_of_stream(decoder.get());
    if (!state.failure.empty()) {
        return std::unexpected(std::move(state.failure));
    }
    if (!ok) {
        return std::unexpected(
            std::string(FLAC__stream_decoder_get_resolved_state_string(decoder.get())));
    }
    const FLAC__StreamDecoderState end_state = FLAC__stream_decoder_get_state(decoder.get());
    if (end_state != FLAC__STREAM_DECODER_END_OF_STREAM) {
        return std::unexpected(std::string(FLAC__StreamDecoderStateString[end_state]));
    }
    if (state.streaminfo_count == 0) {
        return std::unexpected(std::string("FLAC stream has no STREAMINFO block"));
    }
    if (state.declared_frames != 0 && state.result.frames < state.declared_frames) {
        return std::unexpected(std::string("FLAC stream is truncated"));
    }
    if (state.stream_channels > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(std::string("invalid FLAC channels"));
    }
    if (!state.format_supported) {
        return std::unexpected(std::string("unsupported FLAC stream format"));
    }
    return std::move(state.result);
}

}  // namespace velmora::store
