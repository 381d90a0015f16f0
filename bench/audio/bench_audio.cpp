// Storing and loading a four-minute 48 kHz mono stem against libFLAC encoding
// and decoding the same already-converted samples with the same settings, and
// mixing sixteen five-minute stems (one at 44.1 kHz) against a plain
// gain-and-add loop over the same buffers.

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "velmora/base/pcm16.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/store/project_store.hpp"

namespace {

using velmora::store::AudioRole;
using velmora::store::ProjectStore;

// Three comparisons on synthetic signals: encode_flac against libFLAC driven directly, loading a
// stored stem against a direct libFLAC decode, and mix_stereo against a bare loop. The signals
// come from stem() and stems(), function-local statics that are generated on first use and then
// shared. The direct libFLAC runs stay in memory: the encoder writes into a Bytes, and the decoder
// reads from and collects into a Reader, both passed to the callbacks as the client pointer. The
// length here is 240 s, or 11,520,000 samples.
constexpr std::size_t kStemFrames = 240 * 48000;

// A voice-like signal: a few harmonics with a slow vibrato and a little noise.
std::vector<float> voice(std::size_t frames, std::uint32_t rate, unsigned seed) {
    // A fixed seed gives the same noise in each run with the same standard library, so timings are
    // taken on equal data.
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    std::vector<float> out(frames);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double f0 = 220.0 * (1.0 + 0.01 * std::sin(2 * M_PI * 5.5 * t));
        // The pitch swings between 217.8 and 222.2 Hz, so the phase is summed step by step.
        // Computing it as pitch times t would make the swing grow with time.
        phase += 2 * M_PI * f0 / rate;
        // The harmonics add up to at most 0.52, which leaves ample room for the noise below full
        // scale.
        const double v =
            0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.07 * std::sin(3 * phase);
        out[i] = static_cast<float>(v) + noise(random);
    }
    return out;
}

const std::vector<float>& stem() {
    static const std::vector<float> samples = voice(kStemFrames, 48000, 1);
    return samples;
}

// A growable in-memory file. The position is kept apart from the size because libFLAC seeks back
// to rewrite the stream header once encoding ends.
struct Bytes {
    std::vector<std::uint8_t> data;
    std::size_t position = 0;
};

