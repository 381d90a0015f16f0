/*
 * Gives a channel a new voice model: it rewrites the cast, makes the same path the default model,
 * then drops the channel's audition audio and schedules a preview.
 */
#include <string>

#include "velmora/app/velmora_app.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/score/voices.hpp"

namespace velmora::app {

void VelmoraApp::assign_model(score::MidiChannel channel, std::string_view model_id,
                              std::string_view name, const std::filesystem::path& path) {
    const std::string text = base::lossy_utf8(path.native());
    score::VocalCast& cast = make_document_unique().cast_mut(channel);
    cast.model_path = text;
    cast.cast_id = score::voices::cast_id_from_model_id(model_id);
    cast.name = std::string(name);
    settings.default_model_path = text;
    const score::MidiChannel stale[] = {channel};
    // Without this the channel's audition track and held stem from the previous cast would stay in
    // the transport.
    invalidate_audition_channels(stale);
    edit.raise_all();
    schedule_engine_preview(previews.preview_generation + 1);
}

}  // namespace velmora::app
