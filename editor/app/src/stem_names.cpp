/*
 * Works out the file names for exported stems. Each channel is paired with its cast's display
 * name, and the document's template and the project name then shape the result or give a template
 * error.
 */
#include <string>
#include <vector>

#include "velmora/app/velmora_app.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "voice_channels.hpp"

namespace velmora::app {

std::expected<std::vector<stem_export::StemName>, stem_export::StemTemplateError>
VelmoraApp::stem_file_names(std::span<const score::MidiChannel> channels) const {
    std::vector<stem_export::StemChannel> named;
    named.reserve(channels.size());
    for (const score::MidiChannel channel : channels) {
        // Stem numbers count from one: channel 0 becomes 1.
        named.push_back({static_cast<std::uint8_t>(channel.value + 1),
                         cast_at(*document, channel).display_name(channel)});
    }
    return stem_export::name_stems(document->meta.stem_export_template, stem_project_name(), named);
}

// Prefers the project file's name without its extension, in any ASCII case: "take.Velmora" gives
// "take". With no path, or a name that is not valid UTF-8, the document's name is used.
std::string VelmoraApp::stem_project_name() const {
    constexpr std::string_view extension = ".velmora";
    if (project_path) {
        std::string file = project_path->filename().string();
        if (base::is_valid_utf8(file)) {
            // The size check keeps the unsigned subtraction from wrapping on short names.
            if (file.size() >= extension.size() &&
                base::equals_ignore_ascii_case(
                    std::string_view(file).substr(file.size() - extension.size()), extension)) {
                return file.substr(0, file.size() - extension.size());
            }
            return file;
        }
    }
    return document->name;
}

}  // namespace velmora::app
