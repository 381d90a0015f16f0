#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "velmora/base/pcm16.hpp"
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

// The thread count set for benchmarks and tests; 0 leaves the choice to
// flac_encoder_threads().
std::atomic<std::uint32_t> g_flac_threads{0};

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* encoder) const { FLAC__stream_encoder_delete(encoder); }
};
struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

// The stream being built: written at `position`, which a seek may move back
// so that STREAMINFO is rewritten when the encoder finishes.
struct MemoryStream {
    std::vector<std::uint8_t> bytes;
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
    stream.bytes.insert(stream.bytes.end(), buffer + overlap, buffer + count);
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

// The encoder's worker threads for a stream of `frames` frames: no more than
// it has blocks, as each block is coded on one thread.
std::uint32_t encoder_threads(std::uint64_t frames) {
    const std::uint64_t blocks = (frames + kBlockFrames - 1) / kBlockFrames;
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(flac_encoder_threads(), 1, std::max<std::uint64_t>(blocks, 1)));
}

}  // namespace

std::uint32_t flac_encoder_threads() {
    const std::uint32_t set = g_flac_threads.load(std::memory_order_relaxed);
    return set != 0 ? std::min(set, kMaxFlacThreads) : track::default_workers();
}

void set_flac_encoder_threads(std::uint32_t threads) {
    g_flac_threads.store(threads, std::memory_order_relaxed);
}

std::expected<std::vector<std::uint8_t>, StoreError> encode_flac(std::span<const float> samples,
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
    const std::size_t padded_frames = std::max(frames, kMinFrames);

    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder(FLAC__stream_encoder_new());
    if (!encoder) {
        return std::unexpected(StoreError::invalid("FLAC config: cannot create encoder"));
    }
    if (!configure(encoder.get(), sample_rate, channels, padded_frames)) {
        return std::unexpected(StoreError::invalid(fmt::format(
            "FLAC config: {}", FLAC__stream_encoder_get_resolved_state_string(encoder.get()))));
    }
    // Blocks are coded on the worker threads and written in block order, so
    // the bytes are the same on any number of them.
    const std::uint32_t threads = encoder_threads(padded_frames);
    if (FLAC__stream_encoder_set_num_threads(encoder.get(), threads) !=
        FLAC__STREAM_ENCODER_SET_NUM_THREADS_OK) {
        return std::unexpected(
            StoreError::invalid(fmt::format("FLAC config: cannot encode on {} threads", threads)));
    }
    // The encoder hands its frames over on the calling thread, one after
    // another, so growing the bytes by doubling (copying them each time) would
    // hold back every worker: room for a stream as large as its 16-bit
    // samples, which a coded stream hardly ever passes, is taken at once.
    MemoryStream stream;
    stream.bytes.reserve(padded_frames * channels * sizeof(std::int16_t) + kStreamSlack);
    const FLAC__StreamEncoderInitStatus init = FLAC__stream_encoder_init_stream(
        encoder.get(), write_bytes, seek_bytes, tell_bytes, nullptr, &stream);
    if (init != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        if (init == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) {
            return std::unexpected(encoder_failure(encoder.get()));
        }
        return std::unexpected(StoreError::invalid(
            fmt::format("FLAC config: {}", FLAC__StreamEncoderInitStatusString[init])));
    }

    std::vector<FLAC__int32> buffer(std::min(padded_frames, kChunkFrames) * channels);
    std::size_t done = 0;
    while (done < padded_frames) {
        const std::size_t count = std::min(padded_frames - done, kChunkFrames);
        const std::size_t first = done * channels;
        const std::size_t values = count * channels;
        // The clip's own samples, then the silence that pads a short clip.
        const std::size_t from = std::min(first, frames * channels);
        const std::size_t own = std::min(values, frames * channels - from);
        // Callers refuse non-finite samples first; converted or not, they
        // give the steps they always gave.
        static_cast<void>(base::to_pcm16(samples.subspan(from, own), std::span(buffer).first(own),
                                         base::Pcm16Rule::Clip));
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(own),
                  buffer.begin() + static_cast<std::ptrdiff_t>(values), 0);
        if (!FLAC__stream_encoder_process_interleaved(encoder.get(), buffer.data(),
                                                      static_cast<uint32_t>(count))) {
            return std::unexpected(encoder_failure(encoder.get()));
        }
        done += count;
    }
    if (!FLAC__stream_encoder_finish(encoder.get())) {
        return std::unexpected(encoder_failure(encoder.get()));
    }
    return std::move(stream.bytes);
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

}  // namespace

std::expected<DecodedFlac, std::string> decode_flac(std::span<const std::uint8_t> flac,
                                                    std::uint64_t keep_frames) {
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