FLAC__StreamEncoderWriteStatus write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                        size_t count, uint32_t, uint32_t, void* client) {
    auto& out = *static_cast<Bytes*>(client);
    // Grows only when a write passes the end. After a seek to byte 8 of a 1,000-byte stream, a
    // 34-byte write ends at 42 and overwrites in place, keeping everything behind it.
    if (out.position + count > out.data.size()) {
        out.data.resize(out.position + count);
    }
    std::memcpy(out.data.data() + out.position, buffer, count);
    out.position += count;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                      void* client) {
    static_cast<Bytes*>(client)->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                      void* client) {
    *offset = static_cast<Bytes*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// libFLAC alone, with the store's coding settings, over converted samples.
void BM_LibflacEncode(benchmark::State& state) {
    // libFLAC takes 32-bit integers even for 16-bit audio. Converting ahead of the loop keeps that
    // cost out of the reference.
    std::vector<FLAC__int32> converted(stem().size());
    static_cast<void>(
        velmora::base::to_pcm16(stem(), std::span(converted), velmora::base::Pcm16Rule::Clip));
    for (auto _ : state) {
        // The settings must be made before the stream is initialised, so each iteration configures
        // a new encoder from scratch.
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_verify(encoder, false);
        FLAC__stream_encoder_set_streamable_subset(encoder, false);
        FLAC__stream_encoder_set_channels(encoder, 1);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
        FLAC__stream_encoder_set_sample_rate(encoder, 48000);
        FLAC__stream_encoder_set_blocksize(encoder, 4096);
        FLAC__stream_encoder_set_do_mid_side_stereo(encoder, false);
        FLAC__stream_encoder_set_loose_mid_side_stereo(encoder, false);
        FLAC__stream_encoder_set_apodization(encoder, "tukey(0.4)");
        FLAC__stream_encoder_set_max_lpc_order(encoder, 10);
        FLAC__stream_encoder_set_qlp_coeff_precision(encoder, 15);
        FLAC__stream_encoder_set_do_qlp_coeff_prec_search(encoder, false);
        FLAC__stream_encoder_set_do_escape_coding(encoder, false);
        FLAC__stream_encoder_set_do_exhaustive_model_search(encoder, false);
        FLAC__stream_encoder_set_min_residual_partition_order(encoder, 0);
        FLAC__stream_encoder_set_max_residual_partition_order(encoder, 6);
        FLAC__stream_encoder_set_rice_parameter_search_dist(encoder, 0);
        FLAC__stream_encoder_set_total_samples_estimate(encoder, converted.size());
        Bytes out;
        FLAC__stream_encoder_init_stream(encoder, write_cb, seek_cb, tell_cb, nullptr, &out);
        // The count is samples per channel, which equals the vector's size only because the signal
        // is mono.
        FLAC__stream_encoder_process_interleaved(encoder, converted.data(),
                                                 static_cast<uint32_t>(converted.size()));
        // Flushes the last, shorter block: 11,520,000 samples make 2,812 blocks of 4,096 and leave
        // 2,048. This still calls the callbacks, so out has to be alive here.
        FLAC__stream_encoder_finish(encoder);
        FLAC__stream_encoder_delete(encoder);
        benchmark::DoNotOptimize(out.data.data());
    }
}

void BM_EncodeFlac(benchmark::State& state) {
    // Generates the signal now, so that the first iteration does not pay for it.
    stem();
    for (auto _ : state) {
        auto flac = velmora::store::encode_flac(stem(), 48000, 1);
        benchmark::DoNotOptimize(flac->data());
    }
}

// Decoder input and output in one client object. The input is borrowed and must outlive the
// decode; position counts the bytes already handed over.
struct Reader {
    const velmora::store::FlacBytes* input;
    std::size_t position = 0;
    std::vector<FLAC__int32> samples;
};

FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                      size_t* bytes, void* client) {
    auto& r = *static_cast<Reader*>(client);
    const std::size_t n = std::min(*bytes, r.input->size() - r.position);
    // Reached once the input is used up; the end-of-stream status is what lets
    // process_until_end_of_stream finish.
    if (n == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::memcpy(buffer, r.input->data() + r.position, n);
    r.position += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus frame_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* client) {
    auto& r = *static_cast<Reader*>(client);
    // Takes the first channel only, which is all of a mono stream. The length comes from the frame
    // header because the last block is shorter than the rest.
    r.samples.insert(r.samples.end(), buffer[0], buffer[0] + frame->header.blocksize);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Does nothing, but has to exist: libFLAC refuses to initialise a decoder without an error
// callback.
void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void BM_LibflacDecode(benchmark::State& state) {
    const auto flac = *velmora::store::encode_flac(stem(), 48000, 1);
    for (auto _ : state) {
        Reader reader{&flac, 0, {}};
        // Room for the whole stem plus one block, so appending frames does not reallocate during
        // the timed decode.
        reader.samples.reserve(stem().size() + 4096);
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        FLAC__stream_decoder_set_md5_checking(decoder, false);
        FLAC__stream_decoder_init_stream(decoder, read_cb, nullptr, nullptr, nullptr, nullptr,
                                         frame_cb, nullptr, error_cb, &reader);
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        FLAC__stream_decoder_delete(decoder);
        benchmark::DoNotOptimize(reader.samples.data());
    }
}

void BM_StoreAudio(benchmark::State& state) {
    auto store = *ProjectStore::open_in_memory();
    const std::string id = *store.put_audio("voice-1", AudioRole::Stem, 48000, 1, "key", stem());
    for (auto _ : state) {
        // Only the load is timed; the stem was put into the store once, before the loop.
        auto track = store.audio(id);
        benchmark::DoNotOptimize(track->samples.data());
    }
}

struct Stems {
    std::vector<std::vector<float>> buffers;
    std::vector<velmora::store::MixInput> inputs;
    Stems() {
        for (unsigned i = 0; i < 16; ++i) {
            // Stem 0 alone is at 44.1 kHz, 13,230,000 samples against 14,400,000 for the others,
            // so the mixer also has to deal with a differing rate.
            const std::uint32_t rate = i == 0 ? 44100 : 48000;
            buffers.push_back(voice(300 * rate, rate, i + 2));
        }
        for (unsigned i = 0; i < 16; ++i) {
            velmora::store::MixInput in;
            in.track_id = "voice";
            in.samples = buffers[i];
            in.sample_rate = i == 0 ? 44100 : 48000;
            in.channels = 1;
            in.gain = 0.8f;
            // Spreads the stems from -0.5 for the first, through 0 for stem 8, to 0.4375 for the
            // last.
            in.pan = -0.5f + static_cast<float>(i) / 16.0f;
            inputs.push_back(in);
        }
    }
};

const Stems& stems() {
    // Holds about 917 MB of samples from first use until exit.
    static const Stems s;
    return s;
}

void BM_MixStereo(benchmark::State& state) {
    stems();
    for (auto _ : state) {
        auto mix = velmora::store::mix_stereo(stems().inputs, 1.0f);
        benchmark::DoNotOptimize(mix->samples.data());
    }
}

// The floor: each stem's samples times its two gains added into one buffer.
void BM_PlainGainAndAdd(benchmark::State& state) {
    const std::size_t frames = 300 * 48000;
    for (auto _ : state) {
        std::vector<float> mix(2 * frames, 0.0f);
        for (const auto& in : stems().inputs) {
            const auto [left, right] = velmora::store::pan_gains(in.gain, in.pan);
            // The 44.1 kHz stem has fewer samples than the mix has frames, so without this bound
            // the loop would read past its end. Its samples are added one to one, with no
            // resampling.
            const std::size_t n = std::min(frames, in.samples.size());
            for (std::size_t i = 0; i < n; ++i) {
                // The output is interleaved: frame i puts left at 2i and right at 2i + 1.
                mix[2 * i] += in.samples[i] * left;
                mix[2 * i + 1] += in.samples[i] * right;
            }
        }
        benchmark::DoNotOptimize(mix.data());
    }
}

}  // namespace

BENCHMARK(BM_LibflacEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFlac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibflacDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreAudio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGainAndAdd)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
