// GCC 12 at -O2 takes the PlaybackError moved out of a failed choice for
// maybe uninitialised; it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "velmora/playback/playback_runtime.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <vector>

#include "velmora/base/try.hpp"
#include "velmora/playback/output_selection.hpp"
#include "velmora/playback/stream_state.hpp"

namespace velmora::playback {

namespace {

// The render callback of a StreamState in the stream's sample format.
std::optional<RenderCallback> render_callback(SampleFormat format,
                                              std::unique_ptr<StreamState> state) {
    // The in-place index must fit the sample type of the lambda: 0 for float, 1 for int16, 2 for
    // uint16. Each closure owns the state, so it lives exactly as long as the callback.
    switch (format) {
        case SampleFormat::F32:
            return RenderCallback(std::in_place_index<0>,
                                  [state = std::move(state)](std::span<float> out) noexcept {
                                      state->render_f32(out);
                                  });
        case SampleFormat::I16:
            return RenderCallback(std::in_place_index<1>,
                                  [state = std::move(state)](std::span<std::int16_t> out) noexcept {
                                      state->render_i16(out);
                                  });
        case SampleFormat::U16:
            return RenderCallback(
                std::in_place_index<2>,
                [state = std::move(state)](std::span<std::uint16_t> out) noexcept {
                    state->render_u16(out);
                });
        default:
            // Here the state is still held by the parameter and is destroyed on return.
            return std::nullopt;
    }
}

std::string start_detail(const DeviceFailure& failure) {
    if (failure.kind == DeviceFailure::Kind::Vanished) {
        return "the device associated with the stream is no longer available";
    }
    return backend_specific(failure.text);
}

}  // namespace

// Selects the output, fills the shared state, builds the callback, then opens and starts the
// stream. An early return leaves no stream behind, since the local handle owns it until the
// runtime takes it over.
std::expected<PlaybackRuntime, PlaybackError> PlaybackRuntime::open(
    AudioBackend& backend, const AudioOutputConfig& config,
    const std::shared_ptr<PlaybackShared>& shared) {
    VELMORA_TRY(const OutputChoice choice, choose_output(backend, config));

    // An empty track set, an empty mix and fresh meters are in place before the stream starts, so
    // a callback that runs at once finds objects to read rather than nothing.
    shared->audio.publish(std::make_shared<const SharedAudio>(
        std::make_shared<const std::vector<TrackBuffer>>(),
        MixParams{std::make_shared<const std::vector<TrackMix>>()}));
    shared->meters.publish(std::make_shared<PeakMeters>());

    auto render = render_callback(choice.config.format,
                                  std::make_unique<StreamState>(shared, choice.config.channels));
    // Checked before the backend is asked to open, so an i32 device ends here with "unsupported
    // output sample format i32" and no stream is created.
    if (!render) {
        return std::unexpected(PlaybackError::DeviceConfig{fmt::format(
            "unsupported output sample format {}", sample_format_name(choice.config.format))});
    }
    auto stream = backend.open(choice.device, choice.config, std::move(*render));
    if (!stream) {
        return std::unexpected(PlaybackError::Stream{std::move(stream.error())});
    }
    const auto started = (*stream)->start();
    if (!started) {
        return std::unexpected(PlaybackError::Stream{start_detail(started.error())});
    }
    return PlaybackRuntime(std::move(*stream), choice.config.sample_rate);
}

// The command loop calls this on each pass, up to about 250 times a second during play, so the
// flag limits the message to once per runtime.
void PlaybackRuntime::report_device_lost() {
    if (lost_reported_ || !stream_->device_lost()) {
        return;
    }
    lost_reported_ = true;
    std::fputs("audio stream error: the device associated with the stream is no longer available\n",
               stderr);
}

}  // namespace velmora::playback
